// What the map window shows, redrawn the way the real window redraws: only
// the parts that changed since the last redraw are copied from the screen
// image. After every redraw the window must show exactly the screen image,
// whatever the cycle did (the same map again, the label moving, the map
// changed on disk or gone), and an unchanged cycle must cost what it
// changes on screen, not the map's size.
#include "map/map_window.h"

#include <cstdio>
#include <set>

#include "tests/programs/harness.h"

namespace vrk::testing {
namespace {

Pixel Gradient(int x, int y) { return MakePixel(255, unsigned(x), unsigned(y), unsigned(x ^ y)); }
Pixel Stripes(int x, int y) { return MakePixel(255, unsigned(x * 3), 200, unsigned(y % 7) * 30); }

// The window's picture against the screen image (the window ignores the
// alpha byte).
::testing::AssertionResult ShowsTheScreen(const Image* shown, const Image& screen) {
  if (shown == nullptr) return ::testing::AssertionFailure() << "never redrawn";
  if (shown->width() != screen.width() || shown->height() != screen.height()) {
    return ::testing::AssertionFailure() << "window " << shown->width() << "x" << shown->height()
                                         << ", screen " << screen.width() << "x" << screen.height();
  }
  for (int y = 0; y < screen.height(); ++y) {
    for (int x = 0; x < screen.width(); ++x) {
      if ((shown->At(x, y) ^ screen.At(x, y)) & 0xFFFFFF) {
        char text[96];
        std::snprintf(text, sizeof text, "(%d, %d) shows %06X, the screen holds %06X", x, y,
                      unsigned(shown->At(x, y) & 0xFFFFFF), unsigned(screen.At(x, y) & 0xFFFFFF));
        return ::testing::AssertionFailure() << text;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// How often the window is redrawn: at every step; only while the program
// waits; or only at the start of every other cycle, so that a redraw gets
// the changes of two screen switches at once.
enum class Redraws { AtEveryStep, WhileWaiting, EveryOtherCycle };

std::string RedrawsName(const ::testing::TestParamInfo<Redraws>& p) {
  switch (p.param) {
    case Redraws::AtEveryStep: return "AtEveryStep";
    case Redraws::WhileWaiting: return "WhileWaiting";
    case Redraws::EveryOtherCycle: return "EveryOtherCycle";
  }
  return "";
}

class MapRedraw : public ProgramTest, public ::testing::WithParamInterface<Redraws> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    CopyAssets({"crosshairswhite.png", "Name Labels/sample-label.png"});
    Write("Maps/map.bmp", MakeBmp(300, 200, Gradient));
    Write("preferences.txt", "map.bmp\r\nWHITE\r\n 4 \r\nsample-label.png\r\n");
    Write("coordtemp.txt", " 12 \r\n 34 \r\n");
  }

  // Runs `cycles` cycles; at every step check `before(cycle, line)` runs
  // first, then the window may be redrawn and is compared with the screen.
  void RunCycles(int cycles, const std::function<void(int, Line)>& before = nullptr) {
    rt->onStep = [&, cycles](Line line) {
      if (line == 16 && ++cycle > cycles) rt->signals().RequestStop();
      if (before) before(cycle, line);
      switch (GetParam()) {
        case Redraws::AtEveryStep: break;
        case Redraws::WhileWaiting:
          if (line != 16 && line != 42) return;
          break;
        case Redraws::EveryOtherCycle:
          if (line != 16 || cycle % 2 != 0) return;
          break;
      }
      window.Redraw(*rt);
      ++redraws;
      rt->WithScreen([&](const Image& screen) {
        EXPECT_TRUE(ShowsTheScreen(window.shown(), screen)) << "cycle " << cycle << ", line " << line;
      });
    };
    Run(MapWindowMain);
  }

  int cycle = 0;
  int redraws = 0;
};

TEST_P(MapRedraw, TheSameMapCycleAfterCycle) {
  RunCycles(5);
  EXPECT_TRUE(window.reports.empty());
}

TEST_P(MapRedraw, AnUnchangedCycleCopiesTheMarksNotTheMapAndKeepsItsBuffer) {
  Write("Maps/map.bmp", MakeBmp(1000, 800, Gradient));
  std::vector<int64_t> copied;
  std::set<const Pixel*> buffers;
  RunCycles(6, [&](int n, Line line) {
    if (line == 16) copied.push_back(window.pixelsCopied);
    if (line == 42 && n >= 3) rt->WithScreen([&](const Image& im) { buffers.insert(im.pixels()); });
  });
  ASSERT_GE(copied.size(), 6u);
  // From the third cycle on the label stays in place: a cycle puts back the
  // map where the label (72 x 17) and the crosshair (17 x 17) were and draws
  // them again, no more.
  for (size_t n = 3; n + 1 < copied.size(); ++n) {
    EXPECT_LE(copied[n + 1] - copied[n], 2 * (72 * 17 + 17 * 17)) << "cycle " << n;
  }
  // The map loaded anew takes the buffer of the one it replaces: no new
  // copy of the map in any of these cycles.
  EXPECT_EQ(buffers.size(), 1u);
}

TEST_P(MapRedraw, TheLabelAndTheCrosshairMove) {
  RunCycles(6, [&](int n, Line line) {
    if (line == 16 && n == 3) Write("coordtemp.txt", " 60 \r\n 10 \r\n");
    if (line == 16 && n == 5) Write("coordtemp.txt", " 5 \r\n 45 \r\n");
  });
  EXPECT_TRUE(window.reports.empty());
}

TEST_P(MapRedraw, TheMapChangesOnDiskThenItsSizeToo) {
  RunCycles(6, [&](int n, Line line) {
    if (line != 16) return;
    if (n == 3) Write("Maps/map.bmp", MakeBmp(300, 200, Stripes));  // same size, other pixels
    if (n == 5) Write("Maps/map.bmp", MakeBmp(250, 260, Gradient));
  });
  rt->WithScreen([&](const Image& im) {
    EXPECT_EQ(im.width(), 250);
    EXPECT_EQ(im.height(), 260);
  });
  EXPECT_TRUE(window.reports.empty());
}

TEST_P(MapRedraw, TheMapGoesAndTheMarksCollectOnTheLastOne) {
  RunCycles(6, [&](int n, Line line) {
    if (line == 16 && n == 3) std::remove((folder / "Maps" / "map.bmp").c_str());
    if (line == 16 && n == 4) Write("coordtemp.txt", " 60 \r\n 10 \r\n");
  });
  ASSERT_FALSE(window.reports.empty());
  EXPECT_EQ(Brief(window.reports.front()), "258@17");
}

INSTANTIATE_TEST_SUITE_P(Redrawn, MapRedraw,
                         ::testing::Values(Redraws::AtEveryStep, Redraws::WhileWaiting,
                                           Redraws::EveryOtherCycle),
                         RedrawsName);

}  // namespace
}  // namespace vrk::testing
