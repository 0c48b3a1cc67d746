// Program tests: a program's main routine run in-process on the headless
// window with a virtual clock, in a fresh program folder, with scripted keys
// and report answers. The test then reads the screen, the files and the
// reports.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/headless.h"
#include "platform/pictures.h"
#include "platform/runtime.h"
#include "tests/support/bmp.h"
#include "tests/support/temp_folder.h"

namespace vrk::testing {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The pictures the tool ships with, from the source tree.
inline fs::path AssetPath(const std::string& name) {
  return fs::path(VRK_SOURCE_DIR) / "assets" / name;
}

// The decoded pixels of a shipped picture, to compare the screen against.
inline std::unique_ptr<Image> Asset(const std::string& name) {
  return DecodePicture(ReadBytes(AssetPath(name)));
}

// One report box as "number@line" ("53@4"), or "critical" for the OK box.
inline std::string Brief(const HeadlessWindow::Report& r) {
  if (r.critical) return "critical";
  const std::string number = r.title.substr(r.title.find('#') + 1);
  const std::string line = r.message.substr(6, r.message.find('\n') - 6);
  return number + "@" + line;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldFolder_ = fs::current_path();
    const std::string made = MakeTempFolder("vrk-prog-");
    ASSERT_FALSE(made.empty());
    folder = fs::path(made);
    fs::current_path(folder);
    rt = std::make_unique<Runtime>(window, clock, signals);
  }

  void TearDown() override {
    rt.reset();
    fs::current_path(oldFolder_);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // Copies shipped pictures into the program folder ("Maps/sample-map.png",
  // "crosshairswhite.png", ...), keeping their sub-folders.
  void CopyAssets(const std::vector<std::string>& names) {
    for (const std::string& name : names) WriteBytes(folder / name, ReadBytes(AssetPath(name)));
  }

  void Write(const std::string& name, const std::string& bytes) { WriteBytes(folder / name, bytes); }
  std::string Read(const std::string& name) { return ReadBytes(folder / name); }
  bool Exists(const std::string& name) { return fs::exists(folder / name); }

  // Runs the main routine to its end (a scripted close, No in a report, or
  // the program's own end); returns the exit code.
  int Run(void (*mainRoutine)(Runtime&)) { return rt->Run(mainRoutine); }

  // The screen's text rows, read back from its pixels.
  std::vector<std::string> Screen() {
    std::vector<std::string> rows;
    rt->WithScreen([&](const Image& im) { rows = ScreenText(im); });
    return rows;
  }

  // A copy of the screen image as it is now.
  Image ScreenImage() {
    std::unique_ptr<Image> copy;
    rt->WithScreen([&](const Image& im) { copy = std::make_unique<Image>(im); });
    return *copy;
  }

  std::vector<std::string> Reports() {
    std::vector<std::string> out;
    for (const auto& r : window.reports) out.push_back(Brief(r));
    return out;
  }

  // Calls f at every step check of the given line (f gets the runtime).
  void AtLine(Line line, std::function<void(Runtime&)> f) {
    watchers_.push_back({line, std::move(f)});
    WatchSteps();
  }

  // From now on, the line of every step check goes into `steps`, in order.
  void RecordSteps() {
    recording_ = true;
    WatchSteps();
  }
  std::vector<Line> steps;

  Signals signals;
  VirtualClock clock;
  HeadlessWindow window{signals, clock};
  std::unique_ptr<Runtime> rt;
  fs::path folder;

 private:
  struct Watcher {
    Line line;
    std::function<void(Runtime&)> f;
  };
  void WatchSteps() {
    rt->onStep = [this](Line at) {
      if (recording_) steps.push_back(at);
      for (auto& w : watchers_) {
        if (w.line == at) w.f(*rt);
      }
    };
  }
  std::vector<Watcher> watchers_;
  bool recording_ = false;
  fs::path oldFolder_;
};

}  // namespace vrk::testing
