// The command interpreter's few effects, carried out in this process.
//
// The command text is parsed here and never reaches a shell: "CD > FILE"
// is written directly, "cd"/"chdir" commands do nothing, and a bare program
// name is looked up and started with fork and exec. Every other text does
// nothing at all.
#include "platform/commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"

extern char** environ;

namespace vrk {

namespace {

char LowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerCase(a[i]) != LowerCase(b[i])) return false;
  }
  return true;
}

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The blanks around the whole command are not part of it.
Text TrimBlanks(const Text& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == Text::npos) return Text();
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// A redirection target taken as one file name: no blanks, no control bytes
// and none of the bytes a command interpreter gives a meaning of its own.
bool IsPlainFileName(const Text& name) {
  if (name.empty()) return false;
  static const std::string kSpecial = "\"'`&|<>^%!;,=()$*?";
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte == 127) return false;
    if (kSpecial.find(c) != std::string::npos) return false;
  }
  return true;
}

// "CD > FILE", CD in any letter case, blanks around ">" optional.
bool ParseFolderCapture(const Text& command, Text* file) {
  if (command.size() < 2 || LowerCase(command[0]) != 'c' || LowerCase(command[1]) != 'd') {
    return false;
  }
  size_t at = command.find_first_not_of(' ', 2);
  if (at == Text::npos || command[at] != '>') return false;
  at = command.find_first_not_of(' ', at + 1);
  if (at == Text::npos) return false;
  Text target = command.substr(at);
  if (!IsPlainFileName(target)) return false;
  *file = target;
  return true;
}

// "cd" or "chdir" alone or followed by anything that cannot continue a word
// ("cd x", "cd..", "CHDIR \"folder\""). "cdrom" is a program name instead.
bool IsChangeFolder(const Text& command) {
  static const std::string kWords[] = {"cd", "chdir"};
  for (const std::string& word : kWords) {
    if (command.size() < word.size()) continue;
    if (!EqualIgnoringCase(command.substr(0, word.size()), word)) continue;
    if (command.size() == word.size()) return true;
    char next = command[word.size()];
    if (!IsLetterOrDigit(next) && next != '_' && next != '-') return true;
  }
  return false;
}

// One word of letters, digits, "_", "-" and "."; not only dots.
bool IsBareProgramName(const Text& command) {
  if (command.find_first_not_of('.') == Text::npos) return false;
  for (char c : command) {
    if (!IsLetterOrDigit(c) && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 && access(path.c_str(), X_OK) == 0;
}

// The program of that name in one folder, letter case ignored: an exact-case
// match wins, else the first in name order. Returns the entry's name, or
// empty text when the folder has none.
std::string FindInFolder(const std::string& folderName, const Text& name) {
  std::string exact;
  std::string first;
  DIR* folder = opendir(folderName.c_str());
  if (folder == nullptr) return std::string();
  while (const dirent* entry = readdir(folder)) {
    const std::string entryName = entry->d_name;
    if (!EqualIgnoringCase(entryName, name) || !IsExecutableFile(folderName + "/" + entryName)) {
      continue;
    }
    if (entryName == name) {
      exact = entryName;
    } else if (first.empty() || entryName < first) {
      first = entryName;
    }
  }
  closedir(folder);
  return exact.empty() ? first : exact;
}

// The current folder first, then the folders of PATH in their order; in
// each, by the rule of FindInFolder.
bool FindProgram(const Text& name, std::string* path, std::string* argv0) {
  const std::string here = FindInFolder(".", name);
  if (!here.empty()) {
    *path = "./" + here;
    *argv0 = here;
    return true;
  }

  const char* searchPath = getenv("PATH");
  if (searchPath == nullptr) return false;
  const std::string folders = searchPath;
  size_t begin = 0;
  while (begin <= folders.size()) {
    size_t colon = folders.find(':', begin);
    if (colon == std::string::npos) colon = folders.size();
    const std::string folderName = folders.substr(begin, colon - begin);
    begin = colon + 1;
    // An empty entry means the current folder, already searched above.
    if (folderName.empty()) continue;
    const std::string found = FindInFolder(folderName, name);
    if (!found.empty()) {
      *path = folderName + "/" + found;
      *argv0 = found;
      return true;
    }
  }
  return false;
}

// Runs in the child after fork: only async-signal-safe calls from here on.
// Gives the program default signal handling, standard input from /dev/null
// and no descriptor of ours beyond the standard three, then replaces the
// child with it.
[[noreturn]] void ExecProgram(const char* path, char* const argv[], int highestFd) {
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  int devNull = open("/dev/null", O_RDONLY);
  if (devNull > 0) {
    dup2(devNull, 0);
    close(devNull);
  }
  if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
    for (int fd = 3; fd <= highestFd; ++fd) close(fd);
  }
  execve(path, argv, environ);
  _exit(127);
}

void StartProgram(const std::string& path, const std::string& name, bool wait) {
  // Everything the child needs is made before fork: in a threaded program the
  // child may not allocate.
  std::vector<char> argv0(name.begin(), name.end());
  argv0.push_back('\0');
  char* const argv[] = {argv0.data(), nullptr};
  long openMax = sysconf(_SC_OPEN_MAX);
  int highestFd = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) - 1 : 65535;

  pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    if (!wait) {
      // A new session, then a grandchild that is the program: it belongs to
      // neither our process group nor our children, so it outlives us and
      // never stays a zombie of ours.
      setsid();
      pid_t program = fork();
      if (program != 0) _exit(0);
    }
    ExecProgram(path.c_str(), argv, highestFd);
  }
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// Writes the current folder's full path and CR LF into the file.
void CaptureCurrentFolder(const Text& file) {
  char* folder = getcwd(nullptr, 0);
  if (folder == nullptr) return;
  const Text path = folder;
  free(folder);
  FileTable files;
  if (files.Open(file, FileMode::Output, 1) == 0) files.Print(1, path, false);
}

}  // namespace

void CommandInterpreter::Run(const Text& command, bool wait) {
  const Text text = TrimBlanks(command);
  Text file;
  if (ParseFolderCapture(text, &file)) {
    CaptureCurrentFolder(file);
    return;
  }
  if (IsChangeFolder(text)) return;  // changes nothing for anybody
  if (!IsBareProgramName(text)) return;
  std::string path;
  std::string argv0;
  if (FindProgram(text, &path, &argv0)) StartProgram(path, argv0, wait);
}

}  // namespace vrk
