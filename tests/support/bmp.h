// Test pictures: BMP files made in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/console.h"

namespace vrk::testing {

// A BMP of w x h pixels of 24 or 32 bits a pixel (blue, green, red and, at
// 32 bits, alpha) whose pixels come from f(x, y); rows bottom-up, or
// top-down (a negative height) when `topDown`.
inline std::string MakeBmpOf(int bits, int w, int h, const std::function<Pixel(int, int)>& f,
                             bool topDown = false) {
  const size_t bytes = size_t(bits) / 8;
  const size_t rowBytes = (size_t(w) * bytes + 3) / 4 * 4;
  const size_t size = 54 + rowBytes * size_t(h);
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
  put32(22, uint32_t(topDown ? -h : h));
  b[26] = 1;
  b[28] = char(bits);
  for (int y = 0; y < h; ++y) {
    const size_t row = 54 + size_t(topDown ? y : h - 1 - y) * rowBytes;
    for (int x = 0; x < w; ++x) {
      const Pixel p = f(x, y);
      const size_t at = row + size_t(x) * bytes;
      b[at] = char(BlueOf(p));
      b[at + 1] = char(GreenOf(p));
      b[at + 2] = char(RedOf(p));
      if (bytes == 4) b[at + 3] = char(AlphaOf(p));
    }
  }
  return b;
}

// 24 bits a pixel, bottom-up.
inline std::string MakeBmp(int w, int h, const std::function<Pixel(int, int)>& f) {
  return MakeBmpOf(24, w, h, f);
}

// 32 bits a pixel, alpha included, bottom-up.
inline std::string MakeBmp32(int w, int h, const std::function<Pixel(int, int)>& f) {
  return MakeBmpOf(32, w, h, f);
}

inline std::string SolidBmp(int w, int h, Pixel p) {
  return MakeBmp(w, h, [p](int, int) { return p; });
}

}  // namespace vrk::testing
