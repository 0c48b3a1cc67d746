// What one cycle of the map window costs, against a plain decode and a plain
// copy of the map's pixels, for PNG and BMP maps of 1024 and 4096 pixels a
// side, with the map file unchanged and changed on disk every cycle.
//
// The map window's main routine runs on the headless window with the
// virtual clock, so its waits take no time and a cycle costs only its work.
//   map_cycle_bench [cycles] [sizes...]
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Median milliseconds of one map cycle, over `cycles` cycles after two
// to warm up. With `changed`, the map file's modification time moves every
// cycle, so the picture is decoded anew each time.
double CycleMs(const fs::path& folder, const std::string& mapName, int cycles, bool changed) {
  fs::current_path(folder);
  vrk::Signals signals;
  vrk::VirtualClock clock;
  vrk::HeadlessWindow window(signals, clock);
  vrk::Runtime rt(window, clock, signals);
  std::vector<double> times;
  Clock::time_point last{};
  int seen = 0;
  const fs::path map = folder / "Maps" / mapName;
  rt.onStep = [&](vrk::Line line) {
    if (line != 16) return;
    const Clock::time_point now = Clock::now();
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
  return Median(times);
}

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 10;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1024, 4096};

  const fs::path folder = vrk::testing::MakeTempFolder("vrk-bench-");
  if (folder.empty()) return 1;
  fs::create_directories(folder / "Maps");
  fs::create_directories(folder / "Name Labels");
  const fs::path assets = fs::path(VRK_SOURCE_DIR) / "assets";
  fs::copy_file(assets / "crosshairswhite.png", folder / "crosshairswhite.png");
  fs::copy_file(assets / "Name Labels" / "sample-label.png", folder / "Name Labels" / "label.png");
  std::ofstream(folder / "coordtemp.txt", std::ios::binary) << " 12 \r\n 34 \r\n";

  std::printf("map cycle, %d cycles each (median ms; the last two columns are ratios)\n", cycles);
  std::printf("%-10s %-5s %10s %10s %14s %14s %12s %12s\n", "size", "form", "decode", "copy",
              "cycle same", "cycle changed", "same/copy", "chg/decode");
  for (int size : sizes) {
    const std::vector<uint8_t> rgb = MapPixels(size);
    for (const char* form : {"png", "bmp"}) {
      const std::string name = std::string("map.") + form;
      const fs::path path = folder / "Maps" / name;
      if (std::string(form) == "png") {
        WritePng(path, size, rgb);
      } else {
        WriteBmp(path, size, rgb);
      }
      std::ofstream(folder / "preferences.txt", std::ios::binary)
          << name << "\r\nWHITE\r\n 2 \r\nlabel.png\r\n";

      const std::string bytes = ReadAll(path);
      std::vector<double> decode, copy;
      std::unique_ptr<vrk::Image> decoded;
      for (int i = 0; i < 5; ++i) {
        const Clock::time_point t0 = Clock::now();
        decoded = vrk::DecodePicture(bytes);
        decode.push_back(Ms(Clock::now() - t0));
      }
      for (int i = 0; i < 9; ++i) {
        const Clock::time_point t0 = Clock::now();
        const vrk::Pixel* from = std::as_const(*decoded).pixels();
        std::vector<vrk::Pixel> copied(from, from + size_t(size) * size_t(size));
        copy.push_back(Ms(Clock::now() - t0));
      }
      const double same = CycleMs(folder, name, cycles, false);
      const double changed = CycleMs(folder, name, std::max(3, cycles / 3), true);
      const double d = Median(decode), c = Median(copy);
      std::printf("%4dx%-5d %-5s %10.2f %10.2f %14.2f %14.2f %11.2fx %11.2fx\n", size, size, form,
                  d, c, same, changed, same / c, changed / d);
      std::fflush(stdout);
    }
  }
  fs::current_path("/");
  fs::remove_all(folder);
  return 0;
}
