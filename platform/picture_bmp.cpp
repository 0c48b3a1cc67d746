// Uncompressed 24-bit and 32-bit BMP pictures read straight into our pixel
// format, a row at a time: the forms in which maps are saved as BMP. Every
// other BMP goes to the picture library.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/pictures.h"
#include "platform/pixel_rows.h"

namespace vrk {
namespace {

uint32_t Le16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const unsigned char* p) { return Le16(p) | Le16(p + 2) << 16; }

}  // namespace

Direct DecodeBmpDirect(ByteSource& source, const BufferMaker& makeBuffer, DecodedPicture* out) {
  unsigned char h[54] = {};
  if (source.Read(0, h, sizeof h) < sizeof h || h[0] != 'B' || h[1] != 'M') return Direct::NotMine;
  const uint32_t offset = Le32(h + 10);
  const uint32_t infoSize = Le32(h + 14);
  const int32_t width = int32_t(Le32(h + 18));
  const int32_t signedHeight = int32_t(Le32(h + 22));
  const uint32_t planes = Le16(h + 26);
  const uint32_t bits = Le16(h + 28);
  const uint32_t compression = Le32(h + 30);
  const uint32_t colours = Le32(h + 46);
  // A Windows header (of 40 bytes or one of its longer kinds), no
  // compression and one plane: the picture library reads these just like
  // this when the pixels begin behind the headers and the palette that the
  // header counts, or at 32 bits right behind the headers. Other offsets
  // (a palette that runs past the pixels' start, a 32-bit picture with a
  // palette or a gap before its pixels) make it read other bytes; such
  // files are left to it.
  const uint64_t behindHeaders = 14 + uint64_t(infoSize);
  const bool pixelsWhereTheLibraryReadsThem =
      bits == 24 ? behindHeaders + 4 * uint64_t(colours) <= offset : behindHeaders == offset;
  if (infoSize < 40 || compression != 0 || planes != 1 || (bits != 24 && bits != 32) ||
      !pixelsWhereTheLibraryReadsThem || signedHeight == INT32_MIN) {
    return Direct::NotMine;
  }
  const int32_t height = std::abs(signedHeight);
  if (!PictureSizeAllowed(width, height)) return Direct::NotMine;
  const size_t bytesPerPixel = bits / 8;
  const size_t rowBytes = (size_t(width) * bytesPerPixel + 3) / 4 * 4;
  if (uint64_t(offset) + uint64_t(rowBytes) * uint64_t(height) > source.Size()) {
    return Direct::NotMine;
  }

  std::shared_ptr<PixelBuffer> buffer;
  try {
    buffer = makeBuffer(size_t(width) * size_t(height));
  } catch (const std::bad_alloc&) {
    return Direct::Failed;
  }
  Pixel* const pixels = buffer->data();
  // Rows are stored bottom-up, unless the height is negative. Each is read
  // into the end of its pixels (a 32-bit row is its pixels already: blue,
  // green, red, alpha) and turned into pixels there.
  const size_t used = size_t(width) * bytesPerPixel;
  for (int32_t i = 0; i < height; ++i) {
    const int32_t y = signedHeight > 0 ? height - 1 - i : i;
    Pixel* row = pixels + size_t(y) * size_t(width);
    source.Read(offset + uint64_t(i) * rowBytes,
                reinterpret_cast<unsigned char*>(row) + (size_t(width) * 4 - used), used);
    if (bits == 24) {
      BgrRowToPixels(row, uint32_t(width));
    } else if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) {
      for (int32_t x = 0; x < width; ++x) row[x] = __builtin_bswap32(row[x]);
    }
  }
  if (bits == 32) MakeOpaqueWithoutAlpha(pixels, size_t(width) * size_t(height));
  out->width = width;
  out->height = height;
  out->pixels = std::move(buffer);
  return Direct::Decoded;
}

}  // namespace vrk
