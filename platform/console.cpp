/*
 * Prints text and draws pictures into 32-bit images whose pixels stay shared until one is written.
 * Drawing code asks for WritablePixels first, which gives the image a buffer of its own, then
 * writes and calls Touch. That order matters: unsharing from an origin clears the written region,
 * so a mark made earlier would be lost. The marks feed both the redraw list and the list of places
 * where the buffer differs from its origin. When such an image dies, its buffer and that list go
 * back to the origin, whose next copy restores just those rectangles. A retired origin passes its
 * buffers to the pool instead.
 */
#include "platform/console.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <array>
#include <cstring>
#include <map>
#include <new>

namespace vrk {

void Rect::Unite(const Rect& other) {
  if (other.Empty()) return;
  // An empty rectangle still has a position, which must not stretch the box.
  if (Empty()) {
    *this = other;
    return;
  }
  // The far edges are computed before x and y move, because w and h count from the old corner.
  // {0,0,8,16} and {8,0,8,16} give x1 = 16 and y1 = 16, hence {0,0,16,16}.
  int x1 = std::max(x + w, other.x + other.w);
  int y1 = std::max(y + h, other.y + other.h);
  x = std::min(x, other.x);
  y = std::min(y, other.y);
  w = x1 - x;
  h = y1 - y;
}

namespace {

Rect Bounds(const Rect& a, const Rect& b) {
  Rect u = a;
  u.Unite(b);
  return u;
}

// The area a join of the two would add beyond their own.
int64_t JoinWaste(const Rect& a, const Rect& b) { return Bounds(a, b).Area() - a.Area() - b.Area(); }

}  // namespace

// The last rectangle fills the gap at j, so the order of rectangles is not kept. i and j must
// differ.
void Region::JoinAt(int i, int j) {
  rects_[i].Unite(rects_[j]);
  rects_[j] = rects_[--count_];
}

void Region::Add(const Rect& r) {
  if (r.Empty()) return;
  Rect joined = r;
  // Joins every rectangle that the new one, grown by each join, can take in
  // for free.
  for (bool again = true; again;) {
    again = false;
    for (int i = 0; i < count_; ++i) {
      // Two neighbouring 8x16 cells in a row have a 16x16 box: 256 - 128 - 128 = 0, so they join.
      // Placed diagonally their box is 16x32 and wastes 256, so they stay apart. Overlap can make
      // the waste negative.
      if (JoinWaste(rects_[i], joined) <= 0) {
        joined.Unite(rects_[i]);
        rects_[i] = rects_[--count_];
        // The grown rectangle may now take in one that was passed over before, so the scan starts
        // again. It ends because each join removes a rectangle.
        again = true;
        break;
      }
    }
  }
  if (count_ == kMax) {
    // Full: join the two (the new one among them) that waste least.
    int bestI = -1, bestJ = -1;
    int64_t best = INT64_MAX;
    for (int i = 0; i < count_; ++i) {
      const int64_t withNew = JoinWaste(rects_[i], joined);
      // A bestJ of -1 stands for the new rectangle as the partner. On a tie the pair found first
      // stays.
      if (withNew < best) best = withNew, bestI = i, bestJ = -1;
      for (int j = i + 1; j < count_; ++j) {
        const int64_t waste = JoinWaste(rects_[i], rects_[j]);
        if (waste < best) best = waste, bestI = i, bestJ = j;
      }
    }
    if (bestJ < 0) {
      // The new one joins an old one, which may then take in others.
      Rect grown = rects_[bestI];
      rects_[bestI] = rects_[--count_];
      grown.Unite(joined);
      // One slot is free now, so this call cannot reach the full case again and the recursion is
      // one level deep.
      Add(grown);
      return;
    }
    JoinAt(bestI, bestJ);
  }
  rects_[count_++] = joined;
}

// Rectangles may overlap, for instance a wide one crossing a tall one, and the shared part is then
// counted more than once. The sum can exceed the number of pixels covered.
int64_t Region::Area() const {
  int64_t sum = 0;
  for (const Rect& r : *this) sum += r.Area();
  return sum;
}

// ---------------------------------------------------------------- buffers

namespace {
// From this size on a buffer is mapped on its own: a map, not a label.
constexpr size_t kMappedBytes = size_t(4) << 20;
}  // namespace

// The byte count alone decides where the memory comes from: 1024 x 1024 pixels of 4 bytes are
// exactly 4 MiB and are mapped, anything smaller comes from operator new.
void* AllocatePixels(size_t bytes) {
  if (bytes < kMappedBytes) return ::operator new(bytes);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  madvise(p, bytes, MADV_HUGEPAGE);  // a hint: refused, the pages stay small
#endif
  return p;
}

void FreePixels(void* p, size_t bytes) noexcept {
  if (p == nullptr) return;
  // bytes must be the count given to AllocatePixels, since it selects the matching way to release
  // the memory.
  if (bytes < kMappedBytes) {
    ::operator delete(p);
  } else {
    munmap(p, bytes);
  }
}

std::shared_ptr<PixelBuffer> BufferPool::Take(size_t n) {
  // The pool is empty after this, whether or not the kept buffer fits.
  std::shared_ptr<PixelBuffer> buffer = std::move(kept_);
  if (buffer && buffer->size() == n) return buffer;
  buffer.reset();  // of another size: freed before the new one is made
  return std::make_shared<PixelBuffer>(n);
}

void BufferPool::Give(std::shared_ptr<PixelBuffer> buffer) {
  // A buffer that someone else still holds is not kept, as its next user would overwrite pixels in
  // use. One kept earlier is replaced and freed.
  if (buffer && buffer.use_count() == 1) kept_ = std::move(buffer);
}

PixelOrigin::PixelOrigin(int width, int height, std::shared_ptr<PixelBuffer> pixels,
                         std::shared_ptr<BufferPool> pool)
    : width_(width), height_(height), shared_(std::move(pixels)), pool_(std::move(pool)) {}

std::shared_ptr<PixelBuffer> PixelOrigin::TakeCopy() {
  std::shared_ptr<PixelBuffer> copy = std::move(kept_);
  Region stale = keptWritten_;
  // The record leaves together with its buffer, so it cannot be applied to a buffer kept later.
  keptWritten_.Clear();
  if (!copy) {
    copy = pool_ ? pool_->Take(shared_->size()) : std::make_shared<PixelBuffer>(shared_->size());
    // A fresh or pooled buffer holds unrelated values, so the whole picture counts as stale.
    stale.Clear();
    stale.Add(Rect{0, 0, width_, height_});
  }
  for (const Rect& r : stale) {
    // Touch records areas unclipped, so they are cut to the picture here before any copying.
    const int x0 = std::max(r.x, 0), x1 = std::min(r.x + r.w, width_);
    const int y0 = std::max(r.y, 0), y1 = std::min(r.y + r.h, height_);
    if (x0 >= x1) continue;
    for (int y = y0; y < y1; ++y) {
      const size_t at = size_t(y) * size_t(width_) + size_t(x0);
      std::memcpy(copy->data() + at, shared_->data() + at, size_t(x1 - x0) * sizeof(Pixel));
    }
  }
  return copy;
}

void PixelOrigin::Keep(std::shared_ptr<PixelBuffer> buffer, const Region& written) {
  if (!buffer || buffer.use_count() != 1) return;
  // This test comes before the size check because Retire may have given shared_ away, leaving it
  // null.
  if (retired_) {
    if (pool_) pool_->Give(std::move(buffer));
    return;
  }
  if (buffer->size() != shared_->size()) return;
  kept_ = std::move(buffer);
  keptWritten_ = written;
}

// An image that still shares the pixels keeps the use count above 1, so shared_ stays and that
// image can still get its copy when it is written. The destructor then offers the pixels to the
// pool.
void PixelOrigin::Retire() {
  retired_ = true;
  if (!pool_) return;
  if (kept_) pool_->Give(std::move(kept_));
  keptWritten_.Clear();
  // No image shares the pixels (the one shown has a copy of its own): they
  // can hold what is decoded next. No image is made from them any more.
  if (shared_.use_count() == 1) pool_->Give(std::move(shared_));
}

PixelOrigin::~PixelOrigin() {
  // The shared pixels too, once no image shows them any more.
  if (retired_ && pool_ && shared_ && shared_.use_count() == 1) pool_->Give(std::move(shared_));
}

// ---------------------------------------------------------------- images

Image::Image(int width, int height, Pixel fill, Pixel fg, Pixel bg)
    : foreground(fg),
      background(bg),
      width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(std::make_shared<PixelBuffer>(size_t(width_) * size_t(height_), fill)) {
  // An image 480 pixels high has 30 rows and prints in rows 1 to 29. With one row or none the
  // result is 1.
  printBottom = std::max(rows() - 1, 1);
}

Image::Image(const std::shared_ptr<PixelOrigin>& origin, Pixel fg, Pixel bg)
    : foreground(fg),
      background(bg),
      width_(origin->width()),
      height_(origin->height()),
      origin_(origin),
      pixels_(origin->shared()) {
  printBottom = std::max(rows() - 1, 1);
}

Image::Image(int width, int height, PixelBuffer pixels, Pixel fg, Pixel bg)
    : foreground(fg),
      background(bg),
      width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(std::make_shared<PixelBuffer>(std::move(pixels))) {
  // The index arithmetic elsewhere relies on exactly width_ * height_ pixels.
  pixels_->resize(size_t(width_) * size_t(height_));
  printBottom = std::max(rows() - 1, 1);
}

Image::~Image() {
  // An image still on the origin's pixels, or sharing its buffer with a copy, has a use count
  // above 1 and hands nothing back. The last holder of a private buffer does.
  if (origin_ && pixels_ && pixels_.use_count() == 1) origin_->Keep(std::move(pixels_), written_);
}

void Image::Unshare() {
  if (pixels_.use_count() <= 1) return;
  if (origin_ && pixels_ == origin_->shared()) {
    pixels_ = origin_->TakeCopy();
    written_.Clear();  // exactly the origin's pixels again
  } else {
    // A copy of what this image holds, so it differs from the origin where
    // it did before.
    pixels_ = std::make_shared<PixelBuffer>(*pixels_);
  }
}

// Nothing is clipped: x and y must lie inside the image.
void Image::Set(int x, int y, Pixel p) {
  WritablePixels()[size_t(y) * size_t(width_) + size_t(x)] = p;
  Touch(Rect{x, y, 1, 1});
}

void Image::Touch(const Rect& area) {
  ++version;
  dirty.Add(area);
  written_.Add(area);
}

// written_ stays as it is, so a later restore does not copy pixels that never changed.
void Image::MarkForRedraw(const Rect& area) {
  ++version;
  dirty.Add(area);
}

namespace {

bool HasTextGrid(const Image& im) { return im.columns() >= 1 && im.rows() >= 1; }

void FillRect(Image& im, int x, int y, int w, int h, Pixel p) {
  x = std::max(x, 0);
  y = std::max(y, 0);
  w = std::min(w, im.width() - x);
  h = std::min(h, im.height() - y);
  if (w <= 0 || h <= 0) return;
  for (int row = y; row < y + h; ++row) {
    Pixel* line = im.WritablePixels() + size_t(row) * size_t(im.width()) + size_t(x);
    std::fill(line, line + w, p);
  }
  im.Touch(Rect{x, y, w, h});
}

// Row and column count from 1 and must lie in the grid, as nothing is clipped here. Row 2, column
// 3 starts at pixel (16, 16). Background pixels are written too, so the old character disappears.
void DrawCell(Image& im, int row, int column, unsigned char code) {
  const unsigned char* glyph = Glyph(code);
  const int x0 = (column - 1) * kCellWidth;
  const int y0 = (row - 1) * kCellHeight;
  for (int gy = 0; gy < kCellHeight; ++gy) {
    Pixel* line = im.WritablePixels() + size_t(y0 + gy) * size_t(im.width()) + size_t(x0);
    const unsigned bits = glyph[gy];
    for (int gx = 0; gx < kCellWidth; ++gx) {
      line[gx] = (bits & (0x80u >> gx)) ? im.foreground : im.background;
    }
  }
  im.Touch(Rect{x0, y0, kCellWidth, kCellHeight});
}

// Moves the print area's rows up by one and blanks its bottom row.
void ScrollPrintArea(Image& im) {
  const size_t rowPixels = size_t(im.width()) * kCellHeight;
  Pixel* top = im.WritablePixels() + size_t(im.printTop - 1) * rowPixels;
  const size_t moved = size_t(im.printBottom - im.printTop) * rowPixels;
  // Source and target overlap, hence memmove. Rows 1 to 29 move 28 rows; a print area of one row
  // moves nothing and is just blanked.
  std::memmove(top, top + rowPixels, moved * sizeof(Pixel));
  FillRect(im, 0, (im.printBottom - 1) * kCellHeight, im.width(), kCellHeight, im.background);
  im.Touch(Rect{0, (im.printTop - 1) * kCellHeight, im.width(),
                (im.printBottom - im.printTop + 1) * kCellHeight});
}

// A line end: column 1 of the next row; below the print area, or from the
// last row, the print area scrolls and the cursor stays on its bottom row.
void LineFeed(Image& im) {
  im.hold = false;
  im.cursorColumn = 1;
  if (im.cursorRow < im.printBottom) {
    ++im.cursorRow;
  } else {
    ScrollPrintArea(im);
    im.cursorRow = im.printBottom;
  }
}

// The wrap is put off until another character comes. With 80 columns, the 80th character leaves
// the cursor at column 80 on hold, and the 81st first moves to a new row. Text that exactly fills
// a row thus scrolls nothing yet, and a line end after it gives one new row, not two.
void PutCharacter(Image& im, unsigned char code) {
  if (im.hold) LineFeed(im);
  DrawCell(im, im.cursorRow, im.cursorColumn, code);
  if (im.cursorColumn >= im.columns()) {
    im.hold = true;
  } else {
    ++im.cursorColumn;
  }
}

// With 80 columns, column 57 is a start because 24 columns remain, but 71 is not, with 10 left.
bool IsZoneStart(const Image& im, int column) {
  // Zones start at columns 1, 15, 29, ... and must leave 14 columns.
  return (column - 1) % 14 == 0 && im.columns() - column + 1 >= 14;
}

}  // namespace

int LocateCursor(Image& im, int row, int column) {
  const bool rowOk = (row >= im.printTop && row <= im.printBottom) || (row == im.rows());
  if (!HasTextGrid(im) || !rowOk || column < 1 || column > im.columns()) return 5;
  im.cursorRow = row;
  im.cursorColumn = column;
  // A wrap still pending would send the next character to another row.
  im.hold = false;
  return 0;
}

// The print area keeps its limits, and the cursor goes to row 1 even if that area starts lower.
void ClearScreen(Image& im) {
  FillRect(im, 0, 0, im.width(), im.height(), im.background);
  im.cursorRow = 1;
  im.cursorColumn = 1;
  im.hold = false;
}

void PrintText(Image& im, const Text& text, bool lineEnd) {
  if (!HasTextGrid(im)) return;
  // Control codes have no effect of their own: a CR or LF in the text takes a cell like any other
  // character.
  for (unsigned char code : text) PutCharacter(im, code);
  if (lineEnd) LineFeed(im);
}

void FitPrintItem(Image& im, const Text& item) {
  if (!HasTextGrid(im) || (im.cursorColumn == 1 && !im.hold)) return;
  // While the cursor holds in the last column, the next character would
  // stand one column past it.
  const long column = im.hold ? long(im.columns()) + 1 : long(im.cursorColumn);
  // With 80 columns and the cursor at 75, six characters end at column 80 and fit; seven start a
  // new row. An item longer than a row starts on the new row and wraps.
  if (column + long(item.size()) - 1 > im.columns()) LineFeed(im);
}

void NextPrintZone(Image& im) {
  if (!HasTextGrid(im)) return;
  do {
    // From column 3 the blanks fill 3 to 14 and the cursor stops at 15. From 57 of 80 they stop
    // with the cursor at 80, that cell unwritten; from 80 one blank is written and the cursor
    // holds.
    PutCharacter(im, ' ');
  } while (!im.hold && !IsZoneStart(im, im.cursorColumn) && im.cursorColumn != im.columns());
}

void SetPrintArea(Image& im, int top, int bottom) {
  if (!HasTextGrid(im)) return;
  im.printTop = std::clamp(top, 1, im.rows());
  // The top is settled first because it is the lower limit here. With 30 rows, top 40 and bottom 5
  // both become 30.
  im.printBottom = std::clamp(bottom, im.printTop, im.rows());
}

void ClearPrintArea(Image& im) {
  if (!HasTextGrid(im)) return;
  FillRect(im, 0, (im.printTop - 1) * kCellHeight, im.width(),
           (im.printBottom - im.printTop + 1) * kCellHeight, im.background);
}

void DrawImage(Image& target, const Image& source, int x, int y) {
  const long x0 = std::max<long>(x, 0);
  const long y0 = std::max<long>(y, 0);
  const long x1 = std::min<long>(long(x) + source.width(), target.width());
  const long y1 = std::min<long>(long(y) + source.height(), target.height());
  if (x0 >= x1 || y0 >= y1) return;
  for (long ty = y0; ty < y1; ++ty) {
    // Subtracting x and y turns target positions into source positions: with x = -10 the first
    // visible source column is 10.
    const Pixel* src = source.pixels() + size_t(ty - y) * size_t(source.width()) + size_t(x0 - x);
    Pixel* dst = target.WritablePixels() + size_t(ty) * size_t(target.width()) + size_t(x0);
    for (long n = x1 - x0; n > 0; --n, ++src, ++dst) {
      const unsigned a = AlphaOf(*src);
      if (a == 255) {
        *dst = *src;
      } else if (a != 0) {
        const unsigned inv = 255 - a;
        const Pixel d = *dst;
        // Adding 127 rounds to the nearest value. With a = 128, 200 over 100 gives (25600 + 12700
        // + 127) / 255 = 150. An opaque target stays opaque: 128 + 127 = 255.
        auto mix = [&](unsigned s, unsigned t) { return (s * a + t * inv + 127) / 255; };
        *dst = MakePixel(a + (AlphaOf(d) * inv + 127) / 255, mix(RedOf(*src), RedOf(d)),
                         mix(GreenOf(*src), GreenOf(d)), mix(BlueOf(*src), BlueOf(d)));
      }
    }
  }
  target.Touch(Rect{int(x0), int(y0), int(x1 - x0), int(y1 - y0)});
}

std::vector<std::string> ScreenText(const Image& im) {
  using Bits = std::array<unsigned char, kCellHeight>;
  static const std::map<Bits, char> kByGlyph = [] {
    std::map<Bits, char> m;
    // Counting down lets the lowest code win among equal glyphs, so an empty cell reads as a
    // blank.
    for (int code = 126; code >= 32; --code) {
      Bits b;
      std::memcpy(b.data(), Glyph(static_cast<unsigned char>(code)), kCellHeight);
      m[b] = static_cast<char>(code);
    }
    return m;
  }();
  std::vector<std::string> rows;
  for (int row = 1; row <= im.rows(); ++row) {
    std::string line;
    for (int column = 1; column <= im.columns(); ++column) {
      Bits bits{};
      for (int gy = 0; gy < kCellHeight; ++gy) {
        for (int gx = 0; gx < kCellWidth; ++gx) {
          const int px = (column - 1) * kCellWidth + gx;
          const int py = (row - 1) * kCellHeight + gy;
          // Any colour but the current background counts as ink, so text in an earlier foreground
          // colour is still recognised.
          if (im.At(px, py) != im.background) bits[size_t(gy)] |= static_cast<unsigned char>(0x80u >> gx);
        }
      }
      auto found = kByGlyph.find(bits);
      line += found == kByGlyph.end() ? '?' : found->second;
    }
    // In a blank row nothing is found, and npos + 1 wraps to 0, which erases the whole line.
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  return rows;
}

}  // namespace vrk
