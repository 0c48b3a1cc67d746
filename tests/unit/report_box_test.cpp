// The report box as the window draws it, pixel for pixel, on an image: its
// place in the middle of the window, its frame, title bar, message lines
// and buttons, and where a click answers it.
#include "platform/report_box.h"

#include <gtest/gtest.h>

namespace vrk {
namespace {

constexpr Pixel kFrame = MakePixel(0, 40, 40, 40);
constexpr Pixel kFace = MakePixel(0, 240, 240, 240);
constexpr Pixel kTitleBar = MakePixel(0, 30, 60, 130);
constexpr Pixel kButtonEdge = MakePixel(0, 90, 90, 90);
constexpr Pixel kButtonFace = MakePixel(0, 225, 225, 225);
constexpr Pixel kWhiteText = MakePixel(0, 255, 255, 255);
constexpr Pixel kBlackText = MakePixel(0, 0, 0, 0);
constexpr Pixel kScreen = MakePixel(255, 1, 2, 3);

// Whether the text stands at (x, y) in the colour: every glyph pixel in it,
// every other pixel of its cells in `other`.
::testing::AssertionResult TextAt(const Image& im, int x, int y, const Text& text, Pixel colour,
                                  Pixel other) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char* glyph = Glyph(static_cast<unsigned char>(text[i]));
    for (int gy = 0; gy < kCellHeight; ++gy) {
      for (int gx = 0; gx < kCellWidth; ++gx) {
        const int px = x + int(i) * kCellWidth + gx;
        const Pixel want = (glyph[gy] & (0x80 >> gx)) ? colour : other;
        if (im.At(px, y + gy) != want) {
          return ::testing::AssertionFailure() << "'" << text[i] << "' at (" << px << ", " << y + gy << ")";
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(ReportBox, DrawnInTheMiddleOfTheWindowWithTitleLinesAndYesNo) {
  const ReportBox box = MakeReportBox("Unhandled Error #53", "Line: 23\nFile not found\nContinue?", true);
  ASSERT_EQ(box.lines.size(), 3u);
  // 19 characters of title at 8 pixels, 32 more: 184 wide; 20 of title bar,
  // 10, three lines of 16, 10, a button of 22 and 10: 120 high.
  const BoxLayout layout = LayOutBox(box, 640, 400);
  EXPECT_EQ(layout.frame, (Rect{228, 140, 184, 120}));
  EXPECT_EQ(layout.yes, (Rect{248, 228, 64, 22}));
  EXPECT_EQ(layout.no, (Rect{328, 228, 64, 22}));

  Image window(640, 400, kScreen, kOpaqueWhite, kOpaqueBlack);
  DrawBox(TargetOf(window), box, layout);
  // Outside the box the screen is untouched.
  EXPECT_EQ(window.At(227, 140), kScreen);
  EXPECT_EQ(window.At(412, 259), kScreen);
  EXPECT_EQ(window.At(228, 260), kScreen);
  // A one-pixel frame, the title bar below its top edge, the face below.
  EXPECT_EQ(window.At(228, 140), kFrame);
  EXPECT_EQ(window.At(411, 259), kFrame);
  EXPECT_EQ(window.At(229, 141), kTitleBar);
  EXPECT_EQ(window.At(410, 160), kTitleBar);
  EXPECT_EQ(window.At(229, 161), kFace);
  EXPECT_TRUE(TextAt(window, 236, 143, "Unhandled Error #53", kWhiteText, kTitleBar));
  EXPECT_TRUE(TextAt(window, 244, 170, "Line: 23", kBlackText, kFace));
  EXPECT_TRUE(TextAt(window, 244, 186, "File not found", kBlackText, kFace));
  EXPECT_TRUE(TextAt(window, 244, 202, "Continue?", kBlackText, kFace));
  // Buttons: an edge, a face and the label in the middle.
  EXPECT_EQ(window.At(248, 228), kButtonEdge);
  EXPECT_EQ(window.At(311, 249), kButtonEdge);
  EXPECT_EQ(window.At(249, 229), kButtonFace);
  EXPECT_TRUE(TextAt(window, 268, 231, "Yes", kBlackText, kButtonFace));
  EXPECT_TRUE(TextAt(window, 352, 231, "No", kBlackText, kButtonFace));

  EXPECT_TRUE(Inside(layout.yes, 248, 228));
  EXPECT_FALSE(Inside(layout.yes, 312, 228));
  EXPECT_TRUE(Inside(layout.no, 391, 249));
}

TEST(ReportBox, TheOkBoxHasOneButtonAndASmallWindowCutsTheBox) {
  const ReportBox box = MakeReportBox("Critical Error #1", "Out of memory", false);
  // At least wide enough for two buttons: 2 x 64 + 48 = 176.
  const BoxLayout layout = LayOutBox(box, 100, 60);
  EXPECT_EQ(layout.frame, (Rect{0, 0, 176, 88}));
  EXPECT_EQ(layout.yes, (Rect{56, 56, 64, 22}));
  EXPECT_TRUE(layout.no.Empty());

  Image window(100, 60, kScreen, kOpaqueWhite, kOpaqueBlack);
  DrawBox(TargetOf(window), box, layout);  // cut at the window's edges
  EXPECT_EQ(window.At(0, 0), kFrame);
  EXPECT_EQ(window.At(1, 21), kFace);
  EXPECT_EQ(window.At(60, 56), kButtonEdge);  // the OK button's top left part
  EXPECT_EQ(window.At(57, 59), kButtonFace);
}

}  // namespace
}  // namespace vrk
