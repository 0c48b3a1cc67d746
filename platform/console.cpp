#include "platform/console.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

namespace vrk {

void Rect::Unite(const Rect& other) {
  if (other.Empty()) return;
  if (Empty()) {
    *this = other;
    return;
  }
  int x1 = std::max(x + w, other.x + other.w);
  int y1 = std::max(y + h, other.y + other.h);
  x = std::min(x, other.x);
  y = std::min(y, other.y);
  w = x1 - x;
  h = y1 - y;
}

Image::Image(int width, int height, Pixel fill, Pixel fg, Pixel bg)
    : foreground(fg),
      background(bg),
      width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(std::make_shared<std::vector<Pixel>>(size_t(width_) * size_t(height_), fill)) {
  printBottom = std::max(rows() - 1, 1);
}

void Image::Unshare() {
  if (pixels_.use_count() > 1) pixels_ = std::make_shared<std::vector<Pixel>>(*pixels_);
}

void Image::Set(int x, int y, Pixel p) {
  pixels()[size_t(y) * size_t(width_) + size_t(x)] = p;
  Touch(Rect{x, y, 1, 1});
}

void Image::Touch(const Rect& area) {
  ++version;
  dirty.Unite(area);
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
    Pixel* line = im.pixels() + size_t(row) * size_t(im.width()) + size_t(x);
    std::fill(line, line + w, p);
  }
  im.Touch(Rect{x, y, w, h});
}

void DrawCell(Image& im, int row, int column, unsigned char code) {
  const unsigned char* glyph = Glyph(code);
  const int x0 = (column - 1) * kCellWidth;
  const int y0 = (row - 1) * kCellHeight;
  for (int gy = 0; gy < kCellHeight; ++gy) {
    Pixel* line = im.pixels() + size_t(y0 + gy) * size_t(im.width()) + size_t(x0);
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
  Pixel* top = im.pixels() + size_t(im.printTop - 1) * rowPixels;
  const size_t moved = size_t(im.printBottom - im.printTop) * rowPixels;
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

void PutCharacter(Image& im, unsigned char code) {
  if (im.hold) LineFeed(im);
  DrawCell(im, im.cursorRow, im.cursorColumn, code);
  if (im.cursorColumn >= im.columns()) {
    im.hold = true;
  } else {
    ++im.cursorColumn;
  }
}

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
  im.hold = false;
  return 0;
}

void ClearScreen(Image& im) {
  FillRect(im, 0, 0, im.width(), im.height(), im.background);
  im.cursorRow = 1;
  im.cursorColumn = 1;
  im.hold = false;
}

void PrintText(Image& im, const Text& text, bool lineEnd) {
  if (!HasTextGrid(im)) return;
  for (unsigned char code : text) PutCharacter(im, code);
  if (lineEnd) LineFeed(im);
}

void FitPrintItem(Image& im, const Text& item) {
  if (!HasTextGrid(im) || (im.cursorColumn == 1 && !im.hold)) return;
  // While the cursor holds in the last column, the next character would
  // stand one column past it.
  const long column = im.hold ? long(im.columns()) + 1 : long(im.cursorColumn);
  if (column + long(item.size()) - 1 > im.columns()) LineFeed(im);
}

void NextPrintZone(Image& im) {
  if (!HasTextGrid(im)) return;
  do {
    PutCharacter(im, ' ');
  } while (!im.hold && !IsZoneStart(im, im.cursorColumn) && im.cursorColumn != im.columns());
}

void SetPrintArea(Image& im, int top, int bottom) {
  if (!HasTextGrid(im)) return;
  im.printTop = std::clamp(top, 1, im.rows());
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
    const Pixel* src = source.pixels() + size_t(ty - y) * size_t(source.width()) + size_t(x0 - x);
    Pixel* dst = target.pixels() + size_t(ty) * size_t(target.width()) + size_t(x0);
    for (long n = x1 - x0; n > 0; --n, ++src, ++dst) {
      const unsigned a = AlphaOf(*src);
      if (a == 255) {
        *dst = *src;
      } else if (a != 0) {
        const unsigned inv = 255 - a;
        const Pixel d = *dst;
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
          if (im.At(px, py) != im.background) bits[size_t(gy)] |= static_cast<unsigned char>(0x80u >> gx);
        }
      }
      auto found = kByGlyph.find(bits);
      line += found == kByGlyph.end() ? '?' : found->second;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  return rows;
}

}  // namespace vrk
