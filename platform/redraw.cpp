/*
 * Works out which parts of a window a redraw has to copy and copies them from the screen image.
 * Take empties the image's list of changes while reading it, so the caller must pass the returned
 * parts to CopyToTarget; a part left out keeps its old pixels until it changes again or the whole
 * window is taken.
 */
#include "platform/redraw.h"

#include <algorithm>
#include <cstring>

namespace vrk {

Region RedrawTracker::Take(Image& screen, uint64_t serial, int windowW, int windowH,
                           bool everything) {
  Region parts;
  if (everything || serial != shownSerial_) {
    shownSerial_ = serial;
    parts.Add(Rect{0, 0, windowW, windowH});
  } else {
    for (const Rect& r : screen.dirty) {
      const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
      const int x1 = std::min(r.x + r.w, windowW), y1 = std::min(r.y + r.h, windowH);
      parts.Add(Rect{x0, y0, x1 - x0, y1 - y0});
    }
  }
  screen.dirty.Clear();
  return parts;
}

void CopyToTarget(const Image& screen, const Rect& area, const PixelTarget& target) {
  const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
  const int x1 = std::min(area.x + area.w, target.width);
  const int y1 = std::min(area.y + area.h, target.height);
  if (x0 >= x1 || y0 >= y1) return;
  // The part of each row that the screen image covers goes over unchanged
  // (the window ignores the top byte); the rest is black.
  const int covered = std::clamp(screen.width(), x0, x1);
  for (int y = y0; y < y1; ++y) {
    Pixel* out = target.pixels + size_t(y) * target.stride;
    if (y < screen.height() && covered > x0) {
      // With a screen image 640 wide and an area from x 600 to 700 inside the window, covered is
      // 640: 40 pixels are copied and 60 turn black.
      std::memcpy(out + x0, screen.pixels() + size_t(y) * size_t(screen.width()) + size_t(x0),
                  size_t(covered - x0) * sizeof(Pixel));
      std::fill(out + covered, out + x1, Pixel(0));
    } else {
      std::fill(out + x0, out + x1, Pixel(0));
    }
  }
}

}  // namespace vrk
