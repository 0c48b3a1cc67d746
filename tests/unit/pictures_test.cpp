// LoadImage on the headless window over the public picture suites (PngSuite
// and BMP Suite): every file either loads at the size its header gives or is
// refused with -1, without harm; chosen files decode to exactly the pixels of
// an independent decoder; names that are no picture give -1 quietly; and the
// picture cache notices a file that changed on disk.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/headless.h"
#include "platform/runtime.h"

namespace vrk {
namespace {

const std::string kData = VRK_TESTDATA_DIR;

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names of the files in a folder that end in `suffix`, sorted.
std::vector<std::string> FilesIn(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// A uniquely named path in the test's temporary folder (test cases may run
// side by side in several processes).
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "pictures_test_" + std::to_string(getpid()) + "_" + name;
}

uint32_t Le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t Le16(const std::string& b, size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// Width and |height| from a BMP's header: 16-bit fields in the 12-byte OS/2
// header, 32-bit signed ones (height negative for top-down) in all later ones.
bool BmpHeaderSize(const std::string& bytes, int* width, int* height) {
  if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  if (Le32(bytes, 14) == 12) {
    *width = Le16(bytes, 18);
    *height = Le16(bytes, 20);
  } else {
    *width = int32_t(Le32(bytes, 18));
    const int64_t h = int32_t(Le32(bytes, 22));
    *height = int(h < 0 ? -h : h);
  }
  return true;
}

// A 24-bit bottom-up BMP of 2x2 pixels, rows padded to 4 bytes: the same byte
// length whatever the colours.
std::string TinyBmp(const Pixel (&pixels)[4]) {
  const auto le32 = [](uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  const std::string padding(2, '\0');  // rows of 2 x 3 bytes, padded to 8
  std::string data;
  for (int y = 1; y >= 0; --y) {
    for (int x = 0; x < 2; ++x) {
      const Pixel p = pixels[y * 2 + x];
      data += char(BlueOf(p));
      data += char(GreenOf(p));
      data += char(RedOf(p));
    }
    data += padding;
  }
  std::string file = "BM" + le32(uint32_t(54 + data.size())) + le32(0) + le32(54);
  file += le32(40) + le32(2) + le32(2) + std::string{1, 0, 24, 0} + le32(0) +
          le32(uint32_t(data.size()));
  file += le32(2835) + le32(2835) + le32(0) + le32(0);
  return file + data;
}

// ImageMagick's convert, where it is installed (CI installs `imagemagick`).
bool HaveConvert() {
  static const bool have = [] {
    FILE* p = popen("convert -version 2>/dev/null", "r");
    if (p == nullptr) return false;
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return pclose(p) == 0 && out.find("ImageMagick") != std::string::npos;
  }();
  return have;
}

// A file's pixels as convert decodes them, 8 bits a channel, 0xAARRGGBB.
// `-set colorspace sRGB` keeps the stored samples: PngSuite files carry gAMA
// 1.0, for which convert would turn the samples from linear light into sRGB,
// while SDL_image ignores gAMA and hands over the samples as stored (which is
// what this system shows). With `high16`, convert reads 16 bits a channel and
// the top byte of each is kept: SDL_image cuts 16-bit PNG samples down that
// way (libpng's strip), where convert at 8 bits would round instead.
std::vector<Pixel> ConvertPixels(const std::string& path, bool high16) {
  const std::string command = "convert '" + path + "' -set colorspace sRGB -depth " +
                              (high16 ? "16 -endian MSB" : "8") + " rgba:- 2>/dev/null";
  std::string raw;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) raw.append(buf, n);
    pclose(p);
  }
  const size_t step = high16 ? 2 : 1;
  std::vector<Pixel> pixels;
  for (size_t i = 0; i + 4 * step <= raw.size(); i += 4 * step) {
    const auto at = [&](size_t k) { return unsigned(uint8_t(raw[i + k * step])); };
    pixels.push_back(MakePixel(at(3), at(0), at(1), at(2)));
  }
  return pixels;
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Pixel> pixels;
};

struct Pictures : ::testing::Test {
  Signals signals;
  VirtualClock clock;
  HeadlessWindow window{signals, clock};
  Runtime rt{window, clock, signals};
  const ImageHandle firstScreen = rt.ScreenHandle();

  // The image behind a handle, read by making it the screen for a moment.
  Picture Take(ImageHandle handle) {
    Picture picture;
    rt.SetScreen(handle);
    rt.WithScreen([&](const Image& im) {
      picture.width = im.width();
      picture.height = im.height();
      picture.pixels.assign(im.pixels(), im.pixels() + size_t(im.width()) * size_t(im.height()));
    });
    rt.SetScreen(firstScreen);
    return picture;
  }

  // Loads a file; false for -1. The image is read and released again.
  bool Load(const std::string& path, Picture* picture) {
    const ImageHandle handle = rt.LoadImage(path, 32);
    if (handle == -1) return false;
    *picture = Take(handle);
    rt.ReleaseImage(handle);
    return true;
  }
};

// The tests over the suites, which the repository holds in tests/data.
struct PictureSuites : Pictures {
  void SetUp() override { ASSERT_TRUE(IsFolder(kData)) << "picture suites not found: " << kData; }
};

TEST_F(PictureSuites, EveryPngLoadsAtItsIndexedSizeAndTheCorruptOnesGiveMinusOne) {
  // INDEX.txt: one row a file, "name WxH colour depth interlace transp. check".
  std::map<std::string, std::pair<int, int>> sizes;
  std::istringstream index(ReadFile(kData + "/pngsuite/INDEX.txt"));
  for (std::string line; std::getline(index, line);) {
    std::istringstream row(line);
    std::string name, size;
    int w = 0, h = 0;
    char x = 0;
    if (row >> name >> size && name.size() > 4 && name.substr(name.size() - 4) == ".png") {
      std::istringstream(size) >> w >> x >> h;  // "?x?" leaves 0x0
      sizes[name] = {w, h};
    }
  }
  const std::vector<std::string> files = FilesIn(kData + "/pngsuite", ".png");
  ASSERT_FALSE(files.empty());
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const auto indexed = sizes.find(name);
    ASSERT_NE(indexed, sizes.end()) << "not in INDEX.txt";
    Picture p;
    const bool loaded = Load(kData + "/pngsuite/" + name, &p);
    if (name[0] == 'x') {
      EXPECT_FALSE(loaded) << "a corrupt file was read";
    } else {
      ASSERT_TRUE(loaded);
      EXPECT_EQ(p.width, indexed->second.first);
      EXPECT_EQ(p.height, indexed->second.second);
    }
  }
  EXPECT_FALSE(rt.ErrorPending());
}

TEST_F(PictureSuites, EveryBmpLoadsAtItsHeaderSizeOrGivesMinusOne) {
  // What LoadImage makes of the deliberately invalid files with SDL_image
  // 1.2.12 (Debian bookworm): some give -1, others are read as best they
  // can be. A change of either kind shows here.
  const std::map<std::string, bool> kBadReads = {
      {"badbitcount.bmp", false},    // absurd bits per pixel
      {"badbitssize.bmp", true},     // image size field of several GB, not needed
      {"baddens1.bmp", true},        // lopsided pixel density
      {"baddens2.bmp", true},        // lopsided pixel density
      {"badfilesize.bmp", true},     // file size field of several GB, not needed
      {"badheadersize.bmp", true},   // info header of 66 bytes
      {"badpalettesize.bmp", true},  // absurd palette size
      {"badplanes.bmp", true},       // planes not 1
      {"badrle.bmp", true},          // RLE8 runs past the rows: cut off
      {"badrle4.bmp", true},         // RLE4 runs past the rows: cut off
      {"badrle4bis.bmp", true},      // the same
      {"badrle4ter.bmp", true},      // the same
      {"badrlebis.bmp", true},       // the same, RLE8
      {"badrleter.bmp", true},       // the same, RLE8
      {"badwidth.bmp", false},       // negative width
      {"pal8badindex.bmp", true},    // indices past the palette show black
      {"reallybig.bmp", false},      // very large width and height
      {"rgb16-880.bmp", true},       // bit fields of 8, 8 and 0 bits
      {"rletopdown.bmp", true},      // RLE with a negative height
      {"shortfile.bmp", false},      // cut off inside the pixel data
  };
  // Files of the other folders that give -1. SDL_image refuses 2-bit
  // palettes (no Windows depth), OS/2's 24-bit RLE and an OS/2 bitmap array.
  // For BMPs that hold a JPEG or PNG it returns an empty surface of 0 bits a
  // pixel, and for 64-bit pixels one of 8 bytes a pixel under 8-bit colour
  // masks; neither holds a picture to read.
  const std::set<std::string> kRefused = {"q/pal2.bmp",      "q/pal2color.bmp", "q/rgb24rle24.bmp",
                                          "q/rgb24jpeg.bmp", "q/rgb24png.bmp",  "q/rgba64.bmp",
                                          "x/ba-bm.bmp"};

  std::set<std::string> badSeen;
  for (const std::string folder : {"g", "q", "b", "x"}) {
    const std::vector<std::string> files = FilesIn(kData + "/bmpsuite/" + folder, ".bmp");
    EXPECT_FALSE(files.empty()) << folder;
    for (const std::string& name : files) {
      const std::string file = folder + "/" + name;
      SCOPED_TRACE(file);
      const std::string path = kData + "/bmpsuite/" + file;
      bool reads = kRefused.count(file) == 0;
      if (folder == "b") {
        const auto verdict = kBadReads.find(name);
        ASSERT_NE(verdict, kBadReads.end()) << "a bad file missing from the table";
        reads = verdict->second;
        badSeen.insert(name);
      }
      Picture p;
      const bool loaded = Load(path, &p);
      ASSERT_EQ(loaded, reads) << (loaded ? "now read" : "now refused");
      if (loaded) {
        int w = 0, h = 0;
        ASSERT_TRUE(BmpHeaderSize(ReadFile(path), &w, &h));
        EXPECT_EQ(p.width, w);
        EXPECT_EQ(p.height, h);
      }
    }
  }
  EXPECT_EQ(badSeen.size(), kBadReads.size()) << "a file of the table is no longer in b/";
  EXPECT_FALSE(rt.ErrorPending());
}

enum class Reference {
  Convert8,   // convert at 8 bits a channel
  Convert16,  // convert at 16 bits a channel, top bytes
  Rendering,  // the BMP Suite's own rendering, bmpsuite/html/<reference>
};
enum class Alpha {
  Opaque,   // every pixel 255
  Keyed,    // only 0 and 255, both present
  Partial,  // some pixel between 0 and 255
};

TEST_F(PictureSuites, ChosenFilesDecodeToTheReferencePixels) {
  struct Case {
    const char* file;
    Reference reference;
    const char* rendering;
    Alpha alpha;
  };
  // Convert and SDL_image legitimately differ on gAMA and 16-bit samples
  // (see ConvertPixels) and on 5- and 6-bit BMP channels: convert repeats
  // the top bits, this system rounds v * 255 / max as the BMP Suite's own
  // renderings do, so the 16-bit BMPs are held against those. The suite's
  // RGBA rendering gives other colours under fully transparent pixels, so
  // the alpha BMP is held against convert, which agrees exactly. The
  // renderings are plain 8-bit RGB PNGs, read through LoadImage as well (the
  // PNG cases check that path against convert), so they need no convert.
  const Case cases[] = {
      {"pngsuite/basn6a08.png", Reference::Convert8, "", Alpha::Partial},   // RGBA 8
      {"pngsuite/basn4a08.png", Reference::Convert8, "", Alpha::Partial},   // grey + alpha
      {"pngsuite/basi6a08.png", Reference::Convert8, "", Alpha::Partial},   // interlaced
      {"pngsuite/basn6a16.png", Reference::Convert16, "", Alpha::Partial},  // RGBA 16
      {"pngsuite/basn0g01.png", Reference::Convert8, "", Alpha::Opaque},    // 1-bit grey
      {"pngsuite/basn2c16.png", Reference::Convert16, "", Alpha::Opaque},   // RGB 16
      // Palette with one transparent entry: SDL_image sets a colour key.
      {"pngsuite/tbbn3p08.png", Reference::Convert8, "", Alpha::Keyed},
      // Palette with several transparency levels: SDL_image expands to RGBA.
      {"pngsuite/tm3n3p02.png", Reference::Convert8, "", Alpha::Partial},
      {"pngsuite/tbrn2c08.png", Reference::Convert8, "", Alpha::Keyed},  // RGB + tRNS
      // Grey + tRNS: SDL_image gives grey and alpha byte pairs.
      {"pngsuite/tbbn0g04.png", Reference::Convert8, "", Alpha::Keyed},
      {"pngsuite/tbwn0g16.png", Reference::Convert16, "", Alpha::Keyed},
      {"bmpsuite/g/rgb24.bmp", Reference::Rendering, "rgb24.png", Alpha::Opaque},
      {"bmpsuite/g/pal8.bmp", Reference::Rendering, "pal8.png", Alpha::Opaque},
      {"bmpsuite/g/pal1.bmp", Reference::Rendering, "pal1.png", Alpha::Opaque},
      {"bmpsuite/g/rgb16-565.bmp", Reference::Rendering, "rgb16-565.png", Alpha::Opaque},
      {"bmpsuite/g/rgb16.bmp", Reference::Rendering, "rgb16.png", Alpha::Opaque},  // 555
      {"bmpsuite/g/rgb32bf.bmp", Reference::Rendering, "rgb24.png", Alpha::Opaque},
      // No bit fields; the 8 spare bits are 0 everywhere: opaque, not invisible.
      {"bmpsuite/g/rgb32.bmp", Reference::Rendering, "rgb24.png", Alpha::Opaque},
      {"bmpsuite/g/pal8topdown.bmp", Reference::Rendering, "pal8.png", Alpha::Opaque},
      {"bmpsuite/g/pal8rle.bmp", Reference::Rendering, "pal8.png", Alpha::Opaque},
      {"bmpsuite/g/pal4rle.bmp", Reference::Rendering, "pal4.png", Alpha::Opaque},
      {"bmpsuite/q/rgba32-1.bmp", Reference::Convert8, "", Alpha::Partial},  // alpha bit field
  };
  int notCompared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = kData + "/" + c.file;
    Picture got;
    ASSERT_TRUE(Load(path, &got));

    const auto [low, high] =
        std::minmax_element(got.pixels.begin(), got.pixels.end(),
                            [](Pixel a, Pixel b) { return AlphaOf(a) < AlphaOf(b); });
    const bool between = std::any_of(got.pixels.begin(), got.pixels.end(),
                                     [](Pixel p) { return AlphaOf(p) != 0 && AlphaOf(p) != 255; });
    switch (c.alpha) {
      case Alpha::Opaque: EXPECT_EQ(AlphaOf(*low), 255u); break;
      case Alpha::Keyed:
        EXPECT_EQ(AlphaOf(*low), 0u);
        EXPECT_EQ(AlphaOf(*high), 255u);
        EXPECT_FALSE(between);
        break;
      case Alpha::Partial: EXPECT_TRUE(between); break;
    }

    std::vector<Pixel> want;
    if (c.reference == Reference::Rendering) {
      Picture rendering;
      ASSERT_TRUE(Load(kData + "/bmpsuite/html/" + c.rendering, &rendering));
      want = rendering.pixels;
    } else if (HaveConvert()) {
      want = ConvertPixels(path, c.reference == Reference::Convert16);
    } else {
      ++notCompared;
      continue;
    }
    ASSERT_EQ(want.size(), got.pixels.size());
    int wrong = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      if (got.pixels[i] != want[i] && ++wrong <= 3) {
        ADD_FAILURE() << "pixel (" << i % size_t(got.width) << "," << i / size_t(got.width)
                      << ") is " << std::hex << got.pixels[i] << ", want " << want[i];
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_FALSE(rt.ErrorPending());
  if (notCompared > 0) {
    GTEST_SKIP() << "ImageMagick's convert is missing: " << notCompared
                 << " files were not compared with its pixels";
  }
}

constexpr Pixel kRed = MakePixel(255, 255, 0, 0);
constexpr Pixel kGreen = MakePixel(255, 0, 255, 0);
constexpr Pixel kBlue = MakePixel(255, 0, 0, 255);
constexpr Pixel kGrey = MakePixel(255, 128, 128, 128);
const Pixel kFirstPicture[4] = {kRed, kGreen, kBlue, kOpaqueWhite};
const Pixel kSecondPicture[4] = {kGrey, kOpaqueBlack, kGreen, kRed};

TEST_F(Pictures, NamesThatAreNoPictureGiveMinusOneWithoutAnError) {
  const std::string folder = TempPath("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string empty = TempPath("empty.png");
  WriteFile(empty, "");
  const std::string text = TempPath("text.png");
  WriteFile(text, "no picture at all\n");
  // A BMP cut short inside its info header.
  const std::string cut = TempPath("cut.bmp");
  WriteFile(cut, TinyBmp(kFirstPicture).substr(0, 40));

  for (const std::string& name :
       {std::string(), TempPath("missing.png"), folder, empty, text, cut}) {
    SCOPED_TRACE("name: \"" + name + "\"");
    EXPECT_EQ(rt.LoadImage(name, 32), -1);
    EXPECT_FALSE(rt.ErrorPending());
  }
  EXPECT_EQ(rt.ImageCount(), 1u);  // the first screen alone
  rmdir(folder.c_str());
  std::remove(empty.c_str());
  std::remove(text.c_str());
  std::remove(cut.c_str());
}

TEST_F(Pictures, LoadingAFileTwiceGivesTwoSeparateImagesOfTheSamePicture) {
  const std::string path = TempPath("twice.bmp");
  WriteFile(path, TinyBmp(kFirstPicture));
  const std::vector<Pixel> picture(std::begin(kFirstPicture), std::end(kFirstPicture));

  const ImageHandle a = rt.LoadImage(path, 32);
  const ImageHandle b = rt.LoadImage(path, 32);  // from the cache
  ASSERT_LT(a, -1);
  ASSERT_LT(b, -1);
  EXPECT_NE(a, b);
  EXPECT_EQ(Take(a).pixels, picture);
  EXPECT_EQ(Take(b).pixels, picture);

  // Drawing on one leaves the other, and the cached picture, as they were.
  rt.SetScreen(a);
  rt.ClearScreen();
  rt.SetScreen(firstScreen);
  EXPECT_EQ(Take(a).pixels, std::vector<Pixel>(4, kOpaqueBlack));
  EXPECT_EQ(Take(b).pixels, picture);
  Picture third;
  ASSERT_TRUE(Load(path, &third));
  EXPECT_EQ(third.pixels, picture);
  EXPECT_FALSE(rt.ErrorPending());
  std::remove(path.c_str());
}

TEST_F(Pictures, AFileChangedOnDiskIsDecodedAnew) {
  // Every way keeps the name, the size and the byte length; one changes
  // only the nanoseconds of the modification time, one only the file, and
  // one (cp -p, touch -r, rsync --inplace -t) only the change time, which
  // the system moves at every write and no program can set back.
  struct Case {
    const char* name;
    bool renameOver;
    long nanoseconds;  // of the new modification time
  };
  const Case cases[] = {{"rewritten in place", false, 200},
                        {"rewritten in place, its modification time restored", false, 100},
                        {"renamed over", true, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("changing.bmp");
    const std::string fresh = TempPath("fresh.bmp");
    const auto setTime = [](const std::string& file, long nanoseconds) {
      const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, nanoseconds}};
      ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    WriteFile(path, TinyBmp(kFirstPicture));
    setTime(path, 100);
    Picture before;
    ASSERT_TRUE(Load(path, &before));
    ASSERT_EQ(before.pixels,
              std::vector<Pixel>(std::begin(kFirstPicture), std::end(kFirstPicture)));
    struct stat old {};
    ASSERT_EQ(stat(path.c_str(), &old), 0);

    if (c.renameOver) {
      WriteFile(fresh, TinyBmp(kSecondPicture));
      setTime(fresh, 100);
      ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
    } else {
      WriteFile(path, TinyBmp(kSecondPicture));
      setTime(path, c.nanoseconds);
    }
    struct stat now {};
    ASSERT_EQ(stat(path.c_str(), &now), 0);
    ASSERT_EQ(now.st_size, old.st_size);
    ASSERT_EQ(now.st_mtim.tv_sec, old.st_mtim.tv_sec);
    ASSERT_EQ(now.st_ino != old.st_ino, c.renameOver);
    ASSERT_EQ(now.st_mtim.tv_nsec != old.st_mtim.tv_nsec, c.nanoseconds != 100);

    Picture after;
    ASSERT_TRUE(Load(path, &after));
    EXPECT_EQ(after.pixels,
              std::vector<Pixel>(std::begin(kSecondPicture), std::end(kSecondPicture)));
    std::remove(path.c_str());
  }
  EXPECT_FALSE(rt.ErrorPending());
}

}  // namespace
}  // namespace vrk
