// The menu program on the headless window: the splash, the yes/no question,
// the preferences dialog, the error trap and the launch of the two windows.
//
// The screens are compared row by row while an entry waits (a snapshot is
// taken whenever the program waits for a key and the screen has changed).
// The launch is seen twice: the command texts, recorded on their way to the
// real command interpreter, and two small scripts named like the programs in
// the program folder that leave a marker file when they run.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "menu/menu.h"
#include "tests/programs/harness.h"
#include "tests/support/as_nobody.h"

namespace vrk::testing {
namespace {

using Rows = std::vector<std::string>;

const std::string kRule(42, '@');
const std::string kTitle = "|| Throvnicapelbrisk:Vorkastelmidrunery ||";
const std::string kMenu = std::string(19, ' ') + "MENU";
const std::string kFolderLabel = "The filepath of this program is";
const std::string kQuestion = "Do you want to change your preferences? Enter yes or no";
const std::string kRetry = "Enter yes or no";
const std::string kMapQuestion =
    "Enter filename of the picture, with extension (i.e. picture.bmp)";
const std::string kLabelQuestion =
    "Enter filename of name label, with extension (i.e. label.bmp)";
const std::string kLabelNothing = "Enter nothing if you have no name label";
// The question ends in a blank, which a screen row does not show.
const std::string kColourQuestion = "Enter crosshair colour. Enter white or black.";
const std::string kInvalidColour = "Invalid colour";
const std::string kScaleQuestion =
    "Enter scale factor of the picture (i.e. if 2 px = 1 tile, SF of 2)";
const std::string kSaved = "<SAVED>";
const std::string kLoading = "Loading program windows ..........";
const std::string kOpen = "Program windows open.";
const std::string kNotFound1 = "File not found. Check that file is in this folder";
const std::string kNotFound2 = "and that the filename and extension are typed correctly.";
const std::string kReportEnd = " and cannot be sorted out yet.";
const std::string kPressKey = "Press any key to continue";

std::string TrimRight(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The folder row: the label, the blanks of the zone move, the folder from
// column 43.
std::string FolderRow(const std::string& folderPath) {
  std::string row = kFolderLabel;
  row.resize(42, ' ');
  return TrimRight(row + folderPath);
}

// The first row of the general report: the items at columns 1, 29, 43, 57.
std::string ReportRow(int number, int line) {
  std::string row(80, ' ');
  auto put = [&](int column, const std::string& item) {
    row.replace(size_t(column - 1), item.size(), item);
  };
  put(1, "This error has occurred: ");
  put(29, " " + std::to_string(number) + " ");
  put(43, "at line:");
  put(57, " " + std::to_string(line) + " ");
  return TrimRight(row);
}

// A menu screen: eight rows of print area and row 9, empty when not given.
Rows MenuRows(Rows rows) {
  rows.resize(9);
  return rows;
}

// The screen as a test sees it at one moment.
struct Snapshot {
  int64_t ms;
  bool firstScreen;
  int width;
  int height;
  Rows rows;
};

// The blinking entry bar is no text: take it out of a copy of the screen
// before reading the rows (a cell holding only the bar at its left edge;
// after a full bottom row, the bar at the right edge of the last cell).
void EraseEntryCursor(Image& im) {
  int row = im.cursorRow;
  int column = im.cursorColumn;
  const bool rightEdge = im.hold && row >= im.printBottom;
  if (im.hold && row < im.printBottom) {
    ++row;
    column = 1;
  }
  if (row < 1 || row > im.rows() || column < 1 || column > im.columns()) return;
  const int x0 = (column - 1) * kCellWidth;
  const int y0 = (row - 1) * kCellHeight;
  const int bar = rightEdge ? x0 + kCellWidth - 1 : x0;
  for (int y = y0; y < y0 + kCellHeight; ++y) {
    for (int x = rightEdge ? bar : x0; x < x0 + kCellWidth; ++x) {
      const Pixel want = x == bar ? im.foreground : im.background;
      if (im.At(x, y) != want) return;
    }
  }
  for (int y = y0; y < y0 + kCellHeight; ++y) im.Set(bar, y, im.background);
}

// Carries every command out through the real interpreter (or not at all,
// which is "no command interpreter available") and keeps its text.
class RecordingInterpreter : public CommandInterpreter {
 public:
  struct Command {
    Text text;
    bool wait;
  };
  explicit RecordingInterpreter(bool forward) : forward_(forward) {}
  void Run(const Text& command, bool wait) override {
    commands.push_back({command, wait});
    if (forward_) CommandInterpreter::Run(command, wait);
  }
  // The commands started without waiting: what the launch starts.
  std::vector<Text> Started() const {
    std::vector<Text> out;
    for (const Command& c : commands) {
      if (!c.wait) out.push_back(c.text);
    }
    return out;
  }
  std::vector<Command> commands;

 private:
  bool forward_;
};

bool WaitForFile(const fs::path& path, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class MenuTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    rt->UseCommandInterpreter(&interpreter_);
    window.onWait = [this] { TakeSnapshot(); };
    Prepare(folder);
  }

  void TearDown() override {
    // The stand-ins run on their own; let them finish before their folder
    // goes.
    if (!Started().empty()) {
      for (const fs::path& m : markers_) WaitForFile(m, 5000);
    }
    ProgramTest::TearDown();
  }

  // A program folder as the menu needs it: the splash picture, the sample
  // map and label, and the two scripts that stand for the programs.
  void Prepare(const fs::path& dir) {
    for (const std::string name :
         {"VRKSplash.png", "Maps/sample-map.png", "Name Labels/sample-label.png"}) {
      WriteBytes(dir / name, ReadBytes(AssetPath(name)));
    }
    for (const std::string name : {"VORKASTelmidrunemap", "VORKASTelmidruneinput"}) {
      const fs::path marker = dir / (name + ".started");
      WriteBytes(dir / name, "#!/bin/sh\n: > '" + marker.string() + "'\n");
      fs::permissions(dir / name, fs::perms(0755));
    }
    markers_ = {dir / "VORKASTelmidrunemap.started", dir / "VORKASTelmidruneinput.started"};
  }

  // Makes a folder below the test folder whose path, with the backslash
  // that CurrentFolder puts behind it, has `length` characters, and makes it
  // the current folder.
  fs::path MakeFolderOfLength(size_t length) {
    const size_t base = folder.string().size() + 1;  // and the "/"
    EXPECT_GT(length, base + 1);
    const fs::path dir = folder / std::string(length - 1 - base, 'f');
    fs::create_directories(dir);
    fs::current_path(dir);
    Prepare(dir);
    return dir;
  }

  // Each answer typed from start + 1000 i, one key a millisecond (the key
  // queue holds 15), its Enter 500 ms later; the splash picture is ended by
  // a key at 500 ms.
  static constexpr int64_t kStart = 1000;
  static int64_t EnterOf(size_t i) { return kStart + 1000 * int64_t(i) + 500; }
  void Script(const std::vector<Text>& answers) {
    window.TypeAt(500, " ");
    for (size_t i = 0; i < answers.size(); ++i) {
      for (size_t k = 0; k < answers[i].size(); ++k) {
        window.TypeAt(EnterOf(i) - 500 + int64_t(k), answers[i].substr(k, 1));
      }
      window.TypeAt(EnterOf(i), "\r");
    }
  }

  // The screen's rows now, without the entry bar.
  Rows ScreenRows() {
    Image copy = ScreenImage();
    EraseEntryCursor(copy);
    return ScreenText(copy);
  }

  void TakeSnapshot() {
    rt->WithScreen([&](const Image& im) {
      const ImageHandle handle = rt->ScreenHandle();
      if (!snapshots_.empty() && handle == lastHandle_ && im.version == lastVersion_) return;
      lastHandle_ = handle;
      lastVersion_ = im.version;
      Image copy(im);
      EraseEntryCursor(copy);
      snapshots_.push_back(
          Snapshot{clock.NowMs(), rt->OnFirstScreen(), im.width(), im.height(), ScreenText(copy)});
    });
  }

  // The screen as it last stood before the given time, while the program
  // waited (for an entry: the typed answer, just before its Enter).
  Snapshot Before(int64_t ms) {
    const Snapshot* found = nullptr;
    for (const Snapshot& s : snapshots_) {
      if (s.ms < ms) found = &s;
    }
    EXPECT_NE(found, nullptr) << "no snapshot before " << ms;
    return found ? *found : Snapshot{};
  }
  Rows RowsBefore(int64_t ms) { return Before(ms).rows; }

  std::vector<Text> Started() const { return interpreter_.Started(); }
  std::vector<Text> LaunchCommands(const std::string& folderPath) const {
    return {"cd \"" + folderPath + "\"", "vorkastelmidrunemap", "vorkastelmidruneinput"};
  }

  // Both stand-in programs ran.
  void ExpectProgramsRan() {
    for (const fs::path& m : markers_) EXPECT_TRUE(WaitForFile(m, 5000)) << m;
  }
  // Nothing was started: no start command, and neither script ran.
  void ExpectNothingStarted() {
    EXPECT_EQ(Started(), std::vector<Text>());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (const fs::path& m : markers_) EXPECT_FALSE(fs::exists(m)) << m;
  }

  std::string CurrentFolderPath() { return fs::current_path().string() + "\\"; }

  RecordingInterpreter interpreter_{true};
  std::vector<fs::path> markers_;
  std::vector<Snapshot> snapshots_;
  ImageHandle lastHandle_ = 0;
  uint64_t lastVersion_ = 0;
};

// ------------------------------------------------------------ first screen

struct FolderCase {
  const char* name;
  size_t pathLength;  // 0: no command interpreter, so an empty folderPath
};

class MenuFirstScreen : public MenuTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(MenuFirstScreen, ShowsTheFolderAndAfterNoLaunchesBothPrograms) {
  const FolderCase& c = GetParam();
  RecordingInterpreter silent(false);
  std::string folderPath;
  if (c.pathLength == 0) {
    rt->UseCommandInterpreter(&silent);
  } else {
    MakeFolderOfLength(c.pathLength);
    folderPath = CurrentFolderPath();
    ASSERT_EQ(folderPath.size(), c.pathLength);
  }
  Script({"no"});

  EXPECT_EQ(Run(MenuMain), 0);

  EXPECT_EQ(window.title, "Throvnicapelbrisk: VORKASTelmidrune - MENU");
  const Snapshot entry = Before(EnterOf(0));
  EXPECT_EQ(entry.width, 640);
  EXPECT_EQ(entry.height, 150);
  Rows first;
  if (c.pathLength == 38) {
    // The folder ends exactly in column 80; the question follows on row 7.
    ASSERT_EQ(FolderRow(folderPath).size(), 80u);
    first = MenuRows({kRule, kTitle, kMenu, kRule, "", FolderRow(folderPath), kQuestion, "==>no"});
  } else if (c.pathLength == 39) {
    // The folder does not fit behind the label: it starts row 7, and the
    // question's line end scrolls the first banner row off.
    first = MenuRows({kTitle, kMenu, kRule, "", kFolderLabel, folderPath, kQuestion, "==>no"});
  } else {
    first = MenuRows({kRule, kTitle, kMenu, kRule, "", kFolderLabel, kQuestion, "==>no"});
  }
  EXPECT_EQ(entry.rows, first);

  // No clear after the Enter: every line end on row 8 scrolls by one row
  // (Enter, the echo, the two launch lines).
  EXPECT_EQ(Screen(), MenuRows({first[4], first[5], first[6], first[7], "NO", kLoading, kOpen}));

  if (c.pathLength == 0) {
    // The folder-change command is started with the empty folder too.
    EXPECT_EQ(silent.Started(), LaunchCommands(""));
  } else {
    EXPECT_EQ(Started(), LaunchCommands(folderPath));
    ExpectProgramsRan();
  }
  EXPECT_FALSE(Exists("preferences.txt"));
  EXPECT_FALSE(fs::exists("DOS-DATA.INF"));
  EXPECT_EQ(Reports(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Folders, MenuFirstScreen,
                         ::testing::Values(FolderCase{"Of38Characters", 38},
                                           FolderCase{"Of39Characters", 39},
                                           FolderCase{"Empty", 0}),
                         [](const auto& p) { return std::string(p.param.name); });

// ------------------------------------------------------------ yes or no

struct AnswerCase {
  const char* typed;
  const char* echo;
  bool intoDialog;
};

class MenuAnswer : public MenuTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MenuAnswer, AnyCaseOfYesOpensTheDialogAndOfNoTheLaunch) {
  const AnswerCase& c = GetParam();
  Script({c.typed});
  Rows echoed;
  AtLine(21, [&](Runtime&) { echoed = Screen(); });

  EXPECT_EQ(Run(MenuMain), 0);

  // The answer in capitals on the row below the entry.
  EXPECT_EQ(echoed[6], c.echo);
  EXPECT_EQ(echoed[5], std::string("==>") + c.typed);
  if (c.intoDialog) {
    // The map picture question on a cleared screen; the script then ends
    // (the user goes), so nothing is started.
    EXPECT_EQ(ScreenRows(), MenuRows({kRule, kTitle, kMenu, kRule, "", kMapQuestion, "==>"}));
    ExpectNothingStarted();
  } else {
    EXPECT_EQ(Screen()[6], kOpen);
    EXPECT_EQ(Started(), LaunchCommands(CurrentFolderPath()));
    ExpectProgramsRan();
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, MenuAnswer,
                         ::testing::Values(AnswerCase{"yes", "YES", true},
                                           AnswerCase{"Yes", "YES", true},
                                           AnswerCase{"yEs", "YES", true},
                                           AnswerCase{"no", "NO", false},
                                           AnswerCase{"nO", "NO", false}),
                         [](const auto& p) { return std::string(p.param.typed); });

class MenuWrongAnswer : public MenuTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MenuWrongAnswer, AsksAgainBelowWithoutClearing) {
  const AnswerCase& c = GetParam();
  Script({c.typed, "no"});

  EXPECT_EQ(Run(MenuMain), 0);

  const std::string path = CurrentFolderPath();
  EXPECT_EQ(RowsBefore(EnterOf(1)),
            MenuRows({"", FolderRow(path), kQuestion, std::string("==>") + c.typed, c.echo, kRetry,
                      kQuestion, "==>no"}));
  EXPECT_EQ(Started(), LaunchCommands(path));
}

INSTANTIATE_TEST_SUITE_P(Answers, MenuWrongAnswer,
                         ::testing::Values(AnswerCase{"y", "Y", false},
                                           AnswerCase{"", "", false},
                                           AnswerCase{" yes", " YES", false},
                                           AnswerCase{"nope", "NOPE", false}),
                         [](const auto& p) {
                           return "Case" + std::to_string(p.index);
                         });

// ------------------------------------------------------------ splash wait

struct SplashCase {
  const char* name;
  int64_t keysAt;
  const char* keys;     // pressed together while the splash wait runs
  const char* later;    // typed at 5000 ms
  const char* echo;     // the first answer, as echoed
};

class MenuSplash : public MenuTest, public ::testing::WithParamInterface<SplashCase> {};

TEST_P(MenuSplash, FirstKeyEndsTheSplashAndLaterKeysReachTheQuestion) {
  const SplashCase& c = GetParam();
  window.TypeAt(c.keysAt, c.keys);
  window.TypeAt(5000, c.later);
  window.TypeAt(6000, "no\r");
  int64_t splashEnded = -1;
  bool splashShown = false;
  AtLine(7, [&](Runtime&) {
    splashEnded = clock.NowMs();
    const Image shown = ScreenImage();
    const auto splash = Asset("VRKSplash.png");
    splashShown = shown.width() == splash->width() && shown.height() == splash->height() &&
                  std::memcmp(shown.pixels(), splash->pixels(),
                              size_t(shown.width()) * size_t(shown.height()) * sizeof(Pixel)) == 0;
  });
  Rows echoed;
  AtLine(21, [&](Runtime&) {
    if (echoed.empty()) echoed = Screen();
  });

  EXPECT_EQ(Run(MenuMain), 0);

  EXPECT_TRUE(splashShown);
  EXPECT_EQ(splashEnded, c.keysAt);
  ASSERT_FALSE(echoed.empty());
  EXPECT_EQ(echoed[6], c.echo);
  EXPECT_EQ(Screen()[6], kOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuSplash,
    ::testing::Values(
        // The second key stays queued and is the entry's first character.
        SplashCase{"SecondKeyIsTyped", 500, "xn", "o\r", "NO"},
        // A second key that is Enter gives the empty answer.
        SplashCase{"SecondKeyEnter", 500, "x\r", "", ""},
        // A key pressed while the folder is found, before the splash shows,
        // ends the wait as soon as it begins: "no" is then answered whole.
        SplashCase{"KeyBeforeTheSplash", 0, "x", "no\r", "NO"}),
    [](const auto& p) { return std::string(p.param.name); });

// ------------------------------------------------------------ the dialog

TEST_F(MenuTest, DialogScreensThenThePreferencesFileAndTheLaunch) {
  Write("preferences.txt", "old\r\nfile\r\n");
  Script({"yes", "sample-map.png", "sample-label.png", "red", "black", "0.5"});

  EXPECT_EQ(Run(MenuMain), 0);

  EXPECT_EQ(RowsBefore(EnterOf(1)),
            MenuRows({kRule, kTitle, kMenu, kRule, "", kMapQuestion, "==>sample-map.png"}));
  // Nine lines on eight rows: the first banner row has scrolled off.
  EXPECT_EQ(RowsBefore(EnterOf(2)), MenuRows({kTitle, kMenu, kRule, "", kSaved, kLabelQuestion,
                                              kLabelNothing, "==>sample-label.png"}));
  EXPECT_EQ(RowsBefore(EnterOf(3)),
            MenuRows({kRule, kTitle, kMenu, kRule, "", kSaved, kColourQuestion, "==>red"}));
  // The refused word: "Invalid colour" and the question again, no clear.
  EXPECT_EQ(RowsBefore(EnterOf(4)), MenuRows({kRule, "", kSaved, kColourQuestion, "==>red",
                                              kInvalidColour, kColourQuestion, "==>black"}));
  EXPECT_EQ(RowsBefore(EnterOf(5)),
            MenuRows({kRule, kTitle, kMenu, kRule, "", kScaleQuestion, "==>0.5"}));
  // After the Enter: an empty row, "<SAVED>", then the launch lines.
  EXPECT_EQ(Screen(), MenuRows({"", kScaleQuestion, "==>0.5", "", kSaved, kLoading, kOpen}));

  // Replaced whole; the colour in capitals, the scale factor as number text.
  EXPECT_EQ(Read("preferences.txt"), "sample-map.png\r\nBLACK\r\n .5 \r\nsample-label.png\r\n");
  EXPECT_EQ(Started(), LaunchCommands(CurrentFolderPath()));
  ExpectProgramsRan();
  EXPECT_EQ(Reports(), std::vector<std::string>());
}

// A colour word is taken only as one of the two words, letter case aside:
// no blank before or after it, and not the empty answer.
class MenuColourRefused : public MenuTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MenuColourRefused, GivesInvalidColourAndTheQuestionAgainBelow) {
  const std::string typed = GetParam();
  Script({"yes", "sample-map.png", "", typed, "white", "16"});

  EXPECT_EQ(Run(MenuMain), 0);

  EXPECT_EQ(RowsBefore(EnterOf(4)), MenuRows({kRule, "", kSaved, kColourQuestion,
                                              TrimRight("==>" + typed), kInvalidColour,
                                              kColourQuestion, "==>white"}));
  EXPECT_EQ(Read("preferences.txt"), "sample-map.png\r\nWHITE\r\n 16 \r\n\r\n");
  EXPECT_EQ(Started(), LaunchCommands(CurrentFolderPath()));
}

INSTANTIATE_TEST_SUITE_P(Words, MenuColourRefused, ::testing::Values(" white", "black ", ""),
                         [](const auto& p) {
                           const std::string word = p.param;
                           if (word.empty()) return std::string("EnterAlone");
                           return std::string(word.front() == ' ' ? "BlankBefore" : "BlankAfter");
                         });

// The scale factor as typed, and its line in the preferences file: number
// text with a blank after it (and before it when not negative).
struct ScaleCase {
  const char* name;
  const char* typed;
  const char* written;
};

class MenuScaleFactor : public MenuTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(MenuScaleFactor, IsWrittenAsNumberText) {
  const ScaleCase& c = GetParam();
  Script({"yes", "sample-map.png", "", "black", c.typed});

  EXPECT_EQ(Run(MenuMain), 0);

  EXPECT_EQ(Read("preferences.txt"),
            std::string("sample-map.png\r\nBLACK\r\n") + c.written + "\r\n\r\n");
  EXPECT_EQ(Reports(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, MenuScaleFactor,
    ::testing::Values(ScaleCase{"EnterAloneIsZero", "", " 0 "},
                      // No range test: negative and fractional are written too.
                      ScaleCase{"NegativeFraction", "-2.5", "-2.5 "},
                      ScaleCase{"EightDigitsInExponentForm", "12345678", " 1.234568E+07 "}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MenuTest, PreferencesFileIsClosedBeforeTheMapWindowStarts) {
  Script({"yes", "sample-map.png", "", "White", "16"});
  std::string before;
  bool open = true;
  // The step before the map window's start.
  AtLine(96, [&](Runtime& r) {
    open = r.FileIsOpen(1);
    before = Read("preferences.txt");
  });

  EXPECT_EQ(Run(MenuMain), 0);

  EXPECT_FALSE(open);
  EXPECT_EQ(before, "sample-map.png\r\nWHITE\r\n 16 \r\n\r\n");
}

TEST_F(MenuTest, EmptyLabelNameOpensNothing) {
  // Without the label folder any open of a label name would fail.
  fs::remove_all(folder / "Name Labels");
  Script({"yes", "sample-map.png", "", "white", "16"});

  EXPECT_EQ(Run(MenuMain), 0);

  EXPECT_EQ(RowsBefore(EnterOf(2)),
            MenuRows({kTitle, kMenu, kRule, "", kSaved, kLabelQuestion, kLabelNothing, "==>"}));
  EXPECT_EQ(Read("preferences.txt"), "sample-map.png\r\nWHITE\r\n 16 \r\n\r\n");
  EXPECT_EQ(Started(), LaunchCommands(CurrentFolderPath()));
}

// ------------------------------------------------------------ step checks

// How often the step check of a label is followed at once by the check of
// the label's first step, and how often each of the two checks ran.
struct LabelChecks {
  size_t label = 0, first = 0, together = 0;
  bool operator==(const LabelChecks& o) const {
    return label == o.label && first == o.first && together == o.together;
  }
};
std::ostream& operator<<(std::ostream& out, const LabelChecks& c) {
  return out << "label " << c.label << ", first step " << c.first << ", together " << c.together;
}
LabelChecks CountChecks(const std::vector<Line>& steps, Line label, Line first) {
  LabelChecks c;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] == label) ++c.label;
    if (steps[i] == first) ++c.first;
    if (steps[i] == first && i > 0 && steps[i - 1] == label) ++c.together;
  }
  return c;
}

TEST_F(MenuTest, EveryLabelStepEndsWithItsStepCheck) {
  // Each label reached twice: a wrong answer, a missing map picture and a
  // missing label (both back through the trap), a refused colour.
  Script({"maybe", "yes", "nope.png", "sample-map.png", "nope.png", "", "red", "white", "2"});
  RecordSteps();

  EXPECT_EQ(Run(MenuMain), 0);

  const struct {
    Line label, first;
    size_t times;
  } labels[] = {{17, 18, 2}, {24, 25, 2}, {39, 40, 2}, {65, 66, 2}, {93, 94, 1}, {104, 105, 2}};
  for (const auto& l : labels) {
    EXPECT_EQ(CountChecks(steps, l.label, l.first), (LabelChecks{l.times, l.times, l.times}))
        << "line " << l.label;
  }
  EXPECT_EQ(Started(), LaunchCommands(CurrentFolderPath()));
}

// ------------------------------------------------------------ the error trap

TEST_F(MenuTest, MissingSplashPictureIsReportedOnTheFirstScreen) {
  fs::remove(folder / "VRKSplash.png");
  Write("preferences.txt", "keep\r\n");
  window.TypeAt(0, "x");  // before the prompt: thrown away
  window.TypeAt(3000, "y");
  window.CloseAt(9000);

  EXPECT_EQ(Run(MenuMain), 0);

  EXPECT_EQ(rt->ErrorNumber(), 258u);
  EXPECT_EQ(rt->ErrorLine(), 6);
  const Snapshot last = Before(3000);
  EXPECT_TRUE(last.firstScreen);
  EXPECT_EQ(last.width, 640);
  EXPECT_EQ(last.height, 400);
  Rows expected(25);
  expected[0] = ReportRow(258, 6);
  expected[1] = kReportEnd;
  expected[24] = kPressKey;
  EXPECT_EQ(last.rows, expected);
  // The key typed before the prompt did not end the program; the one after
  // it did.
  EXPECT_EQ(clock.NowMs(), 3000);
  EXPECT_EQ(Reports(), std::vector<std::string>());
  EXPECT_EQ(Read("preferences.txt"), "keep\r\n");
  ExpectNothingStarted();
}

TEST_F(MenuTest, MissingMapPictureAsksAgainEachTime) {
  Script({"yes", "nope.png", "nope.png", "gone.bmp", "sample-map.png", "", "white", "2"});
  std::vector<Rows> messages;
  AtLine(105, [&](Runtime& r) {
    EXPECT_EQ(r.ErrorNumber(), 53u);
    EXPECT_EQ(r.ErrorLine(), 36);
    EXPECT_FALSE(Exists("preferences.txt"));
    messages.push_back(Screen());
  });

  EXPECT_EQ(Run(MenuMain), 0);

  const std::vector<std::string> typed = {"nope.png", "nope.png", "gone.bmp"};
  ASSERT_EQ(messages.size(), typed.size());
  for (size_t i = 0; i < typed.size(); ++i) {
    // The question on a cleared screen with the banner, every time.
    EXPECT_EQ(RowsBefore(EnterOf(1 + i)),
              MenuRows({kRule, kTitle, kMenu, kRule, "", kMapQuestion, "==>" + typed[i]}));
    // The two lines go below the entry, and the clear of the question
    // takes them away again.
    EXPECT_EQ(messages[i],
              MenuRows({kMenu, kRule, "", kMapQuestion, "==>" + typed[i], kNotFound1, kNotFound2}));
  }
  EXPECT_EQ(RowsBefore(EnterOf(4)),
            MenuRows({kRule, kTitle, kMenu, kRule, "", kMapQuestion, "==>sample-map.png"}));
  EXPECT_EQ(RowsBefore(EnterOf(5))[4], kSaved);
  EXPECT_EQ(Read("preferences.txt"), "sample-map.png\r\nWHITE\r\n 2 \r\n\r\n");
  EXPECT_EQ(Started(), LaunchCommands(CurrentFolderPath()));
  EXPECT_EQ(Reports(), std::vector<std::string>());
}

TEST_F(MenuTest, MissingNameLabelAsksAgainEachTimeAndKeepsTheMapName) {
  Script({"yes", "sample-map.png", "camp.png", "camp.png", "tent.bmp", "sample-label.png",
          "black", "3"});
  int trapped = 0;
  AtLine(106, [&](Runtime& r) {
    EXPECT_EQ(r.ErrorNumber(), 53u);
    EXPECT_EQ(r.ErrorLine(), 54);
    ++trapped;
  });

  EXPECT_EQ(Run(MenuMain), 0);

  EXPECT_EQ(trapped, 3);
  const std::vector<std::string> typed = {"camp.png", "camp.png", "tent.bmp", "sample-label.png"};
  for (size_t i = 0; i < typed.size(); ++i) {
    EXPECT_EQ(RowsBefore(EnterOf(2 + i)), MenuRows({kTitle, kMenu, kRule, "", kSaved, kLabelQuestion,
                                                    kLabelNothing, "==>" + typed[i]}));
  }
  EXPECT_EQ(RowsBefore(EnterOf(6))[6], kColourQuestion);
  EXPECT_EQ(Read("preferences.txt"), "sample-map.png\r\nBLACK\r\n 3 \r\nsample-label.png\r\n");
  EXPECT_EQ(Reports(), std::vector<std::string>());
}

struct GeneralCase {
  const char* name;
  const char* typed;  // at the map picture question
  bool withMaps;
  int number;
};

class MenuGeneralReport : public MenuTest, public ::testing::WithParamInterface<GeneralCase> {};

TEST_P(MenuGeneralReport, OnTheMenuScreenThenEndsAfterAKey) {
  const GeneralCase& c = GetParam();
  if (!c.withMaps) fs::remove_all(folder / "Maps");
  Script({"yes", c.typed});
  window.TypeAt(8000, "k");
  window.CloseAt(20000);

  EXPECT_EQ(Run(MenuMain), 0);

  EXPECT_EQ(rt->ErrorNumber(), uint32_t(c.number));
  EXPECT_EQ(rt->ErrorLine(), 36);
  Rows expected = MenuRows({kMenu, kRule, "", kMapQuestion, std::string("==>") + c.typed,
                            ReportRow(c.number, 36), kReportEnd});
  expected[8] = kPressKey;
  EXPECT_EQ(RowsBefore(8000), expected);
  EXPECT_EQ(clock.NowMs(), 8000);  // the key ended it, not the close
  EXPECT_FALSE(Exists("preferences.txt"));
  ExpectNothingStarted();
  EXPECT_EQ(Reports(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, MenuGeneralReport,
    ::testing::Values(GeneralCase{"MissingMapsFolder", "sample-map.png", false, 76},
                      // The empty name opens the folder "Maps\" itself.
                      GeneralCase{"EmptyMapName", "", true, 70}),
    [](const auto& p) { return std::string(p.param.name); });

// ------------------------------------------------------------ as user nobody

// What a run in the unprivileged child leaves for the parent to check.
struct ChildRun {
  bool ok = false;
  std::string errorAt;  // "70@85"
  Rows rows;
  std::vector<Text> started;
};

// Runs the menu with the keys in a child process as user nobody (as root,
// for whom a read-only file is writable anyway); the child writes what it
// saw into a pipe.
ChildRun RunAsNobody(const std::function<void(HeadlessWindow&)>& script) {
  const std::string text = AsNobody([&] {
    Signals signals;
    VirtualClock clock;
    HeadlessWindow window(signals, clock);
    Runtime runtime(window, clock, signals);
    RecordingInterpreter interpreter(true);
    runtime.UseCommandInterpreter(&interpreter);
    script(window);
    runtime.Run(MenuMain);
    std::string out = std::to_string(runtime.ErrorNumber()) + "@" +
                      std::to_string(runtime.ErrorLine()) + "\n";
    for (const Text& t : interpreter.Started()) out += "started " + t + "\n";
    runtime.WithScreen([&](const Image& im) {
      for (const std::string& row : ScreenText(im)) out += "|" + row + "\n";
    });
    return out;
  });
  ChildRun result;
  result.ok = text != kChildFailed;
  std::istringstream lines(text);
  std::getline(lines, result.errorAt);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("started ", 0) == 0) result.started.push_back(line.substr(8));
    if (line.rfind("|", 0) == 0) result.rows.push_back(line.substr(1));
  }
  return result;
}

// The folder open to everybody, its files readable, so that the child can
// work in it.
void OpenToEverybody(const fs::path& dir) {
  fs::permissions(dir, fs::perms(0777));
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0777) : fs::perms(0644));
  }
}

TEST_F(MenuTest, ReadOnlyPreferencesFileIsReportedAtLine85) {
  Write("preferences.txt", "old\r\n");
  OpenToEverybody(folder);
  fs::permissions(folder / "preferences.txt", fs::perms(0444));

  const ChildRun run = RunAsNobody([](HeadlessWindow& w) {
    w.TypeAt(500, " ");
    w.TypeAt(1000, "yes\r");
    w.TypeAt(2000, "sample-map.png\r");
    w.TypeAt(3000, "\r");
    w.TypeAt(4000, "white\r");
    w.TypeAt(5000, "2\r");
  });

  ASSERT_TRUE(run.ok);
  EXPECT_EQ(run.errorAt, "70@85");
  Rows expected = MenuRows({"", kScaleQuestion, "==>2", "", kSaved, ReportRow(70, 85), kReportEnd});
  expected[8] = kPressKey;
  EXPECT_EQ(run.rows, expected);
  EXPECT_EQ(run.started, std::vector<Text>());
  EXPECT_EQ(Read("preferences.txt"), "old\r\n");
  for (const fs::path& m : markers_) EXPECT_FALSE(fs::exists(m)) << m;
}

TEST_F(MenuTest, FailureInsideCurrentFolderReportsItsOwnLine) {
  // No file can be made in the folder: the lookup's append open fails.
  OpenToEverybody(folder);
  fs::permissions(folder, fs::perms(0555));

  const ChildRun run = RunAsNobody([](HeadlessWindow& w) { w.TypeAt(500, "x"); });

  fs::permissions(folder, fs::perms(0777));
  ASSERT_TRUE(run.ok);
  EXPECT_EQ(run.errorAt, "70@112");
  Rows expected(25);
  expected[0] = ReportRow(70, 112);
  expected[1] = kReportEnd;
  expected[24] = kPressKey;
  EXPECT_EQ(run.rows, expected);
  EXPECT_EQ(run.started, std::vector<Text>());
}

// ------------------------------------------------------------ closing

struct CloseCase {
  const char* name;
  std::vector<Text> answers;  // the last one is still being typed
  std::string waiting;        // a row of the screen while it waits
};

class MenuClose : public MenuTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(MenuClose, WritesAndStartsNothing) {
  const CloseCase& c = GetParam();
  Write("preferences.txt", "old\r\n");
  if (c.answers.empty() && c.waiting.empty()) {
    window.CloseAt(500);  // during the splash wait
  } else {
    // The last answer is typed, and the window closed before its Enter.
    Script(c.answers);
    window.CloseAt(EnterOf(c.answers.size() - 1) - 200);
  }

  EXPECT_EQ(Run(MenuMain), 0);

  if (!c.waiting.empty()) {
    const Rows rows = RowsBefore(EnterOf(c.answers.size() - 1) - 200);
    EXPECT_NE(std::find(rows.begin(), rows.end(), c.waiting), rows.end())
        << "not waiting at: " << c.waiting;
  }
  EXPECT_EQ(Read("preferences.txt"), "old\r\n");
  ExpectNothingStarted();
  EXPECT_EQ(Reports(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Entries, MenuClose,
    ::testing::Values(
        CloseCase{"Splash", {}, ""}, CloseCase{"YesOrNo", {"no"}, "==>no"},
        CloseCase{"MapPicture", {"yes", "sample-map.png"}, "==>sample-map.png"},
        CloseCase{"NameLabel", {"yes", "sample-map.png", "sample-label.png"},
                  "==>sample-label.png"},
        CloseCase{"Colour", {"yes", "sample-map.png", "", "white"}, "==>white"},
        CloseCase{"ScaleFactor", {"yes", "sample-map.png", "", "white", "16"}, "==>16"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vrk::testing
