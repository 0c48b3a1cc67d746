// The map window over 10,000 cycles on the headless window while its files
// change underneath it: the coordinates file is rewritten and goes missing,
// the map picture is replaced by others of other sizes, goes missing and is
// replaced by a file that holds no picture, the label is replaced, deleted
// and restored. Resident memory and open descriptors must stay where they
// were after the first 100 cycles, the program may never hold more images
// than the first screen, a map and a label, and every cycle must show the
// map on disk and give exactly the reports its files call for.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "map/map_window.h"
#include "tests/programs/harness.h"

#if defined(__SANITIZE_ADDRESS__)
#define VRK_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VRK_SOAK_ASAN 1
#endif
#endif

#ifdef VRK_SOAK_ASAN
// AddressSanitizer keeps freed memory in a quarantine (256 MB by default)
// before it hands it out again, so a program that frees all it allocates
// still grows until the quarantine is full: here for thousands of cycles,
// far past cycle 100. A quarantine of 1 MB is full within the first cycles
// and still holds the frees of the last few, so a use after free within a
// cycle is caught as before. Only this test program gets it; ASAN_OPTIONS
// still overrides it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=1"; }
#endif

namespace vrk::testing {
namespace {

constexpr int kCycles = 10000;
constexpr int kPeriod = 100;  // the changes below repeat every 100 cycles
constexpr int kWarmUp = 100;  // memory and descriptors are taken after it
// The allocator may keep a little more or less in use from one moment to
// another; a leak of some 100 bytes a cycle passes 1 MB over the run.
// AddressSanitizer's allocator goes on settling for about 2000 cycles and
// takes up to 1 MB more meanwhile; its leak check at the end finds what is
// lost outright.
#ifdef VRK_SOAK_ASAN
constexpr long kResidentSlack = 3 << 20;
#else
constexpr long kResidentSlack = 1 << 20;
#endif
// First screen, map, label; the crosshair lives only within line 44.
constexpr size_t kImageLimit = 3;

long ResidentBytes() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(statm);
  return resident * sysconf(_SC_PAGESIZE);
}

// The process's open descriptors, not counting the one that lists them.
int OpenDescriptors() {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(fds)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(fds);
  return count - 1;
}

struct MapPicture {
  int width, height;
  Pixel colour;
};

// All sizes differ, so each replacement also resizes the window.
const std::vector<MapPicture> kMaps = {
    {64, 48, MakePixel(255, 200, 30, 30)},   {200, 150, MakePixel(255, 30, 200, 30)},
    {90, 70, MakePixel(255, 30, 30, 200)},   {150, 100, MakePixel(255, 200, 200, 30)},
    {128, 96, MakePixel(255, 30, 200, 200)},
};
constexpr int kNoFile = -1;
constexpr int kNoPicture = -2;  // a file that holds no picture

// What lies on disk during a cycle, by its place in the period (0 to 99).
int MapOnDisk(int phase) {
  if (phase >= 40 && phase < 50) return kNoFile;
  if (phase == 85 || phase == 86) return kNoPicture;
  return phase / 10 % int(kMaps.size());
}
int LabelOnDisk(int phase) {
  if (phase < 20) return 0;
  if (phase < 30) return 1;
  if (phase < 35) return kNoFile;
  if (phase < 60) return 0;  // restored
  if (phase < 80) return 2;
  return 1;
}
bool CoordinatesOnDisk(int phase) { return phase < 60 || phase >= 70; }

class Soak : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    labels = {ReadBytes(AssetPath("Name Labels/sample-label.png")),
              SolidBmp(40, 12, MakePixel(255, 250, 250, 250)),
              SolidBmp(24, 24, MakePixel(255, 10, 10, 10))};
    for (const MapPicture& m : kMaps) maps.push_back(SolidBmp(m.width, m.height, m.colour));
    CopyAssets({"crosshairswhite.png"});
    Write("preferences.txt", "map.bmp\r\nWHITE\r\n 2 \r\ntag.png\r\n");
  }

  // Puts the files of this cycle's phase on disk, where they differ from the
  // last cycle's; the program reads them from line 17 on.
  void Lay(int cycle) {
    const int phase = (cycle - 1) % kPeriod;
    const int map = MapOnDisk(phase);
    if (map != mapOnDisk) {
      if (map == kNoFile) {
        fs::remove(folder / "Maps/map.bmp");
      } else if (map == kNoPicture) {
        Write("Maps/map.bmp", "no picture here\r\n");
      } else {
        Write("Maps/map.bmp", maps[size_t(map)]);
      }
      mapOnDisk = map;
    }
    const int label = LabelOnDisk(phase);
    if (label != labelOnDisk) {
      if (label == kNoFile) {
        fs::remove(folder / "Name Labels/tag.png");
      } else {
        Write("Name Labels/tag.png", labels[size_t(label)]);
      }
      labelOnDisk = label;
    }
    const bool coordinates = CoordinatesOnDisk(phase);
    if (!coordinates) {
      fs::remove(folder / "coordtemp.txt");
    } else if (cycle % 3 == 1 || !coordinatesOnDisk) {
      // Pairs that keep the crosshair and the label clear of the map's
      // bottom-left corner, which tells the maps apart.
      const int x = 3 + cycle * 7 % 17, y = 3 + cycle * 5 % 11;
      Write("coordtemp.txt", " " + std::to_string(x) + " \r\n " + std::to_string(y) + " \r\n");
    }
    coordinatesOnDisk = coordinates;
  }

  // The reports that the files of a cycle call for, in line order.
  std::vector<std::string> Expected(int cycle) const {
    const int phase = (cycle - 1) % kPeriod;
    std::vector<std::string> reports;
    if (MapOnDisk(phase) < 0) reports.push_back("258@17");
    if (LabelOnDisk(phase) == kNoFile) reports.push_back("258@19");
    if (!CoordinatesOnDisk(phase)) reports.push_back("53@23");
    return reports;
  }

  // Keeps the first of many failures of one kind, with its cycle.
  static void Note(std::string* first, int* count, int cycle, const std::string& what) {
    if ((*count)++ == 0) *first = "cycle " + std::to_string(cycle) + ": " + what;
  }

  std::vector<std::string> maps, labels;
  int mapOnDisk = kNoFile, labelOnDisk = kNoFile;
  bool coordinatesOnDisk = false;
};

TEST_F(Soak, TenThousandCyclesOfChangingFilesKeepMemoryDescriptorsAndImagesFlat) {
  const int descriptorsBefore = OpenDescriptors();
  int cycle = 0;
  int shown = kNoFile;  // the map that is the screen: the last one loaded
  long residentAfterWarmUp = 0, residentAtEnd = 0;
  int descriptorsAfterWarmUp = 0, descriptorsAtEnd = 0;
  size_t mostImages = 0;
  std::string firstReportMiss, firstScreenMiss, firstDescriptorMiss;
  int reportMisses = 0, screenMisses = 0, descriptorMisses = 0;
  std::map<std::string, int> reportCounts;

  AtLine(16, [&](Runtime& r) {
    ++cycle;  // cycle - 1 cycles have ended
    mostImages = std::max(mostImages, r.ImageCount());

    // The reports of the cycle that just ended; the list is emptied so that
    // the headless window's record of them does not grow over the run.
    std::vector<std::string> got = Reports();
    window.reports.clear();
    for (const std::string& g : got) ++reportCounts[g];
    const std::vector<std::string> expected =
        cycle == 1 ? std::vector<std::string>{} : Expected(cycle - 1);
    if (got != expected) {
      Note(&firstReportMiss, &reportMisses, cycle - 1,
           ::testing::PrintToString(got) + " instead of " + ::testing::PrintToString(expected));
    }

    // The screen is the map loaded last, at its size, its corner its own.
    if (cycle > 1) {
      const MapPicture& m = kMaps[size_t(shown)];
      r.WithScreen([&](const Image& screen) {
        if (screen.width() != m.width || screen.height() != m.height ||
            screen.At(0, screen.height() - 1) != m.colour) {
          Note(&firstScreenMiss, &screenMisses, cycle - 1,
               "screen " + std::to_string(screen.width()) + "x" + std::to_string(screen.height()) +
                   ", map " + std::to_string(m.width) + "x" + std::to_string(m.height));
        }
      });
    }

    const int descriptors = OpenDescriptors();
    if (cycle == kWarmUp + 1) {
      residentAfterWarmUp = ResidentBytes();
      descriptorsAfterWarmUp = descriptors;
    } else if (cycle > kWarmUp + 1 && descriptors != descriptorsAfterWarmUp) {
      Note(&firstDescriptorMiss, &descriptorMisses, cycle - 1,
           std::to_string(descriptors) + " open descriptors");
    }
    if (cycle == kCycles + 1) {
      residentAtEnd = ResidentBytes();
      descriptorsAtEnd = descriptors;
      r.signals().RequestStop();
      return;
    }

    Lay(cycle);
    if (mapOnDisk >= 0) shown = mapOnDisk;
  });

  EXPECT_EQ(Run(MapWindowMain), 0);

  EXPECT_EQ(cycle, kCycles + 1);
  EXPECT_LE(mostImages, kImageLimit);
  EXPECT_EQ(reportMisses, 0) << "first: " << firstReportMiss;
  EXPECT_EQ(screenMisses, 0) << "first: " << firstScreenMiss;
  // The run went through every state of every period, not around it.
  EXPECT_EQ(reportCounts["258@17"], kCycles / kPeriod * 12);  // missing, then no picture
  EXPECT_EQ(reportCounts["258@19"], kCycles / kPeriod * 5);
  EXPECT_EQ(reportCounts["53@23"], kCycles / kPeriod * 10);

  EXPECT_EQ(descriptorsAtEnd, descriptorsAfterWarmUp);
  EXPECT_EQ(descriptorMisses, 0) << "first: " << firstDescriptorMiss;
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore);  // the end closes everything
  EXPECT_GT(residentAfterWarmUp, 0);
  EXPECT_LE(residentAtEnd - residentAfterWarmUp, kResidentSlack)
      << "resident after cycle " << kWarmUp << ": " << residentAfterWarmUp << " bytes, after cycle "
      << kCycles << ": " << residentAtEnd;
  std::printf("resident after cycle %d: %ld kB, after cycle %d: %ld kB; descriptors %d and %d\n",
              kWarmUp, residentAfterWarmUp >> 10, kCycles, residentAtEnd >> 10,
              descriptorsAfterWarmUp, descriptorsAtEnd);
}

}  // namespace
}  // namespace vrk::testing
