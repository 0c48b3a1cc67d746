// A small program for the command interpreter tests. Started with no
// arguments, it writes "probe-report.txt" into its current folder: the name it
// was started under, its own file, process ids, its folder, whether standard
// input is /dev/null and which descriptors above 2 it inherited. When
// VRK_PROBE_DELAY_MS is set it then waits that long and writes
// "probe-finished.txt". Each file appears whole (written aside, then renamed).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

void WriteWhole(const std::string& name, const std::string& content) {
  const std::string aside = "." + name + ".part";
  FILE* file = std::fopen(aside.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(content.data(), 1, content.size(), file);
  std::fclose(file);
  std::rename(aside.c_str(), name.c_str());
}

std::string Exe() {
  char buffer[4096];
  ssize_t size = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return size > 0 ? std::string(buffer, static_cast<size_t>(size)) : std::string();
}

bool StdinIsNull() {
  struct stat in;
  struct stat null;
  return fstat(0, &in) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) &&
         in.st_rdev == null.st_rdev;
}

std::string InheritedDescriptors() {
  std::string list;
  for (int fd = 3; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) list += (list.empty() ? "" : " ") + std::to_string(fd);
  }
  return list;
}

}  // namespace

int main(int, char** argv) {
  char folder[4096] = "";
  if (getcwd(folder, sizeof folder) == nullptr) folder[0] = '\0';
  std::string report;
  report += "argv0=" + std::string(argv[0]) + "\n";
  report += "exe=" + Exe() + "\n";
  report += "pid=" + std::to_string(getpid()) + "\n";
  report += "ppid=" + std::to_string(getppid()) + "\n";
  report += "sid=" + std::to_string(getsid(0)) + "\n";
  report += "cwd=" + std::string(folder) + "\n";
  report += "stdin_null=" + std::string(StdinIsNull() ? "1" : "0") + "\n";
  report += "fds=" + InheritedDescriptors() + "\n";
  WriteWhole("probe-report.txt", report);
  if (const char* delay = std::getenv("VRK_PROBE_DELAY_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(delay)));
    WriteWhole("probe-finished.txt", "done\n");
  }
  return 0;
}
