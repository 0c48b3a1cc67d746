// What one cycle of the map window costs, next to what a plain decode of
// the map by the picture library costs and what one copy of its pixels into
// memory held already costs, for PNG and BMP maps of 1024, 4096 and 8192
// pixels a side, with the map file unchanged and changed on disk every cycle.
//
// The map window's main routine runs on the headless window with the
// virtual clock, so its waits take no time and a cycle costs only its work;
// the headless window is redrawn at every step, as the real window would be
// at its turns, so the copies that a redraw makes are counted too.
//   map_cycle_bench [cycles] [sizes...]
//   map_cycle_bench write-map SIZE png|bmp PATH   (the maps of the benchmarks)
//   map_cycle_bench copy SIZE    (ms of one copy of SIZE x SIZE pixels into
//                                 memory held already: the anchor of a copy)
#include <SDL.h>
#include <SDL_image.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "map/map_window.h"
#include "platform/headless.h"
#include "platform/pictures.h"
#include "tests/support/bmp.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

template <typename F>
double MedianMs(int runs, F f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point t0 = Clock::now();
    f();
    times.push_back(Ms(Clock::now() - t0));
  }
  return Median(times);
}

// The medians of two things timed in turn, a run of one then a run of the
// other, so that whatever else the machine does falls on both alike.
template <typename F, typename G>
std::pair<double, double> MedianMsSideBySide(int runs, F f, G g) {
  std::vector<double> first, second;
  for (int i = 0; i < runs; ++i) {
    first.push_back(MedianMs(1, f));
    second.push_back(MedianMs(1, g));
  }
  return {Median(first), Median(second)};
}

// A map-like picture: tiles of a few colours with some texture, so that it
// compresses like a real map rather than like a flat colour.
std::vector<uint8_t> MapPixels(int size) {
  std::vector<uint8_t> rgb(size_t(size) * size_t(size) * 3);
  uint32_t seed = 12345;
  const uint8_t palette[5][3] = {{96, 160, 72}, {64, 120, 200}, {200, 190, 120}, {40, 100, 50},
                                 {150, 140, 130}};
  std::vector<int> tiles(size_t(size / 16 + 1) * size_t(size / 16 + 1));
  for (int& t : tiles) {
    seed = seed * 1664525 + 1013904223;
    t = int(seed >> 29) % 5;
  }
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      seed = seed * 1664525 + 1013904223;
      const int t = tiles[size_t(y / 16) * size_t(size / 16 + 1) + size_t(x / 16)];
      const int noise = int(seed >> 28) - 8;
      const bool grid = x % 16 == 0 || y % 16 == 0;
      for (int c = 0; c < 3; ++c) {
        const int v = palette[t][c] + noise - (grid ? 40 : 0);
        rgb[(size_t(y) * size_t(size) + size_t(x)) * 3 + size_t(c)] = uint8_t(std::clamp(v, 0, 255));
      }
    }
  }
  return rgb;
}

void WritePng(const fs::path& path, int size, const std::vector<uint8_t>& rgb) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_init_io(png, f);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) {
    png_write_row(png, const_cast<png_bytep>(&rgb[size_t(y) * size_t(size) * 3]));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

void WriteBmp(const fs::path& path, int size, const std::vector<uint8_t>& rgb) {
  std::ofstream(path, std::ios::binary) << vrk::testing::MakeBmp(size, size, [&](int x, int y) {
    const uint8_t* p = &rgb[(size_t(y) * size_t(size) + size_t(x)) * 3];
    return vrk::MakePixel(255, p[0], p[1], p[2]);
  });
}

void WriteMap(const fs::path& path, int size, const std::string& form) {
  const std::vector<uint8_t> rgb = MapPixels(size);
  if (form == "png") {
    WritePng(path, size, rgb);
  } else {
    WriteBmp(path, size, rgb);
  }
}

// One copy of `count` pixels into memory that is held already (median).
double CopyMs(size_t count) {
  std::vector<vrk::Pixel> from(count, 1), to(count, 2);
  return MedianMs(9, [&] {
    std::memcpy(to.data(), from.data(), count * sizeof(vrk::Pixel));
    from[count / 2] = to[count / 3] + 1;  // the copy is used
  });
}

struct Cycle {
  double ms = 0;             // median of one cycle's work
  double pixelsCopied = 0;   // by the window's redraws, per cycle
};

// One map cycle, over `cycles` cycles after two to warm up. With `changed`,
// the map file's modification time moves every cycle, so the picture is
// decoded anew each time.
Cycle MeasureCycles(const fs::path& folder, const std::string& mapName, int cycles, bool changed) {
  fs::current_path(folder);
  vrk::Signals signals;
  vrk::VirtualClock clock;
  vrk::HeadlessWindow window(signals, clock);
  vrk::Runtime rt(window, clock, signals);
  std::vector<double> times;
  Clock::time_point last{};
  int seen = 0;
  int64_t copiedAtStart = 0;
  const fs::path map = folder / "Maps" / mapName;
  rt.onStep = [&](vrk::Line line) {
    window.Redraw(rt);
    if (line != 16) return;
    const Clock::time_point now = Clock::now();
    if (seen == 2) copiedAtStart = window.pixelsCopied;
    if (seen++ >= 2) times.push_back(Ms(now - last));
    if (changed) {
      struct timespec t[2] = {{0, UTIME_OMIT}, {1000000 + seen, seen * 1000}};
      utimensat(AT_FDCWD, map.c_str(), t, 0);
    }
    last = Clock::now();
    if (seen > cycles + 2) signals.RequestStop();
  };
  rt.Run(vrk::MapWindowMain);
  if (!window.reports.empty()) {
    std::fprintf(stderr, "unexpected report: %s %s\n", window.reports[0].title.c_str(),
                 window.reports[0].message.c_str());
  }
  Cycle c;
  c.ms = Median(times);
  c.pixelsCopied = double(window.pixelsCopied - copiedAtStart) / std::max<size_t>(times.size(), 1);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "write-map") {
    WriteMap(argv[4], std::atoi(argv[2]), argv[3]);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "copy") {
    const size_t side = size_t(std::atoi(argv[2]));
    std::printf("%.3f\n", CopyMs(side * side));
    return 0;
  }
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 10;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1024, 4096, 8192};

  const fs::path folder = vrk::testing::MakeTempFolder("vrk-bench-");
  if (folder.empty()) return 1;
  fs::create_directories(folder / "Maps");
  fs::create_directories(folder / "Name Labels");
  const fs::path assets = fs::path(VRK_SOURCE_DIR) / "assets";
  fs::copy_file(assets / "crosshairswhite.png", folder / "crosshairswhite.png");
  fs::copy_file(assets / "Name Labels" / "sample-label.png", folder / "Name Labels" / "label.png");
  std::ofstream(folder / "coordtemp.txt", std::ios::binary) << " 12 \r\n 34 \r\n";

  std::printf("map cycle, %d cycles each; medians in ms, px: pixels the redraws copy per cycle\n",
              cycles);
  std::printf("%-9s %-4s %9s %9s %9s %10s %10s %9s %10s %10s\n", "size", "form", "IMG_Load",
              "decode", "copy", "same", "changed", "same px", "dec/IMG", "chg/IMG");
  for (int size : sizes) {
    for (const std::string form : {"png", "bmp"}) {
      const std::string name = "map." + form;
      const fs::path path = folder / "Maps" / name;
      WriteMap(path, size, form);
      std::ofstream(folder / "preferences.txt", std::ios::binary)
          << name << "\r\nWHITE\r\n 2 \r\nlabel.png\r\n";
      const size_t count = size_t(size) * size_t(size);

      // The anchors, side by side: the picture library's own decode of the
      // file, and one copy of the pixels into memory that is held already.
      const auto [imgLoad, decode] = MedianMsSideBySide(
          size >= 8192 ? 5 : 11, [&] { SDL_FreeSurface(IMG_Load(path.c_str())); },
          [&] {
            const int fd = open(path.c_str(), O_RDONLY);
            vrk::FileSource source(fd, uint64_t(fs::file_size(path)));
            vrk::DecodedPicture picture;
            vrk::DecodePicture(
                source, [](size_t n) { return std::make_shared<vrk::PixelBuffer>(n); }, &picture);
            close(fd);
          });
      const double copy = CopyMs(count);

      const Cycle same = MeasureCycles(folder, name, cycles, false);
      const Cycle changed = MeasureCycles(folder, name, std::max(3, cycles / 3), true);
      char label[32];
      std::snprintf(label, sizeof label, "%dx%d", size, size);
      std::printf("%-9s %-4s %9.2f %9.2f %9.2f %10.3f %10.2f %9.0f %9.2fx %9.2fx\n", label,
                  form.c_str(), imgLoad, decode, copy, same.ms, changed.ms, same.pixelsCopied,
                  decode / imgLoad, changed.ms / imgLoad);
      std::fflush(stdout);
      fs::remove(path);
    }
  }
  fs::current_path("/");
  fs::remove_all(folder);
  return 0;
}
