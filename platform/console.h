// Images and their text grid: a 32-bit picture into which text is printed in
// an 8x16 cell, console fashion, and onto which other images are drawn.
//
// Everything here is plain data and pure functions, so the screen rules are
// tested without a window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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
  void Unite(const Rect& other);
  bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

class Image {
 public:
  // A new image filled with `fill`, text in `foreground` on `background`,
  // cursor at row 1, column 1, print area every text row but the last.
  Image(int width, int height, Pixel fill, Pixel foreground, Pixel background);

  int width() const { return width_; }
  int height() const { return height_; }
  int columns() const { return width_ / kCellWidth; }
  int rows() const { return height_ / kCellHeight; }

  // Copies of an image share their pixels until one of them is written:
  // the writable pixels() makes this image's own first.
  Pixel* pixels() {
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
  Rect dirty;
  void Touch(const Rect& area);
  void TouchAll() { Touch(Rect{0, 0, width_, height_}); }

 private:
  void Unshare();

  int width_;
  int height_;
  std::shared_ptr<std::vector<Pixel>> pixels_;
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
