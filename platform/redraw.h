// What a window shows: a copy of the screen image of its own, brought up to
// date at every redraw with what changed since the last one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console.h"

namespace vrk {

// 32-bit pixels that a window shows (0x00RRGGBB; the top byte is ignored),
// `stride` pixels from one row to the next.
struct PixelTarget {
  Pixel* pixels = nullptr;
  int width = 0;
  int height = 0;
  size_t stride = 0;
};

inline PixelTarget TargetOf(Image& image) {
  return PixelTarget{image.WritablePixels(), image.width(), image.height(), size_t(image.width())};
}

// Which parts of the window a redraw copies from the screen image.
class RedrawTracker {
 public:
  // Takes the screen's changes and gives the parts of the window to copy:
  // all of it (windowW x windowH) when the screen is another picture than at
  // the last redraw (`serial` tells), when `everything` is asked for, or the
  // first time; else the rectangles that changed since, cut to the window.
  Region Take(Image& screen, uint64_t serial, int windowW, int windowH, bool everything);

 private:
  uint64_t shownSerial_ = ~uint64_t(0);
};

// Copies a part of the screen image into the window's pixels; what lies
// outside the screen image (a window grown for a report box) is black.
void CopyToTarget(const Image& screen, const Rect& area, const PixelTarget& target);

}  // namespace vrk
