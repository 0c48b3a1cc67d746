// Decoding pictures: every file of the picture suites decodes to the pixels
// it decoded to before maps were read straight into our format; those
// straight decoders give exactly the picture library's pixels; and a header
// that claims more pixels than the file's bytes can make is refused before
// any memory is taken for them.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/pictures.h"
#include "platform/runtime.h"
#include "tests/support/bmp.h"

namespace vrk {
namespace {

const std::string kData = VRK_TESTDATA_DIR;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

uint64_t Hash(const Pixel* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

TEST(PictureDecoding, EveryFileOfTheSuitesDecodesToThePixelsItDidBefore) {
  std::ifstream list(std::string(VRK_SOURCE_DIR) + "/tests/unit/data/decoded-pictures.txt");
  ASSERT_TRUE(list) << "the list of decoded pictures is missing";
  Signals signals;
  VirtualClock clock;
  HeadlessWindow window(signals, clock);
  Runtime rt(window, clock, signals);
  const ImageHandle first = rt.ScreenHandle();
  int files = 0;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, size, hash;
    fields >> name >> size >> hash;
    SCOPED_TRACE(name);
    ++files;
    const std::string path = kData + "/" + name;
    ASSERT_TRUE(std::ifstream(path).good()) << "no file " << path;
    const ImageHandle handle = rt.LoadImage(path, 32);
    if (size == "none") {
      EXPECT_EQ(handle, -1);
      continue;
    }
    ASSERT_NE(handle, -1);
    rt.SetScreen(handle);
    rt.WithScreen([&](const Image& im) {
      char got[64];
      std::snprintf(got, sizeof got, "%dx%d %016llx", im.width(), im.height(),
                    (unsigned long long)Hash(im.pixels(), size_t(im.width()) * size_t(im.height())));
      EXPECT_EQ(std::string(got), size + " " + hash);
    });
    rt.SetScreen(first);
    rt.ReleaseImage(handle);
  }
  EXPECT_GT(files, 250);
  EXPECT_FALSE(rt.ErrorPending());
}

// ---- The straight decoders against the picture library

const BufferMaker kNew = [](size_t n) { return std::make_shared<PixelBuffer>(n); };

// Pixels of a picture that looks like nothing in particular: every pixel
// differs from its neighbours, so a pixel from the wrong place shows.
unsigned Noise(int x, int y, int channel) {
  uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ uint32_t(channel) * 977u;
  v ^= v >> 13;
  return (v * 2246822519u) >> 24;
}

struct PngSpec {
  const char* name;
  int width, height, depth, colourType;
  bool interlaced;
  bool transparency;  // tRNS: a palette's first entries half and fully clear, or a key colour
};

std::string MakePng(const PngSpec& s) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::string();
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.depth, s.colourType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(256);
  std::vector<png_byte> alphas = {0, 128, 200};
  if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < 256; ++i) {
      palette[size_t(i)] = png_color{png_byte(Noise(i, 0, 0)), png_byte(Noise(i, 1, 1)), png_byte(i)};
    }
    png_set_PLTE(png, info, palette.data(), 1 << std::min(s.depth, 8));
    if (s.transparency) png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
  } else if (s.transparency) {
    png_color_16 key{};
    key.red = key.green = key.blue = key.gray = png_uint_16(Noise(3, 3, 0) >> (8 - std::min(s.depth, 8)));
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  const size_t rowBytes = (size_t(s.width) * size_t(channels) * size_t(s.depth) + 7) / 8;
  std::vector<png_byte> row(rowBytes);
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < s.height; ++y) {
      for (size_t i = 0; i < rowBytes; ++i) row[i] = png_byte(Noise(int(i), y, 5));
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A 32-bit BMP with the given alpha, top-down when `topDown`.
std::string Bmp32(int w, int h, bool topDown, const std::function<unsigned(int, int)>& alpha) {
  return testing::MakeBmpOf(32, w, h, [&](int x, int y) {
    return MakePixel(alpha(x, y), Noise(x, y, 0), Noise(x, y, 1), Noise(x, y, 2));
  }, topDown);
}

// A 3 x 3 BMP of `bits` bits with an info header of `infoSize` bytes, a
// palette of `colours` entries and `gap` bytes before its pixels.
std::string BmpLaidOut(int bits, uint32_t infoSize, uint32_t colours, uint32_t gap) {
  const size_t rowBytes = (3 * size_t(bits) / 8 + 3) / 4 * 4;
  const uint32_t offset = 14 + infoSize + 4 * colours + gap;
  std::string b(offset, '\x07');
  const auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 255);
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, uint32_t(offset + 3 * rowBytes), 4);
  put(6, 0, 4);
  put(10, offset, 4);
  put(14, infoSize, 4);
  put(18, 3, 4);
  put(22, 3, 4);
  put(26, 1, 2);
  put(28, uint32_t(bits), 2);
  for (size_t at = 30; at < 14 + infoSize; at += 4) put(at, 0, 4);
  put(46, colours, 4);
  for (size_t i = 0; i < 3 * rowBytes; ++i) b += char(Noise(int(i), 1, 3));
  return b;
}

std::string Bmp24(int w, int h) {
  return testing::MakeBmp(w, h, [](int x, int y) {
    return MakePixel(255, Noise(x, y, 0), Noise(x, y, 1), Noise(x, y, 2));
  });
}

::testing::AssertionResult SameAsLibrary(const std::string& bytes, bool mustBeDirect) {
  MemorySource source(bytes);
  DecodedPicture direct, library;
  Direct result = DecodePngDirect(source, kNew, &direct);
  if (result == Direct::NotMine) result = DecodeBmpDirect(source, kNew, &direct);
  const bool libraryDecodes = DecodeWithLibrary(source, kNew, &library);
  if (mustBeDirect && result != Direct::Decoded) {
    return ::testing::AssertionFailure() << "not decoded straight";
  }
  if (result != Direct::Decoded) return ::testing::AssertionSuccess();  // the library decides
  if (!libraryDecodes) return ::testing::AssertionFailure() << "only the straight decoder takes it";
  if (direct.width != library.width || direct.height != library.height) {
    return ::testing::AssertionFailure() << direct.width << "x" << direct.height << " against "
                                         << library.width << "x" << library.height;
  }
  for (size_t i = 0; i < library.pixels->size(); ++i) {
    if ((*direct.pixels)[i] != (*library.pixels)[i]) {
      char text[80];
      std::snprintf(text, sizeof text, "pixel %zu is %08X, the library gives %08X", i,
                    unsigned((*direct.pixels)[i]), unsigned((*library.pixels)[i]));
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(PictureDecoding, StraightDecodersGiveExactlyThePictureLibrarysPixels) {
  const PngSpec pngs[] = {
      {"8-bit colour, as maps are saved", 301, 203, 8, PNG_COLOR_TYPE_RGB, false, false},
      {"8-bit colour with alpha", 97, 61, 8, PNG_COLOR_TYPE_RGB_ALPHA, false, false},
      {"interlaced colour", 301, 203, 8, PNG_COLOR_TYPE_RGB, true, false},
      {"interlaced colour with alpha, 16-bit", 45, 33, 16, PNG_COLOR_TYPE_RGB_ALPHA, true, false},
      {"colour with a transparent key colour", 64, 40, 8, PNG_COLOR_TYPE_RGB, false, true},
      {"palette of 256", 130, 70, 8, PNG_COLOR_TYPE_PALETTE, false, false},
      {"palette with clear and half clear entries", 130, 70, 8, PNG_COLOR_TYPE_PALETTE, false, true},
      {"4-bit palette, interlaced", 37, 29, 4, PNG_COLOR_TYPE_PALETTE, true, false},
      {"2-bit grey", 37, 29, 2, PNG_COLOR_TYPE_GRAY, false, false},
      {"grey with a transparent level", 50, 20, 8, PNG_COLOR_TYPE_GRAY, false, true},
      {"16-bit grey with alpha", 50, 20, 16, PNG_COLOR_TYPE_GRAY_ALPHA, false, false},
  };
  for (const PngSpec& s : pngs) {
    SCOPED_TRACE(s.name);
    const std::string bytes = MakePng(s);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(SameAsLibrary(bytes, true));
  }
  struct BmpCase {
    const char* name;
    std::string bytes;
  };
  const BmpCase bmps[] = {
      {"24-bit, as maps are saved", Bmp24(301, 203)},
      {"24-bit, width a multiple of four", Bmp24(64, 9)},
      {"24-bit, one pixel", Bmp24(1, 1)},
      {"32-bit with alpha", Bmp32(33, 21, false, [](int x, int y) { return Noise(x, y, 9); })},
      {"32-bit top-down", Bmp32(33, 21, true, [](int x, int) { return unsigned(x * 7); })},
      {"32-bit whose alpha is 0 throughout: opaque", Bmp32(33, 21, false, [](int, int) { return 0u; })},
  };
  for (const BmpCase& c : bmps) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SameAsLibrary(c.bytes, true));
  }
  // Where the pixels begin: the library reads 24-bit pixels at the offset
  // the header gives, behind any palette, and 32-bit ones only right behind
  // the headers; other layouts are left to it.
  struct Layout {
    const char* name;
    int bits;
    uint32_t infoSize, colours, gap;
    bool direct;
  };
  const Layout layouts[] = {
      {"24-bit right behind the header", 24, 40, 0, 0, true},
      {"24-bit behind a palette of 4", 24, 40, 4, 0, true},
      {"24-bit with a gap of 3 bytes", 24, 40, 0, 3, true},
      {"24-bit behind a longer header and a gap", 24, 108, 0, 8, true},
      {"32-bit right behind a longer header", 32, 124, 0, 0, true},
      {"32-bit with a gap of 2 bytes", 32, 40, 0, 2, false},
      {"32-bit behind a palette of 4", 32, 40, 4, 0, false},
      {"32-bit behind a longer header and a gap", 32, 124, 0, 4, false},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const std::string bytes = BmpLaidOut(l.bits, l.infoSize, l.colours, l.gap);
    MemorySource source(bytes);
    DecodedPicture picture;
    EXPECT_EQ(DecodeBmpDirect(source, kNew, &picture) == Direct::Decoded, l.direct);
    EXPECT_TRUE(SameAsLibrary(bytes, l.direct));
  }
  // Found by fuzzing: a 32-bit BMP whose header counts a palette of some
  // 550 million colours before pixel data at byte 55.
  const std::string hugePalette("\x42\x4d\x5a\x00\x00\x00\x00\x00\x00\x00\x37\x00\x00\x00\x28\x00\x00\x00\x01\x00\x00\x00\x03\x00\x00\x00\x01\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x35\x28\x00\x00\x00\x00\x00\x00\x00\x00\x21\x21\x21\x18\x00\x00\x00\x00\x13\x00\x25\x00\x00\x00\x00\xa0\xc8\x10\x00\x00\x00\x00\x00\x00\x00", 72);
  EXPECT_TRUE(SameAsLibrary(hugePalette, false));
  // Every file of the suites that a straight decoder takes.
  for (const char* list : {"pngsuite", "bmpsuite/g", "bmpsuite/q", "bmpsuite/b"}) {
    const std::string folder = kData + "/" + list;
    std::unique_ptr<FILE, int (*)(FILE*)> names(
        popen(("ls '" + folder + "' 2>/dev/null").c_str(), "r"), pclose);
    ASSERT_TRUE(names != nullptr);
    char name[512];
    int seen = 0;
    while (std::fgets(name, sizeof name, names.get())) {
      std::string file = name;
      file.erase(file.find_last_not_of("\n") + 1);
      if (file.size() < 4 || (file.substr(file.size() - 4) != ".png" && file.substr(file.size() - 4) != ".bmp")) continue;
      SCOPED_TRACE(folder + "/" + file);
      ++seen;
      EXPECT_TRUE(SameAsLibrary(ReadFile(folder + "/" + file), false));
    }
    EXPECT_GT(seen, 10) << folder;
  }
}

// ---- What a header may claim

// A BMP header (40-byte info header) claiming w x h pixels of `bits` bits
// with the compression, its pixel data at `offset`, followed by `data` bytes.
std::string BmpClaim(int32_t w, int32_t h, int bits, int compression, uint32_t offset, size_t data) {
  std::string b(54, '\0');
  const auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 255);
  };
  b[0] = 'B';
  b[1] = 'M';
  put(10, offset, 4);
  put(14, 40, 4);
  put(18, uint32_t(w), 4);
  put(22, uint32_t(h), 4);
  put(26, 1, 2);
  put(28, uint32_t(bits), 2);
  put(30, uint32_t(compression), 4);
  return b + std::string(data, '\x01');
}

// A PNG signature and header chunk claiming w x h 8-bit colour pixels, then
// `data` bytes.
std::string PngClaim(uint32_t w, uint32_t h, size_t data) {
  std::string b = "\x89PNG\r\n\x1a\n";
  const auto be = [&](uint32_t v) {
    for (int i = 3; i >= 0; --i) b += char((v >> (8 * i)) & 255);
  };
  be(13);
  b += "IHDR";
  be(w);
  be(h);
  b += std::string("\x08\x02\x00\x00\x00", 5);
  be(0);  // the CRC does not matter here
  return b + std::string(data, '\0');
}

TEST(PictureDecoding, AHeaderMayClaimOnlyThePixelsItsBytesCanMake) {
  struct Case {
    const char* name;
    std::string bytes;
    bool allowed;
  };
  // 10 x 10 at 24 bits: rows of 32 bytes (30 padded to 4), 320 bytes.
  const Case cases[] = {
      {"uncompressed, every row there", BmpClaim(10, 10, 24, 0, 54, 320), true},
      {"uncompressed, top-down, every row there", BmpClaim(10, -10, 24, 0, 54, 320), true},
      {"uncompressed, one byte short", BmpClaim(10, 10, 24, 0, 54, 319), false},
      {"bit fields at 32 bits, one byte short", BmpClaim(10, 10, 32, 3, 54, 399), false},
      {"pixel data that starts past the end", BmpClaim(10, 10, 24, 0, 4000, 320), false},
      {"pixel data that starts at the end", BmpClaim(10, 10, 8, 1, 54, 0), false},
      // Runs of 8 and 4 bits: two bytes make at most 255 pixels.
      {"8-bit runs, at most what the bytes make", BmpClaim(255, 20, 8, 1, 54, 40), true},
      {"8-bit runs, one pixel more", BmpClaim(256, 20, 8, 1, 54, 40), false},
      {"4-bit runs, one pixel more", BmpClaim(256, 20, 4, 2, 54, 40), false},
      {"a compression the header rule does not know", BmpClaim(1000, 1000, 24, 7, 54, 10), true},
      {"16383 pixels wide", BmpClaim(16383, 1, 24, 0, 54, 49152), true},
      {"16384 pixels wide", BmpClaim(16384, 1, 24, 0, 54, 49152), false},
      {"more pixels than 16384 x 16384", BmpClaim(16383, 16386, 8, 1, 54, 3000000), false},
      // Deflate makes at most 1032 bytes of each byte: 1000 rows of 3001
      // bytes (a filter byte and 1000 pixels) need 2908 bytes after the
      // header at least.
      {"a PNG whose data can inflate to its rows", PngClaim(1000, 1000, 2909), true},
      {"a PNG whose data cannot", PngClaim(1000, 1000, 2000), false},
      {"neither BMP nor PNG", "GIF89a and then some", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.bytes);
    EXPECT_EQ(PixelsCanComeFromBytes(source), c.allowed);
  }
}

TEST(PictureDecoding, ThePicturesFoundByFuzzingAreRefusedBeforeAnyBufferIsMade) {
  for (const char* name : {"bmp-54-bytes-claims-8238x31935.bmp", "bmp-252-bytes-claims-13312x14848.bmp"}) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadFile(kData + "/found/" + name);
    ASSERT_FALSE(bytes.empty());
    MemorySource source(bytes);
    int buffers = 0;
    DecodedPicture picture;
    EXPECT_FALSE(DecodePicture(source, [&](size_t n) { ++buffers; return kNew(n); }, &picture));
    EXPECT_EQ(buffers, 0);
  }
}

}  // namespace
}  // namespace vrk
