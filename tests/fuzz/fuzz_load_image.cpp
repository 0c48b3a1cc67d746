// Picture decoding over arbitrary bytes: no crash; a decoded picture has
// the size it claims with its pixels all there; and where a PNG or BMP is
// decoded straight into our format, the picture library decodes it too, to
// exactly the same pixels.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/pictures.h"

namespace {

void CheckSameAsLibrary(const std::string& bytes) {
  vrk::MemorySource source(bytes);
  if (vrk::BmpHeadersCutShort(source) || vrk::PngChunkRunsPastEnd(source) ||
      !vrk::PixelsCanComeFromBytes(source)) {
    return;
  }
  const vrk::BufferMaker make = [](size_t n) { return std::make_shared<vrk::PixelBuffer>(n); };
  vrk::DecodedPicture direct, library;
  vrk::Direct result = vrk::DecodePngDirect(source, make, &direct);
  if (result == vrk::Direct::NotMine) result = vrk::DecodeBmpDirect(source, make, &direct);
  if (result != vrk::Direct::Decoded) return;
  if (!vrk::DecodeWithLibrary(source, make, &library)) std::abort();
  if (direct.width != library.width || direct.height != library.height) std::abort();
  if (*direct.pixels != *library.pixels) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto image = vrk::DecodePicture(bytes);
  if (image) {
    if (image->width() <= 0 || image->height() <= 0) std::abort();
    // Touch every pixel: the image holds width x height of them.
    uint32_t sum = 0;
    const size_t n = size_t(image->width()) * size_t(image->height());
    for (size_t i = 0; i < n; ++i) sum += image->pixels()[i];
    volatile uint32_t keep = sum;
    (void)keep;
    CheckSameAsLibrary(bytes);
  }
  return 0;
}
