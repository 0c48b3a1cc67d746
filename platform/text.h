// Texts of the programs: 8-bit byte strings, compared byte for byte.
#pragma once

#include <cstdint>
#include <string>

namespace vrk {

using Text = std::string;

// The letters a to z become A to Z; every other byte stays.
Text UpperCase(const Text& text);

// -1 when both texts have the same length and the same bytes, else 0.
int TextEqual(const Text& a, const Text& b);

// Signed form: a blank, or "-" for a negative value, then the digits.
Text WholeNumberToText(int64_t value);

// Unsigned form: a blank, then the digits.
Text UnsignedWholeNumberToText(uint64_t value);

}  // namespace vrk
