// Picture files decoded into 32-bit images that keep their transparency.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"

namespace vrk {

// The bytes of a picture, read at any position. What lies past the end
// reads as zeros: the picture library reads on regardless of what a read
// gave, and zeros end a broken file with an error instead of a loop.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Fills out[0, n) from position `at`; returns how many of those bytes
  // were in the file, the rest being zeros.
  virtual size_t Read(uint64_t at, void* out, size_t n) = 0;
};

// Bytes held in memory (not copied: they must outlive the source).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t Read(uint64_t at, void* out, size_t n) override;

 private:
  const std::string& bytes_;
};

// An open file of the given size, read through a buffer of its own, so that
// a picture is never held in memory twice, as its file and as its pixels.
class FileSource : public ByteSource {
 public:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t Size() const override { return size_; }
  size_t Read(uint64_t at, void* out, size_t n) override;

 private:
  static constexpr size_t kBuffer = 64 * 1024;
  int fd_;
  uint64_t size_;
  std::vector<char> buffer_;
  uint64_t bufferAt_ = 0;
  size_t bufferLength_ = 0;
};

// Where the decoders get the buffer for a picture's pixels (n of them).
using BufferMaker = std::function<std::shared_ptr<PixelBuffer>(size_t n)>;

struct DecodedPicture {
  int width = 0;
  int height = 0;
  std::shared_ptr<PixelBuffer> pixels;  // width * height, row by row
};

// Decodes a picture (any format the picture library reads: BMP, PNG, ...)
// into 0xAARRGGBB pixels whose alpha carries the picture's transparency,
// copied exactly, not blended. False when the bytes are no picture it can
// read, also when the header claims more pixels than the bytes can hold or
// than a window can show (see PictureSizeAllowed).
bool DecodePicture(ByteSource& source, const BufferMaker& makeBuffer, DecodedPicture* out);

// The same for bytes in memory, as an image with opaque white text on opaque
// black; nullptr when they are no picture.
std::unique_ptr<Image> DecodePicture(const std::string& bytes);

// ---- The checks made before a picture is decoded (tested on their own).

// The largest picture a window can show: SDL 1.2 makes no 32-bit surface
// 16384 pixels wide, and at most 2^28 pixels (16384 x 16384).
constexpr int64_t kMaxPictureWidth = 16383;
constexpr int64_t kMaxPicturePixels = int64_t(1) << 28;
bool PictureSizeAllowed(int64_t width, int64_t height);

// A BMP whose file or info header is cut short: the picture library would
// read the missing fields from undefined values.
bool BmpHeadersCutShort(ByteSource& source);

// A PNG with a chunk that runs past the end of the file: the PNG reader
// would go on skipping up to 2 GB of nothing, which takes seconds, for a
// file that fails anyway.
bool PngChunkRunsPastEnd(ByteSource& source);

// False for a BMP or PNG whose pixels cannot come from its bytes: pixel
// data that starts past the end; uncompressed rows that need more bytes than
// are left; more pixels than the compression can make of the bytes left
// (a BMP run of 2 bytes makes at most 255 pixels, 4 bytes in 24-bit runs; a
// deflate stream at most 1032 bytes of each byte); or a size that
// PictureSizeAllowed refuses. Other files pass: the picture library decides.
bool PixelsCanComeFromBytes(ByteSource& source);

// The decoders that write straight into our pixel format, for the formats
// that maps come in; false when the file is not of such a format or fails.
// Each gives exactly the pixels of the picture library's decoding.
enum class Direct { NotMine, Decoded, Failed };
Direct DecodePngDirect(ByteSource& source, const BufferMaker& makeBuffer, DecodedPicture* out);
Direct DecodeBmpDirect(ByteSource& source, const BufferMaker& makeBuffer, DecodedPicture* out);

// A 32-bit BMP keeps 8 bits beside the colours that its writer mostly
// leaves 0 and the picture library reads as alpha. When not one pixel has
// any alpha, the file holds none and the picture is opaque (the rule of
// 32-bit icons, which BMP readers follow); else it would not show at all.
void MakeOpaqueWithoutAlpha(Pixel* pixels, size_t count);

// The picture library's decoding, converted into our pixel format.
bool DecodeWithLibrary(ByteSource& source, const BufferMaker& makeBuffer, DecodedPicture* out);

}  // namespace vrk
