// The bytes of picture files, and what their headers allow before anything
// is decoded.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/pictures.h"

namespace vrk {

size_t MemorySource::Read(uint64_t at, void* out, size_t n) {
  const size_t have = at < bytes_.size() ? std::min<size_t>(n, bytes_.size() - size_t(at)) : 0;
  if (have > 0) std::memcpy(out, bytes_.data() + at, have);
  std::memset(static_cast<char*>(out) + have, 0, n - have);
  return have;
}

size_t FileSource::Read(uint64_t at, void* out, size_t n) {
  char* to = static_cast<char*>(out);
  size_t done = 0;
  while (done < n && at + done < size_) {
    const uint64_t pos = at + done;
    if (pos >= bufferAt_ && pos < bufferAt_ + bufferLength_) {
      const size_t from = size_t(pos - bufferAt_);
      const size_t take = std::min(n - done, bufferLength_ - from);
      std::memcpy(to + done, buffer_.data() + from, take);
      done += take;
      continue;
    }
    if (n - done >= kBuffer) {
      // A large read goes straight to the caller.
      const ssize_t got = pread(fd_, to + done, n - done, off_t(pos));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += size_t(got);
      continue;
    }
    if (buffer_.empty()) buffer_.resize(kBuffer);
    ssize_t got;
    do {
      got = pread(fd_, buffer_.data(), kBuffer, off_t(pos));
    } while (got < 0 && errno == EINTR);
    bufferAt_ = pos;
    bufferLength_ = got > 0 ? size_t(got) : 0;
    if (got <= 0) break;  // the file got shorter, or cannot be read
  }
  std::memset(to + done, 0, n - done);
  return done;
}

namespace {

uint32_t Le16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const unsigned char* p) { return Le16(p) | Le16(p + 2) << 16; }
uint32_t Be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool StartsWith(ByteSource& source, const char* magic, size_t n) {
  unsigned char head[8];
  return source.Read(0, head, n) == n && std::memcmp(head, magic, n) == 0;
}

constexpr char kPngSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};

bool IsBmp(ByteSource& source) { return StartsWith(source, "BM", 2); }
bool IsPng(ByteSource& source) { return StartsWith(source, kPngSignature, 8); }

// The bytes a row of w pixels of `bits` bits takes, padded to `align` bytes.
uint64_t RowBytes(uint64_t w, uint64_t bits, uint64_t align) {
  return (w * bits + 8 * align - 1) / (8 * align) * align;
}

bool BmpPixelsFit(ByteSource& source) {
  unsigned char h[34] = {};
  source.Read(0, h, sizeof h);
  const uint64_t size = source.Size();
  const uint32_t offset = Le32(h + 10);
  const uint32_t infoSize = Le32(h + 14);
  int64_t width, height;
  uint32_t bits, compression = 0;
  if (infoSize == 12) {  // OS/2: 16-bit sizes
    width = Le16(h + 18);
    height = Le16(h + 20);
    bits = Le16(h + 24);
  } else {
    width = int32_t(Le32(h + 18));
    height = int32_t(Le32(h + 22));
    bits = Le16(h + 28);
    if (infoSize >= 20) compression = Le32(h + 30);
  }
  width = std::abs(width);
  height = std::abs(height);
  if (width == 0 || height == 0) return true;  // no pixels: the library decides
  if (!PictureSizeAllowed(width, height)) return false;
  // The pixels follow the headers (and a palette) at the offset the file
  // header gives; an offset of 0 leaves them right behind the headers.
  const uint64_t start = offset != 0 ? offset : 14 + uint64_t(infoSize);
  if (start >= size) return false;
  const uint64_t left = size - start;
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  const bool bitfields = (compression == 3 || compression == 6) && (bits == 16 || bits == 32);
  if (compression == 0 || bitfields) {
    return bits == 0 || RowBytes(uint64_t(width), bits, 4) * uint64_t(height) <= left;
  }
  switch (compression) {
    case 1:  // 8-bit runs: a count and a colour, at most 255 pixels
    case 2:  // 4-bit runs, the same
      return pixels <= left / 2 * 255;
    case 4:  // 24-bit runs (OS/2): a count and three colour bytes
      return bits != 24 || pixels <= left / 4 * 255;
    default: return true;
  }
}

// The bytes that the filtered rows of a PNG take once inflated: a filter
// byte and the row, for each row of each of the seven passes when it is
// interlaced.
uint64_t PngRawBytes(uint64_t w, uint64_t h, uint64_t bits, bool interlaced) {
  if (!interlaced) return h * (1 + RowBytes(w, bits, 1));
  static const int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  uint64_t total = 0;
  for (const auto& p : kPass) {
    const uint64_t pw = w > uint64_t(p[0]) ? (w - uint64_t(p[0]) + uint64_t(p[2]) - 1) / uint64_t(p[2]) : 0;
    const uint64_t ph = h > uint64_t(p[1]) ? (h - uint64_t(p[1]) + uint64_t(p[3]) - 1) / uint64_t(p[3]) : 0;
    if (pw > 0 && ph > 0) total += ph * (1 + RowBytes(pw, bits, 1));
  }
  return total;
}

bool PngPixelsFit(ByteSource& source) {
  unsigned char h[29] = {};
  if (source.Read(0, h, sizeof h) < sizeof h || std::memcmp(h + 12, "IHDR", 4) != 0) return true;
  const uint64_t width = Be32(h + 16);
  const uint64_t height = Be32(h + 20);
  const unsigned depth = h[24];
  const unsigned colourType = h[25];
  static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  if (colourType > 6 || kChannels[colourType] == 0 || depth == 0 || depth > 16) return true;
  if (width == 0 || height == 0) return true;
  if (!PictureSizeAllowed(int64_t(width), int64_t(height))) return false;
  const uint64_t raw = PngRawBytes(width, height, depth * unsigned(kChannels[colourType]), h[28] == 1);
  // Deflate makes at most 1032 bytes of each byte it reads (a match of 258
  // bytes in two bits); every byte after the header counts as deflate data.
  return raw <= (source.Size() - sizeof h + 1) * 1032;
}

}  // namespace

bool PictureSizeAllowed(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxPictureWidth &&
         width * height <= kMaxPicturePixels;
}

void MakeOpaqueWithoutAlpha(Pixel* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (AlphaOf(pixels[i]) != 0) return;
  }
  for (size_t i = 0; i < count; ++i) pixels[i] |= MakePixel(255, 0, 0, 0);
}

bool BmpHeadersCutShort(ByteSource& source) {
  if (!IsBmp(source)) return false;
  if (source.Size() < 18) return true;
  unsigned char at14[4];
  source.Read(14, at14, 4);
  // The info header is 12 bytes (OS/2) or 40 and more.
  const uint32_t infoSize = Le32(at14);
  const uint64_t needed = infoSize == 12 ? 12 : infoSize < 40 ? 40 : infoSize;
  return source.Size() - 14 < needed;
}

bool PngChunkRunsPastEnd(ByteSource& source) {
  if (!IsPng(source)) return false;
  const uint64_t size = source.Size();
  for (uint64_t pos = 8; pos + 8 <= size;) {
    unsigned char chunk[8];
    source.Read(pos, chunk, 8);
    const uint64_t length = Be32(chunk);
    if (pos + 12 + length > size) return true;
    if (std::memcmp(chunk + 4, "IEND", 4) == 0) return false;
    pos += 12 + length;
  }
  return false;
}

bool PixelsCanComeFromBytes(ByteSource& source) {
  if (IsBmp(source)) return BmpPixelsFit(source);
  if (IsPng(source)) return PngPixelsFit(source);
  return true;
}

bool DecodePicture(ByteSource& source, const BufferMaker& makeBuffer, DecodedPicture* out) {
  if (source.Size() == 0 || BmpHeadersCutShort(source) || PngChunkRunsPastEnd(source) ||
      !PixelsCanComeFromBytes(source)) {
    return false;
  }
  for (auto direct : {DecodePngDirect, DecodeBmpDirect}) {
    switch (direct(source, makeBuffer, out)) {
      case Direct::Decoded: return true;
      case Direct::Failed: return false;
      case Direct::NotMine: break;
    }
  }
  return DecodeWithLibrary(source, makeBuffer, out);
}

std::unique_ptr<Image> DecodePicture(const std::string& bytes) {
  MemorySource source(bytes);
  DecodedPicture picture;
  const BufferMaker make = [](size_t n) { return std::make_shared<PixelBuffer>(n); };
  if (!DecodePicture(source, make, &picture)) return nullptr;
  return std::make_unique<Image>(picture.width, picture.height, std::move(*picture.pixels),
                                 kOpaqueWhite, kOpaqueBlack);
}

}  // namespace vrk
