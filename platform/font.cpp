// The built-in 8x16 font for codes 32 to 126.
#include "platform/console.h"

namespace vrk {
namespace {
#include "platform/font_data.inc"

constexpr unsigned char kEmptyGlyph[16] = {};
}  // namespace

const unsigned char* Glyph(unsigned char code) {
  if (code < 32 || code > 126) return kEmptyGlyph;
  return kGlyphs[code - 32];
}

}  // namespace vrk
