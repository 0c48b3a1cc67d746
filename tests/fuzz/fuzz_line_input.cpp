// Line reading over arbitrary file contents: every line comes out without
// line ends, the lines never hold more bytes than the file, and reading
// ends with error 62. Each input goes through one file in a folder of the
// fuzzer's own in the temporary folder, removed when the fuzzer ends.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "tests/support/temp_folder.h"

namespace {

std::string folder;
std::string file;

void RemoveFolder() {
  unlink(file.c_str());
  rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string& path = [] () -> const std::string& {
    folder = vrk::testing::MakeTempFolder("vrk-fuzz-lines-");
    if (folder.empty()) std::abort();
    file = folder + "/lines.txt";
    std::atexit(RemoveFolder);
    return file;
  }();
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);

  vrk::FileTable files;
  if (files.Open(path, vrk::FileMode::Input, 1) != 0) std::abort();
  size_t total = 0;
  for (size_t lines = 0;; ++lines) {
    bool atEnd = false;
    if (files.EndOfFile(1, &atEnd) != 0) std::abort();
    std::string line = "unchanged";
    const int error = files.LineInput(1, &line);
    if (error == 62) {
      if (!line.empty() || !atEnd) std::abort();
      break;
    }
    if (error != 0 || atEnd) std::abort();
    if (line.find_first_of(std::string("\r\n\x1a", 3)) != std::string::npos) std::abort();
    total += line.size();
    if (total > size || lines > size) std::abort();
  }
  files.Close(1);
  return 0;
}
