// The current folder lookup and the two shared files, run as the programs
// run them: on the headless window, in a fresh program folder, with the
// report boxes answered Yes and, for the menu, its error trap armed.
#include "common/shared_files.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <set>

#include "common/current_folder.h"
#include "tests/programs/harness.h"
#include "tests/support/as_nobody.h"

namespace vrk::testing {
namespace {

// Checks the current folder lookup and the readers and writers of the preferences and coordinates
// files by comparing results, bytes on disk, report lists and step lines with tables of expected
// values. Lookup runs one call in a Session of its own and gathers what it did in an Outcome.
// Where file permissions must count, the call runs as nobody, and the Outcome comes back as text
// through Encode and Decode. Lookup cases run once per calling program, with the menu's steps
// expected 61 lines above the map window's. Many calls use bare file names, so the process's
// current folder is shared state that EnterCaseFolder and LeaveCaseFolder switch around each case.
constexpr Line kMapFirst = 49;    // the map window's lookup lines: 49 to 61
constexpr Line kMenuFirst = 110;  // the menu's: 110 to 122
constexpr Line kTrapLine = 900;   // stands for the menu's trap
const Text kTempName = "DOS-DATA.INF";
// Compared with the noted command as a whole, so any change in wording or blanks fails the tests.
const Text kCapture = "CD > DOS-DATA.INF";

// The steps of the lookup, in map window lines, with and without a capture.
const std::vector<Line> kCapturePath = {49, 51, 52, 53, 54, 55, 56, 57, 58, 61};
// With nothing captured, step 59 takes the place of 56, 57 and 58. Both paths still end at 61,
// where a failing delete is reported.
const std::vector<Line> kEmptyPath = {49, 51, 52, 53, 54, 55, 59, 61};

// A command interpreter that notes every command; it carries the command out
// only when it stands for the real one.
class RecordingInterpreter : public CommandInterpreter {
 public:
  explicit RecordingInterpreter(bool real) : real_(real) {}
  // The suffix makes a command that is not waited for differ from kCapture, so one comparison
  // checks both text and waiting. When real_ is false nothing is executed, and "DOS-DATA.INF"
  // keeps the content the case gave it.
  void Run(const Text& command, bool wait) override {
    commands.push_back(wait ? command : command + " (no wait)");
    if (real_) CommandInterpreter::Run(command, wait);
  }
  std::vector<Text> commands;

 private:
  bool real_;
};

// A runtime of its own on a headless window, for one run of a routine (also
// in a child process).
struct Session {
  // The order of these members matters: C++ builds them as declared, window needs signals and
  // clock, and rt needs all three. Destruction runs the other way, so rt goes first.
  Signals signals;
  VirtualClock clock;
  HeadlessWindow window{signals, clock};
  Runtime rt{window, clock, signals};

  std::vector<std::string> Reports() const {
    std::vector<std::string> out;
    for (const auto& r : window.reports) out.push_back(Brief(r));
    return out;
  }
};

// Texts in length-prefixed form, to bring results back from a child.
void Put(std::string* out, const std::string& item) {
  *out += std::to_string(item.size()) + ":" + item;
}
// Reads the item at *at and moves *at behind it. For "3:abc1:x" and *at 0 the colon is at 1 and
// the length is 3, so "abc" comes back and *at becomes 5. The length, not a separator, ends an
// item, so items may hold colons and line ends themselves.
std::string Take(const std::string& in, size_t* at) {
  const size_t colon = in.find(':', *at);
  // Text that has run out gives an empty item and leaves *at alone, so further calls give empty
  // items too.
  if (colon == std::string::npos) return "";
  const size_t length = std::stoul(in.substr(*at, colon - *at));
  *at = colon + 1 + length;
  return in.substr(colon + 1, length);
}

// What one lookup did.
struct Outcome {
  bool returned = false;  // false when the menu's trap took a failure
  Text result;
  bool file1Open = false;  // right after the return
  std::vector<std::string> reports;
  std::vector<Line> steps;  // the lookup's own lines that ran, in order
  // Stays 0 when no trap was entered, which the successful cases check.
  uint32_t trapNumber = 0;
  int32_t trapLine = 0;
  std::vector<Text> commands;
  // The window's own count, kept apart from the interpreter's list so that waiting is checked from
  // both sides.
  int commandsWaitedFor = 0;

  // Writes the fields in a fixed order that Decode must follow exactly, since items carry no
  // names. A new field has to be added to both at the same place.
  std::string Encode() const {
    std::string out;
    Put(&out, returned ? "1" : "0");
    Put(&out, result);
    Put(&out, file1Open ? "1" : "0");
    Put(&out, std::to_string(trapNumber));
    Put(&out, std::to_string(trapLine));
    Put(&out, std::to_string(commandsWaitedFor));
    // Each list is preceded by its item count, which tells Decode where it stops and the next
    // begins.
    for (const auto* list : {&reports, &commands}) {
      Put(&out, std::to_string(list->size()));
      for (const auto& item : *list) Put(&out, item);
    }
    Put(&out, std::to_string(steps.size()));
    for (Line line : steps) Put(&out, std::to_string(line));
    return out;
  }

  static Outcome Decode(const std::string& in) {
    Outcome o;
    size_t at = 0;
    o.returned = Take(in, &at) == "1";
    o.result = Take(in, &at);
    o.file1Open = Take(in, &at) == "1";
    // The leading "0" lets an empty item parse as 0 where std::stoul would throw. It does not
    // alter a real number: "070" is still read as decimal 70. An empty text from the child
    // therefore decodes to an Outcome with returned false and empty lists.
    o.trapNumber = uint32_t(std::stoul("0" + Take(in, &at)));
    o.trapLine = std::stoi("0" + Take(in, &at));
    o.commandsWaitedFor = std::stoi("0" + Take(in, &at));
    for (auto* list : {&o.reports, &o.commands}) {
      const size_t count = std::stoul("0" + Take(in, &at));
      for (size_t i = 0; i < count; ++i) list->push_back(Take(in, &at));
    }
    const size_t count = std::stoul("0" + Take(in, &at));
    for (size_t i = 0; i < count; ++i) o.steps.push_back(std::stoi(Take(in, &at)));
    return o;
  }
};

// The lookup as the program whose first line is given calls it: the map
// window with no trap (reports answered Yes), the menu with its trap armed.
// `before` runs in the routine just ahead of the call.
Outcome Lookup(Line firstLine, bool realInterpreter,
               const std::function<void(Runtime&)>& before = nullptr) {
  // Everything the run touches is local to this call, so reports, steps and counts start from
  // nothing each time, in the parent as well as in a child.
  Session s;
  RecordingInterpreter interpreter(realInterpreter);
  s.rt.UseCommandInterpreter(&interpreter);
  Outcome out;
  s.rt.onStep = [&](Line line) {
    // Keeps the 13 lines of the lookup, 49 to 61 or 110 to 122, and drops steps outside them.
    if (line >= firstLine && line <= firstLine + 12) out.steps.push_back(line);
  };
  s.rt.Run([&](Runtime& rt) {
    if (before) before(rt);
    // With no trap armed, a failure becomes a report and the lookup goes on to its next step. With
    // the trap armed, the first failure ends the call.
    if (firstLine == kMenuFirst) rt.ArmTrap(kTrapLine);
    // A trapped failure leaves CurrentFolder as a TrapEntered exception, so result, returned and
    // file1Open keep their defaults. Number and line are then taken from the runtime, inside the
    // same run.
    try {
      out.result = CurrentFolder(rt, firstLine);
      out.returned = true;
      out.file1Open = rt.FileIsOpen(1);
    } catch (const TrapEntered& trap) {
      EXPECT_EQ(trap.line, kTrapLine);
      out.trapNumber = rt.ErrorNumber();
      out.trapLine = rt.ErrorLine();
    }
  });
  out.reports = s.Reports();
  out.commands = interpreter.commands;
  out.commandsWaitedFor = s.window.commandsWaitedFor;
  return out;
}

std::vector<Line> Shifted(const std::vector<Line>& lines, Line by) {
  std::vector<Line> out;
  for (Line line : lines) out.push_back(line + by);
  return out;
}

// The path up to and including the failing step.
std::vector<Line> PathUpTo(const std::vector<Line>& path, Line last) {
  // For kCapturePath and 54 this gives 49, 51, 52, 53, 54. If `last` is not on the path, the whole
  // path comes back.
  std::vector<Line> out;
  for (Line line : path) {
    out.push_back(line);
    if (line == last) break;
  }
  return out;
}

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty.
Text Replace(Text text, const Text& from, const Text& to) {
  for (size_t at = text.find(from); at != Text::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class SharedFilesTest : public ProgramTest {
 protected:
  // A fresh folder below the program folder, made current; the cases of a
  // table each get one, so that what one leaves cannot reach the next.
  fs::path EnterCaseFolder(const std::string& name) {
    const fs::path path = folder / name;
    fs::create_directory(path);
    fs::current_path(path);
    // Asks the system for the folder again, because a link on the way can make its answer differ
    // from `path`. Expected results are built from this value.
    return fs::current_path();
  }
  void LeaveCaseFolder() { fs::current_path(folder); }

  // The entries below the program folder, folders with a trailing "/".
  std::set<std::string> Listing() const {
    // A set makes the comparison independent of the order in which the file system lists entries.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      std::string name = fs::relative(entry.path(), folder).string();
      if (entry.is_directory()) name += "/";
      names.insert(name);
    }
    return names;
  }

  // Runs f as nobody in a program folder that nobody may enter and write.
  std::string AsNobodyHere(const std::function<std::string()>& f) {
    fs::permissions(folder, fs::perms::all);
    return AsNobody(f);
  }

  // The fixture's window lives through the whole table of a test, so earlier reports are cleared
  // first and the returned list belongs to this routine alone.
  std::vector<std::string> RunAndReport(const std::function<void(Runtime&)>& routine) {
    window.reports.clear();
    rt->Run(routine);
    return Reports();
  }
};

// ---------------------------------------------------------------- lookup

struct LookupCase {
  const char* label;
  // When false the capture command is noted but not run, so the lookup finds just what fileBefore
  // and bytes set up.
  bool realInterpreter;
  bool fileBefore;  // "DOS-DATA.INF" there before the call, holding `bytes`
  std::string bytes;
  Text result;  // "{cwd}" stands for the folder
  // Chooses the expected steps: kCapturePath when true, kEmptyPath when false.
  bool captured;
};

TEST_F(SharedFilesTest, LookupGivesTheFolderOrEmptyTextAndLeavesNoFile) {
  // This first line is 9 bytes long, and the case fills up with 32759 times 'z' to reach 32768.
  // The filler only sets the file's size; the result comes from the first line.
  const std::string path32768 = "C:\\Tool\r\n";
  // The sizes 65536 and 131072 are zero in their low 16 bits, and both are expected to count as
  // nothing captured, like a missing file. At 32768 bytes the text is still read. The root line
  // shows that the closing backslash is added even when the line already ends in one.
  const LookupCase cases[] = {
      {"interpreter writes the folder", true, false, "", "{cwd}\\", true},
      {"interpreter replaces an old file", true, true, "C:\\Old\r\nmore\r\n", "{cwd}\\", true},
      {"no interpreter, no file", false, false, "", "", false},
      {"no interpreter, old file", false, true, "C:\\Tool\r\nsecond\r\n", "C:\\Tool\\", true},
      {"no interpreter, root line", false, true, "C:\\\r\n", "C:\\\\", true},
      {"no interpreter, line without end", false, true, "D:\\x y", "D:\\x y\\", true},
      {"no interpreter, 65536 bytes", false, true, std::string(65536, 'a'), "", false},
      {"no interpreter, 131072 bytes", false, true, std::string(131072, 'a'), "", false},
      {"no interpreter, 32768 bytes", false, true,
       path32768 + std::string(32768 - path32768.size(), 'z'), "C:\\Tool\\", true},
  };
  int n = 0;
  for (const LookupCase& c : cases) {
    for (Line first : {kMapFirst, kMenuFirst}) {
      SCOPED_TRACE(std::string(c.label) + ", first line " + std::to_string(first));
      const fs::path here = EnterCaseFolder("case" + std::to_string(n++));
      if (c.fileBefore) WriteBytes(here / kTempName, c.bytes);
      const Outcome o = Lookup(first, c.realInterpreter);
      EXPECT_TRUE(o.returned);
      EXPECT_EQ(o.result, Replace(c.result, "{cwd}", here.string()));
      EXPECT_FALSE(o.file1Open);
      EXPECT_EQ(o.reports, std::vector<std::string>{});
      EXPECT_EQ(o.trapNumber, 0u);
      EXPECT_FALSE(fs::exists(here / kTempName));
      // Not only the temporary file must be gone: no other file may be left in the folder either.
      EXPECT_TRUE(fs::is_empty(here));
      EXPECT_EQ(o.commands, std::vector<Text>{kCapture});
      EXPECT_EQ(o.commandsWaitedFor, 1);
      // The shift is 0 for the map window and 61 for the menu, so one pair of paths serves both
      // programs.
      EXPECT_EQ(o.steps, Shifted(c.captured ? kCapturePath : kEmptyPath, first - kMapFirst));
      LeaveCaseFolder();
    }
  }
}

TEST_F(SharedFilesTest, FolderNameWithShellCharactersComesBackExactlyAndRunsNothing) {
  // The name holds blanks at both ends, quotes, separators, substitutions and redirections. Were
  // any of it run by a shell, files such as "made", "made2" or "f" could appear, or the returned
  // text would differ.
  const std::string name = " a \"q\" 'b' & c | d ; e $(touch made) `touch made2` > f < g  ";
  const fs::path here = EnterCaseFolder(name);
  for (Line first : {kMapFirst, kMenuFirst}) {
    SCOPED_TRACE(first);
    const Outcome o = Lookup(first, true);
    EXPECT_EQ(here.filename().string(), name);
    EXPECT_EQ(o.result, here.string() + "\\");
    EXPECT_EQ(o.reports, std::vector<std::string>{});
    // The folder itself must be the only entry, which rules out both stray files and a leftover
    // "DOS-DATA.INF". That also lets the second pass use the same folder.
    EXPECT_EQ(Listing(), std::set<std::string>{name + "/"});
  }
}

TEST_F(SharedFilesTest, PendingErrorRunsNoStepAndTouchesNoFile) {
  for (bool fileBefore : {false, true}) {
    for (Line first : {kMapFirst, kMenuFirst}) {
      SCOPED_TRACE(std::to_string(first) + (fileBefore ? ", file there" : ", no file"));
      const fs::path here = EnterCaseFolder(std::to_string(first) + (fileBefore ? "f" : "n"));
      if (fileBefore) {
        WriteBytes(here / kTempName, "C:\\Kept\r\n");
        // Sets a known mode, which is compared after the call together with bytes and time to show
        // that the file was neither rewritten nor replaced.
        fs::permissions(here / kTempName, fs::perms::owner_read | fs::perms::owner_write);
      }
      const auto timeBefore =
          fileBefore ? fs::last_write_time(here / kTempName) : fs::file_time_type();
      // A starting text that no lookup returns: the empty result checked below can then only come
      // from the call.
      Text result = "not called";
      Session s;
      RecordingInterpreter interpreter(true);
      s.rt.UseCommandInterpreter(&interpreter);
      std::vector<Line> steps;
      // Notes every line without a range, unlike Lookup, because the caller's own step has to show
      // up as the single one that ran.
      s.rt.onStep = [&](Line line) { steps.push_back(line); };
      s.rt.Run([&](Runtime& r) {
        // The error is still pending when CurrentFolder starts, so the lookup must return at once
        // with empty text. The caller's Next then reports it at its own line, giving "5@3" for the
        // map window and "5@5" for the menu.
        r.Raise(5);  // the caller's step failed before the call
        result = CurrentFolder(r, first);
        (void)r.Next(first == kMapFirst ? 3 : 5, 6);
      });
      EXPECT_EQ(result, "");
      EXPECT_TRUE(interpreter.commands.empty());
      EXPECT_EQ(s.window.commandsWaitedFor, 0);
      EXPECT_EQ(steps, std::vector<Line>{first == kMapFirst ? 3 : 5});  // the caller's own step
      EXPECT_EQ(s.Reports(), std::vector<std::string>{first == kMapFirst ? "5@3" : "5@5"});
      if (fileBefore) {
        EXPECT_EQ(ReadBytes(here / kTempName), "C:\\Kept\r\n");
        EXPECT_EQ(fs::last_write_time(here / kTempName), timeBefore);
        EXPECT_EQ(fs::status(here / kTempName).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
      } else {
        EXPECT_TRUE(fs::is_empty(here));
      }
      LeaveCaseFolder();
    }
  }
}

// What "DOS-DATA.INF" is after a failure case: missing, a folder, or a file
// with these bytes ("{cwd}" stands for the folder).
const char* const kAbsent = "(absent)";
const char* const kFolder = "(folder)";

struct FailureCase {
  const char* label;
  // Root is not held back by permission bits, so cases that depend on them must run as another
  // user.
  bool asNobody;
  bool rootOnly;  // only root may append to a read-only file
  bool realInterpreter;
  std::function<void(const fs::path& here)> prepare;
  std::function<void(Runtime&)> before;
  // The map window, every report answered Yes.
  std::vector<std::string> mapReports;
  Text mapResult;
  // Can be true although the result is only "\\": in the unreadable file case step 56 is reached
  // and fails, and the backslash is still added.
  bool mapCaptured;
  std::string mapLeaves;
  // The menu: the first failure, taken by the trap.
  int menuNumber;
  // Given in the menu's own numbering, so 112 matches the map window's 51.
  Line menuLine;
  std::string menuLeaves;
};

// The mode is set after writing, since it may take away the right to write.
void TempFile(const fs::path& here, const std::string& bytes, fs::perms perms) {
  WriteBytes(here / kTempName, bytes);
  fs::permissions(here / kTempName, perms);
}

TEST_F(SharedFilesTest, FailuresAreReportedAtTheirLinesInBothPrograms) {
  using fs::perms;
  // In the first case the map window goes on past each failure and reports at 51, 52, 54 and 61,
  // while the menu stops at 112, which is 51 + 61. In the two cases of a refused delete the text
  // has already been read, so the map window still returns the folder.
  const FailureCase cases[] = {
      {"folder not writable",
       true,
       false,
       true,
       [](const fs::path& here) {
         // The folder can be entered and listed but not written, so nobody cannot create the
         // temporary file in it.
         fs::permissions(here, perms::owner_read | perms::owner_exec | perms::group_read |
                                   perms::group_exec | perms::others_read | perms::others_exec);
       },
       nullptr,
       {"70@51", "52@52", "53@54", "53@61"},
       "",
       false,
       kAbsent,
       70,
       112,
       kAbsent},
      {"a folder of that name",
       false,
       false,
       true,
       [](const fs::path& here) { fs::create_directory(here / kTempName); },
       nullptr,
       {"70@51", "52@52", "70@54", "53@61"},
       "",
       false,
       kFolder,
       70,
       112,
       kFolder},
      {"file that cannot be read",
       true,
       false,
       true,
       [](const fs::path& here) { TempFile(here, "", perms::owner_write | perms::others_write); },
       nullptr,
       {"70@54", "52@56"},
       "\\",
       true,
       kAbsent,
       70,
       115,
       "{cwd}\r\n"},
      {"first byte 26",
       false,
       false,
       false,
       [](const fs::path& here) {
         // The literal is split because C is a hexadecimal digit: written in one piece, the escape
         // would take it in and no longer mean byte 26.
         TempFile(here,
                  "\x1A"
                  "C:\\x\r\n",
                  perms::owner_read | perms::owner_write);
       },
       nullptr,
       {"62@56"},
       "\\",
       true,
       kAbsent,
       62,
       117,
       "\x1A"
       "C:\\x\r\n"},
      {"delete refused: file held open",
       false,
       false,
       true,
       [](const fs::path& here) {
         TempFile(here, "old\r\n", perms::owner_read | perms::owner_write);
       },
       [](Runtime& r) { r.OpenFile(kTempName, FileMode::Input, 2); },
       {"55@61"},
       "{cwd}\\",
       true,
       "{cwd}\r\n",
       55,
       122,
       "{cwd}\r\n"},
      {"delete refused: read-only file",
       false,
       true,
       false,
       [](const fs::path& here) {
         TempFile(here, "C:\\Tool\r\n", perms::owner_read | perms::others_read);
       },
       nullptr,
       {"55@61"},
       "C:\\Tool\\",
       true,
       "C:\\Tool\r\n",
       55,
       122,
       "C:\\Tool\r\n"},
  };
  int n = 0;
  for (const FailureCase& c : cases) {
    if (c.rootOnly && geteuid() != 0) {
      // A case that cannot be set up without root is named on the error stream and skipped, so the
      // rest of the table still runs.
      std::cerr << "not run (needs root, who may append to a read-only file): " << c.label << "\n";
      continue;
    }
    for (Line first : {kMapFirst, kMenuFirst}) {
      SCOPED_TRACE(std::string(c.label) + ", first line " + std::to_string(first));
      const fs::path here = EnterCaseFolder("case" + std::to_string(n++));
      // Opens the folder to every user before prepare, so that any narrower rights are those the
      // case itself sets.
      fs::permissions(here, perms::all);
      c.prepare(here);
      Outcome o;
      if (c.asNobody) {
        // The child shares no memory with this process, so its Outcome has to travel as text.
        o = Outcome::Decode(
            AsNobodyHere([&] { return Lookup(first, c.realInterpreter, c.before).Encode(); }));
      } else {
        o = Lookup(first, c.realInterpreter, c.before);
      }
      const fs::path temp = here / kTempName;
      const std::string leaves = first == kMapFirst ? c.mapLeaves : c.menuLeaves;
      if (leaves == kAbsent) {
        EXPECT_FALSE(fs::exists(temp));
      } else if (leaves == kFolder) {
        EXPECT_TRUE(fs::is_directory(temp));
      } else {
        EXPECT_TRUE(fs::is_regular_file(temp));
        fs::permissions(temp, perms::owner_read, fs::perm_options::add);  // to read it back
        EXPECT_EQ(ReadBytes(temp), Replace(leaves, "{cwd}", here.string()));
      }
      const std::vector<Line>& path = c.mapCaptured ? kCapturePath : kEmptyPath;
      if (first == kMapFirst) {
        EXPECT_TRUE(o.returned);
        EXPECT_EQ(o.reports, c.mapReports);
        EXPECT_EQ(o.result, Replace(c.mapResult, "{cwd}", here.string()));
        EXPECT_FALSE(o.file1Open);
        EXPECT_EQ(o.steps, path);
      } else {
        // The trap takes the first failure; the lookup goes no further.
        EXPECT_FALSE(o.returned);
        EXPECT_TRUE(o.reports.empty());
        EXPECT_EQ(o.trapNumber, uint32_t(c.menuNumber));
        EXPECT_EQ(o.trapLine, c.menuLine);
        // The failing line goes back to map numbering to cut the path, and the result is shifted
        // again. For 112 the cut is at 51, leaving 49 and 51, which become 110 and 112.
        EXPECT_EQ(o.steps, Shifted(PathUpTo(path, c.menuLine - 61), 61));
      }
      LeaveCaseFolder();
      // Gives back rights that prepare may have taken away, because a user other than root needs
      // write permission on a folder to remove what is in it.
      fs::permissions(here, perms::all);
    }
  }
}

// ---------------------------------------------------------------- writing

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep the shift between 0 and 15; a negative char would index outside kDigits.
  // Byte 13 gives 0 and 13, so "0D".
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST_F(SharedFilesTest, PreferencesFileIsWrittenByteForByte) {
  const struct {
    Text map, colour;
    // A number goes out with a blank or a minus in front and a blank behind: 2 is 20 32 20 and -2
    // is 2D 32 20. For 0.5 the zero before the point is dropped, giving 20 2E 35 20. An empty
    // label still writes its line end.
    float scale;
    Text label;
    std::string bytes;
  } cases[] = {
      {"picture.bmp", "WHITE", 2, "label.bmp",
       "70 69 63 74 75 72 65 2E 62 6D 70 0D 0A 57 48 49 54 45 0D 0A 20 32 20 0D 0A 6C 61 62 65 6C "
       "2E "
       "62 6D 70 0D 0A"},
      {"picture.bmp", "BLACK", 0.5f, "",
       "70 69 63 74 75 72 65 2E 62 6D 70 0D 0A 42 4C 41 43 4B 0D 0A 20 2E 35 20 0D 0A 0D 0A"},
      // Texts go out unchanged, blanks included.
      {" my map.png ", "WHITE", -2, "a b.png ",
       "20 6D 79 20 6D 61 70 2E 70 6E 67 20 0D 0A 57 48 49 54 45 0D 0A 2D 32 20 0D 0A 61 20 62 2E "
       "70 "
       "6E 67 20 0D 0A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.map + "/" + c.colour);
    // A longer file from an earlier run is replaced whole.
    Write(kPreferencesFile, std::string(200, 'x') + "\r\n");
    const auto reports =
        RunAndReport([&](Runtime& r) { WritePreferences(r, c.map, c.colour, c.scale, c.label); });
    EXPECT_TRUE(reports.empty());
    // Compared as hexadecimal text so that a failure shows blanks and line ends plainly.
    EXPECT_EQ(Hex(Read(kPreferencesFile)), c.bytes);
  }
}

TEST_F(SharedFilesTest, CoordinatesFileIsWrittenByteForByte) {
  const struct {
    // Single values are written with at most seven significant digits: 1.0000001 comes out as 1,
    // and 12345678 as 1.234568E+07.
    float x, y;
    std::string bytes;
  } cases[] = {
      {12, 34, " 12 \r\n 34 \r\n"},
      {10.5f, 9, " 10.5 \r\n 9 \r\n"},
      {0, -2, " 0 \r\n-2 \r\n"},
      {1.0000001f, 12345678, " 1 \r\n 1.234568E+07 \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The old file is longer than any of the new ones, so leftover nines would show if it were not
    // cut.
    Write(kCoordinatesFile, std::string(100, '9') + "\r\n");
    const auto reports = RunAndReport([&](Runtime& r) { WriteCoordinates(r, c.x, c.y); });
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(Read(kCoordinatesFile), c.bytes);
  }
}

TEST_F(SharedFilesTest, CoordinatesFileThatCannotBeWrittenStaysAsItWas) {
  const std::string before = " 7 \r\n 8 \r\n";
  Write(kCoordinatesFile, before);
  // AsNobodyHere opens the folder to everyone, so only the mode of the file itself stands in the
  // way of writing.
  fs::permissions(folder / kCoordinatesFile,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string got = AsNobodyHere([] {
    Session s;
    s.rt.Run([](Runtime& r) { WriteCoordinates(r, 12, 34); });
    std::string out;
    for (const auto& report : s.Reports()) out += report + " ";
    return out;
  });
  EXPECT_EQ(got, "70@15 52@16 52@17 ");
  EXPECT_EQ(Read(kCoordinatesFile), before);
}

// ---------------------------------------------------------------- reading

TEST_F(SharedFilesTest, PreferencesAreReadLineByLineWithTheirReports) {
  const struct {
    const char* label;
    bool present;
    std::string bytes;
    PreferenceLines lines;
    std::vector<std::string> reports;
  } cases[] = {
      {"CR LF",
       true,
       "picture.bmp\r\nWHITE\r\n 2 \r\nlabel.bmp\r\n",
       {"picture.bmp", "WHITE", " 2 ", "label.bmp"},
       {}},
      {"CR",
       true,
       "picture.bmp\rWHITE\r 2 \rlabel.bmp\r",
       {"picture.bmp", "WHITE", " 2 ", "label.bmp"},
       {}},
      {"LF",
       true,
       "picture.bmp\nWHITE\n 2 \nlabel.bmp\n",
       {"picture.bmp", "WHITE", " 2 ", "label.bmp"},
       {}},
      {"LF CR",
       true,
       "picture.bmp\n\rWHITE\n\r 2 \n\rlabel.bmp\n\r",
       {"picture.bmp", "WHITE", " 2 ", "label.bmp"},
       {}},
      {"last line without end",
       true,
       "picture.bmp\r\nWHITE\r\n 2 \r\nlabel.bmp",
       {"picture.bmp", "WHITE", " 2 ", "label.bmp"},
       {}},
      {"blanks kept, empty label",
       true,
       " a b.png \r\nWHITE \r\n .5 \r\n\r\n",
       {" a b.png ", "WHITE ", " .5 ", ""},
       {}},
      {"three lines",
       true,
       "picture.bmp\r\nBLACK\r\n .5 \r\n",
       {"picture.bmp", "BLACK", " .5 ", ""},
       {"62@8"}},
      {"empty file", true, "", {}, {"62@5", "62@6", "62@7", "62@8"}},
      {"first byte 26",
       true,
       "\x1A"
       "picture.bmp\r\nWHITE\r\n 2 \r\nlabel.bmp\r\n",
       {},
       {"62@5", "62@6", "62@7", "62@8"}},
      {"byte 26 after line 2",
       true,
       "picture.bmp\r\nWHITE\r\n\x1A 2 \r\nlabel.bmp\r\n",
       {"picture.bmp", "WHITE", "", ""},
       {"62@7", "62@8"}},
      {"missing", false, "", {}, {"53@4", "52@5", "52@6", "52@7", "52@8"}},
  };
  // The map window puts the folder from the lookup in front of the name; a
  // decoy in the current folder shows that the name is not taken bare.
  const Text folderPath = folder.string() + "\\";
  EnterCaseFolder("elsewhere");
  WriteBytes(folder / "elsewhere" / kPreferencesFile, "decoy\r\nWHITE\r\n 1 \r\ndecoy\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears what the previous case wrote, so the "missing" case really finds no file.
    fs::remove(folder / kPreferencesFile);
    if (c.present) Write(kPreferencesFile, c.bytes);
    PreferenceLines got;
    // Starts as true so that false can only come from asking the runtime after the read.
    bool file2Open = true;
    const auto reports = RunAndReport([&](Runtime& r) {
      ReadPreferences(r, folderPath, &got);
      file2Open = r.FileIsOpen(2);
    });
    EXPECT_EQ(got.mapPictureName, c.lines.mapPictureName);
    EXPECT_EQ(got.colourWord, c.lines.colourWord);
    EXPECT_EQ(got.scaleText, c.lines.scaleText);
    EXPECT_EQ(got.labelName, c.lines.labelName);
    EXPECT_EQ(reports, c.reports);
    EXPECT_FALSE(file2Open);
  }
}

TEST_F(SharedFilesTest, PreferencesWrittenByTheMenuReadBackInTheMapWindow) {
  PreferenceLines got;
  Text folderPath;
  const auto reports = RunAndReport([&](Runtime& r) {
    WritePreferences(r, "picture.bmp", "BLACK", 0.5f, "");
    // The lookup must come before the read, which needs its folder text. Writing used the bare
    // name in the current folder, so the file is found only if the lookup names that same folder.
    folderPath = CurrentFolder(r, kMapFirst);
    ReadPreferences(r, folderPath, &got);
  });
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(folderPath, folder.string() + "\\");
  EXPECT_EQ(got.mapPictureName, "picture.bmp");
  EXPECT_EQ(got.colourWord, "BLACK");
  // The scale comes back as text with its blanks, so it is turned into a number before comparing.
  // 0.5 has an exact binary form, which allows a plain equality check.
  EXPECT_EQ(float(rt->TextToNumber(got.scaleText)), 0.5f);
  EXPECT_EQ(got.labelName, "");
}

TEST_F(SharedFilesTest, CoordinatesReadTakesAtMostTwoLinesAndKeepsTheRest) {
  const struct {
    const char* label;
    bool present;
    std::string bytes;
    Text x, y;
    // Counts passes of the read loop: 2 is the limit even when a third line follows, and 0 means
    // the end was met before the first read or the open failed.
    long reads;  // steps of line 27
    std::vector<std::string> reports;
  } cases[] = {
      {"two lines", true, " 12 \r\n 34 \r\n", " 12 ", " 34 ", 2, {}},
      {"LF line ends", true, " 12 \n 34 \n", " 12 ", " 34 ", 2, {}},
      {"one line", true, " 7 \r\n", " 7 ", "old y", 1, {}},
      {"x number text alone", true, " 7 ", " 7 ", "old y", 1, {}},
      {"empty first line", true, "\r\n 5 \r\n", "", " 5 ", 2, {}},
      {"empty file", true, "", "old x", "old y", 0, {}},
      {"first byte 26", true, "\x1A 5 \r\n 6 \r\n", "old x", "old y", 0, {}},
      {"third line", true, " 1 \r\n 2 \r\n 3 \r\n", " 1 ", " 2 ", 2, {}},
      {"extra CR LF", true, " 1 \r\n 2 \r\n\r\n", " 1 ", " 2 ", 2, {}},
      // The read step ends after the failed open: no 52 from the file's end.
      {"missing", false, "", "old x", "old y", 0, {"53@23"}},
  };
  // A few reports are answered Yes, then No: a read step that would not end
  // stops the program instead of running on.
  window.AnswerReports(std::vector<bool>(4, true));
  window.defaultAnswer = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(folder / kCoordinatesFile);
    if (c.present) Write(kCoordinatesFile, c.bytes);
    // A slot whose line is not reached must keep its old text, while an empty line does overwrite
    // it with empty text.
    Text slots[2] = {"old x", "old y"};
    bool file1Open = true;
    std::vector<Line> steps;
    rt->onStep = [&](Line line) { steps.push_back(line); };
    const auto reports = RunAndReport([&](Runtime& r) {
      ReadCoordinates(r, slots);
      file1Open = r.FileIsOpen(1);
    });
    // The handler refers to `steps`, which ends with this pass of the loop, so it is taken off the
    // shared runtime first.
    rt->onStep = nullptr;
    EXPECT_EQ(slots[0], c.x);
    EXPECT_EQ(slots[1], c.y);
    EXPECT_EQ(reports, c.reports);
    EXPECT_FALSE(file1Open);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), 27), c.reads);
    // Stops the test here if no step ran, because back() on an empty vector is undefined.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), 30);
  }
}

}  // namespace
}  // namespace vrk::testing
