#include "platform/line_entry.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

#include "platform/numbers.h"

namespace vrk {

namespace {

constexpr char kEnter = 13;
constexpr char kBackspace = 8;
constexpr char kTab = 9;
constexpr std::size_t kTabWidth = 8;

// Most digits of the "&H" and "&O" forms, leading zeros not counted, so that
// the value always fits 64 bits (and so lies far inside the single-precision
// range): 16 hexadecimal digits; 21 octal digits, or 22 when the first is 1.
constexpr std::size_t kMaxHexDigits = 16;
constexpr std::size_t kMaxOctalDigits = 22;

// Most significant digits of a number with digits after its point.
constexpr std::size_t kMaxFractionSignificant = 8;

// The single-precision range on the form 0.d1d2d3... x 10^P.
constexpr long kHighPower = 39;
constexpr char kHighDigits[] = "3402823";
constexpr long kLowPower = -44;
constexpr char kLowDigits[] = "1401298";

// A bound on the exponent as read, far beyond the range test, so that no
// count of exponent digits can overflow the sums below.
constexpr long kExponentClamp = 100000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The "&H" / "&O" forms: "&" alone and "&H" / "&O" alone are valid prefixes.
bool ValidBasedNumber(const Text& field) {
  if (field.size() == 1) return true;
  const char letter = field[1];
  const bool hex = letter == 'H' || letter == 'h';
  const bool octal = letter == 'O' || letter == 'o';
  if (!hex && !octal) return false;
  std::size_t significant = 0;
  char first = 0;
  for (std::size_t i = 2; i < field.size(); ++i) {
    const char c = field[i];
    if (hex ? !IsHexDigit(c) : !IsOctalDigit(c)) return false;
    if (significant == 0 && c == '0') continue;
    if (significant == 0) first = c;
    ++significant;
  }
  if (hex) return significant <= kMaxHexDigits;
  return significant < kMaxOctalDigits ||
         (significant == kMaxOctalDigits && first == '1');
}

// Compares two digit strings as the decimal fractions 0.a and 0.b (missing
// digits are zeros): negative, zero or positive. So every digit takes part,
// also those beyond the seventh: "34028231" compares above "3402823".
int CompareFraction(const std::string& a, const std::string& b) {
  const std::size_t n = a.size() > b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char x = i < a.size() ? a[i] : '0';
    const char y = i < b.size() ? b[i] : '0';
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The single-precision range test. The value is written as
// 0.d1d2d3... x 10^P with d1 non-zero; zero is always in range. The digits
// are compared whole, as a decimal fraction, against 0.3402823 at P = 39 and
// 0.1401298 at P = -44. So the largest value taken is exactly 3.402823E+38
// (which stays below the largest single-precision value, so no entry reads
// as infinity) and the smallest non-zero one 1.401298E-45.
bool InSinglePrecisionRange(const std::string& whole, const std::string& fraction,
                            long exponent) {
  const std::string digits = whole + fraction;
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return true;
  const long power = static_cast<long>(whole.size()) - static_cast<long>(first) + exponent;
  const std::string significant = digits.substr(first);
  if (power > kHighPower) return false;
  if (power == kHighPower && CompareFraction(significant, kHighDigits) > 0) return false;
  if (power < kLowPower) return false;
  if (power == kLowPower && CompareFraction(significant, kLowDigits) < 0) return false;
  return true;
}

// A number field as typed so far: complete, or a prefix of a complete number
// ("-", ".", "12.", "3E", "3E-", "&H").
bool ValidNumber(const Text& field) {
  if (field.empty()) return true;
  if (field[0] == '&') return ValidBasedNumber(field);

  std::size_t i = 0;
  if (field[0] == '-') i = 1;
  std::string whole, fraction;
  bool point = false;
  for (; i < field.size(); ++i) {
    const char c = field[i];
    if (IsDigit(c)) {
      if (point) {
        fraction += c;
      } else {
        // A leading 0 only alone or directly before the point.
        if (whole == "0") return false;
        whole += c;
      }
    } else if (c == '.') {
      if (point) return false;
      point = true;
    } else if (c == 'E' || c == 'e') {
      // Only directly after a digit other than 0 (so never after the point).
      const char before = i > 0 ? field[i - 1] : 0;
      if (!IsDigit(before) || before == '0') return false;
      break;
    } else {
      return false;
    }
  }

  long exponent = 0;
  if (i < field.size()) {  // field[i] is the E
    ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
      negative = field[i] == '-';
      ++i;
    }
    for (; i < field.size(); ++i) {
      if (!IsDigit(field[i])) return false;
      if (exponent < kExponentClamp) exponent = exponent * 10 + (field[i] - '0');
    }
    if (negative) exponent = -exponent;
  }

  if (!fraction.empty()) {
    const std::string digits = whole + fraction;
    const std::size_t first = digits.find_first_not_of('0');
    const std::size_t significant = first == std::string::npos ? 0 : digits.size() - first;
    if (significant > kMaxFractionSignificant) return false;
  }
  return InSinglePrecisionRange(whole, fraction, exponent);
}

}  // namespace

LineEntry::LineEntry(std::vector<FieldKind> fields) : kinds_(std::move(fields)) {}

bool LineEntry::IsValid(const Text& line) const { return Split(line, nullptr); }

bool LineEntry::Split(const Text& line, std::vector<Text>* values) const {
  if (line.empty()) return true;
  std::size_t pos = 0;
  for (std::size_t index = 0;; ++index) {
    // A field beyond the last variable (also: an editor without fields).
    if (index >= kinds_.size()) return false;
    const FieldKind kind = kinds_[index];
    if (kind == FieldKind::Text && pos < line.size() && line[pos] == '"') {
      // A quoted text field runs to the next quote; an unclosed one to the
      // end of the line. Only a comma may follow the closing quote.
      const std::size_t close = line.find('"', pos + 1);
      if (close == Text::npos) {
        if (values) values->push_back(line.substr(pos + 1));
        return true;
      }
      if (values) values->push_back(line.substr(pos + 1, close - pos - 1));
      const std::size_t after = close + 1;
      if (after == line.size()) return true;
      if (line[after] != ',') return false;
      pos = after + 1;
      continue;
    }
    const std::size_t comma = line.find(',', pos);
    const std::size_t end = comma == Text::npos ? line.size() : comma;
    Text field = line.substr(pos, end - pos);
    if (kind == FieldKind::Number && !ValidNumber(field)) return false;
    if (values) values->push_back(std::move(field));
    if (comma == Text::npos) return true;
    pos = comma + 1;
  }
}

KeyResult LineEntry::Type(char c) {
  if (line_.size() >= kMaxLength) return KeyResult::Ignored;
  Text candidate = line_;
  candidate += c;
  if (!IsValid(candidate)) return KeyResult::Refused;
  line_ = std::move(candidate);
  return KeyResult::Taken;
}

KeyResult LineEntry::Key(const Text& key) {
  // A key without a character comes as a zero byte and a scan code; any
  // other key is one byte.
  if (key.size() != 1) return KeyResult::Ignored;
  const char c = key[0];
  if (c == kEnter) return KeyResult::Enter;
  if (c == kBackspace) {
    if (line_.empty()) return KeyResult::Ignored;
    line_.pop_back();
    return KeyResult::Taken;
  }
  if (c == kTab) {
    // Blanks up to the next multiple of 8, each one typed; the first refused
    // blank (or the full line) ends the run.
    std::size_t target = (line_.size() / kTabWidth + 1) * kTabWidth;
    if (target > kMaxLength) target = kMaxLength;
    bool any = false;
    while (line_.size() < target && Type(' ') == KeyResult::Taken) any = true;
    return any ? KeyResult::Taken : KeyResult::Refused;
  }
  const unsigned char byte = static_cast<unsigned char>(c);
  if (byte < 32 || byte == 127) return KeyResult::Ignored;
  return Type(c);
}

Text LineEntry::TextValue(std::size_t field) const {
  std::vector<Text> values;
  Split(line_, &values);
  return field < values.size() ? values[field] : Text();
}

float LineEntry::NumberValue(std::size_t field) const {
  if (field >= kinds_.size() || kinds_[field] != FieldKind::Number) return 0.0f;
  std::vector<Text> values;
  Split(line_, &values);
  if (field >= values.size()) return 0.0f;
  const double value = TextToNumber(values[field]);
  // A valid field always lies inside the range; the guard keeps the
  // conversion defined whatever the reader returns.
  if (!(std::fabs(value) <= FLT_MAX)) return 0.0f;
  const float rounded = static_cast<float>(value);
  // "-" and "-0" read as zero, not as a negative zero.
  return rounded == 0.0f ? 0.0f : rounded;
}

}  // namespace vrk
