/*
 * Builds a message box and paints it straight into a window's pixels. MakeReportBox splits the
 * message into lines, LayOutBox turns the text and window sizes into rectangles, and DrawBox
 * paints from that layout; testing a point with Inside against the same layout keeps the buttons
 * where they are seen. Fill and DrawText cut at the target's edges, so a box larger than the
 * window is drawn in part.
 */
#include "platform/report_box.h"

#include <algorithm>
#include <sstream>

namespace vrk {
namespace {

constexpr int kTitleHeight = 20;
constexpr int kMargin = 10;
constexpr int kButtonWidth = 64;
constexpr int kButtonHeight = 22;

constexpr Pixel kFrame = MakePixel(0, 40, 40, 40);
constexpr Pixel kFace = MakePixel(0, 240, 240, 240);
constexpr Pixel kTitleBar = MakePixel(0, 30, 60, 130);
constexpr Pixel kTitleText = MakePixel(0, 255, 255, 255);
constexpr Pixel kMessageText = MakePixel(0, 0, 0, 0);
constexpr Pixel kButtonEdge = MakePixel(0, 90, 90, 90);
constexpr Pixel kButtonFace = MakePixel(0, 225, 225, 225);

void Fill(const PixelTarget& t, const Rect& r, Pixel colour) {
  const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
  const int x1 = std::min(r.x + r.w, t.width), y1 = std::min(r.y + r.h, t.height);
  // The x test stands in the loop condition because std::fill with its end before its start would
  // run out of the row.
  for (int y = y0; y < y1 && x0 < x1; ++y) {
    Pixel* row = t.pixels + size_t(y) * t.stride;
    std::fill(row + x0, row + x1, colour);
  }
}

// The glyphs' pixels alone, in the colour; the cells' other pixels stay.
void DrawText(const PixelTarget& t, int x, int y, const Text& text, Pixel colour) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char* glyph = Glyph(static_cast<unsigned char>(text[i]));
    for (int gy = 0; gy < kCellHeight; ++gy) {
      for (int gx = 0; gx < kCellWidth; ++gx) {
        const int px = x + int(i) * kCellWidth + gx;
        const int py = y + gy;
        // The highest bit of a glyph row is its leftmost pixel: gx 0 tests 0x80, gx 3 tests 0x10.
        // The edges are tested per pixel, so a letter half outside still shows its other half.
        if ((glyph[gy] & (0x80 >> gx)) && px >= 0 && py >= 0 && px < t.width && py < t.height) {
          t.pixels[size_t(py) * t.stride + size_t(px)] = colour;
        }
      }
    }
  }
}

void DrawButton(const PixelTarget& t, const Rect& r, const Text& label) {
  Fill(t, r, kButtonEdge);
  // One pixel smaller on each side, so that the fill before it remains as the edge.
  Fill(t, Rect{r.x + 1, r.y + 1, r.w - 2, r.h - 2}, kButtonFace);
  DrawText(t, r.x + (r.w - int(label.size()) * kCellWidth) / 2, r.y + 3, label, kMessageText);
}

}  // namespace

ReportBox MakeReportBox(const Text& title, const Text& message, bool yesNo) {
  ReportBox box;
  box.title = title;
  box.yesNo = yesNo;
  std::istringstream in(message);
  // An empty line between two others is kept, but a line break at the very end adds none, and an
  // empty message gives no lines.
  for (Text line; std::getline(in, line);) box.lines.push_back(line);
  return box;
}

BoxLayout LayOutBox(const ReportBox& box, int windowW, int windowH) {
  size_t longest = box.title.size();
  for (const Text& l : box.lines) longest = std::max(longest, l.size());
  const int w = std::max(int(longest) * kCellWidth + 32, 2 * kButtonWidth + 48);
  const int h = kTitleHeight + kMargin + int(box.lines.size()) * kCellHeight + kMargin +
                kButtonHeight + kMargin;
  const int x = std::max((windowW - w) / 2, 0);
  const int y = std::max((windowH - h) / 2, 0);
  BoxLayout layout;
  layout.frame = Rect{x, y, w, h};
  const int by = y + h - kMargin - kButtonHeight;
  if (box.yesNo) {
    // At the least width, 2 * 64 + 48 = 176, Yes starts at 88 - 8 - 64 = 16 and No ends at 88 + 8
    // + 64 = 160, which leaves 16 pixels on either side and between them.
    layout.yes = Rect{x + w / 2 - 8 - kButtonWidth, by, kButtonWidth, kButtonHeight};
    layout.no = Rect{x + w / 2 + 8, by, kButtonWidth, kButtonHeight};
  } else {
    layout.yes = Rect{x + (w - kButtonWidth) / 2, by, kButtonWidth, kButtonHeight};
  }
  return layout;
}

void DrawBox(const PixelTarget& t, const ReportBox& box, const BoxLayout& layout) {
  const Rect& f = layout.frame;
  // Painted from back to front: the face leaves a line of the frame's colour around it, and the
  // title bar covers the top of the face.
  Fill(t, f, kFrame);
  Fill(t, Rect{f.x + 1, f.y + 1, f.w - 2, f.h - 2}, kFace);
  Fill(t, Rect{f.x + 1, f.y + 1, f.w - 2, kTitleHeight}, kTitleBar);
  DrawText(t, f.x + 8, f.y + 3, box.title, kTitleText);
  int y = f.y + kTitleHeight + kMargin;
  for (const Text& line : box.lines) {
    DrawText(t, f.x + 16, y, line, kMessageText);
    y += kCellHeight;
  }
  if (box.yesNo) {
    DrawButton(t, layout.yes, "Yes");
    DrawButton(t, layout.no, "No");
  } else {
    DrawButton(t, layout.yes, "OK");
  }
}

// The right and bottom edges count as outside, so an empty rectangle, such as the No button of a
// box with OK alone, contains no point.
bool Inside(const Rect& r, int x, int y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }

}  // namespace vrk
