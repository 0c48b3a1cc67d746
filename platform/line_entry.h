// The keyboard line editor: a line of comma-separated fields, each a text or
// a number, checked after every key so that the line is always valid.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/text.h"

namespace vrk {

// GCC 12 takes the scoped enumerator Text for a shadow of the type vrk::Text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class FieldKind { Text, Number };
#pragma GCC diagnostic pop

enum class KeyResult {
  Taken,    // the line changed
  Refused,  // the key would have made the line invalid; the line is unchanged
  Ignored,  // a key without meaning here (no character, line full); unchanged
  Enter,    // the entry is finished
};

class LineEntry {
 public:
  static constexpr std::size_t kMaxLength = 255;

  explicit LineEntry(std::vector<FieldKind> fields);

  // One key as the key queue holds it: a single byte, or a zero byte followed
  // by the scan code for a key without a character.
  KeyResult Key(const Text& key);

  const Text& Line() const { return line_; }

  // The value of each field as the line stands (fields not typed give ""/0);
  // a number field not yet complete gives the value of its complete leading
  // part, rounded to single precision.
  Text TextValue(std::size_t field) const;
  float NumberValue(std::size_t field) const;
  // TextValue of a number field is its typed text; NumberValue of a text
  // field is 0.

  // Whether a whole line is valid for these fields: the check every typed
  // key passes. The empty line is always valid.
  bool IsValid(const Text& line) const;

 private:
  // Splits a line into its field values (quotes of a quoted text field left
  // out); false, with *values incomplete, for a line that is not valid.
  bool Split(const Text& line, std::vector<Text>* values) const;
  // Appends one typed character when the line stays valid.
  KeyResult Type(char c);

  std::vector<FieldKind> kinds_;
  Text line_;
};

}  // namespace vrk
