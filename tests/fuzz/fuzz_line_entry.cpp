// The line editor fed arbitrary keys into number and text fields: the line
// is always valid and never longer than 255 characters, and every number
// field has a finite single-precision value.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/line_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses one to three fields and their kinds.
  const int count = 1 + data[0] % 3;
  std::vector<vrk::FieldKind> kinds;
  for (int i = 0; i < count; ++i) {
    kinds.push_back((data[0] >> (2 + i)) & 1 ? vrk::FieldKind::Text : vrk::FieldKind::Number);
  }
  vrk::LineEntry entry(kinds);
  for (size_t i = 1; i < size; ++i) {
    vrk::Text key(1, char(data[i]));
    if (data[i] == 0 && i + 1 < size) key += char(data[++i]);  // a key without a character
    const vrk::Text before = entry.Line();
    const vrk::KeyResult result = entry.Key(key);
    const vrk::Text& line = entry.Line();
    if (line.size() > vrk::LineEntry::kMaxLength) std::abort();
    if (!entry.IsValid(line)) std::abort();
    if ((result == vrk::KeyResult::Taken) == (line == before)) std::abort();
    for (size_t f = 0; f < kinds.size(); ++f) {
      if (kinds[f] == vrk::FieldKind::Number && !std::isfinite(entry.NumberValue(f))) std::abort();
    }
  }
  return 0;
}
