// Rows of picture bytes turned into our 0xAARRGGBB pixels, in place: a
// decoder reads a row's bytes into the end of the row's pixels and turns
// them into pixels from the front, each pixel written only where its bytes
// and those before it were. The rows of maps go through here.
#pragma once

#include <cstdint>

#include "platform/console.h"

namespace vrk {

// The width * 3 bytes red, green, blue at ((char*)row) + width become
// opaque pixels.
void RgbRowToPixels(Pixel* row, uint32_t width);

// The width * 3 bytes blue, green, red (a BMP's order) at ((char*)row) +
// width become opaque pixels.
void BgrRowToPixels(Pixel* row, uint32_t width);

// The width * 4 bytes red, green, blue, alpha at row become pixels.
void RgbaRowToPixels(Pixel* row, uint32_t width);

}  // namespace vrk
