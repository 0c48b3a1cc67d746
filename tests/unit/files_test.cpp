// Files by number: line reading, printing, the error numbers of real
// conditions in a temporary folder, deleting by pattern, and sharing.
#include "platform/files.h"
#include "tests/support/as_nobody.h"
#include "tests/support/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vrk {
namespace {

using namespace std::string_literals;


// Exercises HostPath and FileTable on real files, pipes and permissions, comparing error numbers
// and the bytes on disk. The fixture makes a fresh folder the current one, so plain names in the
// tests land there, and removes it afterwards. WriteBytes, ReadBytes, Exists and Listing work
// without FileTable, so its results are checked by other means. AsNobody carries an operation into
// a child process for which permissions hold, and ExpectLines reads an open file to its end while
// checking the end-of-file answers on the way.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::MakeTempFolder("vrk-files-");
    ASSERT_FALSE(folder_.empty());
    // The unprivileged cases below must reach the folder.
    ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
    // getcwd allocates the text here, hence the free below. It has to run before chdir, or
    // TearDown would return to the very folder it is about to remove.
    char* previous = getcwd(nullptr, 0);
    ASSERT_NE(previous, nullptr);
    previous_ = previous;
    free(previous);
    ASSERT_EQ(chdir(folder_.c_str()), 0);
  }

  // Also runs after a SetUp that broke off, when previous_ may still be empty. It leaves the
  // folder first, so that the process does not stay in a removed one and fail the next test's
  // getcwd.
  void TearDown() override {
    if (!previous_.empty()) {
      EXPECT_EQ(chdir(previous_.c_str()), 0);
    }
    // Collects trouble with the removal instead of letting it throw out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Makes the file or replaces its content. The inner block closes the stream before the mode is
  // set, and the mode comes last because 0444 set earlier would keep a user other than root from
  // writing. chmod also makes the mode independent of the umask.
  static void WriteBytes(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      ASSERT_TRUE(out.good()) << path;
    }
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }

  // Opens the file anew, so it sees what has reached the file and not what a FileTable might still
  // hold in memory. A missing file reads as empty text.
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Looks at the name itself without following a symbolic link.
  static bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
  }

  // Every entry below the folder, folders with a trailing "/", sorted.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
      std::string name = std::filesystem::relative(entry.path(), folder_).string();
      // The slash lets an expected set tell a folder "d.tmp/" from a file "d.tmp".
      if (entry.is_directory()) name += "/";
      names.insert(name);
    }
    return names;
  }

  // Runs the operation in a child process as the unprivileged user "nobody"
  // (when the tests run as root, for whom no permission is ever refused) and
  // returns the number it exits with: the error number of the operation.
  static int AsNobody(const std::function<int()>& operation) {
    // The helper carries text, so the number travels as decimal digits and is turned back here. A
    // child that crashed or could not give up root gives -1, which is no error number in the tests
    // and so cannot pass for a result.
    const std::string got = testing::AsNobody([&] { return std::to_string(operation()); });
    return got == testing::kChildFailed ? -1 : std::stoi(got);
  }

  // DeleteByNameOrPattern removes and remakes this folder under the same name, so the path holds
  // for the whole test.
  std::string folder_;
  std::string previous_;
};

// For names with no counterpart on disk the path is as long as the name: a doubled backslash gives
// two slashes, a trailing one stays as a slash, and a drive letter gets no special treatment.
TEST(HostPathTest, BackslashBecomesSlashAndNothingElseChanges) {
  const struct {
    std::string name;
    std::string path;
  } cases[] = {
      {"Maps\\picture.bmp", "Maps/picture.bmp"},
      {"/home/u/tool\\preferences.txt", "/home/u/tool/preferences.txt"},
      {"Name Labels\\label.png", "Name Labels/label.png"},
      {"a\\\\b\\", "a//b/"},
      {"C:\\x", "C:/x"},
      {"", ""},
      {"plain.txt", "plain.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostPath(c.name), c.path) << c.name;
  }
}

TEST_F(FilesTest, HostPathKeepsABackslashThatIsPartOfANameOnDisk) {
  // In these literals "\\" is one backslash, so "maps\\2026" is a single folder with a backslash
  // in its name, and "two\\sub" is another folder than "two/sub". Parents stand before the folders
  // inside them, as mkdir makes one level at a time.
  for (const char* dir : {"maps\\2026", "maps\\2026/Maps", "a\\b\\c", "Maps", "two", "two/sub",
                          "two\\sub"}) {
    ASSERT_EQ(mkdir(dir, 0755), 0) << dir;
  }
  WriteBytes("lit\\name.txt", "x");
  // Traced: in maps\2026\Maps\x.png the first backslash stays, because a folder of that name is on
  // disk, and the other two become slashes. In maps\2027\Maps nothing matches, so both become
  // slashes. The part that exists decides, so a new file behind it needs no counterpart of its
  // own.
  const struct {
    std::string name;
    std::string path;
  } cases[] = {
      // The folder named "maps\2026", and the separators behind it.
      {"maps\\2026\\Maps\\x.png", "maps\\2026/Maps/x.png"},
      {folder_ + "/maps\\2026\\" + "Maps\\x.png", folder_ + "/maps\\2026/Maps/x.png"},
      {"maps\\2026\\", "maps\\2026/"},
      {"maps\\2026\\new file.txt", "maps\\2026/new file.txt"},
      // A name that exists only with two backslashes in it.
      {"a\\b\\c\\f.txt", "a\\b\\c/f.txt"},
      {"lit\\name.txt", "lit\\name.txt"},
      // Both a folder "two\sub" and a folder "sub" in "two": the name on
      // disk with the backslash is taken.
      {"two\\sub\\f", "two\\sub/f"},
      // Nothing of that name on disk: every backslash separates.
      {"Maps\\pic.png", "Maps/pic.png"},
      {"nothere\\x\\y", "nothere/x/y"},
      {"maps\\2027\\Maps", "maps/2027/Maps"},
      {"lit\\name.txt\\more", "lit\\name.txt/more"},
      // A run of backslashes: no name begins with one.
      {"maps\\2026" + std::string(3000, '\\') + "x", "maps\\2026" + std::string(3000, '/') + "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostPath(c.name), c.path) << c.name;
  }

  // The files by number go by it: the folder's file opens, and a new one is
  // made inside it.
  WriteBytes("maps\\2026/Maps/x.png", "picture");
  FileTable files;
  EXPECT_EQ(files.Open("maps\\2026\\Maps\\x.png", FileMode::Input, 1), 0);
  EXPECT_EQ(files.Open("maps\\2026\\out.txt", FileMode::Output, 2), 0);
  // Delete answers 55 for a file that is still open, so the numbers are given back first.
  files.CloseAll();
  EXPECT_TRUE(Exists("maps\\2026/out.txt"));
  EXPECT_EQ(files.Delete("maps\\2026\\out.txt"), 0);
  EXPECT_FALSE(Exists("maps\\2026/out.txt"));
}

// ---------------------------------------------------------------- reading

struct LineCase {
  const char* label;
  // The raw bytes of the file, line ends included.
  std::string content;
  // The lines without their ends. A list with one empty text means one empty line, while an empty
  // list means that the file has no line at all.
  std::vector<std::string> lines;
};

// Reads the whole file line by line, checking EndOfFile before every line
// and the error 62 (with empty text) once the lines are used up.
void ExpectLines(FileTable& files, int number, const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    // Starts as the opposite of the expected answer, so a call that forgets to set it is noticed;
    // "junk" does the same for the text.
    bool atEnd = true;
    EXPECT_EQ(files.EndOfFile(number, &atEnd), 0);
    EXPECT_FALSE(atEnd) << "before line " << i;
    Text line = "junk";
    ASSERT_EQ(files.LineInput(number, &line), 0) << "line " << i;
    EXPECT_EQ(line, lines[i]) << "line " << i;
  }
  bool atEnd = false;
  EXPECT_EQ(files.EndOfFile(number, &atEnd), 0);
  EXPECT_TRUE(atEnd);
  // Asked twice because a read past the end must leave the file at its end: the same error and the
  // empty text have to come again.
  for (int again = 0; again < 2; ++again) {
    Text line = "junk";
    EXPECT_EQ(files.LineInput(number, &line), 62);
    EXPECT_EQ(line, "");
  }
}

// CR and LF in either order make one line end, while two of the same kind make two. In "a\n\r\nb",
// LF CR ends the line "a", the next LF ends an empty line, and "b" is the last. Byte 26 ends the
// file wherever it stands: text before it on the same line still counts as a line, and nothing
// behind it is read.
TEST_F(FilesTest, LineInputSplitsAtEveryLineEnd) {
  const LineCase cases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR", "a\rb\r", {"a", "b"}},
      {"LF CR", "a\n\rb\n\r", {"a", "b"}},
      {"two LFs enclose an empty line", "a\n\nb\n", {"a", "", "b"}},
      {"two CRs enclose an empty line", "a\r\rb", {"a", "", "b"}},
      {"CR LF twice", "a\r\n\r\nb", {"a", "", "b"}},
      {"LF CR, then LF", "a\n\r\nb", {"a", "", "b"}},
      {"CR LF, then CR", "a\r\n\rb", {"a", "", "b"}},
      {"blanks and tabs stay", "  a b  \r\n\t x\t\r\n", {"  a b  ", "\t x\t"}},
      {"last line without an end", "first\r\nlast", {"first", "last"}},
      {"a line end alone", "\r\n", {""}},
      {"empty file", "", {}},
      {"byte 26 in a line", "ab\x1a" "cd\r\nef\r\n", {"ab"}},
      {"byte 26 after a line end", "ab\r\n\x1a" "cd\r\n", {"ab"}},
      {"byte 26 after a lone CR", "a\r\x1a\nb", {"a"}},
      {"byte 26 first", "\x1a" "abc\r\n", {}},
      {"NUL bytes", "a\0b\r\n\0\r\n"s, {"a\0b"s, "\0"s}},
      {"bytes above 127", "\xff\xfe\x80\r\n", {"\xff\xfe\x80"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.label);
    WriteBytes("lines.txt", c.content);
    FileTable files;
    ASSERT_EQ(files.Open("lines.txt", FileMode::Input, 1), 0);
    ExpectLines(files, 1, c.lines);
  }
}

TEST_F(FilesTest, LongLinesAcrossEveryReadBoundary) {
  // Lengths around 64 KiB put the CR and LF of a line end on both sides of
  // any read buffer up to that size; the longest line is well beyond it.
  std::string noise;
  // A fixed start gives the same bytes in each run, so a failure can be repeated. The unsigned
  // arithmetic wraps round without being an error.
  unsigned state = 12345;
  while (noise.size() < 300001) {
    state = state * 1103515245u + 12345u;
    char byte = static_cast<char>(state >> 16);
    // Bytes that would end the line or the file are left out, which is why the loop goes by the
    // size reached and not by a count of rounds. NUL and bytes above 127 stay in.
    if (byte != '\r' && byte != '\n' && byte != '\x1a') noise += byte;
  }
  // At 65535 the line fills bytes 0 to 65534, so the CR is the last byte of a 64 KiB block and the
  // LF the first of the next. Taking them as two ends would show up as an extra empty line.
  for (size_t length : {4095u, 4096u, 65534u, 65535u, 65536u, 65537u, 300001u}) {
    SCOPED_TRACE(length);
    const std::string line = noise.substr(0, length);
    // The second copy ends in LF CR, which tests the other order further along in the file, and
    // the "y" shows that reading goes on at the right byte after it.
    WriteBytes("long.txt", line + "\r\n" + line + "\n\r" + "y");
    FileTable files;
    ASSERT_EQ(files.Open("long.txt", FileMode::Input, 1), 0);
    ExpectLines(files, 1, {line, line, "y"});
  }
}

// A plain open of a pipe for reading waits until someone opens it for writing, and this test would
// then hang. With no writer a read finds the end at once, so the pipe counts as a file without
// lines.
TEST_F(FilesTest, PipeWithoutWriterOpensAsEmptyAndNeverWaits) {
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  FileTable files;
  ASSERT_EQ(files.Open("pipe", FileMode::Input, 1), 0);
  ExpectLines(files, 1, {});
}

// --------------------------------------------------------------- printing

TEST_F(FilesTest, PrintWritesTextBlankAndCrLfAtOnce) {
  const struct {
    std::string text;
    // Asks for one space between the text and the CR LF: " 2" becomes the five bytes 20 32 20 0D
    // 0A. Line ends and byte 26 inside the text go out unchanged.
    bool blank;
    std::string bytes;
  } cases[] = {
      {"picture.bmp", false, "\x70\x69\x63\x74\x75\x72\x65\x2e\x62\x6d\x70\x0d\x0a"},
      {" 2", true, "\x20\x32\x20\x0d\x0a"},
      {"", false, "\r\n"},
      {"", true, " \r\n"},
      {"  x  ", false, "  x  \r\n"},
      {"a\0b"s, false, "a\0b\r\n"s},
      {"\r\n\x1a\xff", false, "\r\n\x1a\xff\r\n"},
      {std::string(200000, 'q'), true, std::string(200000, 'q') + " \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    FileTable files;
    // Output empties the file, so nothing from the case before remains to be compared.
    ASSERT_EQ(files.Open("out.txt", FileMode::Output, 1), 0);
    ASSERT_EQ(files.Print(1, c.text, c.blank), 0);
    // Still open: the bytes must be in the file already.
    EXPECT_EQ(ReadBytes("out.txt"), c.bytes);
    int64_t length = 0;
    EXPECT_EQ(files.Length(1, &length), 0);
    // The length counts the added bytes too: the longest text gives 200000 + 1 + 2 = 200003.
    EXPECT_EQ(length, static_cast<int64_t>(c.bytes.size()));
  }
}

TEST_F(FilesTest, OutputEmptiesAndAppendAddsAtTheEnd) {
  WriteBytes("data.txt", "old line\r\n");
  FileTable files;
  ASSERT_EQ(files.Open("data.txt", FileMode::Append, 1), 0);
  ASSERT_EQ(files.Print(1, "new", false), 0);
  // A number in use cannot be opened again, so it is closed before its second use below.
  files.Close(1);
  EXPECT_EQ(ReadBytes("data.txt"), "old line\r\nnew\r\n");

  ASSERT_EQ(files.Open("data.txt", FileMode::Output, 1), 0);
  // Starts at -1 so that the 0 must come from the call. It shows that the file is emptied by the
  // open itself, before anything is printed.
  int64_t length = -1;
  EXPECT_EQ(files.Length(1, &length), 0);
  EXPECT_EQ(length, 0);
  ASSERT_EQ(files.Print(1, "x", false), 0);
  ASSERT_EQ(files.Print(1, " 12", true), 0);
  files.Close(1);
  EXPECT_EQ(ReadBytes("data.txt"), "x\r\n 12 \r\n");

  // Append makes a file that does not exist yet.
  ASSERT_EQ(files.Open("fresh.txt", FileMode::Append, 2), 0);
  ASSERT_EQ(files.Print(2, "first", false), 0);
  files.CloseAll();
  EXPECT_EQ(ReadBytes("fresh.txt"), "first\r\n");
}

TEST_F(FilesTest, LengthIsTheSizeInBytes) {
  WriteBytes("five.txt", "abc\r\n");
  FileTable files;
  ASSERT_EQ(files.Open("five.txt", FileMode::Input, 1), 0);
  int64_t length = 0;
  EXPECT_EQ(files.Length(1, &length), 0);
  EXPECT_EQ(length, 5);
  // The same file is now open under two numbers, one for reading and one for adding.
  ASSERT_EQ(files.Open("five.txt", FileMode::Append, 2), 0);
  ASSERT_EQ(files.Print(2, "abc", false), 0);
  EXPECT_EQ(files.Length(2, &length), 0);
  // The 5 bytes already there plus "abc" and its CR LF.
  EXPECT_EQ(length, 10);
  WriteBytes("marker.txt", "\x1a" "abc");
  ASSERT_EQ(files.Open("marker.txt", FileMode::Input, 3), 0);
  EXPECT_EQ(files.Length(3, &length), 0);
  // Byte 26 ends the reading of lines but not the size: 1 + 3 bytes.
  EXPECT_EQ(length, 4);
}

TEST_F(FilesTest, FailedWriteIs75) {
  FileTable files;
  // This Linux device can be opened but answers each write with "no space left", so the failure
  // appears in Print and not in Open.
  ASSERT_EQ(files.Open("/dev/full", FileMode::Output, 1), 0);
  EXPECT_EQ(files.Print(1, "no room", false), 75);
}

// ------------------------------------------------------------ error numbers

TEST_F(FilesTest, OpenErrorsFromRealConditions) {
  WriteBytes("file.txt", "x\r\n");
  ASSERT_EQ(mkdir("sub", 0755), 0);
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  // A missing file in an existing folder is 53 and a missing or false folder on the way is 76, in
  // each mode tried. A folder given as the file is 70. For the pipe without a reader, Open must
  // give 68 at once, where a plain open for writing would wait. The last two rows show that the
  // same calls succeed when nothing stands in the way.
  const struct {
    const char* label;
    std::string name;
    FileMode mode;
    int error;
  } cases[] = {
      {"missing file", "missing.txt", FileMode::Input, 53},
      {"missing folder, input", "nofolder\\x.txt", FileMode::Input, 76},
      {"missing folder, output", "nofolder\\x.txt", FileMode::Output, 76},
      {"missing folder, append", "nofolder\\x.txt", FileMode::Append, 76},
      {"missing folder deeper down", "sub\\nofolder\\x.txt", FileMode::Output, 76},
      {"a file as a folder, input", "file.txt\\x.txt", FileMode::Input, 76},
      {"a file as a folder, output", "file.txt\\x.txt", FileMode::Output, 76},
      {"folder as input", "sub", FileMode::Input, 70},
      {"folder as output", "sub", FileMode::Output, 70},
      {"folder as append", "sub\\", FileMode::Append, 70},
      {"empty name, input", "", FileMode::Input, 53},
      {"empty name, output", "", FileMode::Output, 53},
      {"zero byte in the name", "fi\0le.txt"s, FileMode::Output, 53},
      {"name too long", std::string(300, 'n'), FileMode::Output, 53},
      {"path too long", std::string(5000, 'n'), FileMode::Input, 53},
      {"pipe without a reader", "pipe", FileMode::Output, 68},
      {"first byte unreadable", "/proc/self/mem", FileMode::Input, 75},
      {"file in a sub-folder", "sub\\new.txt", FileMode::Output, 0},
      {"existing file", "file.txt", FileMode::Input, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FileTable files;
    EXPECT_EQ(files.Open(c.name, c.mode, 1), c.error);
    // A refused open must leave the number free.
    EXPECT_EQ(files.IsOpen(1), c.error == 0);
  }
  EXPECT_TRUE(Exists("sub/new.txt"));
  // A name cut off at its zero byte would have made this file.
  EXPECT_FALSE(Exists("fi"));
  // The attempts to use the file as a folder, two for reading and writing, must not have touched
  // it.
  EXPECT_EQ(ReadBytes("file.txt"), "x\r\n");
}

TEST_F(FilesTest, PermissionsRefusedAre70And55ForAnUnprivilegedUser) {
  // As root the cases run as the user nobody; as any other user, as that
  // user, for whom the modes hold on its own files too.
  WriteBytes("readonly.txt", "keep\r\n", 0444);
  // Mode 0200 lets the owner write but not read, and gives others nothing, so reading is refused
  // both to nobody and to an ordinary user who owns the file.
  WriteBytes("secret.txt", "keep\r\n", 0200);
  ASSERT_EQ(mkdir("closed", 0755), 0);
  // The file itself may be written by anyone, so a refused deletion can come from the folder
  // alone. It has to be made before the folder is closed, or an ordinary user could not make it.
  WriteBytes("closed/inside.txt", "keep\r\n", 0666);
  ASSERT_EQ(chmod("closed", 0555), 0);  // nobody may add or remove
  const struct {
    const char* label;
    std::function<int(FileTable&)> operation;
    int error;
  } cases[] = {
      {"read-only file for output",
       [](FileTable& f) { return f.Open("readonly.txt", FileMode::Output, 1); }, 70},
      {"read-only file for append",
       [](FileTable& f) { return f.Open("readonly.txt", FileMode::Append, 1); }, 70},
      {"unreadable file for input",
       [](FileTable& f) { return f.Open("secret.txt", FileMode::Input, 1); }, 70},
      {"new file in a closed folder",
       [](FileTable& f) { return f.Open("closed\\new.txt", FileMode::Output, 1); }, 70},
      {"read-only file for input", [](FileTable& f) { return f.Open("readonly.txt", FileMode::Input, 1); },
       0},
      {"deletion refused by the folder", [](FileTable& f) { return f.Delete("closed\\inside.txt"); }, 55},
      {"pattern deletion refused by the folder", [](FileTable& f) { return f.Delete("closed\\*.txt"); },
       55},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The table is built inside the child, so it starts empty there. The child works on a copy of
    // this process's memory, in which the reference to c stays valid, and the result comes back as
    // a number.
    EXPECT_EQ(AsNobody([&c] {
                FileTable files;
                return c.operation(files);
              }),
              c.error);
  }
  // The refused opens for writing must not have emptied or changed the file on their way to the
  // error.
  EXPECT_EQ(ReadBytes("readonly.txt"), "keep\r\n");
  EXPECT_EQ(ReadBytes("closed/inside.txt"), "keep\r\n");
  EXPECT_FALSE(Exists("closed/new.txt"));
  EXPECT_EQ(chmod("closed", 0755), 0);  // for the removal of the test's folder
}

TEST_F(FilesTest, FileNumbers) {
  WriteBytes("a.txt", "from a\r\n");
  WriteBytes("b.txt", "from b\r\n");
  const struct {
    int number;
    // Both ends of the range 1 to 32767 are tried together with their outer neighbours 0 and
    // 32768.
    int error;
  } cases[] = {{0, 52}, {-1, 52}, {INT_MIN, 52}, {32768, 52}, {INT_MAX, 52}, {1, 0}, {32767, 0}};
  for (const auto& c : cases) {
    FileTable files;
    EXPECT_EQ(files.Open("a.txt", FileMode::Input, c.number), c.error) << c.number;
    EXPECT_EQ(files.IsOpen(c.number), c.error == 0) << c.number;
  }

  FileTable files;
  ASSERT_EQ(files.Open("a.txt", FileMode::Input, 1), 0);
  EXPECT_EQ(files.Open("b.txt", FileMode::Input, 1), 55);
  // The number has to be checked before the file is touched: an open for Output that failed later
  // would already have emptied b.txt.
  EXPECT_EQ(files.Open("b.txt", FileMode::Output, 1), 55);
  EXPECT_EQ(ReadBytes("b.txt"), "from b\r\n");  // not emptied by the refused open
  Text line;
  EXPECT_EQ(files.LineInput(1, &line), 0);
  EXPECT_EQ(line, "from a");  // the first file is still the one open

  files.Close(7);  // not open: ignored
  files.Close(1);
  EXPECT_FALSE(files.IsOpen(1));
  // Closing freed the number, and reading begins at the first line of the new file, with no trace
  // of the old one.
  ASSERT_EQ(files.Open("b.txt", FileMode::Input, 1), 0);
  EXPECT_EQ(files.LineInput(1, &line), 0);
  EXPECT_EQ(line, "from b");
  ASSERT_EQ(files.Open("a.txt", FileMode::Input, 2), 0);
  files.CloseAll();
  EXPECT_FALSE(files.IsOpen(1));
  EXPECT_FALSE(files.IsOpen(2));
  // If CloseAll had left either file held, this would be 55.
  EXPECT_EQ(files.Delete("*.txt"), 0);  // nothing is held open any more
}

TEST_F(FilesTest, NumberNotOpenIs52) {
  WriteBytes("a.txt", "x\r\n");
  FileTable files;
  ASSERT_EQ(files.Open("a.txt", FileMode::Input, 2), 0);
  files.Close(2);
  // 1 was not opened, 2 was opened and closed again, and 0 and -3 lie outside the range: the four
  // are treated alike.
  for (int number : {1, 2, 0, -3}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(files.Print(number, "x", false), 52);
    Text line = "unchanged";
    EXPECT_EQ(files.LineInput(number, &line), 52);
    // LineInput leaves the text alone when it refuses, whereas EndOfFile and Length still set
    // their results, to false and 0.
    EXPECT_EQ(line, "unchanged");
    bool atEnd = true;
    EXPECT_EQ(files.EndOfFile(number, &atEnd), 52);
    EXPECT_FALSE(atEnd);
    int64_t length = 99;
    EXPECT_EQ(files.Length(number, &length), 52);
    EXPECT_EQ(length, 0);
  }
  EXPECT_EQ(ReadBytes("a.txt"), "x\r\n");
}

TEST_F(FilesTest, WrongModeIs54) {
  WriteBytes("in.txt", "line\r\n");
  FileTable files;
  ASSERT_EQ(files.Open("in.txt", FileMode::Input, 1), 0);
  ASSERT_EQ(files.Open("out.txt", FileMode::Output, 2), 0);
  ASSERT_EQ(files.Open("app.txt", FileMode::Append, 3), 0);
  // The number is open but for reading, which is told apart from a number that is not open, 52.
  EXPECT_EQ(files.Print(1, "x", false), 54);
  EXPECT_EQ(ReadBytes("in.txt"), "line\r\n");
  for (int number : {2, 3}) {
    Text line = "unchanged";
    EXPECT_EQ(files.LineInput(number, &line), 54);
    EXPECT_EQ(line, "unchanged");
    bool atEnd = true;
    EXPECT_EQ(files.EndOfFile(number, &atEnd), 0);  // no error for a written file
    EXPECT_FALSE(atEnd);
  }
  Text line;
  // The refused Print has not moved the reading position of number 1.
  EXPECT_EQ(files.LineInput(1, &line), 0);
  EXPECT_EQ(line, "line");
}

TEST_F(FilesTest, OddNamesNeverCrash) {
  // The outcome depends on the name, the mode and the user, so the test asks just for one of these
  // numbers and for a normal return.
  const std::set<int> known = {0, 52, 53, 55, 68, 70, 75, 76};
  // Relative names only: output creates files, and deletion deletes them.
  const std::string names[] = {
      ".", "..", "\\", "*", "?", "*.*", "a\\..\\..\\x", "\x01\x02\x7f", "\xff\xfe",
      std::string(20000, '\\').insert(0, "x"), std::string(100000, 'a'), " ", "a b\\ c", "con",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name.substr(0, 16));
    for (FileMode mode : {FileMode::Input, FileMode::Output, FileMode::Append}) {
      FileTable files;
      int error = files.Open(name, mode, 1);
      EXPECT_EQ(known.count(error), 1u) << error;
      if (error == 0) {
        Text line;
        // In each mode one of these two calls does not suit the open file, so their results are
        // not looked at; they are made to see that they return.
        files.LineInput(1, &line);
        files.Print(1, name, true);
      }
    }
    FileTable files;
    EXPECT_EQ(known.count(files.Delete(name)), 1u);
  }
  // "\\" alone names the root folder: reading it is refused as a folder.
  FileTable files;
  EXPECT_EQ(files.Open("\\", FileMode::Input, 1), 70);
}

// ----------------------------------------------------------------- deleting

TEST_F(FilesTest, DeleteByNameOrPattern) {
  const struct {
    const char* label;
    std::vector<std::string> entries;  // a trailing "/" makes a folder
    // A star takes any run of bytes, a leading dot included, and a question mark exactly one:
    // "a*.txt" takes "ab.c.txt" and "a.txt" but not "abtxt", which has no dot, and "?.tmp" leaves
    // both "ab.tmp" and ".tmp".
    std::string pattern;
    // 53 means that no file was deleted because none matched; a folder that fits the name or
    // pattern does not count as a match.
    int error;
    // Written as Listing gives it, with a slash after folders.
    std::set<std::string> remaining;
  } cases[] = {
      {"star skips folders and other names",
       {"a.tmp", "b.tmp", ".hidden.tmp", "keep.txt", "a.tmpx", "x.TMP", "dir.tmp/", "dir.tmp/in.tmp"},
       "*.tmp",
       0,
       {"keep.txt", "a.tmpx", "x.TMP", "dir.tmp/", "dir.tmp/in.tmp"}},
      {"question mark is one byte", {"a.tmp", "ab.tmp", ".tmp"}, "?.tmp", 0, {"ab.tmp", ".tmp"}},
      {"star in the middle", {"ab.c.txt", "a.txt", "abtxt"}, "a*.txt", 0, {"abtxt"}},
      {"star alone", {"a", ".b", "d/"}, "*", 0, {"d/"}},
      {"literal name", {"a.txt", "b.txt"}, "a.txt", 0, {"b.txt"}},
      {"in a sub-folder", {"sub/", "sub/a.txt", "a.txt"}, "sub\\*.txt", 0, {"sub/", "a.txt"}},
      {"literal name in a sub-folder", {"sub/", "sub/a.txt"}, "sub\\a.txt", 0, {"sub/"}},
      {"nothing matches", {"a.txt"}, "*.none", 53, {"a.txt"}},
      {"missing name", {"a.txt"}, "b.txt", 53, {"a.txt"}},
      {"letter case counts", {"A.TXT"}, "a.txt", 53, {"A.TXT"}},
      {"only folders match", {"d.tmp/"}, "*.tmp", 53, {"d.tmp/"}},
      {"a folder by name", {"d.tmp/"}, "d.tmp", 53, {"d.tmp/"}},
      {"missing folder", {"a.txt"}, "nofolder\\*.txt", 53, {"a.txt"}},
      {"missing folder, literal", {"a.txt"}, "nofolder\\a.txt", 53, {"a.txt"}},
      {"empty pattern", {"a.txt"}, "", 53, {"a.txt"}},
      {"folder part only", {"sub/", "sub/a.txt"}, "sub\\", 53, {"sub/", "sub/a.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // This removes the current folder itself. The process is then in a folder that is gone, where
    // no file can be made, so the chdir after the mkdir is needed even though the path is the
    // same.
    std::filesystem::remove_all(folder_);
    ASSERT_EQ(mkdir(folder_.c_str(), 0755), 0);
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    for (const std::string& entry : c.entries) {
      // Folders stand before their contents in the lists, so "dir.tmp/" exists by the time
      // "dir.tmp/in.tmp" is written.
      if (entry.back() == '/') {
        ASSERT_EQ(mkdir(entry.c_str(), 0755), 0);
      } else {
        WriteBytes(entry, "x");
      }
    }
    FileTable files;
    EXPECT_EQ(files.Delete(c.pattern), c.error);
    EXPECT_EQ(Listing(), c.remaining);
  }
}

TEST_F(FilesTest, DeleteRefusesOpenAndReadOnlyFilesAndStopsThere) {
  WriteBytes("held.txt", "x");
  // A hard link gives one file a second name, so Delete has to recognise the open file itself;
  // comparing names would miss it.
  ASSERT_EQ(link("held.txt", "alias.txt"), 0);
  WriteBytes("readonly.txt", "x", 0444);
  FileTable files;
  ASSERT_EQ(files.Open("held.txt", FileMode::Input, 1), 0);
  EXPECT_EQ(files.Delete("held.txt"), 55);
  EXPECT_EQ(files.Delete("alias.txt"), 55);  // the same file under another name
  // This file is not open. The system would allow the removal, which depends on the folder's mode,
  // so the refusal comes from the file being read-only.
  EXPECT_EQ(files.Delete("readonly.txt"), 55);
  EXPECT_TRUE(Exists("held.txt"));
  EXPECT_TRUE(Exists("alias.txt"));
  EXPECT_TRUE(Exists("readonly.txt"));
  files.Close(1);
  EXPECT_EQ(files.Delete("held.txt"), 0);
  EXPECT_FALSE(Exists("held.txt"));

  // In name order: a.tmp goes, b.tmp is refused, c.tmp is never reached.
  WriteBytes("a.tmp", "x");
  WriteBytes("b.tmp", "x", 0444);
  WriteBytes("c.tmp", "x");
  // The error does not undo the deletions made before it, so a caller who gets 55 may find part of
  // the files gone.
  EXPECT_EQ(files.Delete("*.tmp"), 55);
  EXPECT_FALSE(Exists("a.tmp"));
  EXPECT_TRUE(Exists("b.tmp"));
  EXPECT_TRUE(Exists("c.tmp"));

  ASSERT_EQ(files.Open("c.tmp", FileMode::Append, 2), 0);
  // With b.tmp writable again the stop moves on to c.tmp, which shows that a file open for writing
  // is held just as one open for reading.
  ASSERT_EQ(chmod("b.tmp", 0644), 0);
  EXPECT_EQ(files.Delete("*.tmp"), 55);  // b.tmp goes, c.tmp is held
  EXPECT_FALSE(Exists("b.tmp"));
  EXPECT_TRUE(Exists("c.tmp"));
}

// ------------------------------------------------------------------ sharing

TEST_F(FilesTest, OthersReadAndWriteWhileOpen) {
  FileTable writer;
  ASSERT_EQ(writer.Open("shared.txt", FileMode::Output, 1), 0);
  ASSERT_EQ(writer.Print(1, "alpha", false), 0);

  FileTable second;
  ASSERT_EQ(second.Open("shared.txt", FileMode::Input, 1), 0);
  // The line is there for another reader while the writer has not closed the file.
  ExpectLines(second, 1, {"alpha"});
  ASSERT_EQ(second.Open("shared.txt", FileMode::Append, 2), 0);
  ASSERT_EQ(second.Print(2, "beta", false), 0);
  second.CloseAll();

  // Another process reads both lines and adds one while the file stays open here.
  pid_t child = fork();
  if (child == 0) {
    FileTable other;
    Text first;
    Text next;
    bool ok = other.Open("shared.txt", FileMode::Input, 1) == 0 && other.LineInput(1, &first) == 0 &&
              other.LineInput(1, &next) == 0 && first == "alpha" && next == "beta" &&
              other.Open("shared.txt", FileMode::Append, 2) == 0 && other.Print(2, "gamma", false) == 0;
    // Assertions in the child would not reach the parent's results, so the outcome goes back as
    // the exit code. _exit skips the clean-up that this copy of the process shares with the
    // parent.
    _exit(ok ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Each addition went to the end of the file as it was at that moment, although the first writer
  // still had it open.
  EXPECT_EQ(ReadBytes("shared.txt"), "alpha\r\nbeta\r\ngamma\r\n");
}

TEST_F(FilesTest, OpenFilesAreNotInheritedByStartedPrograms) {
  WriteBytes("in.txt", "x");
  FileTable files;
  ASSERT_EQ(files.Open("in.txt", FileMode::Input, 1), 0);
  ASSERT_EQ(files.Open("out.txt", FileMode::Output, 2), 0);
  ASSERT_EQ(files.Open("app.txt", FileMode::Append, 3), 0);
  std::set<std::string> seen;
  // Linux shows each open descriptor of this process here as a link to its file.
  DIR* fds = opendir("/proc/self/fd");
  ASSERT_NE(fds, nullptr);
  while (const dirent* entry = readdir(fds)) {
    char target[4096];
    std::string link = "/proc/self/fd/"s + entry->d_name;
    ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
    // The entries "." and ".." are folders and not links, so readlink fails on them and they are
    // passed over.
    if (size <= 0) continue;
    // readlink puts no zero byte at the end, so the length has to be given.
    std::string path(target, static_cast<size_t>(size));
    // rfind from position 0 can match at the start alone, so this keeps the files in the test's
    // folder and drops the terminal, libraries and the like.
    if (path.rfind(folder_ + "/", 0) != 0) continue;
    seen.insert(path.substr(folder_.size() + 1));
    int flags = fcntl(atoi(entry->d_name), F_GETFD);
    EXPECT_TRUE(flags >= 0 && (flags & FD_CLOEXEC) != 0) << path;
  }
  closedir(fds);
  // Without this the loop could find none of the three files, check no flag at all and still pass.
  EXPECT_EQ(seen, (std::set<std::string>{"in.txt", "out.txt", "app.txt"}));
}

}  // namespace
}  // namespace vrk
