// Images and their text grid: a 32-bit picture into which text is printed in
// an 8x16 cell, console fashion, and onto which other images are drawn.
//
// Everything here is plain data and pure functions, so the screen rules are
// tested without a window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"

namespace vrk {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

// One pixel: 0xAARRGGBB.
using Pixel = uint32_t;

constexpr Pixel MakePixel(unsigned a, unsigned r, unsigned g, unsigned b) {
  return (Pixel(a & 255) << 24) | (Pixel(r & 255) << 16) | (Pixel(g & 255) << 8) | Pixel(b & 255);
}
constexpr unsigned AlphaOf(Pixel p) { return p >> 24; }
constexpr unsigned RedOf(Pixel p) { return (p >> 16) & 255; }
constexpr unsigned GreenOf(Pixel p) { return (p >> 8) & 255; }
constexpr unsigned BlueOf(Pixel p) { return p & 255; }

constexpr Pixel kOpaqueBlack = MakePixel(255, 0, 0, 0);
constexpr Pixel kOpaqueWhite = MakePixel(255, 255, 255, 255);
constexpr Pixel kLightGrey = MakePixel(255, 170, 170, 170);

// A pixel rectangle; empty when w or h is 0.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
  int64_t Area() const { return Empty() ? 0 : int64_t(w) * int64_t(h); }
  void Unite(const Rect& other);
  bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// A few rectangles: the parts of an image that changed. A rectangle joins
// another when their bounding box is no larger than the two together (text
// printed along a row, a cell inside a changed area); beyond kMax rectangles
// the two whose bounding box wastes least are joined. So marks drawn far
// apart stay a few small rectangles instead of one that spans the picture.
class Region {
 public:
  static constexpr int kMax = 16;
  void Add(const Rect& r);
  void Clear() { count_ = 0; }
  bool Empty() const { return count_ == 0; }
  int size() const { return count_; }
  const Rect* begin() const { return rects_; }
  const Rect* end() const { return rects_ + count_; }
  // The sum of the rectangles' areas.
  int64_t Area() const;

 private:
  void JoinAt(int i, int j);
  Rect rects_[kMax];
  int count_ = 0;
};

class PixelOrigin;

// The memory of pixel buffers. New pixels get no value: the buffers of
// decoded pictures and copies are written whole right after they are made,
// and filling them first would cost about as much again (a buffer made with
// a fill value is filled as usual). Large buffers are mapped on their own
// and asked for in huge pages where the system has them, so that a map's
// first writing takes a few dozen page faults rather than tens of thousands.
void* AllocatePixels(size_t bytes);
void FreePixels(void* p, size_t bytes) noexcept;

template <typename T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(AllocatePixels(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { FreePixels(p, n * sizeof(T)); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  bool operator==(const PixelAllocator<U>&) const noexcept { return true; }
  template <typename U>
  bool operator!=(const PixelAllocator<U>&) const noexcept { return false; }
};

// An image's pixels: 0xAARRGGBB, row by row.
using PixelBuffer = std::vector<Pixel, PixelAllocator<Pixel>>;

class Image {
 public:
  // A new image filled with `fill`, text in `foreground` on `background`,
  // cursor at row 1, column 1, print area every text row but the last.
  Image(int width, int height, Pixel fill, Pixel foreground, Pixel background);
  // An image of the origin's pixels, shared until it is written.
  Image(const std::shared_ptr<PixelOrigin>& origin, Pixel foreground, Pixel background);
  // An image whose pixels this buffer holds (width * height of them).
  Image(int width, int height, PixelBuffer pixels, Pixel foreground, Pixel background);
  Image(const Image&) = default;
  Image& operator=(const Image&) = default;
  // An image made from an origin hands its own buffer back to it.
  ~Image();

  int width() const { return width_; }
  int height() const { return height_; }
  int columns() const { return width_ / kCellWidth; }
  int rows() const { return height_ / kCellHeight; }

  // Copies of an image share their pixels until one of them is written:
  // WritablePixels() makes this image's own first, from its origin when it
  // has one.
  Pixel* WritablePixels() {
    Unshare();
    return pixels_->data();
  }
  const Pixel* pixels() const { return pixels_->data(); }
  Pixel At(int x, int y) const { return (*pixels_)[size_t(y) * size_t(width_) + size_t(x)]; }
  // Writes one pixel and records the change.
  void Set(int x, int y, Pixel p);

  // Text state: each image keeps its own.
  int cursorRow = 1;
  int cursorColumn = 1;
  // The last text ended exactly in the last column: the cursor holds there,
  // the next character starts a new row and a line end only releases it.
  bool hold = false;
  int printTop = 1;
  int printBottom = 1;
  Pixel foreground;
  Pixel background;

  // Change tracking for the window: every change raises `version` and adds
  // its area to `dirty`, which the window takes when it redraws.
  uint64_t version = 0;
  Region dirty;
  // Records a change of the pixels in `area`.
  void Touch(const Rect& area);
  void TouchAll() { Touch(Rect{0, 0, width_, height_}); }
  // Asks the window to draw `area` again; the pixels did not change.
  void MarkForRedraw(const Rect& area);
  void MarkAllForRedraw() { MarkForRedraw(Rect{0, 0, width_, height_}); }

  // Where this image's pixels may differ from its origin's: what was
  // written since the image last held exactly the origin's pixels. Empty
  // for an image that still shares them.
  const Region& written() const { return written_; }
  // Both images were made from the same decoded pixels.
  bool SameOrigin(const Image& other) const { return origin_ && origin_ == other.origin_; }

 private:
  void Unshare();

  int width_;
  int height_;
  // Declared before the pixels, so that it goes after them when the image
  // goes: a retired origin then sees that its shared pixels are free.
  std::shared_ptr<PixelOrigin> origin_;
  std::shared_ptr<PixelBuffer> pixels_;
  Region written_;
};

// Buffers of pixels that images gave back, for the next decode or copy of the
// same size: memory the process holds already costs no page faults, and a
// buffer kept is one fewer held next to a new one. Holds at most one.
class BufferPool {
 public:
  // A buffer of exactly n pixels; their values are undefined.
  std::shared_ptr<PixelBuffer> Take(size_t n);
  void Give(std::shared_ptr<PixelBuffer> buffer);
  bool Holds() const { return kept_ != nullptr; }

 private:
  std::shared_ptr<PixelBuffer> kept_;
};

// Pixels decoded once and shared by every image made from them. An image
// that is written gets a copy of its own first; when such an image goes
// away its buffer is kept here, with the rectangles written into it, for the
// next image that needs a copy: restoring those rectangles from the shared
// pixels costs a few kilobytes where a fresh copy costs the whole picture.
class PixelOrigin {
 public:
  PixelOrigin(int width, int height, std::shared_ptr<PixelBuffer> pixels,
              std::shared_ptr<BufferPool> pool);
  int width() const { return width_; }
  int height() const { return height_; }
  const std::shared_ptr<PixelBuffer>& shared() const { return shared_; }

  // A buffer that holds exactly the shared pixels: the kept one restored
  // where it was written, else a copy.
  std::shared_ptr<PixelBuffer> TakeCopy();
  // Keeps the buffer of an image that went away, written in `written`.
  void Keep(std::shared_ptr<PixelBuffer> buffer, const Region& written);
  // No image will be made from these pixels again (their file changed):
  // the kept buffer, and the shared pixels once no image holds them, go to
  // the pool for whatever is decoded next.
  void Retire();
  ~PixelOrigin();
  PixelOrigin(const PixelOrigin&) = delete;
  PixelOrigin& operator=(const PixelOrigin&) = delete;

 private:
  int width_;
  int height_;
  std::shared_ptr<PixelBuffer> shared_;
  std::shared_ptr<BufferPool> pool_;
  std::shared_ptr<PixelBuffer> kept_;
  Region keptWritten_;
  bool retired_ = false;
};

// Puts the text cursor at a row and column. Returns 5 (and leaves the cursor)
// when the row is neither in the print area nor the last row, or the column
// lies outside 1 to the number of columns; else 0.
int LocateCursor(Image& image, int row, int column);

// Fills the whole image with the background colour and puts the cursor at
// row 1, column 1.
void ClearScreen(Image& image);

// Writes the text at the cursor, wrapping at the last column and scrolling
// the print area; with `lineEnd`, then moves to column 1 of the next row.
void PrintText(Image& image, const Text& text, bool lineEnd);

// Ends the line first when the cursor is not at column 1 and the item would
// not end at or before the last column.
void FitPrintItem(Image& image, const Text& item);

// The comma between print items: at least one blank, then blanks up to the
// next zone start (every 14 columns) that leaves 14 columns to the right
// edge; past the last such start, blanks up to the last column.
void NextPrintZone(Image& image);

// Makes rows top to bottom the print area (1 <= top <= bottom <= rows).
void SetPrintArea(Image& image, int top, int bottom);

// Fills the text rows of the print area with the background colour.
void ClearPrintArea(Image& image);

// Draws `source` onto `target` with its top-left pixel at (x, y), clipped at
// every edge: alpha 0 leaves the target pixel, 255 replaces it, anything
// between mixes each channel in that proportion.
void DrawImage(Image& target, const Image& source, int x, int y);

// The 8x16 glyph of a character code: 16 rows, bit 7 the leftmost pixel.
// Codes outside 32 to 126 have an empty glyph.
const unsigned char* Glyph(unsigned char code);

// Reads the text grid back from the pixels: one string per text row, each
// cell recognised by its glyph against the image's background colour
// (' ' for an empty cell, '?' for a cell that holds no glyph), trailing
// blanks removed.
std::vector<std::string> ScreenText(const Image& image);

}  // namespace vrk
