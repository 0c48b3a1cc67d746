// The command interpreter: "CD > FILE", "cd" doing nothing, bare program
// names started from the current folder or PATH, and everything else, shell
// characters above all, doing nothing at all.
#include "platform/commands.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vrk {
namespace {

using Clock = std::chrono::steady_clock;

// A folder name that a shell would take apart in every way it can.
const std::string kShellFolder = "we\"ird & |;$(touch pwned) `touch pwned2` 'q' %PATH% ^ < > !x";

// Runs CommandInterpreter on real files in a fresh folder and judges it by what it leaves there:
// capture files, the list of entries, and the report written by a copied probe program. SetUp
// makes the folder the current one and TearDown goes back, because the current folder, PATH and
// VRK_PROBE_DELAY_MS belong to the whole process and would leak into the next test. A test copies
// the probe under the name to be found, calls Run, then reads the outcome through Report, Listing
// or WaitFor. NoChildLeft tells whether Run left a process behind.
class CommandsTest : public ::testing::Test {
 protected:
  // The old folder is noted before chdir, since TearDown has to step out of the test folder before
  // removing it. A failed assertion ends SetUp early, but gtest still calls TearDown, which
  // therefore copes with members that were not filled in.
  void SetUp() override {
    folder_ = testing::MakeTempFolder("vrk-commands-");
    ASSERT_FALSE(folder_.empty());
    // With a null buffer and size 0, glibc allocates the text itself, so it is freed once
    // previous_ holds a copy.
    char* previous = getcwd(nullptr, 0);
    ASSERT_NE(previous, nullptr);
    previous_ = previous;
    free(previous);
    if (const char* path = getenv("PATH")) savedPath_ = path;
    ASSERT_EQ(chdir(folder_.c_str()), 0);
  }

  // Puts back what the tests change in the process. A PATH left over from the fallback test would
  // point into a folder that no longer exists.
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("VRK_PROBE_DELAY_MS");
    if (!previous_.empty()) {
      EXPECT_EQ(chdir(previous_.c_str()), 0);
    }
    // With an error_code, remove_all reports trouble there instead of throwing, so leftovers do
    // not turn a passed test into a failed one.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // copy_file refuses to overwrite, so a name can be used once per folder. The chmod sets the mode
  // exactly, whatever the umask or the mode of the built probe; 0644 gives a file that is present
  // but not executable, even for root. A failed assertion leaves this helper, not the calling
  // test.
  static void CopyProbe(const std::string& to, mode_t mode = 0755) {
    std::error_code error;
    std::filesystem::copy_file(VRK_COMMAND_PROBE, to, error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_EQ(chmod(to.c_str(), mode), 0);
  }

  // A file that cannot be opened reads as empty text, which is how Report comes to give an empty
  // map when the probe did not run.
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // lstat does not follow symbolic links, so a link that leads nowhere counts as existing.
  static bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
  }

  // Looks every 10 ms and checks for the file before the time, so even a limit of zero gets one
  // look. It sees that the name exists, not that its writer has finished.
  static bool WaitFor(const std::string& path, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!Exists(path)) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // The probe's report, key by key; empty when it did not run.
  static std::map<std::string, std::string> Report(const std::string& folder = ".") {
    std::map<std::string, std::string> values;
    std::istringstream lines(ReadBytes(folder + "/probe-report.txt"));
    std::string line;
    while (std::getline(lines, line)) {
      // Cuts at the first equals sign, so a value may contain more of them. A line without one is
      // dropped, and a repeated key keeps its last value.
      size_t equals = line.find('=');
      if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
  }

  // Every entry below the folder, sorted.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
      // Relative names such as "sub/out.inf" keep the random folder name out of the expected sets.
      names.insert(std::filesystem::relative(entry.path(), folder_).string());
    }
    return names;
  }

  // waitpid with WNOHANG gives 0 while a child still runs and a process number for one that ended
  // uncollected. Both count as left behind; -1 with ECHILD means there is no child of either kind.
  static bool NoChildLeft() {
    int status;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
  }

  std::string folder_;
  // Stays empty until SetUp has found the starting folder; TearDown then has nowhere to go back
  // to.
  std::string previous_;
  std::string savedPath_;
};

// Four spellings run in two folders, with and without waiting. The file is read right after Run in
// both modes, so the capture must be complete on return even when wait is false.
TEST_F(CommandsTest, FolderCaptureWritesTheFullPathAndCrLf) {
  ASSERT_EQ(mkdir(kShellFolder.c_str(), 0755), 0);
  const char* commands[] = {
      "CD > DOS-DATA.INF", "cd>DOS-DATA.INF", "Cd   >   DOS-DATA.INF", "  cD >DOS-DATA.INF  ",
  };
  // The second folder has quotes, blanks, $() and backticks in its name. They must reach the file
  // byte for byte, and a shell on the way would leave extra files for the listing below to show.
  for (const std::string& where : {folder_, folder_ + "/" + kShellFolder}) {
    ASSERT_EQ(chdir(where.c_str()), 0);
    for (const char* command : commands) {
      for (bool wait : {true, false}) {
        SCOPED_TRACE(where + " | " + command);
        // 5000 bytes are more than the path and its CR LF, so a file written over without being
        // emptied would keep a tail of z. The unnamed stream closes at the end of this statement,
        // before Run opens the file.
        std::ofstream("DOS-DATA.INF") << std::string(5000, 'z');  // replaced, not kept
        CommandInterpreter().Run(command, wait);
        EXPECT_EQ(ReadBytes("DOS-DATA.INF"), where + "\r\n");
      }
    }
  }
  // Nothing but the two capture files came into being.
  EXPECT_EQ(Listing(), (std::set<std::string>{"DOS-DATA.INF", kShellFolder,
                                              kShellFolder + "/DOS-DATA.INF"}));

  ASSERT_EQ(chdir(folder_.c_str()), 0);
  ASSERT_EQ(mkdir("sub", 0755), 0);
  // The backslash in the file name separates folders, while the captured text is still the current
  // folder and not "sub".
  CommandInterpreter().Run("CD > sub\\out.inf", true);
  EXPECT_EQ(ReadBytes("sub/out.inf"), folder_ + "\r\n");
}

TEST_F(CommandsTest, StartsTheProgramInTheCurrentFolderIgnoringLetterCase) {
  const struct {
    const char* label;
    std::vector<std::pair<std::string, mode_t>> entries;  // mode 0: a folder
    std::string command;
    std::string started;  // the file that ran; empty: nothing starts
  } cases[] = {
      {"other letter case", {{"VORKASTprobemap", 0755}}, "vorkastprobemap", "VORKASTprobemap"},
      {"exact case first", {{"PROBE", 0755}, {"Probe", 0755}, {"probe", 0755}}, "Probe", "Probe"},
      {"else first in name order",
       {{"probE", 0755}, {"prObe", 0755}, {"PROBE", 0755}, {"Probe", 0755}, {"proBE", 0755}},
       "probe",
       "PROBE"},
      {"not executable is passed over", {{"probe", 0644}, {"PROBE", 0755}}, "probe", "PROBE"},
      {"a folder is passed over", {{"probe", 0}, {"Probe", 0755}}, "probe", "Probe"},
      {"all the name bytes", {{"pro.be-x_1", 0755}}, "PRO.BE-X_1", "pro.be-x_1"},
      {"blanks around the name", {{"probe", 0755}}, "  probe ", "probe"},
      {"not executable at all", {{"probe", 0644}}, "probe", ""},
  };
  // A descriptor without close-on-exec: the started program must not get it.
  int unguarded = open("/dev/null", O_RDONLY);
  ASSERT_GE(unguarded, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // c refers into the array itself, so the pointer difference is the index of the case. Each
    // case thus gets its own folder, 0, 1 and so on, and cannot find programs of an earlier one.
    const std::string where = folder_ + "/" + std::to_string(&c - cases);
    ASSERT_EQ(mkdir(where.c_str(), 0755), 0);
    ASSERT_EQ(chdir(where.c_str()), 0);
    for (const auto& entry : c.entries) {
      if (entry.second == 0) {
        ASSERT_EQ(mkdir(entry.first.c_str(), 0755), 0);
      } else {
        CopyProbe(entry.first, entry.second);
      }
    }
    // Waiting makes the report complete, or certain not to come, by the time it is read.
    CommandInterpreter().Run(c.command, true);
    auto report = Report();
    if (c.started.empty()) {
      EXPECT_TRUE(report.empty());
      continue;
    }
    EXPECT_EQ(report["exe"], where + "/" + c.started);
    // The program is told its name as it stands on disk, not as typed: "vorkastprobemap" arrives
    // as "VORKASTprobemap".
    EXPECT_EQ(report["argv0"], c.started);
    EXPECT_EQ(report["cwd"], where);
    EXPECT_EQ(report["stdin_null"], "1");
    EXPECT_EQ(report["fds"], "");
    EXPECT_NE(report["pid"], std::to_string(getpid()));
  }
  close(unguarded);
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(CommandsTest, FallsBackToPathIgnoringLetterCase) {
  // PATH is "nowhere", an empty entry, then bin1 to bin3; the program runs
  // in "work", which has no program of its own unless a case puts one there.
  const struct {
    const char* label;
    std::vector<std::pair<std::string, mode_t>> entries;  // "folder/name", mode
    std::string command;
    std::string started;  // the file that ran; empty: nothing starts
  } cases[] = {
      {"the menu's lower-case name", {{"bin2/VORKASTprobemap", 0755}}, "vorkastprobemap",
       "bin2/VORKASTprobemap"},
      {"exact name", {{"bin2/vrkpathprobe", 0755}}, "vrkpathprobe", "bin2/vrkpathprobe"},
      {"exact case first in a folder",
       {{"bin2/PROBE", 0755}, {"bin2/Probe", 0755}, {"bin2/probe", 0755}}, "Probe", "bin2/Probe"},
      {"else first in name order",
       {{"bin2/probE", 0755}, {"bin2/prObe", 0755}, {"bin2/Probe", 0755}}, "probe", "bin2/Probe"},
      {"not executable is passed over", {{"bin1/probe", 0644}, {"bin2/PROBE", 0755}}, "probe",
       "bin2/PROBE"},
      {"a folder is passed over", {{"bin1/probe", 0}, {"bin3/Probe", 0755}}, "probe", "bin3/Probe"},
      {"an earlier folder first, whatever the case",
       {{"bin1/PROBE", 0755}, {"bin2/probe", 0755}}, "probe", "bin1/PROBE"},
      {"the current folder before PATH", {{"work/Probe", 0755}, {"bin1/probe", 0755}}, "probe",
       "work/Probe"},
      {"nowhere to be found", {{"bin1/other", 0755}}, "probe", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string where = folder_ + "/" + std::to_string(&c - cases);
    // The empty text comes first because it makes the case's own folder, in which the other four
    // are made.
    for (const char* sub : {"", "/bin1", "/bin2", "/bin3", "/work"}) {
      ASSERT_EQ(mkdir((where + sub).c_str(), 0755), 0);
    }
    for (const auto& entry : c.entries) {
      if (entry.second == 0) {
        ASSERT_EQ(mkdir((where + "/" + entry.first).c_str(), 0755), 0);
      } else {
        CopyProbe(where + "/" + entry.first, entry.second);
      }
    }
    // The folder "nowhere" is not created and the double colon makes an empty entry; the search
    // has to get past both to reach bin1.
    setenv("PATH", (where + "/nowhere::" + where + "/bin1:" + where + "/bin2:" + where + "/bin3")
                       .c_str(), 1);
    ASSERT_EQ(chdir((where + "/work").c_str()), 0);
    CommandInterpreter().Run(c.command, true);
    auto report = Report();
    if (c.started.empty()) {
      EXPECT_TRUE(report.empty());
      continue;
    }
    EXPECT_EQ(report["exe"], where + "/" + c.started);
    // Cuts off the folder: in "bin2/PROBE" the slash is at 4, so substr(5) leaves "PROBE".
    EXPECT_EQ(report["argv0"], c.started.substr(c.started.find('/') + 1));
    // A program found through PATH still runs in the current folder, not in the one that holds it.
    EXPECT_EQ(report["cwd"], where + "/work");
  }
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(CommandsTest, WaitReturnsWhenTheProgramHasEnded) {
  CopyProbe("Probe");
  setenv("VRK_PROBE_DELAY_MS", "300", 1);
  const auto start = Clock::now();
  CommandInterpreter().Run("probe", true);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  // The time alone could also come from a slow start, so the file written at the end is checked as
  // well.
  EXPECT_TRUE(Exists("probe-finished.txt"));
  EXPECT_TRUE(NoChildLeft());
}

TEST_F(CommandsTest, WithoutWaitReturnsAtOnceAndLeavesNoChild) {
  CopyProbe("Probe");
  setenv("VRK_PROBE_DELAY_MS", "1500", 1);
  const auto start = Clock::now();
  CommandInterpreter().Run("probe", false);
  // The limit lies well above a normal start and well below the probe's 1500 ms, so it tolerates a
  // slow machine and still shows a Run that waited.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_FALSE(Exists("probe-finished.txt"));
  // Neither the program nor a helper process stays a child of ours.
  EXPECT_TRUE(NoChildLeft());
  // Run may return before the probe has written anything, so the report is waited for before it is
  // read.
  ASSERT_TRUE(WaitFor("probe-report.txt", std::chrono::seconds(10)));
  auto report = Report();
  EXPECT_NE(report["ppid"], std::to_string(getpid()));
  // A session of its own, besides a parent other than this process, shows that the program was
  // detached.
  EXPECT_NE(report["sid"], std::to_string(getsid(0)));
  EXPECT_EQ(report["stdin_null"], "1");
  // Waiting for the end also keeps TearDown from removing the folder under a running probe.
  EXPECT_TRUE(WaitFor("probe-finished.txt", std::chrono::seconds(10)));
}

TEST_F(CommandsTest, ProgramOutlivesItsStarterAndItsProcessGroup) {
  CopyProbe("probe");
  setenv("VRK_PROBE_DELAY_MS", "800", 1);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t starter = fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    // Gives the starter a process group of its own, so that the kill below does not hit the test
    // process too.
    setpgid(0, 0);
    CommandInterpreter().Run("probe", false);
    char done = 1;
    if (write(ready[1], &done, 1) != 1) _exit(1);
    // The byte has told the parent that Run is back; the starter now stays alive until it is
    // killed.
    pause();
    _exit(0);
  }
  // While this process held the writing end, the read below would wait forever if the starter
  // ended without sending its byte.
  close(ready[1]);
  char done = 0;
  ASSERT_EQ(read(ready[0], &done, 1), 1);
  close(ready[0]);
  // The starter ends hard, and with it everything left in its process group.
  ASSERT_EQ(kill(-starter, SIGKILL), 0);
  int status;
  ASSERT_EQ(waitpid(starter, &status, 0), starter);
  EXPECT_TRUE(WaitFor("probe-finished.txt", std::chrono::seconds(10)));
}

TEST_F(CommandsTest, ChangeFolderAndAllOtherTextsDoNothing) {
  ASSERT_EQ(mkdir(kShellFolder.c_str(), 0755), 0);
  CopyProbe("probe");
  // With a runnable probe in either folder, a text that starts one by mistake adds its files to
  // the listing.
  CopyProbe(kShellFolder + "/probe");
  const std::string quoted = "\"" + kShellFolder + "\"";
  const std::string commands[] = {
      // Changing the folder: the argument is never looked at.
      "cd " + quoted, "CHDIR " + quoted, "cd " + kShellFolder, "cd", "CD", "chdir", "cd..", "cd\\",
      "cd \"x\" > out", "chdir > out", "cd a & probe", "cd a | probe", "cd $(probe)", "cd ; probe",
      "cd\"" + kShellFolder + "\"", "cd " + quoted + " & probe",
      // Commands with shell characters or arguments.
      "", "   ", "probe arg", "probe&", "probe & probe", "probe;", "probe|probe", "probe > out",
      "probe>out", "(probe)", "\"probe\"", "'probe'", "./probe", "probe/", "$(probe)", "`probe`",
      "%probe%", "probe^", "pro be", "probe\t", "probe\n", "\tprobe", "probe\r\n", "echo hi > out",
      kShellFolder + "/probe", "..", ".", "...",
      // Folder captures that are not exactly "CD > FILE".
      "CD > out & probe", "CD > \"out\"", "CD >", "CD > a b", "CD >> out", "CD > out|probe",
      "CD x > out", "CD > $(probe)", "CD > out;probe", "CD > out`probe`", "CD > *.inf",
      "CD<out", "CDX > out", "chdir>out",
  };
  const std::set<std::string> before = Listing();
  for (bool wait : {true, false}) {
    for (const std::string& command : commands) {
      SCOPED_TRACE("[" + command + "]");
      CommandInterpreter().Run(command, wait);
      char* now = getcwd(nullptr, 0);
      ASSERT_NE(now, nullptr);
      EXPECT_EQ(std::string(now), folder_);
      free(now);
      // Without waiting, a wrongly started program might write its files a little later, so that
      // round is checked after the pause below.
      if (wait) {
        EXPECT_EQ(Listing(), before);
      }
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Listing(), before);
  EXPECT_TRUE(NoChildLeft());

  // The probe is there to be found: the texts above were refused, not missed.
  CommandInterpreter().Run("probe", true);
  EXPECT_TRUE(Exists("probe-report.txt"));
}

}  // namespace
}  // namespace vrk
