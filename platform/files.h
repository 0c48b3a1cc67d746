// Text files by file number, with the classic error numbers. Names use "\"
// between folder and file name; HostPath turns them into this system's paths.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/text.h"

namespace vrk {

enum class FileMode { Input, Output, Append };

// The one place where a name with "\" between folders becomes a host path:
// each "\" becomes "/", unless it is part of a folder or file name that
// exists on disk (a program folder named "maps\2026").
std::string HostPath(const Text& name);

// Every operation returns 0 on success or the run-time error number.
class FileTable {
 public:
  FileTable();
  ~FileTable();  // closes every open file
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // Input: the file must exist, reading starts at its start (a first byte 26
  // reads as an empty file). Output: created or emptied. Append: created
  // when missing, writing at its end. Other programs may read and write the
  // file meanwhile. Errors 52, 55, 53, 76, 70, 68, 75.
  int Open(const Text& name, FileMode mode, int number);
  void Close(int number);  // a number that is not open is ignored
  void CloseAll();
  bool IsOpen(int number) const;

  // Writes the text unchanged, then one blank when asked, then CR LF, each
  // piece at once with nothing held back. Errors 52, 54, 70, 75.
  int Print(int number, const Text& text, bool blank);

  // The next line without its end (CR, LF, CR LF, LF CR); byte 26 ends the
  // file. At the end: *line empty and 62. 52 (line unchanged) when not open,
  // 54 when the file is not open for input.
  int LineInput(int number, Text* line);

  // *atEnd: nothing more to read. 52 (and false) when not open.
  int EndOfFile(int number, bool* atEnd);

  // *length: the file's size in bytes. 52 (and 0) when not open.
  int Length(int number, int64_t* length);

  // Deletes every file matching the name or pattern ("*", "?"; folders
  // skipped). 53 when nothing matches; 55 when a deletion is refused (also
  // for a file this program holds open), 53 for other refusals.
  int Delete(const Text& pattern);

 private:
  struct OpenFile;
  std::map<int, std::unique_ptr<OpenFile>> files_;
};

}  // namespace vrk
