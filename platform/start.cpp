// The start of every program, before its main routine.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/standard_files.h"
#include "platform/window.h"

namespace vrk {
namespace {

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  std::string exe(path, size_t(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

int StartProgram(MainRoutine mainRoutine) {
  const std::string folder = ProgramFolder();
  if (!folder.empty() && chdir(folder.c_str()) != 0) {
    std::perror("chdir to the program folder");
  }
  // Without the two files the program still runs; its output is lost.
  const StandardFiles standardFiles = OpenStandardFiles();
  std::setvbuf(stderr, nullptr, _IONBF, 0);

  // SDL 1.2 falls back silently to drawing ASCII art in the terminal when
  // there is no display; ask for a real window unless told otherwise.
  setenv("SDL_VIDEODRIVER", "x11", 0);

  std::string initError;
  int exitCode = RunInWindow(mainRoutine, &initError);
  if (exitCode < 0) {
    std::fprintf(stderr, "Unable to init SDL: %s\n", initError.c_str());
    exitCode = 100;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  RemoveUnusedStandardFiles(standardFiles);
  return exitCode;
}

}  // namespace vrk
