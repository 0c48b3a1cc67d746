// Text files by file number on plain file descriptors.
//
// Every file is opened with O_CLOEXEC, so programs started later never
// inherit it, and without any lock, so other programs may read and write it
// meanwhile. Output goes to the file with write(2) at once; input is read in
// chunks and handed out line by line, and a regular file is read no further
// once a read has met its end.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

namespace vrk {

namespace {

constexpr int kHighestFileNumber = 32767;
constexpr size_t kReadChunk = 64 * 1024;
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndMarker = 26;  // reading never passes this byte

// The run-time error numbers used here.
constexpr int kBadFileNameOrNumber = 52;
constexpr int kFileNotFound = 53;
constexpr int kBadFileMode = 54;
constexpr int kFileAlreadyOpen = 55;
constexpr int kInputPastEnd = 62;
constexpr int kDeviceUnavailable = 68;
constexpr int kPermissionDenied = 70;
constexpr int kPathFileAccessError = 75;
constexpr int kPathNotFound = 76;

enum class Step { Open, Write, Delete };

// How the operating system's errors become error numbers, for each step that
// can fail. An errno that is not listed gives the step's default: 53 for
// opening and deleting, 75 for writing (and any failed read is 75).
//
//   errno                          open  write  delete
//   ENOENT                          53*   75     53    * 76 when the folder
//   ENOTDIR                         76    75     53      that should hold the
//   EACCES, EPERM, EROFS            70    70     55      file does not exist
//   EISDIR, ETXTBSY                 70    75     53
//   EBUSY                           70    75     55
//   ENXIO, ENODEV, ENOMEDIUM,
//   EMEDIUMTYPE                     68    75     53
//   ENOSPC, EIO, EFBIG, EDQUOT, ... 53    75     53
struct ErrorRow {
  int err;
  int open;
  int write;
  int remove;
};

constexpr ErrorRow kErrorTable[] = {
    {ENOENT, kFileNotFound, kPathFileAccessError, kFileNotFound},
    {ENOTDIR, kPathNotFound, kPathFileAccessError, kFileNotFound},
    {EACCES, kPermissionDenied, kPermissionDenied, kFileAlreadyOpen},
    {EPERM, kPermissionDenied, kPermissionDenied, kFileAlreadyOpen},
    {EROFS, kPermissionDenied, kPermissionDenied, kFileAlreadyOpen},
    {EISDIR, kPermissionDenied, kPathFileAccessError, kFileNotFound},
    {ETXTBSY, kPermissionDenied, kPathFileAccessError, kFileNotFound},
    {EBUSY, kPermissionDenied, kPathFileAccessError, kFileAlreadyOpen},
    {ENXIO, kDeviceUnavailable, kPathFileAccessError, kFileNotFound},
    {ENODEV, kDeviceUnavailable, kPathFileAccessError, kFileNotFound},
    {ENOMEDIUM, kDeviceUnavailable, kPathFileAccessError, kFileNotFound},
    {EMEDIUMTYPE, kDeviceUnavailable, kPathFileAccessError, kFileNotFound},
};

bool FolderExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder part of a host path: "." for a bare name, "/" for a name
// directly below the root.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int ErrorNumberFor(Step step, int err, const std::string& path) {
  if (step == Step::Open && err == ENOENT && !FolderExists(FolderOf(path))) {
    return kPathNotFound;
  }
  for (const ErrorRow& row : kErrorTable) {
    if (row.err != err) continue;
    switch (step) {
      case Step::Open: return row.open;
      case Step::Write: return row.write;
      case Step::Delete: return row.remove;
    }
  }
  return step == Step::Write ? kPathFileAccessError : kFileNotFound;
}

// Writes every byte, going on after a partial write. Returns 0 or the errno;
// a write that takes nothing counts as a full device.
int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return ENOSPC;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

// "*" stands for any run of bytes (a leading "." included), "?" for exactly
// one byte; everything else matches itself.
bool MatchesPattern(const std::string& pattern, const std::string& name) {
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string::npos;
  size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starName = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::string HostPath(const Text& name) {
  // No path this long can name a file: every backslash separates.
  if (name.size() >= PATH_MAX) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  }
  // The name is taken part by part, the parts being what lies between the
  // backslashes (and the slashes, which stay as they are). A backslash
  // separates two parts, unless it lies inside a name that exists on disk:
  // at each part, the longest run of it and the parts after it, joined by
  // their backslashes, that names an entry of the folder reached so far is
  // taken as one name ("maps\2026" for a folder of that name); when no such
  // run exists the part stands alone. So without a name on disk that holds
  // a backslash, every backslash becomes a slash. Not looked for: names
  // longer than a name can be, names that begin with a backslash, and names
  // in a folder that does not exist.
  std::string path;
  bool folderMissing = false;
  size_t part = 0;
  for (;;) {
    const size_t slash = name.find('/', part);
    const size_t pieceEnd = slash == Text::npos ? name.size() : slash;
    size_t end = std::min(name.find('\\', part), pieceEnd);
    if (end < pieceEnd && end > part && !folderMissing) {
      folderMissing = !FolderExists(path.empty() ? "." : path);
      size_t longest = pieceEnd - part <= NAME_MAX ? pieceEnd : name.rfind('\\', part + NAME_MAX);
      if (longest == Text::npos || longest < end) longest = end;
      for (size_t longer = longest; !folderMissing && longer > end;
           longer = name.rfind('\\', longer - 1)) {
        const std::string candidate = path + name.substr(part, longer - part);
        struct stat info;
        if (candidate.find('\0') == std::string::npos && lstat(candidate.c_str(), &info) == 0) {
          end = longer;
          break;
        }
      }
    }
    path.append(name, part, end - part);
    if (end == name.size()) return path;
    path += '/';
    part = end + 1;
  }
}

struct FileTable::OpenFile {
  int fd = -1;
  FileMode mode = FileMode::Input;
  dev_t device = 0;
  ino_t inode = 0;
  // Input only: bytes read but not yet handed out are buffer[start, end).
  std::vector<char> buffer;
  size_t start = 0;
  size_t end = 0;
  bool markerMet = false;  // a byte 26 was reached: at the end for good
  bool regular = false;    // a regular file, not a pipe or a device
  bool endMet = false;     // a regular file read to its end: see Fill

  ~OpenFile() {
    if (fd >= 0) close(fd);
  }

  // Makes at least one unread byte available. Returns 1 when there is one,
  // 0 at the end of the file, -1 when reading fails.
  int Fill() {
    if (start < end) return 1;
    if (endMet) return 0;
    for (;;) {
      ssize_t got = read(fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      start = 0;
      end = static_cast<size_t>(got);
      // A regular file that gives less than was asked for has been read to
      // its end, and is not read again: bytes that turn up there later may
      // belong to a new content, written after another program emptied the
      // file, and reading on at the old position would join the lines of
      // one content to those of the next (an x of one pair with the y of a
      // later one).
      if (regular && end < buffer.size()) endMet = true;
      return got > 0 ? 1 : 0;
    }
  }

  // True when nothing more can be read: the end, or a byte 26 next.
  // Returns -1 when reading fails.
  int AtEnd() {
    if (markerMet) return 1;
    int got = Fill();
    if (got < 0) return -1;
    if (got == 0) return 1;
    if (buffer[start] == kEndMarker) {
      markerMet = true;
      return 1;
    }
    return 0;
  }
};

FileTable::FileTable() = default;

FileTable::~FileTable() { CloseAll(); }

int FileTable::Open(const Text& name, FileMode mode, int number) {
  if (number < 1 || number > kHighestFileNumber) return kBadFileNameOrNumber;
  if (files_.count(number) != 0) return kFileAlreadyOpen;
  // A name with a zero byte cannot name any file; the system call would
  // silently cut it short.
  if (name.find('\0') != Text::npos) return kFileNotFound;
  const std::string path = HostPath(name);

  // O_NONBLOCK keeps the open itself from waiting on a pipe without a
  // partner; it is cleared again right after.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (mode) {
    case FileMode::Input: flags |= O_RDONLY; break;
    case FileMode::Output: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case FileMode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  int fd;
  do {
    fd = open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrorNumberFor(Step::Open, errno, path);

  auto file = std::make_unique<OpenFile>();
  file->fd = fd;
  file->mode = mode;
  struct stat info;
  if (fstat(fd, &info) != 0) return ErrorNumberFor(Step::Open, errno, path);
  // Linux lets a folder be opened for reading; as a file it is refused.
  if (S_ISDIR(info.st_mode)) return kPermissionDenied;
  file->regular = S_ISREG(info.st_mode);
  file->device = info.st_dev;
  file->inode = info.st_ino;
  int status = fcntl(fd, F_GETFL);
  if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);

  if (mode == FileMode::Input) {
    // The first bytes are read now, so a file that cannot be read fails
    // here. One that starts with byte 26 then reads as empty.
    file->buffer.resize(kReadChunk);
    if (file->Fill() < 0) return kPathFileAccessError;
  }
  files_[number] = std::move(file);
  return 0;
}

void FileTable::Close(int number) { files_.erase(number); }

void FileTable::CloseAll() { files_.clear(); }

bool FileTable::IsOpen(int number) const { return files_.count(number) != 0; }

int FileTable::Print(int number, const Text& text, bool blank) {
  auto found = files_.find(number);
  if (found == files_.end()) return kBadFileNameOrNumber;
  OpenFile& file = *found->second;
  if (file.mode == FileMode::Input) return kBadFileMode;
  // One write for the whole line, so a reader never meets half of it.
  std::string bytes;
  bytes.reserve(text.size() + 3);
  bytes += text;
  if (blank) bytes += ' ';
  bytes += "\r\n";
  int err = WriteAll(file.fd, bytes.data(), bytes.size());
  if (err != 0) return ErrorNumberFor(Step::Write, err, {});
  return 0;
}

int FileTable::LineInput(int number, Text* line) {
  auto found = files_.find(number);
  if (found == files_.end()) return kBadFileNameOrNumber;
  OpenFile& file = *found->second;
  if (file.mode != FileMode::Input) return kBadFileMode;

  int atEnd = file.AtEnd();
  if (atEnd != 0) {
    line->clear();
    return atEnd < 0 ? kPathFileAccessError : kInputPastEnd;
  }
  Text result;
  for (;;) {
    int got = file.Fill();
    if (got < 0) {
      line->clear();
      return kPathFileAccessError;
    }
    if (got == 0) break;  // a last line without a line end
    const char* begin = file.buffer.data() + file.start;
    const char* stop = begin;
    const char* limit = file.buffer.data() + file.end;
    while (stop < limit && *stop != kCr && *stop != kLf && *stop != kEndMarker) ++stop;
    result.append(begin, stop);
    file.start += static_cast<size_t>(stop - begin);
    if (stop == limit) continue;
    if (*stop == kEndMarker) {
      file.markerMet = true;
      break;
    }
    // CR LF and LF CR are one line end; any other CR or LF stands alone.
    const char partner = *stop == kCr ? kLf : kCr;
    ++file.start;
    if (file.Fill() > 0 && file.buffer[file.start] == partner) ++file.start;
    break;
  }
  *line = std::move(result);
  return 0;
}

int FileTable::EndOfFile(int number, bool* atEnd) {
  *atEnd = false;
  auto found = files_.find(number);
  if (found == files_.end()) return kBadFileNameOrNumber;
  OpenFile& file = *found->second;
  if (file.mode != FileMode::Input) return 0;
  int end = file.AtEnd();
  *atEnd = end != 0;
  return end < 0 ? kPathFileAccessError : 0;
}

int FileTable::Length(int number, int64_t* length) {
  *length = 0;
  auto found = files_.find(number);
  if (found == files_.end()) return kBadFileNameOrNumber;
  struct stat info;
  if (fstat(found->second->fd, &info) != 0) return kPathFileAccessError;
  *length = static_cast<int64_t>(info.st_size);
  return 0;
}

int FileTable::Delete(const Text& pattern) {
  if (pattern.find('\0') != Text::npos) return kFileNotFound;
  const std::string path = HostPath(pattern);
  const size_t slash = path.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string namePart = slash == std::string::npos ? path : path.substr(slash + 1);
  if (namePart.empty()) return kFileNotFound;

  std::vector<std::string> names;
  if (namePart.find_first_of("*?") == std::string::npos) {
    names.push_back(namePart);
  } else {
    DIR* folder = opendir(FolderOf(path).c_str());
    if (folder == nullptr) return kFileNotFound;
    while (const dirent* entry = readdir(folder)) {
      const std::string entryName = entry->d_name;
      if (entryName == "." || entryName == "..") continue;
      if (MatchesPattern(namePart, entryName)) names.push_back(entryName);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
  }

  bool matched = false;
  for (const std::string& name : names) {
    const std::string target = prefix + name;
    struct stat info;
    if (lstat(target.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) continue;
    matched = true;
    // Refused like a locked or write-protected file: one this table holds
    // open, and one without any write permission (the read-only attribute).
    for (const auto& open : files_) {
      if (open.second->device == info.st_dev && open.second->inode == info.st_ino) {
        return kFileAlreadyOpen;
      }
    }
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return kFileAlreadyOpen;
    if (unlink(target.c_str()) != 0) return ErrorNumberFor(Step::Delete, errno, target);
  }
  return matched ? 0 : kFileNotFound;
}

}  // namespace vrk
