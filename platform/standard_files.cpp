#include "platform/standard_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vrk {

namespace {

constexpr const char* kOutputName = "stdout.txt";
constexpr const char* kErrorName = "stderr.txt";
// How often an open is tried again while another program removes the file,
// and the pause between the tries.
constexpr int kAttempts = 100;
constexpr useconds_t kPauseUs = 10000;

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

void OnDevNull(int fd) {
  const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  if (null < 0 || null == fd) return;
  dup2(null, fd);
  close(null);
}

bool Same(const struct stat& a, dev_t device, ino_t inode) {
  return a.st_dev == device && a.st_ino == inode;
}

// Whether the name still is the file the descriptor is open on.
bool NameIsFile(const char* name, int fd) {
  struct stat byName, byDescriptor;
  return stat(name, &byName) == 0 && fstat(fd, &byDescriptor) == 0 &&
         Same(byName, byDescriptor.st_dev, byDescriptor.st_ino);
}

// A lock that cannot be had because another program holds one, as against
// a file system without locks (then nobody is taken to hold the file).
bool HeldByAnother(int result) { return result != 0 && errno == EWOULDBLOCK; }

// Opens the file for this program and holds a shared lock on it. With no
// other holder the file is emptied: a fresh one for this run. A holder of
// the exclusive lock is removing the file: the open is tried again, and
// so is one whose name has meanwhile come to name another file.
int OpenShared(const char* name) {
  for (int attempt = 1;; ++attempt) {
    const int fd = open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return -1;
    if (!HeldByAnother(flock(fd, LOCK_EX | LOCK_NB)) && NameIsFile(name, fd) &&
        ftruncate(fd, 0) != 0) {
      // Not emptied: this run's output goes after the old.
    }
    const bool held = !HeldByAnother(flock(fd, LOCK_SH | LOCK_NB));
    if ((held && NameIsFile(name, fd)) || attempt == kAttempts) return fd;
    close(fd);
    usleep(kPauseUs);
  }
}

StandardFile Redirect(const char* name, int target) {
  StandardFile file;
  const int fd = OpenShared(name);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || dup2(fd, target) != target) {
    if (fd >= 0) close(fd);
    OnDevNull(target);
    return file;
  }
  close(fd);  // the lock stays with the open file, now behind `target`
  file.open = true;
  file.device = info.st_dev;
  file.inode = info.st_ino;
  return file;
}

void RemoveIfUnused(const StandardFile& file, const char* name, int fd) {
  if (!file.open) return;
  struct stat info;
  if (fstat(fd, &info) != 0 || !Same(info, file.device, file.inode)) return;
  if (HeldByAnother(flock(fd, LOCK_EX | LOCK_NB))) return;  // another program writes to it
  if (stat(name, &info) != 0 || !S_ISREG(info.st_mode) || !Same(info, file.device, file.inode) ||
      info.st_size != 0) {
    return;
  }
  unlink(name);
}

}  // namespace

StandardFiles OpenStandardFiles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (!IsOpen(fd)) OnDevNull(fd);
  }
  StandardFiles files;
  files.output = Redirect(kOutputName, 1);
  files.error = Redirect(kErrorName, 2);
  return files;
}

void RemoveUnusedStandardFiles(const StandardFiles& files) {
  RemoveIfUnused(files.output, kOutputName, 1);
  RemoveIfUnused(files.error, kErrorName, 2);
}

}  // namespace vrk
