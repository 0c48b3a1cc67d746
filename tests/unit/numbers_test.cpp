/*
 * Checks how numbers become text, how text becomes numbers, and how numbers are cut to whole
 * values. NumberToText writes a single with up to seven digits; its output is compared with fixed
 * texts, then taken apart by ReadShape and read back through TextToNumber for a large spread of
 * values. TextToNumber is also tested alone for loose spelling, range limits and very long input.
 * Its overflow flag is set but not cleared by a call, so the checks start it at false for each
 * text. The whole-number tests end with the chain from coordinate text through a single to 16
 * bits.
 */
#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vrk {
namespace {

// Builds a single from its bit pattern, so a loop over integers can visit values of every
// exponent. Copying the bytes is the defined way to do this; reading the integer through a float
// pointer would break the aliasing rules.
float FloatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// ---------------------------------------------------------------- NumberToText

TEST(NumberTextTest, WritesSevenDigitsPlainOrExponentForm) {
  // The first character is a blank or a minus, and no zero stands before the point. Negative zero
  // gets the blank. 99999990 is held as 99999992, since singles lie 8 apart at that size, and
  // rounds to 9.999999E+07.
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {2.0f, " 2"},
      {12.0f, " 12"},
      {100.0f, " 100"},
      {-5.0f, "-5"},
      {0.5f, " .5"},
      {-0.25f, "-.25"},
      {1.5f, " 1.5"},
      {3.3f, " 3.3"},
      {123.456f, " 123.456"},
      {123456.7f, " 123456.7"},
      {1234567.0f, " 1234567"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {-12345678.0f, "-1.234568E+07"},
      {16777216.0f, " 1.677722E+07"},
      {99999990.0f, " 9.999999E+07"},
      {1e10f, " 1E+10"},
      {1000000.0f, " 1000000"},
      {0.0000001f, " .0000001"},
      {0.000001f, " .000001"},
      {0.00000001f, " 1E-08"},  // the nearest single lies just below and rounds up
      {0.00000012f, " 1.2E-07"},
      {0.1234567f, " .1234567"},    // seven digits after the point: still plain
      {0.01234567f, " 1.234567E-02"},  // eight would be needed
      {-0.001f, "-.001"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {1.0000001f, " 1"},
      {3.0e38f, " 3E+38"},
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      {std::numeric_limits<float>::lowest(), "-3.402823E+38"},
      {std::numeric_limits<float>::min(), " 1.175494E-38"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
      {-std::numeric_limits<float>::denorm_min(), "-1.401298E-45"},
      // Exactly halfway between two seven-digit results: to the even last digit.
      {1234567.5f, " 1234568"},
      {1234568.5f, " 1234568"},
      {-1234568.5f, "-1234568"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberToText(c.value), c.text) << c.value;
}

// The exact wording for these values is left open. What counts is that the text is not empty and
// that TextToNumber finds no number in it: a result of 0 with the flag still false.
TEST(NumberTextTest, InfinityAndNanGiveHarmlessText) {
  const float values[] = {std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
  for (float value : values) {
    const Text text = NumberToText(value);
    EXPECT_FALSE(text.empty());
    bool overflow = false;
    EXPECT_EQ(TextToNumber(text, &overflow), 0.0) << text;
    EXPECT_FALSE(overflow);
  }
}

// The shape of a number text, read independently of the writer: the decimal
// exponent e of the leading digit and the count n of significant digits
// without trailing zeros. Fails the test when the text is malformed.
struct Shape {
  // Worked examples: " 1.234568E+07" has the exponent form with e = 7 and n = 7; " 1000000" is
  // plain with e = 6 and n = 1; " .00012" is plain with e = -4 and n = 2.
  bool exponentForm = false;
  int e = 0;
  int n = 0;
};

::testing::AssertionResult ReadShape(const Text& text, Shape& shape) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // The sign place is mandatory, so the shortest legal text has two characters.
  if (text.size() < 2 || (text[0] != ' ' && text[0] != '-')) {
    return ::testing::AssertionFailure() << "bad sign in \"" << text << '"';
  }
  const Text body = text.substr(1);
  const size_t letter = body.find('E');
  // Without an E, `letter` is npos and substr takes the whole body, so both forms share the code
  // below. The search for the point works the same way.
  const Text mantissa = body.substr(0, letter);
  const size_t point = mantissa.find('.');
  const Text whole = mantissa.substr(0, point);
  // The npos case has to be handled apart: npos + 1 wraps to 0, and the whole mantissa would be
  // taken as its own fraction.
  const Text fraction = point == Text::npos ? "" : mantissa.substr(point + 1);
  for (char c : whole + fraction) {
    if (!isDigit(c)) return ::testing::AssertionFailure() << "bad digit in \"" << text << '"';
  }
  // Rejects a point with nothing after it and trailing zeros in the fraction, such as "5." or
  // "1.50".
  if (point != Text::npos && (fraction.empty() || fraction.back() == '0')) {
    return ::testing::AssertionFailure() << "bad fraction in \"" << text << '"';
  }
  // The written form is ".5", not "0.5". This also rejects " 0", so zero must not be passed to
  // this function; the callers pass nonzero values.
  if (!whole.empty() && whole[0] == '0') {
    return ::testing::AssertionFailure() << "leading zero in \"" << text << '"';
  }
  Text digits = whole + fraction;
  // Since the whole part cannot start with 0, leading zeros occur here just when it is empty, and
  // `first` then counts the zeros right after the point.
  const size_t first = digits.find_first_not_of('0');
  if (first == Text::npos) return ::testing::AssertionFailure() << "no digit in \"" << text << '"';
  digits = digits.substr(first);
  // Trailing zeros of a whole number are not significant: "1000000" gives n = 1.
  shape.n = static_cast<int>(digits.find_last_not_of('0') + 1);
  shape.exponentForm = letter != Text::npos;
  if (shape.exponentForm) {
    const Text exponent = body.substr(letter + 1);
    // The exponent form needs one digit before the point, then a sign and exactly two exponent
    // digits. Two are enough, because singles run from about 1E-45 to 3E+38.
    if (whole.size() != 1 || exponent.size() != 3 || (exponent[0] != '+' && exponent[0] != '-') ||
        !isDigit(exponent[1]) || !isDigit(exponent[2])) {
      return ::testing::AssertionFailure() << "bad exponent form \"" << text << '"';
    }
    shape.e = std::atoi(exponent.c_str());
  } else {
    // " .00012" has first = 3 zeros after the point, so its leading digit stands at 10^-4. "
    // 123.456" has three digits before the point, so e = 2.
    shape.e = whole.empty() ? -static_cast<int>(first) - 1 : static_cast<int>(whole.size()) - 1;
  }
  return ::testing::AssertionSuccess();
}

// Over a spread of single-precision values of every exponent and both signs:
// the text is well formed, chooses its form by the rule, reads back as the
// value its digits show, and that value lies within half a unit of the
// seventh digit of the exact value.
void CheckRoundTrip(float value) {
  // The assertion on ReadShape leaves this helper alone, not the test that called it, so the
  // caller has to ask for failures itself.
  const Text text = NumberToText(value);
  Shape shape;
  ASSERT_TRUE(ReadShape(text, shape)) << value;
  EXPECT_EQ(text[0] == '-', value < 0) << text;
  EXPECT_LE(shape.n, 7) << text;
  // Plain form needs a leading digit no higher than the millions and at most seven places after
  // the point. 0.1234567 has e = -1 and n = 7, so e - n = -8 and it stays plain; 0.01234567 gives
  // -9 and takes the exponent form, as does 1E+07 with e = 7.
  EXPECT_EQ(shape.exponentForm, !(shape.e <= 6 && shape.e - shape.n >= -8)) << text;

  bool overflow = false;
  const double read = TextToNumber(text, &overflow);
  EXPECT_FALSE(overflow) << text;
  // strtod skips the leading blank and understands both forms, so it serves as a second reader
  // that must agree to the last bit.
  EXPECT_EQ(read, std::strtod(text.c_str(), nullptr)) << text;
  // The seventh digit is worth 10^(e-6). For 12345678, written 1.234568E+07, that is 10, so the
  // error may reach 5; it is 2. The tiny factor below leaves room for rounding in this computation
  // itself.
  const double halfUnit = 0.5 * std::pow(10.0, shape.e - 6);
  EXPECT_LE(std::fabs(read - static_cast<double>(value)), halfUnit * (1 + 1e-9))
      << value << " as " << text;
}

TEST(NumberTextTest, RoundTripOverManyValues) {
  // 0x7F800000 is the pattern of infinity, so the loop stays among finite values, and starting at
  // 1 leaves out zero. An exponent spans 2^23 patterns, so the step lands in each about 1059
  // times.
  for (uint32_t bits = 1; bits < 0x7F800000u; bits += 7919) {
    CheckRoundTrip(FloatFromBits(bits));
    // Setting the top bit gives the same magnitude with a minus sign.
    CheckRoundTrip(FloatFromBits(bits | 0x80000000u));
    // Stops at the first bad value. Without this, a broken writer would report hundreds of
    // thousands of failures.
    if (HasFatalFailure() || HasNonfatalFailure()) return;
  }
  // Every single near the boundaries of the plain form.
  const float centres[] = {1e7f, 1e-8f, 1e-7f, 1e6f, 0.1f, 1.0f};
  for (float centre : centres) {
    float value = centre;
    // Moves 64 neighbours down; the loop below then takes 128 steps up and so covers 64 values
    // under the centre, the centre itself and 63 above it. The target 2 * centre just sets the
    // direction.
    for (int i = 0; i < 64; ++i) value = std::nextafter(value, 0.0f);
    for (int i = 0; i < 128; ++i, value = std::nextafter(value, 2 * centre)) CheckRoundTrip(value);
  }
  CheckRoundTrip(std::numeric_limits<float>::max());
  CheckRoundTrip(std::numeric_limits<float>::denorm_min());
}

// ---------------------------------------------------------------- TextToNumber

struct ReadCase {
  const char* text;
  // Compared exactly, with no tolerance, so the literal must be the very double the reader should
  // return.
  double value;
  bool overflow;
};

// Takes a pair of pointers so that tables of different lengths can share the loop. The flag is
// made anew for each row, because an earlier overflow would otherwise stay set.
void CheckReads(const ReadCase* begin, const ReadCase* end) {
  for (const ReadCase* c = begin; c != end; ++c) {
    bool overflow = false;
    EXPECT_EQ(TextToNumber(c->text, &overflow), c->value) << '"' << c->text << '"';
    EXPECT_EQ(overflow, c->overflow) << '"' << c->text << '"';
  }
}

TEST(NumberReadTest, DecimalForms) {
  const ReadCase cases[] = {
      {"2", 2, false},
      {" 2", 2, false},
      {"  2  ", 2, false},
      {"+2", 2, false},
      {"2e0", 2, false},
      {"2D0", 2, false},
      {"2d0", 2, false},
      {"2E+0", 2, false},
      {"1 2", 12, false},
      {"\t-\t1 .\t5 E 1", -15, false},
      {"2,5", 2, false},
      {"12abc", 12, false},
      {"2..5", 2, false},
      {"1.5E1.5", 15, false},
      {"2E", 2, false},
      {"2E+", 2, false},
      {"5.", 5, false},
      {" .5", 0.5, false},
      {"-.25", -0.25, false},
      {"1E+07", 1e7, false},
      {" 1.234568E+07 ", 12345680, false},
      {"1E-08", 1e-8, false},
      {"-1.2E-07", -1.2e-7, false},
      {"000123.4500", 123.45, false},
      {"0.000", 0, false},
      {"-0", 0, false},
  };
  CheckReads(std::begin(cases), std::end(cases));
}

// A second sign ends the number before a digit is found, so "--2" is 0. In ".E5" the 5 belongs to
// an exponent and does not make a number either. None of these sets the flag.
TEST(NumberReadTest, NoDigitReadsZero) {
  const ReadCase cases[] = {
      {"", 0, false},    {"two", 0, false}, {"abc", 0, false}, {".", 0, false},
      {"-", 0, false},   {"+", 0, false},   {"--2", 0, false}, {"+-2", 0, false},
      {"E5", 0, false},  {" \t ", 0, false}, {".E5", 0, false}, {"-.", 0, false},
  };
  CheckReads(std::begin(cases), std::end(cases));
}

// Digits past the sixteenth lose their value but keep their place: "12345678901234567" becomes
// 1234567890123456 times 10. Leading zeros are not counted, so "0.000123456789012345678" still
// keeps sixteen digits from its 1 onwards.
TEST(NumberReadTest, OnlySixteenSignificantDigitsCount) {
  const ReadCase cases[] = {
      {"1234567890123456", 1234567890123456.0, false},
      {"12345678901234567", 12345678901234560.0, false},
      {"12345678901234569", 12345678901234560.0, false},  // cut off, not rounded
      {"123456789012345678901", 1.234567890123456e20, false},
      {"0.000123456789012345678", 1.234567890123456e-4, false},
      {"1.23456789012345678E5", 123456.7890123456, false},
  };
  CheckReads(std::begin(cases), std::end(cases));
}

// What decides is the value as a whole, not the exponent as typed: "1000E306" is 1E309 and
// overflows, while "0.1E309" is 1E308 and fits. Overflow gives 0 and sets the flag; a value too
// small gives 0 without it. The 20-digit exponents do not fit in 64 bits, so collecting them must
// not wrap, and a zero mantissa stays 0 whatever its exponent.
TEST(NumberReadTest, RangeLimits) {
  const ReadCase cases[] = {
      {"1E400", 0, true},
      {"-1E400", 0, true},
      {"1E309", 0, true},
      {"1000E306", 0, true},
      {"1E308", 1e308, false},
      {"0.1E309", 1e308, false},
      {"1.797693134862315E308", 1.797693134862315e308, false},
      {"1.797693134862316E308", 0, true},
      {"1.7976931348623157E308", 1.797693134862315e308, false},  // 17th digit dropped
      {"1E-400", 0, false},
      {"-1E-400", 0, false},
      {"4.9E-324", std::numeric_limits<double>::denorm_min(), false},
      {"1E-324", 0, false},
      {"2.2250738585072014E-308", 2.225073858507201e-308, false},
      {"0E999999", 0, false},
      {"1E99999999999999999999", 0, true},
      {"1E-99999999999999999999", 0, false},
  };
  CheckReads(std::begin(cases), std::end(cases));
}

// Digits of the wrong base end the number: "&O18" is 1. A sign before the "&" gives 0. Octal 1
// with 21 sevens is 2^64 - 1 and fits, while 2 with 21 zeros is 2^64 and overflows. The largest
// values are compared as doubles, where 2^64 - 1 rounds to 2^64.
TEST(NumberReadTest, HexadecimalAndOctal) {
  const ReadCase cases[] = {
      {"&H2", 2, false},
      {"&h1F", 31, false},
      {"&H1f", 31, false},
      {"&O17", 15, false},
      {"&o17", 15, false},
      {" & H 1 0", 16, false},
      {"&H1G", 1, false},
      {"&O18", 1, false},
      {"&H", 0, false},
      {"&O", 0, false},
      {"&HG", 0, false},
      {"&", 0, false},
      {"&X1", 0, false},
      {"-&H2", 0, false},
      {"&H7FFFFFFFFFFFFFFF", 9223372036854775807.0, false},
      // Read as unsigned 64 bits: all ones is the largest value, not -1.
      {"&HFFFFFFFFFFFFFFFF", 18446744073709551615.0, false},
      {"&H000000000000000000001", 1, false},
      {"&H10000000000000000", 0, true},
      {"&O1777777777777777777777", 18446744073709551615.0, false},
      {"&O2000000000000000000000", 0, true},
  };
  CheckReads(std::begin(cases), std::end(cases));
}

// A successful read leaves a flag that is already true alone. One flag can therefore gather the
// outcome of several reads, but the caller has to clear it first. The argument may also be left
// out; overflow then still returns 0.
TEST(NumberReadTest, OverflowFlagOnlyEverSet) {
  bool overflow = true;
  EXPECT_EQ(TextToNumber("7", &overflow), 7);
  EXPECT_TRUE(overflow);
  EXPECT_EQ(TextToNumber("1E400"), 0);  // no flag given
  EXPECT_EQ(TextToNumber("&H10000000000000000"), 0);
}

// The position of the digits and the exponent must be added up before the range is judged. After
// 100000 zeros the 1 stands at 10^-100001, and with E100005 that makes 1E4; either part alone
// would be far out of range. Likewise 100000 ones with E-99990 come down to 1.111111111111111E9.
TEST(NumberReadTest, LongTexts) {
  const size_t kLength = 100000;
  const struct {
    Text text;
    double value;
    bool overflow;
  } cases[] = {
      {"1" + Text(kLength, '0'), 0, true},
      {"0." + Text(kLength, '0') + "1", 0, false},
      {"0." + Text(kLength, '0') + "1E100005", 1e4, false},
      {Text(kLength, '1') + "E-99990", 1.111111111111111e9, false},
      {Text(kLength, '9') + "." + Text(kLength, '9') + "E-99999", 9.999999999999999, false},
      {Text(kLength, ' ') + "5" + Text(kLength, '\t'), 5, false},
      {"1E-" + Text(kLength, '9'), 0, false},
      {"1E+" + Text(kLength, '0') + "5", 1e5, false},
      {"&H" + Text(kLength, '0') + "1F", 31, false},
      {"&H" + Text(kLength, 'F'), 0, true},
  };
  for (const auto& c : cases) {
    bool overflow = false;
    // Shows the first 40 characters just to keep a failure message readable.
    EXPECT_EQ(TextToNumber(c.text, &overflow), c.value) << c.text.substr(0, 40);
    EXPECT_EQ(overflow, c.overflow) << c.text.substr(0, 40);
  }
}

// ------------------------------------------------------- whole-number conversions

TEST(WholeNumberTest, RoundToIntegerHalvesToEven) {
  // Values outside the 32-bit range, infinities and NaN give the lowest int32. That result is
  // ambiguous, since -2147483648 is also a proper value and rounds to itself.
  const int32_t kOutside = std::numeric_limits<int32_t>::min();
  const struct {
    float value;
    int32_t whole;
  } cases[] = {
      {9.5f, 10},
      {10.5f, 10},
      {11.5f, 12},
      {-9.5f, -10},
      {-10.5f, -10},
      {0.5f, 0},
      {-0.5f, 0},
      {1.5f, 2},
      {0.49999997f, 0},    // adding one half first would round this up
      {8388609.0f, 8388609},  // odd, beyond the float's halves
      {2.4999998f, 2},
      {32767.5f, 32768},
      {12345680.0f, 12345680},
      {2147483520.0f, 2147483520},  // largest single below 2^31
      {2147483648.0f, kOutside},
      {-2147483648.0f, -2147483647 - 1},
      {-2147483904.0f, kOutside},
      {1e10f, kOutside},
      {std::numeric_limits<float>::infinity(), kOutside},
      {-std::numeric_limits<float>::infinity(), kOutside},
      {std::numeric_limits<float>::quiet_NaN(), kOutside},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundToInteger(c.value), c.whole) << c.value;
}

// The same tie rule for doubles, without a range limit. 4503599627370497 is 2^52 + 1, where
// doubles have no fraction left; adding one half there would tie and land on the even neighbour
// ending in 498.
TEST(WholeNumberTest, RoundHalfEven) {
  const struct {
    double value, whole;
  } cases[] = {
      {0.5, 0},
      {1.5, 2},
      {2.5, 2},
      {-2.5, -2},
      {-3.5, -4},
      {2.5000000001, 3},
      {0.49999999999999994, 0},  // adding one half first would round this up
      {4503599627370497.0, 4503599627370497.0},
      {-4503599627370497.0, -4503599627370497.0},
      {1e300, 1e300},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.whole) << c.value;
  // Kept out of the table because NaN is unequal even to itself, so EXPECT_EQ could not confirm
  // it.
  EXPECT_TRUE(std::isinf(RoundHalfEven(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(RoundHalfEven(std::numeric_limits<double>::quiet_NaN())));
}

// Keeps the value modulo 65536, read as signed: 40000 - 65536 = -25536, 70000 - 65536 = 4464, and
// 12345680 - 188 * 65536 = 24912.
TEST(WholeNumberTest, LowSixteenBits) {
  const struct {
    int64_t value;
    int16_t low;
  } cases[] = {
      {32767, 32767},
      {32768, -32768},
      {40000, -25536},
      {65536, 0},
      {70000, 4464},
      {12345680, 24912},
      {-1, -1},
      {-32768, -32768},
      {-32769, 32767},
      {-2147483648LL, 0},
      {std::numeric_limits<int64_t>::min(), 0},
      {std::numeric_limits<int64_t>::max(), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(LowSixteenBits(c.value), c.low) << c.value;
}

// Coordinate text to its 16-bit whole number: read, stored as single
// precision, rounded, cut to 16 bits.
TEST(WholeNumberTest, CoordinateFromText) {
  const struct {
    const char* text;
    int16_t coord;
  } cases[] = {
      {" 12 ", 12},
      {" 1.234568E+07 ", 24912},
      {" 10.5 ", 10},
      {" 11.5 ", 12},
      {" 32767 ", 32767},
      {" 32768 ", -32768},
      {" 65536 ", 0},
      {" 70000 ", 4464},
      {" 10000000000 ", 0},
      {"-1E+10", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    // Storing as a single comes before rounding. 10000000000 is then too large for RoundToInteger,
    // which returns -2^31; its low 16 bits are all zero, so the coordinate becomes 0.
    const auto stored = static_cast<float>(TextToNumber(c.text));
    EXPECT_EQ(LowSixteenBits(RoundToInteger(stored)), c.coord) << c.text;
  }
}

// Both bounds are inclusive: 0 means inside and 9 outside. An upper bound below the lower leaves
// no legal index, as with 1 in 2 to 1. The rows with the 64-bit limits demand plain comparisons,
// because a difference such as kMax - kMin would overflow.
TEST(WholeNumberTest, SubscriptCheck) {
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const struct {
    int64_t index, lower, upper;
    int error;
  } cases[] = {
      {0, 0, 10, 0},   {10, 0, 10, 0},     {-1, 0, 10, 9},      {11, 0, 10, 9},
      {5, 5, 5, 0},    {1, 2, 1, 9},       {kMin, kMin, kMax, 0}, {kMax, kMin, kMax - 1, 9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SubscriptCheck(c.index, c.lower, c.upper), c.error)
        << c.index << " in " << c.lower << " to " << c.upper;
  }
}

}  // namespace
}  // namespace vrk
