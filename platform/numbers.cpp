// Number text and number reading, and the whole-number conversions.
//
// Nothing here depends on the process locale: the writer reads only the digits
// and the exponent out of the C library's formatting, and the reader hands the
// C library only a whole number with an exponent, which has no decimal point.
#include "platform/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vrk {

namespace {

constexpr int kSignificantDigits = 7;

// The seven significant digits of a finite, non-zero magnitude and the decimal
// exponent of the rounded value: magnitude ~ d.dddddd * 10^exponent.
//
// "%.6e" on the value widened to double (which holds every single-precision
// value exactly) rounds the exact binary value correctly, so a value exactly
// halfway between two seven-digit results goes to the one whose last digit is
// even (1234567.5 gives 1234568, 1234568.5 gives 1234568 as well). A carry out
// of the last digit moves the exponent (9.9999999e-09 gives 1.000000e-08).
void SevenDigits(double magnitude, char (&digits)[kSignificantDigits], int& exponent) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6e", magnitude);
  int count = 0;
  const char* p = buffer;
  // Digits up to the exponent letter; whatever stands for the point is passed over.
  for (; *p != '\0' && *p != 'e' && *p != 'E'; ++p) {
    if (*p >= '0' && *p <= '9' && count < kSignificantDigits) digits[count++] = *p;
  }
  while (count < kSignificantDigits) digits[count++] = '0';
  exponent = 0;
  if (*p == '\0') return;
  ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  for (; *p >= '0' && *p <= '9'; ++p) exponent = exponent * 10 + (*p - '0');
  if (negative) exponent = -exponent;
}

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

int DigitValue(int c, int base) {
  int value;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else {
    return -1;
  }
  return value < base ? value : -1;
}

// Walks a number text; blanks and tabs are passed over wherever they stand.
class Reader {
 public:
  explicit Reader(const Text& text) : text_(text) {}

  // The next byte that is not a blank or tab, or -1 at the end of the text.
  int Peek() {
    while (pos_ < text_.size() && IsBlank(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
  }
  void Take() { ++pos_; }

 private:
  const Text& text_;
  size_t pos_ = 0;
};

double Overflow(bool* overflow) {
  if (overflow != nullptr) *overflow = true;
  return 0.0;
}

// "&H..." or "&O...", the "&" already taken. The digits form an unsigned 64-bit
// number, so "&HFFFFFFFFFFFFFFFF" is 18446744073709551615 (not -1); leading
// zeros do not count against the 64 bits.
double ReadBasedWholeNumber(Reader& reader, bool* overflow) {
  int base;
  const int letter = reader.Peek();
  if (letter == 'H' || letter == 'h') {
    base = 16;
  } else if (letter == 'O' || letter == 'o') {
    base = 8;
  } else {
    return 0.0;
  }
  reader.Take();
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  uint64_t value = 0;
  for (int digit; (digit = DigitValue(reader.Peek(), base)) >= 0; reader.Take()) {
    const auto d = static_cast<uint64_t>(digit);
    if (value > (most - d) / static_cast<uint64_t>(base)) return Overflow(overflow);
    value = value * static_cast<uint64_t>(base) + d;
  }
  return static_cast<double>(value);
}

}  // namespace

Text NumberToText(float value) {
  if (std::isnan(value)) return " nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : " inf";
  if (value == 0) return " 0";  // both signs of zero

  char digits[kSignificantDigits];
  int e;
  SevenDigits(std::fabs(static_cast<double>(value)), digits, e);
  int n = kSignificantDigits;
  while (n > 1 && digits[n - 1] == '0') --n;

  Text text(1, value < 0 ? '-' : ' ');
  if (e <= 6 && e - n >= -8) {
    // Plain form: n - e - 1 digits after the point, none (and no point) when
    // that is 0 or less; below 1 there is no "0" before the point.
    if (e >= 0) {
      for (int i = 0; i <= e; ++i) text += i < n ? digits[i] : '0';
      if (n - e - 1 > 0) {
        text += '.';
        text.append(digits + e + 1, static_cast<size_t>(n - e - 1));
      }
    } else {
      text += '.';
      text.append(static_cast<size_t>(-e - 1), '0');
      text.append(digits, static_cast<size_t>(n));
    }
  } else {
    // Exponent form: d[.ddd]E+xx, the exponent in at least two digits.
    text += digits[0];
    if (n > 1) {
      text += '.';
      text.append(digits + 1, static_cast<size_t>(n - 1));
    }
    text += 'E';
    text += e < 0 ? '-' : '+';
    const int magnitude = e < 0 ? -e : e;
    if (magnitude < 10) text += '0';
    text += UnsignedWholeNumberToText(static_cast<uint64_t>(magnitude)).substr(1);
  }
  return text;
}

double TextToNumber(const Text& text, bool* overflow) {
  Reader reader(text);
  int c = reader.Peek();
  if (c == '&') {
    reader.Take();
    return ReadBasedWholeNumber(reader, overflow);
  }

  bool negative = false;
  if (c == '-' || c == '+') {
    negative = c == '-';
    reader.Take();
  }

  // The value is mantissa * 10^(scale + written exponent). Only the first 16
  // significant digits enter the mantissa (it then stays below 10^16, well
  // inside 64 bits); further digits before the point only scale it by ten,
  // further digits after the point are dropped. Leading zeros after the point
  // only scale. The counters grow at most by one per byte of text.
  constexpr int kKeptDigits = 16;
  uint64_t mantissa = 0;
  int kept = 0;
  bool significant = false;
  bool point = false;
  int64_t scale = 0;
  for (;; reader.Take()) {
    c = reader.Peek();
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    if (!significant && digit == 0) {
      if (point) --scale;
      continue;
    }
    significant = true;
    if (kept < kKeptDigits) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(digit);
      ++kept;
      if (point) --scale;
    } else if (!point) {
      ++scale;
    }
  }

  // The written exponent; its magnitude is capped far beyond any value that
  // could still matter, so an endless run of exponent digits cannot overflow.
  constexpr int64_t kExponentCap = 1000000000000000;  // 10^15
  int64_t written = 0;
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    reader.Take();
    bool exponentNegative = false;
    c = reader.Peek();
    if (c == '-' || c == '+') {
      exponentNegative = c == '-';
      reader.Take();
    }
    for (; (c = reader.Peek()) >= '0' && c <= '9'; reader.Take()) {
      if (written < kExponentCap) written = written * 10 + (c - '0');
    }
    if (written > kExponentCap) written = kExponentCap;
    if (exponentNegative) written = -written;
  }

  if (!significant) return 0.0;  // no digit, or only zeros

  // The decimal exponent of the value: value ~ d.ddd * 10^decimalExponent.
  const int64_t power = scale + written;
  const int64_t decimalExponent = power + kept - 1;
  if (decimalExponent >= 309) return Overflow(overflow);
  if (decimalExponent < -324) return 0.0;

  // The C library rounds a whole number with an exponent to the nearest double;
  // it gives infinity for a value of exponent 308 above the largest double.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%llue%lld", static_cast<unsigned long long>(mantissa),
                static_cast<long long>(power));
  const int savedErrno = errno;
  double result = std::strtod(buffer, nullptr);
  errno = savedErrno;
  if (std::isinf(result)) return Overflow(overflow);
  if (result == 0) return 0.0;
  return negative ? -result : result;
}

double RoundHalfEven(double value) {
  // From 2^52 on every double is whole (and infinities and NaN stay as they are).
  if (!(std::fabs(value) < 4503599627370496.0)) return value;
  double whole = std::floor(value);
  const double fraction = value - whole;  // exact below 2^52
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0)) whole += 1.0;
  return whole == 0 ? std::copysign(0.0, value) : whole;
}

int32_t RoundToInteger(float value) {
  const double whole = RoundHalfEven(static_cast<double>(value));
  if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(whole);
}

int16_t LowSixteenBits(int64_t value) {
  const auto low = static_cast<int32_t>(static_cast<uint64_t>(value) & 0xFFFFu);
  return static_cast<int16_t>(low >= 32768 ? low - 65536 : low);
}

int SubscriptCheck(int64_t index, int64_t lower, int64_t upper) {
  return index >= lower && index <= upper ? 0 : 9;
}

}  // namespace vrk
