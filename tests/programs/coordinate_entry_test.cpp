// The coordinate entry program on the headless window: what each entry
// writes to "coordtemp.txt", the verdict on the last row, the prompt and the
// typed line as the screen shows them, and the end by the close box.
//
// Keys are scripted at virtual times; the screen is looked at whenever the
// program waits for the next key. In the screen rows below, '?' is the cell
// that holds the entry's cursor bar (a cell with no glyph in it).
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iterator>
#include <map>

#include "input/coordinate_entry.h"
#include "tests/programs/harness.h"
#include "tests/support/as_nobody.h"

namespace vrk::testing {
namespace {

using Rows = std::vector<std::string>;

const std::string kRule(42, '@');
const std::string kTitle = "|| Throvnicapelbrisk:Vorkastelmidrunery ||";
const std::string kAsk = "Input coordinates, seperated by a comma";
const std::string kBoth = "Do not enter a number less than 8 <xcor, ycor>";
const std::string kXLow = "Do not enter a number less than 8 <xcor>";
const std::string kYLow = "Do not enter a number less than 8 <ycor>";
const std::string kSent = "<DATA SENT>";
const std::string kOld = " 40 \r\n 41 \r\n";  // an earlier accepted pair

// The bytes of an accepted pair in the coordinates file.
std::string Pair(const std::string& x, const std::string& y) { return x + " \r\n" + y + " \r\n"; }

// The screen at a prompt: the banner, the instruction, "==>" with the typed
// text (already wrapped into rows 6 to 8) and the verdict on row 9.
Rows PromptScreen(const std::string& row6, const std::string& row9, const std::string& row7 = "",
                  const std::string& row8 = "") {
  return {kRule, kTitle, kRule, "", kAsk, "==>" + row6, row7, row8, row9};
}

class CoordinateEntryTest : public ProgramTest {
 protected:
  // Types the keys one by one, `step` ms apart from `ms` on, so that a long
  // line never meets the 15-key limit of the queue; returns the time of the
  // last key.
  int64_t TypeSlowly(int64_t ms, const std::string& keys, int64_t step = 20) {
    for (char c : keys) {
      window.TypeAt(ms, Text(1, c));
      ms += step;
    }
    return ms - step;
  }

  // Notes the screen every time the program waits for a key. Keys come at
  // least 20 ms apart and the cursor blinks only 512 ms after a taken key, so
  // at a key's time the cursor is shown.
  void WatchScreen() {
    window.onWait = [this] { seen_[clock.NowMs()] = Screen(); };
  }
  // The screen as the program last left it waiting, at or before that time
  // (after the keys of that time).
  Rows SeenAt(int64_t ms) {
    auto after = seen_.upper_bound(ms);
    return after == seen_.begin() ? Rows{"nothing seen by " + std::to_string(ms)}
                                  : std::prev(after)->second;
  }

  int RunEntry() { return Run(CoordinateEntryMain); }

 private:
  std::map<int64_t, Rows> seen_;
};

TEST_F(CoordinateEntryTest, AcceptedPairIsWrittenAndConfirmedUnderAFreshPrompt) {
  window.TypeAt(100, "12,34\r");
  EXPECT_EQ(RunEntry(), 0);

  EXPECT_EQ(window.title, kEntryWindowTitle);
  EXPECT_EQ(Read("coordtemp.txt"), std::string("\x20\x31\x32\x20\x0D\x0A\x20\x33\x34\x20\x0D\x0A"));
  EXPECT_EQ(Screen(), PromptScreen("?", kSent));
  EXPECT_TRUE(Reports().empty());

  // Opaque white text on opaque black in the 400x150 screen: the '@' in the
  // first cell pixel for pixel, and black below the last text row.
  const Image im = ScreenImage();
  ASSERT_EQ(im.width(), 400);
  ASSERT_EQ(im.height(), 150);
  const unsigned char* at = Glyph('@');
  for (int gy = 0; gy < kCellHeight; ++gy) {
    for (int gx = 0; gx < kCellWidth; ++gx) {
      const Pixel want = (at[gy] & (0x80 >> gx)) ? kOpaqueWhite : kOpaqueBlack;
      ASSERT_EQ(im.At(gx, gy), want) << gx << "," << gy;
    }
  }
  for (int y = 144; y < 150; ++y) {
    for (int x = 0; x < 400; ++x) ASSERT_EQ(im.At(x, y), kOpaqueBlack) << x << "," << y;
  }
}

// One entry, the verdict it gets and what the coordinates file then holds.
struct EntryCase {
  std::string typed;
  std::string verdict;
  std::string file;  // kOld for a refused pair: the earlier pair stays
};

std::ostream& operator<<(std::ostream& out, const EntryCase& c) { return out << '"' << c.typed << '"'; }

class EntryVerdictTest : public CoordinateEntryTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryVerdictTest, GivesItsVerdictOnRowNineAndWritesOnlyAcceptedPairs) {
  const EntryCase& c = GetParam();
  Write("coordtemp.txt", kOld);
  window.TypeAt(100, c.typed + "\r");
  EXPECT_EQ(RunEntry(), 0);

  EXPECT_EQ(Screen(), PromptScreen("?", c.verdict));
  EXPECT_EQ(Read("coordtemp.txt"), c.file);
  EXPECT_TRUE(Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryVerdictTest,
    ::testing::Values(
        // Which coordinate lies below the limit picks the message.
        EntryCase{"3,20", kXLow, kOld}, EntryCase{"20,3", kYLow, kOld}, EntryCase{"3,2", kBoth, kOld},
        // A missing or empty field is 0.
        EntryCase{"20", kYLow, kOld}, EntryCase{"20,", kYLow, kOld}, EntryCase{"3", kBoth, kOld},
        EntryCase{"", kBoth, kOld}, EntryCase{",20", kXLow, kOld},
        // Unfinished numbers count with their complete leading part: 0.
        EntryCase{"-,.", kBoth, kOld},
        // The limit itself passes; anything below it does not.
        EntryCase{"8,8", kSent, Pair(" 8", " 8")}, EntryCase{"7.99,8", kXLow, kOld},
        EntryCase{"8,7.99", kYLow, kOld}, EntryCase{"0,20", kXLow, kOld},
        EntryCase{"-20,20", kXLow, kOld}, EntryCase{"20,-.5", kYLow, kOld},
        EntryCase{"-1E+30,-1E+30", kBoth, kOld},
        // No upper limit; large values go to the file in exponent form.
        EntryCase{"1E+30,8", kSent, Pair(" 1E+30", " 8")},
        EntryCase{"123456789,8.5", kSent, Pair(" 1.234568E+08", " 8.5")}));

TEST_F(CoordinateEntryTest, EveryPromptStartsWithTheStepCheckOfItsLabel) {
  window.TypeAt(100, "3,20\r");
  window.TypeAt(200, "12,34\r");
  RecordSteps();
  EXPECT_EQ(RunEntry(), 0);

  // Line 4, AskCoordinates, then line 5 at each of the three prompts: after
  // line 3, after the refused pair's line 13 and after line 19.
  std::vector<std::pair<Line, Line>> intoPrompt;
  for (size_t i = 1; i < steps.size(); ++i) {
    if (steps[i] == 5) intoPrompt.emplace_back(i >= 2 ? steps[i - 2] : 0, steps[i - 1]);
  }
  EXPECT_EQ(intoPrompt, (std::vector<std::pair<Line, Line>>{{3, 4}, {13, 4}, {19, 4}}));
}

TEST_F(CoordinateEntryTest, RefusedPairsNeverCreateTheFile) {
  window.TypeAt(100, "3,20\r");
  window.TypeAt(200, "20,3\r");
  window.TypeAt(300, "\r");
  EXPECT_EQ(RunEntry(), 0);
  EXPECT_EQ(Screen(), PromptScreen("?", kBoth));
  EXPECT_FALSE(Exists("coordtemp.txt"));
  EXPECT_TRUE(Reports().empty());
}

TEST_F(CoordinateEntryTest, VerdictStaysOnRowNineThroughTheNextEntryUntilItsEnter) {
  WatchScreen();
  window.TypeAt(100, "3,2\r");
  // The next entry, with refused keys among the taken ones: a blank, a
  // letter, a second comma.
  window.TypeAt(1000, "1");
  window.TypeAt(1020, " ");
  window.TypeAt(1040, "5");
  window.TypeAt(1060, ",");
  window.TypeAt(1080, "a");
  window.TypeAt(1100, ",");
  window.TypeAt(1120, "9");
  window.TypeAt(2000, "\r");
  // Long after the last key, with the cursor blinking meanwhile.
  window.TypeAt(5000, "2");
  window.TypeAt(6000, "0,7\r");
  EXPECT_EQ(RunEntry(), 0);

  EXPECT_EQ(SeenAt(100), PromptScreen("?", kBoth));
  const std::vector<std::pair<int64_t, std::string>> typing = {
      {1000, "1?"}, {1020, "1?"}, {1040, "15?"}, {1060, "15,?"},
      {1080, "15,?"}, {1100, "15,?"}, {1120, "15,9?"}};
  for (const auto& [ms, row6] : typing) EXPECT_EQ(SeenAt(ms), PromptScreen(row6, kBoth)) << ms;
  // Half a second after the last key the cursor blinks off; row 9 stays.
  EXPECT_EQ(SeenAt(1900), PromptScreen("15,9", kBoth));

  EXPECT_EQ(SeenAt(2000), PromptScreen("?", kSent));
  EXPECT_EQ(SeenAt(5000), PromptScreen("2?", kSent));
  EXPECT_EQ(SeenAt(6000), PromptScreen("?", kYLow));
  EXPECT_EQ(Read("coordtemp.txt"), Pair(" 15", " 9"));
}

TEST_F(CoordinateEntryTest, SecondCommaAndBlanksNeitherShowNorEnterTheLine) {
  WatchScreen();
  const int64_t last = TypeSlowly(100, "1 2,, 3 ,4");
  window.TypeAt(last + 20, "\r");
  EXPECT_EQ(RunEntry(), 0);

  // After each refused key the line stands as it was before it.
  const std::vector<std::string> rows6 = {"1?",   "1?",    "12?",   "12,?",  "12,?",
                                          "12,?", "12,3?", "12,3?", "12,3?", "12,34?"};
  for (size_t i = 0; i < rows6.size(); ++i) {
    EXPECT_EQ(SeenAt(100 + 20 * int64_t(i)), PromptScreen(rows6[i], "")) << i;
  }
  EXPECT_EQ(Read("coordtemp.txt"), Pair(" 12", " 34"));
}

TEST_F(CoordinateEntryTest, LongEntryWrapsIntoRowsSevenAndEightThenScrollsThePromptUp) {
  WatchScreen();
  window.TypeAt(100, "3,2\r");  // a verdict on row 9 to keep
  // x is 8E+1 written with a run of zeros in its exponent: 80.
  const std::string x = "8E+" + std::string(143, '0') + "1";  // 147 characters
  ASSERT_EQ(x.size(), 147u);
  const int64_t start = 1000;
  const int64_t full = TypeSlowly(start, x);
  const int64_t over = full + 20;
  window.TypeAt(over, ",");
  window.TypeAt(over + 20, "\b");
  window.TypeAt(over + 40, "\b");
  window.TypeAt(over + 60, "1,9\r");
  EXPECT_EQ(RunEntry(), 0);

  // 47 characters fill row 6; the cursor then waits at the start of row 7.
  const std::string row6 = x.substr(0, 47);
  EXPECT_EQ(SeenAt(start + 46 * 20), PromptScreen(row6, kBoth, "?"));
  EXPECT_EQ(SeenAt(start + 47 * 20), PromptScreen(row6, kBoth, x.substr(47, 1) + "?"));
  // 147 characters reach the last cell of row 8, the bottom of the print
  // area: nothing has scrolled yet.
  const Rows atBottom = SeenAt(full);
  EXPECT_EQ(Rows(atBottom.begin(), atBottom.begin() + 6), Rows({kRule, kTitle, kRule, "", kAsk, "==>" + row6}));
  EXPECT_EQ(atBottom[6], x.substr(47, 50));
  // The held cursor's bar stands at the right edge of that last cell, just
  // after the character there: the cell reads as '?', the rest of the row as
  // typed.
  EXPECT_EQ(atBottom[7], x.substr(97, 49) + "?");
  EXPECT_EQ(atBottom[8], kBoth);
  // One more character goes to a new row: the print area scrolls up by one,
  // taking the prompt to row 5 and the first banner row off the screen; row 9
  // stays as it was.
  const Rows scrolled = {kTitle, kRule, "", kAsk, "==>" + row6, x.substr(47, 50), x.substr(97, 50), ",?", kBoth};
  EXPECT_EQ(SeenAt(over), scrolled);
  // Backspace takes the line back into rows 6 to 8 and the prompt back to
  // row 6, just as before.
  EXPECT_EQ(SeenAt(over + 20), atBottom);
  EXPECT_EQ(SeenAt(over + 40), PromptScreen(row6, kBoth, x.substr(47, 50), x.substr(97, 49) + "?"));

  // After Enter the screen is whole again.
  EXPECT_EQ(Screen(), PromptScreen("?", kSent));
  EXPECT_EQ(Read("coordtemp.txt"), Pair(" 80", " 9"));
}

// A close at the prompt, with or without a line typed and an earlier file.
struct CloseCase {
  bool fileThere;
  std::string typed;  // before the close
};

std::ostream& operator<<(std::ostream& out, const CloseCase& c) {
  return out << '"' << c.typed << '"' << (c.fileThere ? " with a file" : " without a file");
}

class EntryCloseTest : public CoordinateEntryTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(EntryCloseTest, ClosingTheWindowAtThePromptEndsQuietly) {
  const CloseCase& c = GetParam();
  if (c.fileThere) Write("coordtemp.txt", kOld);
  window.TypeAt(100, c.typed);
  window.CloseAt(500);
  window.TypeAt(600, "\r");  // too late: the program has ended
  EXPECT_EQ(RunEntry(), 0);

  EXPECT_TRUE(Reports().empty());
  if (c.fileThere) {
    EXPECT_EQ(Read("coordtemp.txt"), kOld);
  } else {
    EXPECT_FALSE(Exists("coordtemp.txt"));
  }
  EXPECT_EQ(Screen()[8], "");
}

INSTANTIATE_TEST_SUITE_P(Closes, EntryCloseTest,
                         ::testing::Values(CloseCase{true, ""}, CloseCase{true, "12,34"},
                                           CloseCase{false, "12,34"}));

// Runs the entry program as the user nobody in a child process (as root
// nothing is refused), with the report boxes answered from `answers`;
// returns the exit code, the reports and the screen rows, one a line.
std::string RunAsNobody(const std::vector<bool>& answers, const std::string& typed) {
  return AsNobody([&] {
    std::string out;
    Signals signals;
    VirtualClock clock;
    HeadlessWindow window{signals, clock};
    Runtime rt{window, clock, signals};
    window.AnswerReports(answers);
    window.TypeAt(100, typed);
    out += "exit " + std::to_string(rt.Run(CoordinateEntryMain)) + "\n";
    for (const auto& r : window.reports) out += "report " + Brief(r) + "\n";
    rt.WithScreen([&](const Image& im) {
      for (const std::string& row : ScreenText(im)) out += "row " + row + "\n";
    });
    return out;
  });
}

std::string Expected(int exitCode, const std::vector<std::string>& reports, const Rows& rows) {
  std::string out = "exit " + std::to_string(exitCode) + "\n";
  for (const std::string& r : reports) out += "report " + r + "\n";
  for (const std::string& row : rows) out += "row " + row + "\n";
  return out;
}

TEST_F(CoordinateEntryTest, ReadOnlyFileIsReportedAndTheEntryStillConfirmed) {
  // nobody may enter the folder but not write the file.
  Write("coordtemp.txt", kOld);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  ASSERT_EQ(chmod((folder / "coordtemp.txt").c_str(), 0444), 0);

  // Yes to every report: the open fails, both writes find file 1 closed, and
  // "<DATA SENT>" follows with the prompt again.
  EXPECT_EQ(RunAsNobody({}, "12,34\r"),
            Expected(0, {"70@15", "52@16", "52@17"}, PromptScreen("?", kSent)));
  EXPECT_EQ(Read("coordtemp.txt"), kOld);

  // No in any one of the three ends the program there: no verdict printed.
  const Rows cut(9, "");  // cleared after Enter, nothing printed since
  EXPECT_EQ(RunAsNobody({false}, "12,34\r"), Expected(0, {"70@15"}, cut));
  EXPECT_EQ(RunAsNobody({true, false}, "12,34\r"), Expected(0, {"70@15", "52@16"}, cut));
  EXPECT_EQ(RunAsNobody({true, true, false}, "12,34\r"),
            Expected(0, {"70@15", "52@16", "52@17"}, cut));
  EXPECT_EQ(Read("coordtemp.txt"), kOld);
}

}  // namespace
}  // namespace vrk::testing
