// Picture files decoded into 32-bit images that keep their transparency.
#pragma once

#include <memory>
#include <string>

#include "platform/console.h"

namespace vrk {

// Decodes a picture held in memory (any format the picture library reads:
// BMP, PNG, ...) into an image whose alpha channel carries the picture's
// transparency, copied exactly, not blended. Text on it is opaque white on
// opaque black. nullptr when the bytes are no picture it can read.
std::unique_ptr<Image> DecodePicture(const std::string& bytes);

}  // namespace vrk
