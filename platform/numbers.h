// Number text as the programs write it into files and show it, number reading,
// and the whole-number conversions of the map window.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace vrk {

// The number text of a single-precision value: seven significant digits,
// plain or exponent form, a leading blank for a value that is not negative
// ("-" otherwise), no blank after it.
Text NumberToText(float value);

// The value of a number text as double precision. Blanks and tabs are skipped
// wherever they stand; the number ends at the first byte that does not belong
// to it; text without a digit gives 0. "&H"/"&O" forms read as 64-bit whole
// numbers. On overflow the result is 0 and *overflow (when given) becomes
// true; otherwise *overflow is left as it was.
double TextToNumber(const Text& text, bool* overflow = nullptr);

// The nearest signed 32-bit whole number, halves to the even neighbour;
// -2147483648 for a value outside the signed 32-bit range (or not a number).
int32_t RoundToInteger(float value);

// The low 16 bits of a whole number, read as a signed 16-bit integer.
int16_t LowSixteenBits(int64_t value);

// Rounds to the nearest whole number, halves to the even neighbour.
double RoundHalfEven(double value);

// 0 when lower <= index <= upper, else the error number 9.
int SubscriptCheck(int64_t index, int64_t lower, int64_t upper);

}  // namespace vrk
