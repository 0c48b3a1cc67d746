// Number reading over arbitrary bytes: never a crash, a hang or undefined
// behaviour; a result is finite, and 0 after an overflow.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool overflow = false;
  const double value = vrk::TextToNumber(text, &overflow);
  if (!std::isfinite(value)) std::abort();
  if (overflow && value != 0) std::abort();
  // Its number text reads back as the value its seven digits show.
  const float single = float(value);
  if (std::isfinite(single)) {
    const std::string shown = vrk::NumberToText(single);
    bool again = false;
    const double back = vrk::TextToNumber(shown, &again);
    if (again) std::abort();
    if (single != 0 && std::fabs(back - double(single)) > std::fabs(double(single)) * 1e-6) {
      std::abort();
    }
  }
  return 0;
}
