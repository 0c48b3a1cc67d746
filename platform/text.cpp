// Texts are plain 8-bit byte strings: only the ASCII letters a to z have an
// upper case; bytes from 128 on are never letters, whatever the code page.
#include "platform/text.h"

namespace vrk {

Text UpperCase(const Text& text) {
  Text result = text;
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

int TextEqual(const Text& a, const Text& b) { return a == b ? -1 : 0; }

Text UnsignedWholeNumberToText(uint64_t value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Text result(1, ' ');
  while (count > 0) result += digits[--count];
  return result;
}

Text WholeNumberToText(int64_t value) {
  if (value >= 0) return UnsignedWholeNumberToText(static_cast<uint64_t>(value));
  // The magnitude in unsigned arithmetic, so the most negative value has one too.
  const uint64_t magnitude = 0 - static_cast<uint64_t>(value);
  Text result = UnsignedWholeNumberToText(magnitude);
  result[0] = '-';
  return result;
}

}  // namespace vrk
