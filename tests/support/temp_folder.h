// A fresh folder for one test's files, in the temporary folder of the run:
// $TMPDIR when it is set (CTest sets it to the run's own folder), else /tmp.
// The caller removes it at the end.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace vrk::testing {

inline std::string TempRoot() {
  const char* dir = std::getenv("TMPDIR");
  std::string root = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// Makes "<temp root>/<prefix>XXXXXX" with mode 0700; empty text on failure.
inline std::string MakeTempFolder(const std::string& prefix) {
  std::string pattern = TempRoot() + "/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return std::string();
  return pattern;
}

}  // namespace vrk::testing
