// The map window program on the headless window: where the crosshair and the
// name label land on the screen image and when, what the reports say, what a
// changed or missing file does, and that images do not pile up over cycles.
#include "map/map_window.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "tests/programs/harness.h"

namespace vrk::testing {
namespace {

const std::string kWhiteCross = "crosshairswhite.png";
const std::string kBlackCross = "crosshairsblack.png";
const std::string kLabel = "Name Labels/sample-label.png";

// R and G are the pixel's column and row, so a picture drawn one pixel off
// (or a pixel left out of a blend) shows in any comparison.
Pixel Gradient(int x, int y) {
  return MakePixel(255, unsigned(x), unsigned(y), unsigned(x * 7 + y * 13));
}
const std::string kGradientMap = MakeBmp(200, 150, Gradient);

struct At {
  int x, y;
};

// A picture drawn at a top-left pixel.
struct Mark {
  const Image* picture;
  At at;
};

// The map picture with the marks drawn over it in order: the screen as it
// should be.
Image Drawn(const std::string& mapBmp, const std::vector<Mark>& marks) {
  std::unique_ptr<Image> screen = DecodePicture(mapBmp);
  for (const Mark& m : marks) DrawImage(*screen, *m.picture, m.at.x, m.at.y);
  return *screen;
}

std::string Hex(Pixel p) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", unsigned(p));
  return text;
}

::testing::AssertionResult SameScreen(const Image& actual, const Image& expected) {
  if (actual.width() != expected.width() || actual.height() != expected.height()) {
    return ::testing::AssertionFailure()
           << "screen is " << actual.width() << "x" << actual.height() << ", expected "
           << expected.width() << "x" << expected.height();
  }
  int differing = 0;
  std::string first;
  for (int y = 0; y < actual.height(); ++y) {
    for (int x = 0; x < actual.width(); ++x) {
      if (actual.At(x, y) == expected.At(x, y)) continue;
      if (differing++ == 0) {
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                Hex(actual.At(x, y)) + ", expected " + Hex(expected.At(x, y));
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ, first " << first;
}

// The platform's first screen with nothing on it: 640 x 400, opaque black.
::testing::AssertionResult BlackFirstScreen(const Image& im) {
  if (im.width() != 640 || im.height() != 400) {
    return ::testing::AssertionFailure() << "screen is " << im.width() << "x" << im.height();
  }
  for (int y = 0; y < im.height(); ++y) {
    for (int x = 0; x < im.width(); ++x) {
      if (im.At(x, y) != kOpaqueBlack) {
        return ::testing::AssertionFailure()
               << "(" << x << ", " << y << ") is " << Hex(im.At(x, y));
      }
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<std::string> Repeat(const std::vector<std::string>& part, int times) {
  std::vector<std::string> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class MapWindow : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Cycle n is the n-th pass through line 16; watchers added later see
    // the count of the cycle they run in.
    AtLine(16, [this](Runtime&) { ++cycle; });
  }

  // preferences.txt as the menu writes it: four lines, each ending in CR LF.
  void Preferences(const std::string& map, const std::string& colour, const std::string& scale,
                   const std::string& label) {
    Write("preferences.txt", map + "\r\n" + colour + "\r\n" + scale + "\r\n" + label + "\r\n");
  }
  void Coordinates(const std::string& bytes) { Write("coordtemp.txt", bytes); }

  // Keeps a copy of the screen at the step check of each line, per cycle.
  void Watch(const std::vector<Line>& lines) {
    for (Line line : lines) {
      AtLine(line, [this, line](Runtime&) { seen.insert_or_assign({cycle, line}, ScreenImage()); });
    }
  }
  const Image& Seen(int n, Line line) {
    auto found = seen.find({n, line});
    if (found == seen.end()) {
      ADD_FAILURE() << "no screen kept at line " << line << " of cycle " << n;
      static const Image kNone(1, 1, 0, 0, 0);
      return kNone;
    }
    return found->second;
  }

  // Runs the program through `cycles` whole cycles, the reports of the last
  // line 44 included: the window is closed at the first wait of the next.
  int RunCycles(int cycles) {
    AtLine(16, [this, cycles](Runtime& r) {
      if (cycle > cycles) r.signals().RequestStop();
    });
    return Run(MapWindowMain);
  }

  int cycle = 0;
  std::map<std::pair<int, Line>, Image> seen;
};

TEST_F(MapWindow, TwelveAndThirtyFourAtScaleTwoPlaceCrosshairAndLabelCycleByCycle) {
  Write("Maps/grad.bmp", kGradientMap);
  CopyAssets({kWhiteCross, kLabel});
  Preferences("grad.bmp", "WHITE", " 2 ", "sample-label.png");
  Coordinates(" 12 \r\n 34 \r\n");
  const auto cross = Asset(kWhiteCross);
  const auto label = Asset(kLabel);
  std::map<std::pair<int, Line>, int64_t> times;
  for (Line line : {17, 44}) {
    AtLine(line, [&, line](Runtime&) { times[{cycle, line}] = clock.NowMs(); });
  }
  Watch({16, 17, 19, 42, 44});

  EXPECT_EQ(RunCycles(2), 0);

  EXPECT_EQ(window.title, kMapWindowTitle);
  EXPECT_TRUE(Reports().empty()) << ::testing::PrintToString(Reports());
  // Half a second of the black first screen, then the map; the crosshair
  // half a second later; one cycle a second.
  EXPECT_TRUE(BlackFirstScreen(Seen(1, 16)));
  EXPECT_EQ(times[std::make_pair(1, 17)], 500);
  EXPECT_EQ(times[std::make_pair(1, 44)], 1000);
  EXPECT_EQ(times[std::make_pair(2, 17)], 1500);
  EXPECT_EQ(times[std::make_pair(2, 44)], 2000);

  // Cycle 1: the label at the map's top-left corner, as nothing has been
  // computed yet; the crosshair at (12 * 2 - 8, 34 * 2 - 8).
  EXPECT_TRUE(SameScreen(Seen(1, 17), Drawn(kGradientMap, {})));
  EXPECT_TRUE(SameScreen(Seen(1, 42), Drawn(kGradientMap, {{label.get(), {0, 0}}})));
  EXPECT_TRUE(SameScreen(Seen(1, 44),
                         Drawn(kGradientMap, {{label.get(), {0, 0}}, {cross.get(), {16, 60}}})));
  // Cycle 2: the crosshair still shows through the wait, goes out with the
  // fresh map, and the label comes at 18 pixels right of the crosshair.
  EXPECT_TRUE(SameScreen(Seen(2, 16), Seen(1, 44)));
  EXPECT_TRUE(SameScreen(Seen(2, 17), Drawn(kGradientMap, {})));
  EXPECT_TRUE(SameScreen(Seen(2, 42), Drawn(kGradientMap, {{label.get(), {34, 60}}})));
  const Image& last = Seen(2, 44);
  EXPECT_TRUE(
      SameScreen(last, Drawn(kGradientMap, {{label.get(), {34, 60}}, {cross.get(), {16, 60}}})));

  // The same screen checked pixel by pixel against the shipped pictures'
  // layout, without drawing anything: arms opaque white, the centre gap and
  // the pixels just outside the picture the map's own, the outline black at
  // half alpha, the label's opaque top border at (34 + 36, 60).
  auto rgb = [](Pixel p) { return std::vector<unsigned>{RedOf(p), GreenOf(p), BlueOf(p)}; };
  const std::vector<unsigned> white{255, 255, 255};
  for (int i = 2; i <= 5; ++i) {
    EXPECT_EQ(rgb(last.At(16 + i, 68)), white) << "left arm " << i;
    EXPECT_EQ(rgb(last.At(16 + 8 + i + 1, 68)), white) << "right arm " << i;
    EXPECT_EQ(rgb(last.At(24, 60 + i)), white) << "upper arm " << i;
    EXPECT_EQ(rgb(last.At(24, 60 + 9 + i)), white) << "lower arm " << i;
  }
  for (const At& p : {At{24, 68}, At{23, 67}, At{25, 69}, At{15, 68}, At{24, 59}, At{33, 68}}) {
    EXPECT_EQ(last.At(p.x, p.y), Gradient(p.x, p.y)) << p.x << ", " << p.y;
  }
  const Pixel outline = last.At(16, 68);  // the picture's (0, 8)
  EXPECT_NEAR(RedOf(outline), 16 * 127 / 255.0, 1);
  EXPECT_NEAR(GreenOf(outline), 68 * 127 / 255.0, 1);
  EXPECT_NEAR(BlueOf(outline), ((16 * 7 + 68 * 13) & 255) * 127 / 255.0, 1);
  // The label's background, (40, 46, 70) at alpha 176, at the label's (5, 8)
  // over the map's (39, 68, 133): (40 * 176 + 39 * 79) / 255 and so on,
  // worked out by hand.
  EXPECT_EQ(last.At(39, 68), MakePixel(255, 40, 53, 90));
  EXPECT_EQ(rgb(last.At(70, 60)), (std::vector<unsigned>{236, 214, 150}));
  EXPECT_EQ(rgb(Seen(1, 44).At(36, 0)), (std::vector<unsigned>{236, 214, 150}));
  EXPECT_EQ(last.At(34, 60), Gradient(34, 60));  // the label's transparent corner
}

TEST_F(MapWindow, ProgramFolderWithABackslashInItsName) {
  // The program folder "maps\2026": CurrentFolder gives its path, and the
  // backslash in it is part of the folder's name, not a separator.
  const fs::path dir = folder / "maps\\2026";
  WriteBytes(dir / "Maps/grad.bmp", kGradientMap);
  for (const std::string& name : {kWhiteCross, kLabel}) WriteBytes(dir / name, ReadBytes(AssetPath(name)));
  WriteBytes(dir / "preferences.txt", "grad.bmp\r\nWHITE\r\n 2 \r\nsample-label.png\r\n");
  WriteBytes(dir / "coordtemp.txt", " 12 \r\n 34 \r\n");
  fs::current_path(dir);
  const auto cross = Asset(kWhiteCross);
  const auto label = Asset(kLabel);
  Watch({44});

  EXPECT_EQ(RunCycles(1), 0);

  EXPECT_EQ(Reports(), std::vector<std::string>());
  EXPECT_TRUE(SameScreen(Seen(1, 44),
                         Drawn(kGradientMap, {{label.get(), {0, 0}}, {cross.get(), {16, 60}}})));
  EXPECT_FALSE(fs::exists(dir / "DOS-DATA.INF"));
}

// ---- Coordinates to pixels

struct Placement {
  const char* name;
  const char* coordinates;  // the bytes of coordtemp.txt
  const char* scale;
  std::optional<At> crosshair;  // its top-left pixel; none when off the map
  std::vector<std::string> reports;
};

class MapWindowPlacement : public MapWindow, public ::testing::WithParamInterface<Placement> {};

TEST_P(MapWindowPlacement, CrosshairIsDrawnAtCoordinateTimesScaleMinusEight) {
  const Placement& c = GetParam();
  Write("Maps/grad.bmp", kGradientMap);
  CopyAssets({kWhiteCross});
  Preferences("grad.bmp", "WHITE", c.scale, "");
  Coordinates(c.coordinates);
  const auto cross = Asset(kWhiteCross);
  Watch({44});

  EXPECT_EQ(RunCycles(1), 0);

  EXPECT_EQ(Reports(), c.reports);
  const std::vector<Mark> marks =
      c.crosshair ? std::vector<Mark>{{cross.get(), *c.crosshair}} : std::vector<Mark>{};
  EXPECT_TRUE(SameScreen(Seen(1, 44), Drawn(kGradientMap, marks)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapWindowPlacement,
    ::testing::Values(
        Placement{"Plain", " 20 \r\n 14 \r\n", " 9 ", At{172, 118}, {}},
        Placement{"ClippedAtRightAndBottom", "22\r\n17\r\n", "9", At{190, 145}, {}},
        Placement{"HalvesGoToTheEvenNeighbour", "12.5\r\n13.5\r\n", "1", At{4, 6}, {}},
        Placement{"MinusTwoAndAHalfGivesMinusTwo", "-2.5\r\n20\r\n", "1", At{-10, 12}, {}},
        // 40000 wraps to -25536; with a negative scale that lands on the map:
        // -25536 * -1/512 - 8 = 41.875, drawn at 42 (40000 itself would give
        // -86.125, off the map).
        Placement{"Wraps40000ToMinus25536", "40000\r\n10\r\n", "-0.001953125", At{42, -8}, {}},
        Placement{"FortyThousandAtScaleOneIsOffTheMap", "40000\r\n10\r\n", "1", std::nullopt, {}},
        Placement{"Wraps65536ToZero", "65536\r\n65536\r\n", "2", At{-8, -8}, {}},
        Placement{"TenToTheTenGivesZero", "1E+10\r\n3\r\n", "2", At{-8, -2}, {}},
        // crossX = -3.5 is drawn at -4; 5 * 1.5 - 8 = -0.5 at 0; 7 * 1.5 - 8 = 2.5 at 2.
        Placement{"ScaleOneAndAHalfAndThree", "3\r\n3\r\n", "1.5", At{-4, -4}, {}},
        Placement{"ScaleOneAndAHalfHalvesToEven", "7\r\n5\r\n", "1.5", At{2, 0}, {}},
        // 3 * 10.833334 - 8 is 24.5000019 formed in double precision, drawn at
        // 25; a single-precision product would round to 24.5 first, drawn at 24.
        Placement{"ProductInDoublePrecision", "3\r\n3\r\n", "10.833334", At{25, 25}, {}},
        Placement{"EmptyTextsGiveMinusEight", "\r\n\r\n", "7", At{-8, -8}, {}},
        Placement{"WordlessTextsGiveMinusEight", "abc\r\nxyz\r\n", "5", At{-8, -8}, {}},
        Placement{"OneWordlessText", "abc\r\n 4 \r\n", "5", At{-8, 12}, {}},
        Placement{"OverflowReportsSixAndGivesZero", "1E400\r\n2\r\n", "2", At{-8, -4}, {"6@34"}},
        // A scale factor beyond the double-precision range: 6 at line 11,
        // and the scale factor 0.
        Placement{"ScaleOverflowReportsSixAtLine11", "12\r\n34\r\n", "1E400", At{-8, -8}, {"6@11"}},
        Placement{"NoScaleNumberPutsEveryMarkAtMinusEight", "12\r\n34\r\n", "", At{-8, -8}, {}}),
    [](const ::testing::TestParamInfo<Placement>& p) { return std::string(p.param.name); });

// ---- The colour word

struct Colour {
  const char* name;
  const char* word;
  const char* crosshair;  // the picture drawn; nullptr for none
};

class MapWindowColour : public MapWindow, public ::testing::WithParamInterface<Colour> {};

TEST_P(MapWindowColour, OnlyTheExactWordsChooseACrosshair) {
  const Colour& c = GetParam();
  Write("Maps/grad.bmp", kGradientMap);
  CopyAssets({kWhiteCross, kBlackCross});
  Preferences("grad.bmp", c.word, "2", "");
  Coordinates("10\r\n10\r\n");
  Watch({44});

  EXPECT_EQ(RunCycles(3), 0);

  const std::unique_ptr<Image> cross = c.crosshair ? Asset(c.crosshair) : nullptr;
  const std::vector<Mark> marks =
      cross ? std::vector<Mark>{{cross.get(), {12, 12}}} : std::vector<Mark>{};
  if (cross) {
    EXPECT_TRUE(Reports().empty()) << ::testing::PrintToString(Reports());
  } else {
    EXPECT_EQ(Reports(), Repeat({"258@44"}, 3));
  }
  for (int n = 1; n <= 3; ++n)
    EXPECT_TRUE(SameScreen(Seen(n, 44), Drawn(kGradientMap, marks))) << n;
}

INSTANTIATE_TEST_SUITE_P(Cases, MapWindowColour,
                         ::testing::Values(Colour{"White", "WHITE", "crosshairswhite.png"},
                                           Colour{"Black", "BLACK", "crosshairsblack.png"},
                                           Colour{"LowerCase", "white", nullptr},
                                           Colour{"MixedCase", "Black", nullptr},
                                           Colour{"TrailingBlank", "WHITE ", nullptr},
                                           Colour{"LeadingBlank", " BLACK", nullptr}),
                         [](const ::testing::TestParamInfo<Colour>& p) {
                           return std::string(p.param.name);
                         });

TEST_F(MapWindow, PreferencesAreReadOnceAtStart) {
  Write("Maps/grad.bmp", kGradientMap);
  CopyAssets({kWhiteCross, kBlackCross});
  Preferences("grad.bmp", "WHITE", "2", "");
  Coordinates("10\r\n10\r\n");
  AtLine(44, [this](Runtime&) {
    if (cycle == 1) Preferences("grad.bmp", "BLACK", "4", "");
  });
  Watch({44});

  EXPECT_EQ(RunCycles(2), 0);

  const auto white = Asset(kWhiteCross);
  EXPECT_TRUE(SameScreen(Seen(2, 44), Drawn(kGradientMap, {{white.get(), {12, 12}}})));
}

// ---- Missing and changing files

class MapWindowNoPreferences : public MapWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(MapWindowNoPreferences, ReportsEveryCycleOnTheBlackFirstScreen) {
  const bool coordinatesFile = GetParam();
  // Pictures the program would find under other names: nothing may load.
  CopyAssets({"Maps/sample-map.png", kWhiteCross, kBlackCross, kLabel});
  if (coordinatesFile) Coordinates("10\r\n10\r\n");
  bool firstScreenAlways = true;
  for (Line line : {16, 17, 19, 42, 44}) {
    AtLine(line, [&](Runtime& r) { firstScreenAlways = firstScreenAlways && r.OnFirstScreen(); });
  }
  Watch({17, 44});

  EXPECT_EQ(RunCycles(3), 0);

  std::vector<std::string> expected = {"53@4", "52@5", "52@6", "52@7", "52@8"};
  const std::vector<std::string> cycleReports =
      coordinatesFile ? std::vector<std::string>{"258@17", "258@44"}
                      : std::vector<std::string>{"258@17", "53@23", "258@44"};
  for (const std::string& r : Repeat(cycleReports, 3)) expected.push_back(r);
  EXPECT_EQ(Reports(), expected);
  EXPECT_TRUE(firstScreenAlways);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_TRUE(BlackFirstScreen(Seen(n, 17))) << n;
    EXPECT_TRUE(BlackFirstScreen(Seen(n, 44))) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MapWindowNoPreferences, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "WithCoordinates" : "NoCoordinatesEither");
                         });

TEST_F(MapWindow, MapDeletedWhileRunningStaysTheScreenAndCollectsMarks) {
  Write("Maps/grad.bmp", kGradientMap);
  CopyAssets({kWhiteCross, kLabel});
  Preferences("grad.bmp", "WHITE", "2", "sample-label.png");
  Coordinates("12\r\n34\r\n");
  ImageHandle screenAfterTwo = 0;
  std::vector<size_t> images;
  std::vector<ImageHandle> screens;
  AtLine(44, [&](Runtime& r) {
    images.push_back(r.ImageCount());
    screens.push_back(r.ScreenHandle());
    if (cycle == 2) {
      screenAfterTwo = r.ScreenHandle();
      fs::remove(folder / "Maps/grad.bmp");
      Coordinates("50\r\n20\r\n");
    }
    if (cycle == 4) Write("Maps/grad.bmp", kGradientMap);  // and back again
  });
  Watch({16, 17, 44});

  EXPECT_EQ(RunCycles(5), 0);

  EXPECT_EQ(Reports(), Repeat({"258@17"}, 2));
  const auto cross = Asset(kWhiteCross);
  const auto label = Asset(kLabel);
  // No blink: the crosshair of cycle 2 is still there after line 17.
  EXPECT_TRUE(SameScreen(Seen(3, 17), Seen(2, 44)));
  // Cycle 3 draws the label again at the old place and the crosshair at the
  // new one; cycle 4 the label at the new place and the crosshair again.
  EXPECT_TRUE(SameScreen(Seen(4, 44), Drawn(kGradientMap, {{label.get(), {34, 60}},
                                                           {cross.get(), {16, 60}},
                                                           {label.get(), {34, 60}},
                                                           {cross.get(), {92, 32}},
                                                           {label.get(), {110, 32}},
                                                           {cross.get(), {92, 32}}})));
  EXPECT_TRUE(SameScreen(Seen(5, 16), Seen(4, 44)));
  // The map back on disk: a fresh screen again, and the image that stood in
  // as the screen meanwhile is released.
  EXPECT_TRUE(SameScreen(Seen(5, 17), Drawn(kGradientMap, {})));
  EXPECT_EQ(screens[2], screenAfterTwo);
  EXPECT_EQ(screens[3], screenAfterTwo);
  EXPECT_NE(screens[4], screenAfterTwo);
  EXPECT_EQ(images, std::vector<size_t>(5, 3));  // first screen, map, label
}

TEST_F(MapWindow, CoordinatesFileIsReadAnewEachCycleTwoLinesAtMost) {
  struct Step {
    const char* file;  // written before the cycle
    At crosshair;
  };
  const std::vector<Step> steps = {
      {"10\r\n20\r\n", {12, 32}},
      {"30\r\n", {52, 32}},         // one line: x alone changes
      {"", {52, 32}},               // empty: nothing changes
      {"5\r\n6\r\n7\r\n", {2, 4}},  // a third line is not used
      {"\x1a"
       "9\r\n9\r\n",
       {2, 4}},              // a first byte 26 reads as empty
      {"40\n50", {72, 92}},  // LF alone, last line without an end
      {"\r\n", {-8, 92}},    // an empty first line gives x = 0
  };
  Write("Maps/grad.bmp", kGradientMap);
  CopyAssets({kWhiteCross});
  Preferences("grad.bmp", "WHITE", "2", "");
  Coordinates(steps[0].file);
  AtLine(44, [&](Runtime&) {
    if (size_t(cycle) < steps.size()) Coordinates(steps[size_t(cycle)].file);
  });
  Watch({44});

  EXPECT_EQ(RunCycles(int(steps.size())), 0);

  EXPECT_TRUE(Reports().empty()) << ::testing::PrintToString(Reports());
  const auto cross = Asset(kWhiteCross);
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_TRUE(
        SameScreen(Seen(int(i) + 1, 44), Drawn(kGradientMap, {{cross.get(), steps[i].crosshair}})))
        << "cycle " << i + 1;
  }
}

struct Replacement {
  const char* name;
  int width, height;
  Pixel colour;
};

class MapWindowSize : public MapWindow, public ::testing::WithParamInterface<Replacement> {};

TEST_P(MapWindowSize, ScreenTakesTheMapsSizeAndFollowsItsFile) {
  const Replacement& c = GetParam();
  const std::string first = SolidBmp(800, 600, MakePixel(255, 30, 90, 160));
  const std::string second = SolidBmp(c.width, c.height, c.colour);
  Write("Maps/map.bmp", first);
  Preferences("map.bmp", "WHITE", "2", "");
  AtLine(44, [&](Runtime&) {
    if (cycle == 2) Write("Maps/map.bmp", second);
  });
  Watch({16, 17, 44});

  EXPECT_EQ(RunCycles(3), 0);

  EXPECT_TRUE(BlackFirstScreen(Seen(1, 16)));
  EXPECT_TRUE(SameScreen(Seen(1, 17), Drawn(first, {})));
  EXPECT_TRUE(SameScreen(Seen(3, 16), Drawn(first, {})));
  EXPECT_TRUE(SameScreen(Seen(3, 17), Drawn(second, {})));
  // Without crosshair pictures in the folder, line 44 reports every cycle.
  EXPECT_EQ(Reports(),
            std::vector<std::string>({"53@23", "258@44", "53@23", "258@44", "53@23", "258@44"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapWindowSize,
    ::testing::Values(Replacement{"OtherSize", 300, 200, MakePixel(255, 200, 40, 10)},
                      Replacement{"SameSizeOtherColour", 800, 600, MakePixel(255, 200, 40, 10)}),
    [](const ::testing::TestParamInfo<Replacement>& p) { return std::string(p.param.name); });

TEST_F(MapWindow, CrosshairShowsFromLine44ToLine17OfTheNextCycle) {
  Write("Maps/grad.bmp", kGradientMap);
  CopyAssets({kWhiteCross});
  Preferences("grad.bmp", "WHITE", "2", "");
  Coordinates("12\r\n34\r\n");
  // An arm pixel of the crosshair at (16, 60).
  std::vector<std::string> seenArm;
  for (Line line : {16, 17, 19, 42, 44}) {
    AtLine(line, [&, line](Runtime&) {
      const bool white = (ScreenImage().At(18, 68) & 0xFFFFFF) == 0xFFFFFF;
      seenArm.push_back(std::to_string(line) + (white ? "+" : "-"));
    });
  }

  EXPECT_EQ(RunCycles(5), 0);

  // Cycle 1 starts on the first screen, black: no crosshair either.
  std::vector<std::string> expected = {"16-", "17-", "19-", "42-", "44+"};
  for (int n = 2; n <= 5; ++n) {
    for (const char* s : {"16+", "17-", "19-", "42-", "44+"}) expected.push_back(s);
  }
  expected.push_back("16+");  // the wait of cycle 6, where the run ends
  EXPECT_EQ(seenArm, expected);
}

// ---- Images and the temporary file

struct Images {
  const char* name;
  bool mapPresent;
  const char* labelName;
  size_t imagesAfterCycle;  // first screen, map, label
  std::vector<std::string> cycleReports;
};

class MapWindowImages : public MapWindow, public ::testing::WithParamInterface<Images> {};

TEST_P(MapWindowImages, DoNotPileUpOverAHundredCycles) {
  const Images& c = GetParam();
  if (c.mapPresent) Write("Maps/grad.bmp", kGradientMap);
  CopyAssets({kWhiteCross, kLabel});
  Preferences("grad.bmp", "WHITE", "2", c.labelName);
  Coordinates("12\r\n34\r\n");
  size_t most = 0;
  for (Line line = 1; line <= 61; ++line) {
    AtLine(line, [&](Runtime& r) { most = std::max(most, r.ImageCount()); });
  }
  std::vector<size_t> afterCycle;
  AtLine(44, [&](Runtime& r) { afterCycle.push_back(r.ImageCount()); });

  EXPECT_EQ(RunCycles(100), 0);

  EXPECT_LE(most, 4u);
  EXPECT_EQ(afterCycle, std::vector<size_t>(100, c.imagesAfterCycle));
  EXPECT_EQ(Reports(), Repeat(c.cycleReports, 100));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapWindowImages,
    ::testing::Values(
        Images{"MapAndLabel", true, "sample-label.png", 3, {}},
        // The label and crosshair load but cannot be drawn on the
        // first screen (5); both are freed all the same.
        Images{"MissingMapFirstScreen", false, "sample-label.png", 2, {"258@17", "5@19", "5@44"}},
        Images{"MissingLabelPicture", true, "nosuch.png", 2, {"258@19"}},
        Images{"NoLabel", true, "", 2, {}}),
    [](const ::testing::TestParamInfo<Images>& p) { return std::string(p.param.name); });

// A command interpreter that is not there: it does nothing.
class NoInterpreter : public CommandInterpreter {
 public:
  void Run(const Text&, bool) override {}
};

class MapWindowFolder : public MapWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(MapWindowFolder, FindsItsFilesAndLeavesNoTemporaryFile) {
  NoInterpreter none;
  if (!GetParam()) rt->UseCommandInterpreter(&none);
  Write("Maps/grad.bmp", kGradientMap);
  CopyAssets({kWhiteCross});
  Preferences("grad.bmp", "WHITE", "2", "");
  Coordinates("12\r\n34\r\n");
  bool temporaryFileAtStart = true;
  AtLine(16, [&](Runtime&) {
    if (cycle == 1) temporaryFileAtStart = Exists("DOS-DATA.INF");
  });
  Watch({44});

  EXPECT_EQ(RunCycles(1), 0);

  EXPECT_TRUE(Reports().empty()) << ::testing::PrintToString(Reports());
  EXPECT_FALSE(temporaryFileAtStart);
  EXPECT_FALSE(Exists("DOS-DATA.INF"));
  const auto cross = Asset(kWhiteCross);
  EXPECT_TRUE(SameScreen(Seen(1, 44), Drawn(kGradientMap, {{cross.get(), {16, 60}}})));
}

INSTANTIATE_TEST_SUITE_P(Cases, MapWindowFolder, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "WithInterpreter" : "NoInterpreter");
                         });

// A command interpreter whose "CD > DOS-DATA.INF" names another folder than
// the current one.
class OtherFolderInterpreter : public CommandInterpreter {
 public:
  OtherFolderInterpreter(fs::path current, std::string named)
      : current_(std::move(current)), named_(std::move(named)) {}
  void Run(const Text& command, bool) override {
    if (command == "CD > DOS-DATA.INF") WriteBytes(current_ / "DOS-DATA.INF", named_ + "\r\n");
  }

 private:
  fs::path current_;
  std::string named_;
};

TEST_F(MapWindow, PreferencesMapAndLabelAreFoundInTheFolderThatCurrentFolderGives) {
  // The folder lookup names "elsewhere": the preferences, the map and the
  // label are read there (its path, a backslash, then "Maps\" or "Name
  // Labels\" and the name), while the coordinates file and the crosshair
  // are taken by bare name from the current folder. The current folder has
  // preferences and a map of its own that must not be used, and no label.
  OtherFolderInterpreter elsewhere(folder, (folder / "elsewhere").string());
  rt->UseCommandInterpreter(&elsewhere);
  Write("elsewhere/Maps/grad.bmp", kGradientMap);
  WriteBytes(folder / "elsewhere" / kLabel, ReadBytes(AssetPath(kLabel)));
  Write("elsewhere/preferences.txt", "grad.bmp\r\nWHITE\r\n 2 \r\nsample-label.png\r\n");
  Write("Maps/grad.bmp", SolidBmp(200, 150, MakePixel(255, 200, 40, 10)));
  Preferences("grad.bmp", "BLACK", " 3 ", "");
  CopyAssets({kWhiteCross});
  Coordinates("12\r\n34\r\n");
  Watch({44});

  EXPECT_EQ(RunCycles(1), 0);

  EXPECT_TRUE(Reports().empty()) << ::testing::PrintToString(Reports());
  const auto cross = Asset(kWhiteCross);
  const auto label = Asset(kLabel);
  EXPECT_TRUE(SameScreen(Seen(1, 44),
                         Drawn(kGradientMap, {{label.get(), {0, 0}}, {cross.get(), {16, 60}}})));
  EXPECT_FALSE(Exists("DOS-DATA.INF"));
}

}  // namespace
}  // namespace vrk::testing
