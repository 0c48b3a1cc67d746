// Picture decoding over arbitrary bytes: no crash, and a decoded picture has
// the size it claims with its pixels all there.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/pictures.h"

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
  }
  return 0;
}
