// The screen rules on in-memory images, read back through their pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"

namespace vrk {
namespace {

// A black text screen like the entry window's (50x9) or the menu's (80x9).
Image TextScreen(int width, int height) {
  return Image(width, height, kOpaqueBlack, kOpaqueWhite, kOpaqueBlack);
}

std::string Row(const Image& im, int row) { return ScreenText(im).at(size_t(row - 1)); }

std::string Repeat(char c, int n) { return std::string(size_t(n), c); }

struct Cursor {
  int row, column;
  bool hold;
};
Cursor CursorOf(const Image& im) { return Cursor{im.cursorRow, im.cursorColumn, im.hold}; }

TEST(ScreenRules, TextWrapsAtTheLastColumn) {
  Image im = TextScreen(640, 150);
  PrintText(im, Repeat('a', 85), false);
  EXPECT_EQ(Row(im, 1), Repeat('a', 80));
  EXPECT_EQ(Row(im, 2), Repeat('a', 5));
  EXPECT_EQ(im.cursorRow, 2);
  EXPECT_EQ(im.cursorColumn, 6);
}

TEST(ScreenRules, TextEndingInTheLastColumnHoldsTheCursor) {
  Image im = TextScreen(640, 150);
  PrintText(im, Repeat('a', 80), false);
  EXPECT_EQ(im.cursorRow, 1);
  EXPECT_EQ(im.cursorColumn, 80);
  EXPECT_TRUE(im.hold);
  // The next text starts a new row.
  PrintText(im, "b", false);
  EXPECT_EQ(Row(im, 1), Repeat('a', 80));
  EXPECT_EQ(Row(im, 2), "b");
}

TEST(ScreenRules, LineEndOnlyReleasesTheHold) {
  Image im = TextScreen(640, 150);
  PrintText(im, Repeat('a', 80), true);  // one row break, not two
  PrintText(im, "y", true);
  PrintText(im, "", true);  // an empty text with a line end only moves
  PrintText(im, "z", false);
  EXPECT_EQ(ScreenText(im), (std::vector<std::string>{Repeat('a', 80), "y", "", "z", "", "", "",
                                                       "", ""}));
}

TEST(ScreenRules, FitPrintItemEndsTheLineOnlyWhenTheItemWouldNotFit) {
  struct Case {
    int startColumn;
    size_t itemLength;
    bool hold;
    int expectedRow, expectedColumn;
  };
  const Case cases[] = {
      {1, 100, false, 1, 1},   // at column 1 nothing moves, even for a long item
      {70, 11, false, 1, 70},  // ends exactly in column 80: fits
      {70, 12, false, 2, 1},   // one column too long
      {80, 1, false, 1, 80},   // a single character in the last column fits
      {80, 1, true, 2, 1},     // held in the last column: no room left
      {80, 0, true, 1, 80},    // an empty item always fits
  };
  for (const Case& c : cases) {
    Image im = TextScreen(640, 150);
    ASSERT_EQ(LocateCursor(im, 1, c.startColumn), 0);
    im.hold = c.hold;
    FitPrintItem(im, std::string(c.itemLength, 'x'));
    EXPECT_EQ(im.cursorRow, c.expectedRow) << c.startColumn << "+" << c.itemLength;
    EXPECT_EQ(im.cursorColumn, c.expectedColumn) << c.startColumn << "+" << c.itemLength;
  }
}

TEST(ScreenRules, PrintZonesOnEightyColumnsLeaveFourteenColumns) {
  // The menu trap's general report: five items separated by zone moves.
  Image im = TextScreen(640, 150);
  const std::vector<std::string> items = {"This error has occurred: ", " 53 ", "at line:", " 36 ",
                                          " and cannot be sorted out yet."};
  std::vector<int> startColumns;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) NextPrintZone(im);
    FitPrintItem(im, items[i]);
    startColumns.push_back(im.cursorColumn);
    PrintText(im, items[i], false);
  }
  PrintText(im, "", true);
  EXPECT_EQ(startColumns, (std::vector<int>{1, 29, 43, 57, 1}));
  EXPECT_EQ(Row(im, 1), "This error has occurred:     53           at line:       36");
  EXPECT_EQ(Row(im, 2), " and cannot be sorted out yet.");
  EXPECT_EQ(im.cursorRow, 3);
}

TEST(ScreenRules, PrintZoneStopsAtTheLastColumnPastTheLastZone) {
  struct Case {
    int columns;
    int from;
    int expectedColumn;
    bool expectedHold;
  };
  const Case cases[] = {
      {80, 1, 15, false},  {80, 15, 29, false}, {80, 56, 57, false}, {80, 57, 80, false},
      {80, 58, 80, false}, {80, 79, 80, false}, {80, 80, 80, true},  {50, 1, 15, false},
      {50, 28, 29, false}, {50, 29, 50, false}, {50, 30, 50, false}, {50, 50, 50, true},
  };
  for (const Case& c : cases) {
    Image im = TextScreen(c.columns * 8, 150);
    ASSERT_EQ(LocateCursor(im, 1, c.from), 0);
    NextPrintZone(im);
    EXPECT_EQ(im.cursorColumn, c.expectedColumn) << c.columns << " cols from " << c.from;
    EXPECT_EQ(im.hold, c.expectedHold) << c.columns << " cols from " << c.from;
    EXPECT_EQ(im.cursorRow, 1);
  }
}

TEST(ScreenRules, ScrollingMovesThePrintAreaOnlyAndNeverTheLastRow) {
  Image im = TextScreen(400, 150);  // 50 x 9, print area rows 1-8
  ASSERT_EQ(im.printBottom, 8);
  for (int i = 1; i <= 8; ++i) PrintText(im, "line " + std::to_string(i), true);
  // The line end on row 8 scrolled once.
  EXPECT_EQ(Row(im, 1), "line 2");
  EXPECT_EQ(Row(im, 7), "line 8");
  EXPECT_EQ(Row(im, 8), "");
  EXPECT_EQ(im.cursorRow, 8);

  ASSERT_EQ(LocateCursor(im, 9, 1), 0);
  PrintText(im, "<DATA SENT>", true);  // from the last row: scrolls, cursor on row 8
  EXPECT_EQ(im.cursorRow, 8);
  EXPECT_EQ(im.cursorColumn, 1);
  EXPECT_EQ(Row(im, 1), "line 3");
  EXPECT_EQ(Row(im, 9), "<DATA SENT>");
  for (int i = 0; i < 20; ++i) PrintText(im, "more", true);
  EXPECT_EQ(Row(im, 9), "<DATA SENT>");
  // The six pixel rows below row 9 are never touched by text.
  for (int y = 144; y < 150; ++y) EXPECT_EQ(im.At(3, y), kOpaqueBlack);
}

TEST(ScreenRules, WrapFromTheLastRowScrollsThePrintArea) {
  Image im = TextScreen(400, 150);
  ASSERT_EQ(LocateCursor(im, 9, 45), 0);
  PrintText(im, "0123456789", false);
  EXPECT_EQ(Row(im, 9), Repeat(' ', 44) + "012345");
  EXPECT_EQ(Row(im, 8), "6789");
  EXPECT_EQ(im.cursorRow, 8);
}

TEST(ScreenRules, LocateCursorLimits) {
  struct Case {
    int row, column;
    int error;
  };
  const Case cases[] = {{1, 1, 0},  {8, 50, 0}, {9, 1, 0},  {0, 1, 5},
                        {10, 1, 5}, {1, 0, 5},  {1, 51, 5}, {-3, 2, 5}};
  for (const Case& c : cases) {
    Image im = TextScreen(400, 150);
    ASSERT_EQ(LocateCursor(im, 4, 4), 0);
    EXPECT_EQ(LocateCursor(im, c.row, c.column), c.error) << c.row << "," << c.column;
    if (c.error != 0) {
      EXPECT_EQ(im.cursorRow, 4);
      EXPECT_EQ(im.cursorColumn, 4);
    }
  }
  // With the print area on the last row alone, only that row can be reached.
  Image im = TextScreen(640, 150);
  SetPrintArea(im, 9, 9);
  EXPECT_EQ(LocateCursor(im, 3, 1), 5);
  EXPECT_EQ(LocateCursor(im, 9, 1), 0);
}

TEST(ScreenRules, ClearScreenFillsEverythingAndHomesTheCursor) {
  Image im = TextScreen(400, 150);
  for (int i = 0; i < 12; ++i) PrintText(im, Repeat('#', 50), true);
  ASSERT_EQ(LocateCursor(im, 9, 1), 0);
  PrintText(im, "bottom", false);
  im.Set(399, 149, kOpaqueWhite);
  ClearScreen(im);
  for (const std::string& row : ScreenText(im)) EXPECT_EQ(row, "");
  EXPECT_EQ(im.At(399, 149), kOpaqueBlack);
  EXPECT_EQ(CursorOf(im).row, 1);
  EXPECT_EQ(CursorOf(im).column, 1);
  EXPECT_FALSE(CursorOf(im).hold);
}

TEST(ScreenRules, GlyphPixelsUseTheTextColours) {
  Image im(640, 400, kOpaqueBlack, kLightGrey, kOpaqueBlack);  // the first screen
  ASSERT_EQ(LocateCursor(im, 2, 3), 0);
  PrintText(im, "A", false);
  const unsigned char* glyph = Glyph('A');
  for (int gy = 0; gy < 16; ++gy) {
    for (int gx = 0; gx < 8; ++gx) {
      const Pixel expected = (glyph[gy] & (0x80 >> gx)) ? MakePixel(255, 170, 170, 170)
                                                        : kOpaqueBlack;
      ASSERT_EQ(im.At(16 + gx, 16 + gy), expected) << gx << "," << gy;
    }
  }
  // Codes outside the font print as an empty cell.
  PrintText(im, std::string("\x01\xE9", 2), false);
  EXPECT_EQ(Row(im, 2), "  A");
}

TEST(ScreenRules, EachImageKeepsItsOwnCursor) {
  Image a = TextScreen(640, 150);
  Image b = TextScreen(400, 150);
  PrintText(a, "first", true);
  PrintText(b, "xy", false);
  EXPECT_EQ(a.cursorRow, 2);
  EXPECT_EQ(a.cursorColumn, 1);
  EXPECT_EQ(b.cursorRow, 1);
  EXPECT_EQ(b.cursorColumn, 3);
}

TEST(ScreenRules, ImagesWithoutATextGridIgnorePrinting) {
  Image tiny = TextScreen(7, 15);
  PrintText(tiny, "text", true);
  NextPrintZone(tiny);
  EXPECT_EQ(LocateCursor(tiny, 1, 1), 5);
  EXPECT_TRUE(ScreenText(tiny).empty());
}

TEST(DrawImage, BlendsByAlphaAndClipsAtEveryEdge) {
  Image target(4, 4, MakePixel(255, 100, 100, 100), kOpaqueWhite, kOpaqueBlack);
  Image source(3, 1, 0, kOpaqueWhite, kOpaqueBlack);
  source.Set(0, 0, MakePixel(0, 255, 0, 0));       // alpha 0 leaves
  source.Set(1, 0, MakePixel(255, 10, 20, 30));    // alpha 255 replaces
  source.Set(2, 0, MakePixel(128, 200, 200, 0));   // mixes each channel
  DrawImage(target, source, 1, 1);
  EXPECT_EQ(target.At(1, 1), MakePixel(255, 100, 100, 100));
  EXPECT_EQ(target.At(2, 1), MakePixel(255, 10, 20, 30));
  EXPECT_EQ(target.At(3, 1), MakePixel(255, 150, 150, 50));

  // Negative positions and past the right and bottom edges: only the overlap.
  Image dot(2, 2, MakePixel(255, 1, 2, 3), kOpaqueWhite, kOpaqueBlack);
  DrawImage(target, dot, -1, -1);
  DrawImage(target, dot, 3, 3);
  EXPECT_EQ(target.At(0, 0), MakePixel(255, 1, 2, 3));
  EXPECT_EQ(target.At(1, 0), MakePixel(255, 100, 100, 100));
  EXPECT_EQ(target.At(3, 3), MakePixel(255, 1, 2, 3));
  DrawImage(target, dot, 4, 0);
  DrawImage(target, dot, -2, 0);
  DrawImage(target, dot, -2147483647, 2147483647);
  EXPECT_EQ(target.At(0, 1), MakePixel(255, 100, 100, 100));
}

TEST(DrawImage, MixesEachChannelInTheProportionOfTheSourceAlpha) {
  // (200, 40, 0) drawn over opaque (100, 100, 100): each channel becomes
  // (source * alpha + target * (255 - alpha)) / 255 to the nearest whole
  // number, worked out by hand. At 128 the two weights differ by one only;
  // 64 and 200 tell them apart.
  struct Case {
    unsigned alpha;
    Pixel want;
  };
  const Case cases[] = {
      {0, MakePixel(255, 100, 100, 100)},
      {64, MakePixel(255, 125, 85, 75)},  // 31900/255, 21660/255, 19100/255
      {128, MakePixel(255, 150, 70, 50)},
      {200, MakePixel(255, 178, 53, 22)},  // 45500/255, 13500/255, 5500/255
      {255, MakePixel(255, 200, 40, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("alpha " + std::to_string(c.alpha));
    Image target(1, 1, MakePixel(255, 100, 100, 100), kOpaqueWhite, kOpaqueBlack);
    const Image source(1, 1, MakePixel(c.alpha, 200, 40, 0), kOpaqueWhite, kOpaqueBlack);
    DrawImage(target, source, 0, 0);
    EXPECT_EQ(target.At(0, 0), c.want) << std::hex << target.At(0, 0);
  }
}

TEST(DrawImage, RecordsTheChangedArea) {
  Image target = TextScreen(100, 100);
  target.dirty.Clear();
  Image dot(10, 10, kOpaqueWhite, kOpaqueWhite, kOpaqueBlack);
  DrawImage(target, dot, 95, -5);
  ASSERT_EQ(target.dirty.size(), 1);
  EXPECT_EQ(*target.dirty.begin(), (Rect{95, 0, 5, 5}));
}

}  // namespace
}  // namespace vrk
