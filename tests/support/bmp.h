// Test pictures: BMP files made in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/console.h"

namespace vrk::testing {

// A BMP of w x h pixels (24-bit, bottom-up) whose colour comes from f(x, y).
inline std::string MakeBmp(int w, int h, const std::function<Pixel(int, int)>& f) {
  const int rowBytes = (w * 3 + 3) / 4 * 4;
  const size_t size = 54 + size_t(rowBytes) * size_t(h);
  std::string b(size, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 255);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, uint32_t(size));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Pixel p = f(x, y);
      const size_t at = 54 + size_t(h - 1 - y) * size_t(rowBytes) + size_t(x) * 3;
      b[at] = char(BlueOf(p));
      b[at + 1] = char(GreenOf(p));
      b[at + 2] = char(RedOf(p));
    }
  }
  return b;
}

// A BMP of w x h pixels with 32 bits a pixel (blue, green, red, alpha;
// bottom-up), alpha included, whose pixels come from f(x, y).
inline std::string MakeBmp32(int w, int h, const std::function<Pixel(int, int)>& f) {
  const size_t size = 54 + size_t(w) * size_t(h) * 4;
  std::string b(size, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 255);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, uint32_t(size));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  b[26] = 1;
  b[28] = 32;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Pixel p = f(x, y);
      const size_t at = 54 + (size_t(h - 1 - y) * size_t(w) + size_t(x)) * 4;
      b[at] = char(BlueOf(p));
      b[at + 1] = char(GreenOf(p));
      b[at + 2] = char(RedOf(p));
      b[at + 3] = char(AlphaOf(p));
    }
  }
  return b;
}

inline std::string SolidBmp(int w, int h, Pixel p) {
  return MakeBmp(w, h, [p](int, int) { return p; });
}

}  // namespace vrk::testing
