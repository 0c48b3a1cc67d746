// Runs part of a test as the unprivileged user nobody: the tests run as root
// in CI, for whom no file is read-only and no folder closed, so cases of
// refused access run in a child process that gives up root first.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace vrk::testing {

constexpr uid_t kNobody = 65534;

// What AsNobody gives when the child did not end well.
inline const std::string kChildFailed = "child failed";

// Runs f in a child process, as nobody when this process is root, and hands
// back the text that f returned there.
inline std::string AsNobody(const std::function<std::string()>& f) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return kChildFailed;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
         setresuid(kNobody, kNobody, kNobody) != 0)) {
      _exit(250);
    }
    const std::string out = f();
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = write(pipeEnds[1], out.data() + done, out.size() - done);
      if (n <= 0) _exit(251);
      done += size_t(n);
    }
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  close(pipeEnds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return kChildFailed;
  }
  return out;
}

}  // namespace vrk::testing
