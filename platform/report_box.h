// The report box: a title bar, the message lines and Yes and No buttons (or
// OK alone), drawn over the middle of the window without touching the
// program's screen image.
#pragma once

#include <vector>

#include "platform/console.h"
#include "platform/redraw.h"

namespace vrk {

struct ReportBox {
  Text title;
  std::vector<Text> lines;
  bool yesNo = true;  // else one OK button
};

// Where the box and its buttons lie in a window of the given size.
struct BoxLayout {
  Rect frame;
  Rect yes;  // the OK button of a box without No
  Rect no;   // empty without No
};

// The box's message: one line per line of the text.
ReportBox MakeReportBox(const Text& title, const Text& message, bool yesNo);

// The box in the middle of the window, as wide as its longest line needs
// (4 cells and 32 pixels more) and at least wide enough for two buttons; at
// the top left when the window is smaller than the box.
BoxLayout LayOutBox(const ReportBox& box, int windowW, int windowH);

// Draws the box into the window's pixels, cut at their edges.
void DrawBox(const PixelTarget& target, const ReportBox& box, const BoxLayout& layout);

bool Inside(const Rect& r, int x, int y);

}  // namespace vrk
