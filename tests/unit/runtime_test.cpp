// The error model, images by handle, keys and time on the headless window.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/headless.h"
#include "platform/runtime.h"
#include "tests/support/bmp.h"
#include "tests/support/temp_folder.h"

namespace vrk {
namespace {

// The members are built in the order they stand here and destroyed in reverse. The window is
// handed the signals and the clock, and the runtime all three, so neither may move above what it
// takes. GoogleTest makes a fresh fixture for each test, so no keys, reports or screen carry over.
struct Headless : ::testing::Test {
  Signals signals;
  VirtualClock clock;
  HeadlessWindow window{signals, clock};
  Runtime rt{window, clock, signals};

  // Runs a routine to its end; returns the exit code.
  int Run(const std::function<void(Runtime&)>& routine) { return rt.Run(routine); }

  // Copies the text out of the callback, so a test can compare the rows after Run has returned;
  // the last screen can still be read then.
  std::vector<std::string> ScreenRows() {
    std::vector<std::string> rows;
    rt.WithScreen([&](const Image& im) { rows = ScreenText(im); });
    return rows;
  }
};

// With a folder of its own for the picture files a case loads, removed at
// the end.
struct HeadlessPictures : Headless {
  void SetUp() override {
    folder = testing::MakeTempFolder("vrk-runtime-");
    // A fatal failure here makes GoogleTest skip the test body, so with an empty folder name no
    // picture is written to "/" + name.
    ASSERT_FALSE(folder.empty());
  }
  void TearDown() override {
    // The overload with an error code keeps a failed clean-up from throwing out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // Writes the bytes to a file of the folder; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    // Binary mode keeps newline bytes inside a picture from being translated on platforms that do
    // so. The stream closes as the function returns, before the caller loads the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    EXPECT_TRUE(out.good()) << path;
    return path;
  }
  std::string folder;
};

TEST_F(Headless, TheFirstScreenIsAGreyOnBlackTextScreen) {
  rt.WithScreen([](const Image& im) {
    EXPECT_EQ(im.width(), 640);
    EXPECT_EQ(im.height(), 400);
    EXPECT_EQ(im.printTop, 1);
    // 400 pixels hold 25 rows of 16; the print area leaves out the last one.
    EXPECT_EQ(im.printBottom, 24);
    EXPECT_EQ(im.foreground, MakePixel(255, 170, 170, 170));
    EXPECT_EQ(im.At(639, 399), kOpaqueBlack);
  });
  EXPECT_EQ(window.title, "Untitled");
  EXPECT_TRUE(rt.OnFirstScreen());
}

TEST_F(Headless, TheFirstErrorOfAStepCountsAndLaterOperationsDoNothing) {
  std::vector<int> lines;
  const int code = Run([&](Runtime& r) {
    r.OpenFile("no such file.txt", FileMode::Input, 1);  // 53
    r.LineInputFromFile(1, nullptr);                     // would be 52: does nothing
    r.PrintText("not printed", true);
    r.SetScreen(-1);  // would be 258
    Line next = r.Next(7, 8);
    lines.push_back(next);
    r.PrintText("printed", true);
    (void)r.Next(8, 9);
  });
  EXPECT_EQ(code, 0);
  ASSERT_EQ(window.reports.size(), 1u);
  EXPECT_EQ(window.reports[0].title, "Unhandled Error #53");
  EXPECT_EQ(window.reports[0].message, "Line: 7\nFile not found\nContinue?");
  EXPECT_EQ(lines, (std::vector<int>{8}));
  // "printed" in the top row shows that the refused PrintText left neither its text nor its line
  // end.
  EXPECT_EQ(ScreenRows()[0], "printed");
}

TEST_F(Headless, NoInTheReportEndsTheProgramWithExitCodeZero) {
  window.AnswerReports({false});
  bool after = false;
  const int code = Run([&](Runtime& r) {
    r.Raise(76);
    (void)r.Next(12, 13);
    // Stays unreached: after the answer No, Next does not come back to the routine, and Run
    // returns 0.
    after = true;
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(after);
  ASSERT_EQ(window.reports.size(), 1u);
  EXPECT_EQ(window.reports[0].message, "Line: 12\nPath not found\nContinue?");
}

TEST_F(Headless, MessagesOfTheErrorTable) {
  // The last two rows, 7 and 1000, stand for numbers without a message of their own, which share
  // one text.
  const std::vector<std::pair<int, std::string>> table = {
      {5, "Illegal function call"},   {6, "Overflow"},
      {9, "Subscript out of range"},  {52, "Bad file name or number"},
      {53, "File not found"},         {54, "Bad file mode"},
      {55, "File already open"},      {62, "Input past end of file"},
      {68, "Device unavailable"},     {70, "Permission denied"},
      {75, "Path/File access error"}, {76, "Path not found"},
      {258, "Invalid handle"},        {7, "Unprintable error"},
      {1000, "Unprintable error"}};
  for (const auto& [number, message] : table) {
    EXPECT_EQ(Runtime::ErrorMessage(number), message) << number;
  }
}

TEST_F(Headless, AnArmedTrapTakesTheErrorOnceAndResumes) {
  std::vector<std::string> seen;
  Run([&](Runtime& r) {
    r.ArmTrap(104);
    for (Line at = 1;;) {
      try {
        switch (at) {
          case 1: r.Raise(53); r.Raise(70); at = r.Next(36, 37); break;
          case 37: seen.push_back("went on"); at = r.Next(37, 38); break;
          case 38: r.Raise(9); at = r.Next(38, 39); break;
          // Next(38, 39) has error 9 pending and so throws instead of returning 39. This case runs
          // only if the trap misses that error.
          case 39: r.StopProgram();
          case 104:
            seen.push_back("trap " + std::to_string(r.ErrorNumber()) + " at " +
                           std::to_string(r.ErrorLine()));
            // A failure inside the running trap goes to the report box.
            if (r.ErrorNumber() == 9) r.Raise(5);
            at = r.Next(105, 0);
            at = r.Resume(37);
            seen.push_back("resumed " + std::to_string(r.ErrorNumber()));
            // Ends the otherwise endless loop. The list has 2, 5 and 8 entries at this point on
            // the three passes, so the third stops the program, after two passes with error 9 and
            // thus two reports.
            if (seen.size() > 6) r.StopProgram();
            break;
        }
      } catch (const TrapEntered& trap) {
        // The exception carries the line given to ArmTrap, 104, so the loop goes on in the trap's
        // case.
        at = trap.line;
      }
    }
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"trap 53 at 36", "resumed 0", "went on",
                                            "trap 9 at 38", "resumed 0", "went on", "trap 9 at 38",
                                            "resumed 0"}));
  ASSERT_EQ(window.reports.size(), 2u);
  EXPECT_EQ(window.reports[0].title, "Unhandled Error #5");
  EXPECT_EQ(window.reports[0].message, "Line: 105\nIllegal function call\nContinue?");
}

TEST_F(Headless, ImageHandlesAndTheirErrors) {
  std::vector<std::string> reports;
  Run([&](Runtime& r) {
    // Valid handles lie below -1; -1 itself is what a failed NewImage returns, as the 0-wide image
    // further down shows.
    const ImageHandle a = r.NewImage(400, 150, 32);
    EXPECT_LT(a, -1);
    r.PutImage(a, 0, 0);  // the first text screen is still the screen
    (void)r.Next(1, 2);
    r.PutImage(-1, 0, 0);  // 258 comes before 5
    (void)r.Next(2, 3);
    r.SetScreen(a);
    r.ReleaseImage(a);  // the screen
    (void)r.Next(3, 4);
    r.ReleaseImage(-1);
    (void)r.Next(4, 5);
    EXPECT_EQ(r.NewImage(0, 5, 32), -1);
    (void)r.Next(5, 6);
    const ImageHandle b = r.NewImage(10, 10, 32);
    // The first image is still the screen, since its release was refused, so its handle cannot be
    // given out again.
    EXPECT_NE(b, a);
    r.ReleaseImage(b);
    // The screen is a picture by now, so the released handle is the one thing wrong and the error
    // is 258, not 5.
    r.PutImage(b, 0, 0);
    (void)r.Next(6, 7);
  });
  std::vector<std::string> titles;
  // Keeps the message up to its first line end, which gives for example "Unhandled Error #5 Line:
  // 1".
  for (const auto& rep : window.reports) titles.push_back(rep.title + " " + rep.message.substr(0, rep.message.find('\n')));
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "Unhandled Error #5 Line: 1", "Unhandled Error #258 Line: 2",
                        "Unhandled Error #5 Line: 3", "Unhandled Error #258 Line: 4",
                        "Unhandled Error #5 Line: 5", "Unhandled Error #258 Line: 6"}));
  rt.WithScreen([](const Image& im) { EXPECT_EQ(im.width(), 400); });
}

TEST_F(HeadlessPictures, PutImageRoundsPositionsHalfToEven) {
  const std::string spotFile = Write("spot.bmp", testing::SolidBmp(1, 1, kOpaqueWhite));
  struct Case {
    double x, y;
    int px, py;
  };
  // Rounding halves upwards would turn 2.5 into 3, and rounding them away from zero would turn
  // -0.5 into -1; both must give the even neighbour. At -4 the spot lies off the screen, so the
  // loop below expects a wholly black screen.
  const Case cases[] = {{2.5, 3.5, 2, 4}, {-0.5, 5.5, 0, 6}, {7.4999, 1.5001, 7, 2},
                        {-3.5, 0, -4, 0}};
  Run([&](Runtime& r) {
    const ImageHandle spot = r.LoadImage(spotFile, 32);
    // A failed ASSERT inside the lambda leaves the routine, not the test, so the checks after Run
    // are still made.
    ASSERT_LT(spot, -1);
    r.SetScreen(r.NewImage(10, 10, 32));
    for (const Case& c : cases) {
      r.ClearScreen();
      r.PutImage(spot, c.x, c.y);
      (void)r.Next(1, 2);
      r.WithScreen([&](const Image& im) {
        for (int y = 0; y < 10; ++y) {
          for (int x = 0; x < 10; ++x) {
            const bool lit = x == c.px && y == c.py;
            EXPECT_EQ(im.At(x, y), lit ? kOpaqueWhite : kOpaqueBlack)
                << "(" << c.x << "," << c.y << ") at " << x << "," << y;
          }
        }
      });
    }
  });
  EXPECT_TRUE(window.reports.empty());
}

TEST_F(HeadlessPictures, PutImageMixesEachChannelByThePicturesAlpha) {
  // A picture of four pixels (200, 40, 0) at alpha 0, 64, 200 and 255 drawn
  // onto a screen of (100, 100, 100); the mixes worked out by hand, each
  // channel (200 or 40 or 0) * alpha + 100 * (255 - alpha), over 255.
  const std::string ground =
      Write("ground.bmp", testing::SolidBmp(4, 1, MakePixel(255, 100, 100, 100)));
  const unsigned alphas[4] = {0, 64, 200, 255};
  const std::string picture = Write("picture.bmp", testing::MakeBmp32(4, 1, [&](int x, int) {
    return MakePixel(alphas[x], 200, 40, 0);
  }));
  std::vector<Pixel> drawn;
  Run([&](Runtime& r) {
    const ImageHandle screen = r.LoadImage(ground, 32);
    const ImageHandle source = r.LoadImage(picture, 32);
    ASSERT_LT(screen, -1);
    ASSERT_LT(source, -1);
    r.SetScreen(screen);
    r.PutImage(source, 0, 0);
    (void)r.Next(1, 2);
    r.WithScreen([&](const Image& im) {
      for (int x = 0; x < 4; ++x) drawn.push_back(im.At(x, 0));
    });
  });
  EXPECT_TRUE(window.reports.empty());
  // At alpha 64 the red is (200 * 64 + 100 * 191) / 255 = 31900 / 255 = 125.1, so 125, and the
  // green is 21660 / 255 = 84.9, so 85: results go to the nearest whole number, not down. The
  // screen's own alpha stays 255.
  EXPECT_EQ(drawn, (std::vector<Pixel>{MakePixel(255, 100, 100, 100), MakePixel(255, 125, 85, 75),
                                       MakePixel(255, 178, 53, 22), MakePixel(255, 200, 40, 0)}));
}

TEST_F(Headless, DelayMovesTheClockAndRefusesNegativeTimes) {
  Run([&](Runtime& r) {
    r.Delay(0.5);
    EXPECT_EQ(clock.NowMs(), 500);
    r.Delay(0.0019);  // cut down to whole milliseconds
    EXPECT_EQ(clock.NowMs(), 501);
    // 4.35 has no exact binary form, yet it must count as 4350 whole milliseconds and not be cut
    // to 4349: 501 + 4350 = 4851.
    r.Delay(4.35);
    EXPECT_EQ(clock.NowMs(), 4851);
    r.Delay(-0.001);
    (void)r.Next(16, 17);
    // This is 2147483648 ms, one more than a signed 32-bit integer holds, and it is refused with
    // error 5 like a negative time.
    r.Delay(2147483.648);
    (void)r.Next(17, 18);
  });
  ASSERT_EQ(window.reports.size(), 2u);
  EXPECT_EQ(window.reports[0].message, "Line: 16\nIllegal function call\nContinue?");
  EXPECT_EQ(window.reports[1].message, "Line: 17\nIllegal function call\nContinue?");
}

TEST_F(Headless, TheKeyQueueHoldsFifteenKeys) {
  window.TypeAt(0, "abcdefghijklmnopqrst");  // 20 keys at once
  std::string got;
  Run([&](Runtime& r) {
    // ReadKey returns an empty text when no key is queued, which ends the loop.
    for (Text k = r.ReadKey(); !k.empty(); k = r.ReadKey()) got += k;
  });
  // A full queue drops the keys that come later, "p" to "t", and keeps the first fifteen.
  EXPECT_EQ(got, "abcdefghijklmno");
}

TEST_F(Headless, ACloseRequestEndsTheProgramAtTheNextStepCheck) {
  window.CloseAt(1200);
  int cycles = 0;
  const int code = Run([&](Runtime& r) {
    for (Line at = 16;;) {
      r.Delay(0.5);
      ++cycles;
      // The one way out of this loop. The delays end at 500, 1000 and 1500 ms; the request of 1200
      // falls into the third and takes effect here.
      at = r.Next(at, 16);
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(cycles, 3);  // the delay under way runs to its end
}

TEST_F(Headless, PauseHoldsTheProgramUntilTheNextKeyWhichIsSwallowed) {
  window.PauseAt(100);
  window.TypeAt(5000, "xy");
  std::vector<int64_t> times;
  std::string keys;
  Run([&](Runtime& r) {
    // Runs past the pause at 100 ms and ends at 200; the hold comes with the step check that
    // follows.
    r.Delay(0.2);
    (void)r.Next(1, 2);  // held here until the key at 5 s
    times.push_back(clock.NowMs());
    for (Text k = r.ReadKey(); !k.empty(); k = r.ReadKey()) keys += k;
  });
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ(times[0], 5000);
  // The "x" that ended the pause is gone, while the "y" typed with it stays queued for ReadKey.
  EXPECT_EQ(keys, "y");
}

TEST_F(Headless, EndProgramDiscardsQueuedKeysAndWaitsForANewOne) {
  window.TypeAt(0, "ab");
  window.TypeAt(3000, "c");
  Run([&](Runtime& r) {
    r.SetScreen(r.NewImage(640, 150, 32));
    r.Print("report");
    r.EndProgram();
  });
  // Had "a" or "b" counted as the awaited key, the clock would still stand at 0.
  EXPECT_EQ(clock.NowMs(), 3000);
  const auto rows = ScreenRows();
  EXPECT_EQ(rows[0], "report");
  // 150 pixels hold nine whole rows of 16, so index 8 is the bottom one.
  EXPECT_EQ(rows[8], "Press any key to continue");
}

TEST_F(Headless, InputLineTakesValidKeysAndEndsTheLine) {
  window.TypeAt(10, "12, 34\r");  // the blank is refused
  // Starting values that the typed numbers cannot match, so a field left unset shows up.
  float x = -1, y = -1;
  Run([&](Runtime& r) {
    r.SetScreen(r.NewImage(400, 150, 32));
    r.PrintText("==>", false);
    ASSERT_TRUE(r.InputLine({NumberField(&x), NumberField(&y)}));
    r.WithScreen([&](const Image& im) {
      EXPECT_EQ(im.cursorRow, 2);
      EXPECT_EQ(im.cursorColumn, 1);
    });
  });
  EXPECT_EQ(x, 12.0f);
  EXPECT_EQ(y, 34.0f);
  EXPECT_EQ(ScreenRows()[0], "==>12,34");
}

TEST_F(Headless, InputLineReturnsAtOnceWhenTheWindowCloses) {
  window.TypeAt(10, "7");
  window.CloseAt(2000);
  float x = -1;
  bool result = true;
  Run([&](Runtime& r) {
    r.SetScreen(r.NewImage(400, 150, 32));
    r.PrintText("==>", false);
    // Unlike Next, InputLine comes back to the routine on a close request and returns false, so
    // the check below still runs.
    result = r.InputLine({NumberField(&x)});
    r.WithScreen([&](const Image& im) { EXPECT_EQ(im.cursorRow, 1); });  // no line end
  });
  EXPECT_FALSE(result);
  EXPECT_EQ(clock.NowMs(), 2000);
}

TEST_F(Headless, TheEntryCursorBlinksEvery512Milliseconds) {
  window.TypeAt(1300, "\r");
  std::vector<std::pair<int64_t, bool>> bar;  // (time, bar shown at column 4)
  // Called when the window waits. The prompt fills three cells of 8 pixels, so the bar's pixel
  // column is x = 24; two heights are sampled to tell a bar from a single dot.
  window.onWait = [&] {
    rt.WithScreen([&](const Image& im) {
      bar.emplace_back(clock.NowMs(), im.At(24, 5) == kOpaqueWhite && im.At(24, 12) == kOpaqueWhite);
    });
  };
  Run([&](Runtime& r) {
    r.SetScreen(r.NewImage(400, 150, 32));
    r.PrintText("==>", false);
    (void)r.InputLine({NumberField(nullptr)});
  });
  // The entry waits at 0, 512 and 1024 ms; Enter at 1300 comes before the next change at 1536.
  EXPECT_EQ(bar, (std::vector<std::pair<int64_t, bool>>{{0, true}, {512, false}, {1024, true}}));
  // After Enter no bar is left behind.
  rt.WithScreen([](const Image& im) {
    for (int y = 0; y < 16; ++y) EXPECT_EQ(im.At(24, y), kOpaqueBlack);
  });
}

// Where the entry's bar stands, on a 10 by 4 cell screen (print area rows
// 1 to 3) after "==>" and the typed digits: the text cell at (row, column),
// or the right edge of that cell.
struct CursorCase {
  const char* name;
  std::string typed;
  // Both count from 1.
  int row, column;
  bool rightEdge;
};

TEST_F(Headless, TheEntryCursorStandsWhereTheNextCharacterGoes) {
  // The prompt takes 3 of the 10 columns. Two digits leave the bar at column 6; 3 + 7 = 10 fills
  // row 1, 3 + 17 = 20 fills row 2, and 3 + 27 = 30 fills the whole print area.
  const CursorCase cases[] = {
      {"in the row", "12", 1, 6, false},
      {"row full: the start of the next row", "1234567", 2, 1, false},
      {"second row full", "12345678901234561", 3, 1, false},
      // The next character would scroll the print area: the bar stands just
      // after the last character, at the right edge of its cell, not over it.
      {"bottom row full: after the last character", "123456789012345678901234561", 3, 10, true},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // These four hide the fixture's members of the same names, so each case starts with its own
    // clock at 0 and an empty screen.
    Signals signals;
    VirtualClock clock;
    HeadlessWindow window{signals, clock};
    Runtime rt{window, clock, signals};
    // One key per millisecond, because the queue holds fifteen and the longest case types 27.
    for (size_t i = 0; i < c.typed.size(); ++i) window.TypeAt(10 + int64_t(i), c.typed.substr(i, 1));
    const int64_t typed = 10 + int64_t(c.typed.size()) - 1;
    // The last digit comes at 36 ms at the latest, so the bar is still in its first 512 ms when
    // the picture is taken, and Enter follows well after.
    window.TypeAt(typed + 100, "\r");
    std::unique_ptr<Image> shown;  // the screen as the entry waits after the last key
    window.onWait = [&] {
      if (clock.NowMs() != typed) return;
      // A copy is needed, since Enter takes the bar off the screen before the comparison.
      rt.WithScreen([&](const Image& im) { shown = std::make_unique<Image>(im); });
    };
    rt.Run([&](Runtime& r) {
      r.SetScreen(r.NewImage(80, 64, 32));
      r.PrintText("==>", false);
      (void)r.InputLine({NumberField(nullptr)});
    });
    ASSERT_NE(shown, nullptr);

    // Every typed character shows whole; the one bar is the only other
    // lit pixel column of the print area.
    const std::string line = "==>" + c.typed;
    Image expected(80, 64, kOpaqueBlack, kOpaqueWhite, kOpaqueBlack);
    PrintText(expected, line, false);
    // Column 6 gives x = 40; column 10 with the right edge gives 72 + 7 = 79, the last pixel of
    // the row.
    const int barX = (c.column - 1) * kCellWidth + (c.rightEdge ? kCellWidth - 1 : 0);
    for (int y = (c.row - 1) * kCellHeight; y < c.row * kCellHeight; ++y) {
      expected.Set(barX, y, kOpaqueWhite);
    }
    // Compares the fourth row too, which lies below the print area and must stay black.
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 80; ++x) {
        ASSERT_EQ(shown->At(x, y), expected.At(x, y)) << "pixel " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace vrk
