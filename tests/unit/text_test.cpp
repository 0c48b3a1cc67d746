/*
 * Checks the text helpers against tables of inputs and exact expected results. The checks are
 * non-fatal, so a failing row is reported and the later rows still run.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vrk {
namespace {

TEST(TextTest, UpperCaseChangesOnlyAsciiLetters) {
  const struct {
    // An explicit length, as in the last row, keeps the zero byte and the letter after it in the
    // text.
    Text in, out;
  } cases[] = {
      {"", ""},
      {"white", "WHITE"},
      {"WHITE ", "WHITE "},
      {"mixed Case 09", "MIXED CASE 09"},
      // The neighbours of both letter ranges stay: @ [ ` {
      {"@[`{az", "@[`{AZ"},
      // Bytes from 128 on are never letters (e.g. Latin-1 a-umlaut, a-grave, y-umlaut).
      {"\xe4\xe0\xff\x80\xe1", "\xe4\xe0\xff\x80\xe1"},
      {Text("a\0b", 3), Text("A\0B", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(UpperCase(c.in), c.out) << c.in;
}

TEST(TextTest, TextEqualIsExactByteComparison) {
  const struct {
    Text a, b;
    // Equal texts give -1, not 1, so a plain bool result would fail here.
    int equal;
  } cases[] = {
      {"", "", -1},
      {"WHITE", "WHITE", -1},
      {"WHITE", "White", 0},
      {"WHITE ", "WHITE", 0},
      {"BLACK", "WHITE", 0},
      {Text("A\0", 2), "A", 0},
      {Text("A\0B", 3), Text("A\0B", 3), -1},
      {"\xe4", "\xc4", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextEqual(c.a, c.b), c.equal) << '"' << c.a << "\" vs \"" << c.b << '"';
    // Swapping the operands catches a comparison that stops at the shorter text, as with "WHITE "
    // and "WHITE".
    EXPECT_EQ(TextEqual(c.b, c.a), c.equal);
  }
}

TEST(TextTest, WholeNumberToTextHasBlankOrMinus) {
  // The minimum has no positive counterpart in int64_t, so negating it before conversion would
  // overflow.
  const struct {
    int64_t value;
    Text text;
  } cases[] = {
      {0, " 0"},
      {12, " 12"},
      {-12, "-12"},
      {-1, "-1"},
      {1000000, " 1000000"},
      {std::numeric_limits<int64_t>::max(), " 9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(WholeNumberToText(c.value), c.text) << c.value;
}

TEST(TextTest, UnsignedWholeNumberToTextHasBlank) {
  // The maximum would become "-1" if converted through int64_t.
  const struct {
    uint64_t value;
    Text text;
  } cases[] = {
      {0, " 0"},
      {12, " 12"},
      {std::numeric_limits<uint64_t>::max(), " 18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnsignedWholeNumberToText(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace vrk
