// Standard output and error in the program folder, with the programs of the
// tool side by side: each stands here as a child process that opens the two
// files, writes, reports its descriptors and ends when told to.
#include "platform/standard_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace vrk {
namespace {

namespace fs = std::filesystem;

constexpr char kReport[] = "Unable to init SDL: no display\n";

std::string Link(int fd) {
  char target[PATH_MAX];
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  return n > 0 ? std::string(target, size_t(n)) : "closed";
}

// One program of the tool in the folder, as a child process. Commands:
// 'w' writes the report to standard error, 'l' answers with where
// descriptors 0, 1 and 2 lead, 'n' with the number the next open gets,
// 'e' ends the program as a normal end does.
class Program {
 public:
  Program(const fs::path& folder, bool withoutInput = false) {
    int commands[2], replies[2];
    if (pipe(commands) != 0 || pipe(replies) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Nothing of the other programs' pipes: this one's only.
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != commands[0] && fd != replies[1]) close(fd);
      }
      if (withoutInput) close(0);
      if (chdir(folder.c_str()) != 0) _exit(1);
      const StandardFiles files = OpenStandardFiles();
      Reply(replies[1], "opened");
      for (char command; read(commands[0], &command, 1) == 1;) {
        switch (command) {
          case 'w':
            if (write(2, kReport, sizeof kReport - 1) < 0) _exit(2);
            Reply(replies[1], "written");
            break;
          case 'l': Reply(replies[1], Link(0) + "|" + Link(1) + "|" + Link(2)); break;
          case 'n': {
            const int fd = open("/dev/null", O_RDONLY);
            Reply(replies[1], std::to_string(fd));
            close(fd);
            break;
          }
          case 'e':
            RemoveUnusedStandardFiles(files);
            _exit(0);
        }
      }
      _exit(3);
    }
    close(commands[0]);
    close(replies[1]);
    commands_ = commands[1];
    replies_ = replies[0];
    opened_ = Read();
  }

  ~Program() {
    if (pid_ > 0 && !ended_) End();
    if (commands_ >= 0) close(commands_);
    if (replies_ >= 0) close(replies_);
  }

  bool Opened() const { return opened_ == "opened"; }

  std::string Ask(char command) {
    if (write(commands_, &command, 1) != 1) return "no answer";
    return Read();
  }

  // Ends the program and waits for it; true when it ended well.
  bool End() {
    ended_ = true;
    const char command = 'e';
    if (write(commands_, &command, 1) != 1) return false;
    int status = 0;
    return waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  static void Reply(int fd, const std::string& text) {
    const std::string line = text + "\n";
    if (write(fd, line.data(), line.size()) != ssize_t(line.size())) _exit(4);
  }

  std::string Read() {
    std::string line;
    for (char c; read(replies_, &c, 1) == 1 && c != '\n';) line += c;
    return line;
  }

  pid_t pid_ = -1;
  int commands_ = -1;
  int replies_ = -1;
  bool ended_ = false;
  std::string opened_;
};

class StandardFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vrk-standard-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  std::string Read(const std::string& name) {
    std::ifstream in(folder / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) { return fs::exists(fs::symlink_status(folder / name)); }
  // Where descriptors 1 and 2 of a program lead when they are on the two files.
  std::string OnTheFiles() const {
    return (folder / "stdout.txt").string() + "|" + (folder / "stderr.txt").string();
  }
  static std::string OutputAndError(const std::string& links) {
    return links.substr(links.find('|') + 1);
  }

  fs::path folder;
};

TEST_F(StandardFilesTest, ProgramsSideBySideShareTheFilesAndTheLastToEndRemovesTheEmptyOne) {
  // The menu starts the map window and ends at once; the map window, which
  // cannot open its window, writes its report and ends. Either may end first.
  for (const bool menuEndsFirst : {true, false}) {
    SCOPED_TRACE(menuEndsFirst ? "menu ends first" : "map window ends first");
    Program menu(folder);
    ASSERT_TRUE(menu.Opened());
    Program map(folder);
    ASSERT_TRUE(map.Opened());
    EXPECT_EQ(OutputAndError(map.Ask('l')), OnTheFiles());
    EXPECT_EQ(map.Ask('w'), "written");

    Program& first = menuEndsFirst ? menu : map;
    Program& last = menuEndsFirst ? map : menu;
    ASSERT_TRUE(first.End());
    // Still in use by the other: both stay, and the other's descriptors
    // still lead to them.
    EXPECT_TRUE(Exists("stdout.txt"));
    EXPECT_TRUE(Exists("stderr.txt"));
    EXPECT_EQ(OutputAndError(last.Ask('l')), OnTheFiles());
    ASSERT_TRUE(last.End());

    EXPECT_EQ(Read("stderr.txt"), kReport);
    EXPECT_FALSE(Exists("stdout.txt"));
    fs::remove(folder / "stderr.txt");
  }
}

TEST_F(StandardFilesTest, AProgramAloneStartsTheFilesAfreshAndRemovesThemEmpty) {
  std::ofstream(folder / "stdout.txt") << "an earlier run\n";
  std::ofstream(folder / "stderr.txt") << "an earlier run\n";
  Program alone(folder);
  ASSERT_TRUE(alone.Opened());
  EXPECT_EQ(Read("stdout.txt"), "");
  EXPECT_EQ(Read("stderr.txt"), "");
  // One written to stays; the empty one goes.
  EXPECT_EQ(alone.Ask('w'), "written");
  ASSERT_TRUE(alone.End());
  EXPECT_FALSE(Exists("stdout.txt"));
  EXPECT_EQ(Read("stderr.txt"), kReport);

  // A program started after the first has ended has the files to itself.
  Program next(folder);
  ASSERT_TRUE(next.Opened());
  EXPECT_EQ(Read("stderr.txt"), "");
  ASSERT_TRUE(next.End());
  EXPECT_FALSE(Exists("stderr.txt"));
}

TEST_F(StandardFilesTest, ANameThatNoLongerIsTheProgramsFileIsLeftAlone) {
  Program program(folder);
  ASSERT_TRUE(program.Opened());
  // Another file, empty too, has taken the name meanwhile.
  std::ofstream(folder / "other.txt").flush();
  fs::rename(folder / "other.txt", folder / "stdout.txt");
  ASSERT_TRUE(program.End());
  EXPECT_TRUE(Exists("stdout.txt"));
  EXPECT_FALSE(Exists("stderr.txt"));
}

TEST_F(StandardFilesTest, DescriptorsZeroToTwoStayTakenWhenTheFilesCannotBeMade) {
  // Folders where the two files should be: neither can be opened for
  // writing (as root too). Standard input comes closed.
  fs::create_directory(folder / "stdout.txt");
  fs::create_directory(folder / "stderr.txt");
  Program program(folder, /*withoutInput=*/true);
  ASSERT_TRUE(program.Opened());
  EXPECT_EQ(program.Ask('l'), "/dev/null|/dev/null|/dev/null");
  EXPECT_EQ(program.Ask('n'), "3");
  ASSERT_TRUE(program.End());
  EXPECT_TRUE(fs::is_directory(folder / "stdout.txt"));
  EXPECT_TRUE(fs::is_directory(folder / "stderr.txt"));
}

}  // namespace
}  // namespace vrk
