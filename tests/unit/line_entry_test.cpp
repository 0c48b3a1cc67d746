/*
 * Checks a LineEntry, an editor that gets one key at a time and turns away keys that would make
 * the line illegal for its list of number and text fields. The tables pair a key sequence, which
 * Type feeds to a newly built editor, with the expected line, last result or field values, read
 * back through Line, NumberValue and TextValue. A refused key leaves the line as it was, so a row
 * can go on typing after one. Separate tests cover two-byte keys, the length limit and an editor
 * without fields, and a seeded random run checks rules that hold whatever is typed.
 */
#include "platform/line_entry.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vrk {
namespace {

using K = FieldKind;
const std::vector<FieldKind> kOneNumber{K::Number};
const std::vector<FieldKind> kTwoNumbers{K::Number, K::Number};
const std::vector<FieldKind> kOneText{K::Text};
const std::vector<FieldKind> kTwoTexts{K::Text, K::Text};

// Feeds every byte of `keys` as one key; returns the result of the last one.
KeyResult Type(LineEntry& entry, const std::string& keys) {
  // An empty `keys` returns this starting value, the same result as a key that had no effect. The
  // results of earlier keys are lost, so a refusal in the middle of a sequence shows up just in
  // Line().
  KeyResult last = KeyResult::Ignored;
  // One byte makes one key here, so two-byte keys such as the arrows cannot go through this
  // helper; the tests for them call Key directly.
  for (char c : keys) last = entry.Key(Text(1, c));
  return last;
}

// Gives results a readable name, so that a failed comparison prints "Taken" against "Refused" and
// not raw enum values. The switch has no default, which lets compilers that warn about unhandled
// enumerators point here when one is added.
const char* Name(KeyResult r) {
  switch (r) {
    case KeyResult::Taken: return "Taken";
    case KeyResult::Refused: return "Refused";
    case KeyResult::Ignored: return "Ignored";
    case KeyResult::Enter: return "Enter";
  }
  return "?";
}

// One row of a typing table. `line` differs from `keys` wherever a key was refused or edits the
// line: "-05" leaves "-0", because the 5 may not follow a leading zero.
struct TypingCase {
  std::vector<FieldKind> fields;
  std::string keys;  // one key per byte: "\b" Backspace, "\t" Tab
  std::string line;  // the line after the last key
  KeyResult last;    // the result of the last key
};

// Each row gets its own editor, so no row depends on the one before. Besides the line and the last
// result, the finished line must pass the editor's own IsValid, which ties the key-by-key decision
// to the check of a whole line.
void RunTypingTable(const std::vector<TypingCase>& cases) {
  for (const TypingCase& c : cases) {
    LineEntry entry(c.fields);
    const KeyResult last = Type(entry, c.keys);
    EXPECT_EQ(entry.Line(), c.line) << "keys \"" << c.keys << "\"";
    EXPECT_STREQ(Name(last), Name(c.last)) << "keys \"" << c.keys << "\"";
    EXPECT_TRUE(entry.IsValid(entry.Line())) << "keys \"" << c.keys << "\"";
  }
}

// One-letter names keep a table row on one line; they stand in the last column, the result of the
// final key.
constexpr KeyResult T = KeyResult::Taken;
constexpr KeyResult R = KeyResult::Refused;
constexpr KeyResult I = KeyResult::Ignored;

// A minus may stand just at the start and a plus is refused there. A digit after a lone leading 0
// is refused, while "0.05" and "105" pass because their zeros follow a point or a nonzero digit.
TEST(LineEntryNumber, SignsBlanksPointsAndLeadingZeros) {
  RunTypingTable({
      {kOneNumber, "+", "", R},
      {kOneNumber, "-", "-", T},
      {kOneNumber, "-+", "-", R},
      {kOneNumber, "--", "-", R},
      {kOneNumber, "1-", "1", R},
      {kOneNumber, " ", "", R},
      {kOneNumber, "1 ", "1", R},
      {kOneNumber, "-1.5", "-1.5", T},
      {kOneNumber, "1.2.", "1.2", R},
      {kOneNumber, "..", ".", R},
      {kOneNumber, ".5", ".5", T},
      {kOneNumber, "0", "0", T},
      {kOneNumber, "05", "0", R},
      {kOneNumber, "00", "0", R},
      {kOneNumber, "0.5", "0.5", T},
      {kOneNumber, "0.05", "0.05", T},
      {kOneNumber, "-0.5", "-0.5", T},
      {kOneNumber, "-05", "-0", R},
      {kOneNumber, "105", "105", T},
      {kOneNumber, "a", "", R},
      {kOneNumber, "\"", "", R},
      {kOneNumber, "1\xC4", "1", R},
  });
}

// In these rows an E is taken straight after a digit from 1 to 9 and refused after a 0, a point, a
// sign or nothing: "1E5" passes, but "10E" stays "10" and "1.0E" stays "1.0". After the E come an
// optional sign and digits, with no second E and no point.
TEST(LineEntryNumber, ExponentPlacement) {
  RunTypingTable({
      {kOneNumber, "1E5", "1E5", T},
      {kOneNumber, "2.5e3", "2.5e3", T},
      {kOneNumber, "3E+38", "3E+38", T},
      {kOneNumber, "9e-3", "9e-3", T},
      {kOneNumber, "1E-044", "1E-044", T},
      {kOneNumber, "E", "", R},
      {kOneNumber, "-E", "-", R},
      {kOneNumber, "0E", "0", R},
      {kOneNumber, "10E", "10", R},
      {kOneNumber, "1.0E", "1.0", R},
      {kOneNumber, "1.E", "1.", R},
      {kOneNumber, ".E", ".", R},
      {kOneNumber, "1E5E", "1E5", R},
      {kOneNumber, "1EE", "1E", R},
      {kOneNumber, "1E+-", "1E+", R},
      {kOneNumber, "1E5+", "1E5", R},
      {kOneNumber, "1E5.", "1E5", R},
      {kOneNumber, "1E.", "1E", R},
      {kOneNumber, "1D", "1", R},
      {kOneNumber, "1d", "1", R},
      {kOneNumber, "1E5d", "1E5", R},
  });
}

// The limit is on bits, not on typed length. Octal 1 followed by 21 sevens needs 1 + 21 * 3 = 64
// bits and fits; starting with 2 it would need 65, so the last 7 is refused. Leading zeros are
// free, as "&H000" followed by 16 F shows.
TEST(LineEntryNumber, HexAndOctalForms) {
  RunTypingTable({
      {kOneNumber, "&", "&", T},
      {kOneNumber, "&H", "&H", T},
      {kOneNumber, "&H1F", "&H1F", T},
      {kOneNumber, "&hff", "&hff", T},
      {kOneNumber, "&O17", "&O17", T},
      {kOneNumber, "&o7", "&o7", T},
      {kOneNumber, "&O8", "&O", R},
      {kOneNumber, "&HG", "&H", R},
      {kOneNumber, "&H1.", "&H1", R},
      {kOneNumber, "&1", "&", R},
      {kOneNumber, "&&", "&", R},
      {kOneNumber, "-&", "-", R},
      {kOneNumber, "1&", "1", R},
      // 64-bit limit: 16 hexadecimal digits; 22 octal digits only from "1".
      {kOneNumber, "&H" + std::string(16, 'F'), "&H" + std::string(16, 'F'), T},
      {kOneNumber, "&H" + std::string(17, 'F'), "&H" + std::string(16, 'F'), R},
      {kOneNumber, "&H000" + std::string(16, 'F'), "&H000" + std::string(16, 'F'), T},
      {kOneNumber, "&O1" + std::string(21, '7'), "&O1" + std::string(21, '7'), T},
      {kOneNumber, "&O2" + std::string(21, '7'), "&O2" + std::string(20, '7'), R},
      {kOneNumber, "&O" + std::string(22, '7'), "&O" + std::string(21, '7'), R},
  });
}

// With a point in the number, eight significant digits are the limit. Zeros before the first
// nonzero digit do not count, so "0.000012345678" passes, but zeros after it do: "1.00000000"
// would have nine, so its last 0 is refused. Without a point "123456789" is accepted whole; the
// point may still follow, but then no further digit fits.
TEST(LineEntryNumber, SignificantDigitsAfterThePoint) {
  RunTypingTable({
      {kOneNumber, "0.12345678", "0.12345678", T},
      {kOneNumber, "0.000012345678", "0.000012345678", T},
      {kOneNumber, "1.23456789", "1.2345678", R},
      {kOneNumber, "1234567.89", "1234567.8", R},
      {kOneNumber, "1.00000000", "1.0000000", R},
      {kOneNumber, "1.2345678E5", "1.2345678E5", T},
      {kOneNumber, "123456789", "123456789", T},
      {kOneNumber, "123456789.", "123456789.", T},
      {kOneNumber, "123456789.1", "123456789.", R},
  });
}

// The range is tested after each key, so the refusal comes at the key that would leave it. "1E39"
// passes through the legal "1E3" and loses the 9; "1E-99999999" stops at "1E-9", and each later 9
// is refused in turn.
TEST(LineEntryNumber, SinglePrecisionRangeEdges) {
  // 3402823 followed by 32 zeros is 3.402823E+38 written out. Changing its last digit to 1 already
  // exceeds the limit, and a fortieth digit would multiply it by ten.
  const std::string big39 = "3402823" + std::string(32, '0');  // 39 digits
  RunTypingTable({
      {kOneNumber, "3.402823E+38", "3.402823E+38", T},
      {kOneNumber, "3.402824E+38", "3.402824E+3", R},
      {kOneNumber, "-3.402823E+38", "-3.402823E+38", T},
      {kOneNumber, "-3.402824E38", "-3.402824E3", R},
      {kOneNumber, "1E38", "1E38", T},
      {kOneNumber, "1E39", "1E3", R},
      {kOneNumber, "1.401298E-45", "1.401298E-45", T},
      {kOneNumber, "1.401297E-45", "1.401297E-4", R},
      {kOneNumber, "-1.401297E-45", "-1.401297E-4", R},
      {kOneNumber, "1E-44", "1E-44", T},
      {kOneNumber, "1E-45", "1E-4", R},
      {kOneNumber, "1E-99999999", "1E-9", R},
      // Digits beyond the seventh take part: above 0.3402823 is refused.
      {kOneNumber, "3.4028231E38", "3.4028231E3", R},
      {kOneNumber, "1.4012981E-45", "1.4012981E-45", T},
      {kOneNumber, "1.4012979E-45", "1.4012979E-4", R},
      {kOneNumber, big39, big39, T},
      {kOneNumber, big39.substr(0, 38) + "1", big39.substr(0, 38), R},
      {kOneNumber, big39 + "0", big39, R},
      {kOneNumber, "0." + std::string(44, '0') + "2", "0." + std::string(44, '0') + "2", T},
      {kOneNumber, "0." + std::string(44, '0') + "1", "0." + std::string(44, '0'), R},
      {kOneNumber, "0." + std::string(44, '0'), "0." + std::string(44, '0'), T},
  });
}

// A comma may end a field that is unfinished, as in "1E,2E", or empty, as in ",,", where just the
// second comma is refused for want of a third field. In the single text field the comma is dropped
// and the b after it is still taken, giving "ab".
TEST(LineEntryNumber, CommaSplitsFieldsAndNoFieldBeyondTheLast) {
  RunTypingTable({
      {kTwoNumbers, "12,34", "12,34", T},
      {kTwoNumbers, "12,34,", "12,34", R},
      {kTwoNumbers, ",,", ",", R},
      {kTwoNumbers, "1,+", "1,", R},
      {kTwoNumbers, "1, ", "1,", R},
      {kTwoNumbers, "1E,2E", "1E,2E", T},
      {kOneNumber, "1,", "1", R},
      {kOneText, "a,b", "ab", T},
  });
}

struct ValueCase {
  std::vector<FieldKind> fields;
  std::string keys;
  // Holds one expected value for each field to be read, including fields the keys never reach:
  // "20" in a two-number layout expects {20, 0}.
  std::vector<float> numbers;  // NumberValue(0), NumberValue(1), ...
};

// Unfinished numbers still have a value: a dangling exponent is dropped, so "3E-" reads 3, and a
// field without digits reads 0. 16777217 is 2^24 + 1, where singles lie 2 apart; the tie goes to
// the even neighbour, 16777216.
TEST(LineEntryValue, CompleteAndIncompleteNumberFields) {
  const std::vector<ValueCase> cases = {
      {kOneNumber, "", {0.0f}},
      {kOneNumber, "-", {0.0f}},
      {kOneNumber, ".", {0.0f}},
      {kOneNumber, "-.", {0.0f}},
      {kOneNumber, "12.", {12.0f}},
      {kOneNumber, "3E", {3.0f}},
      {kOneNumber, "3E-", {3.0f}},
      {kOneNumber, "-2.5e+", {-2.5f}},
      {kOneNumber, "&", {0.0f}},
      {kOneNumber, "&H", {0.0f}},
      {kOneNumber, "&H1F", {31.0f}},
      {kOneNumber, "&O17", {15.0f}},
      {kOneNumber, "1.5E3", {1500.0f}},
      {kOneNumber, "0.1", {0.1f}},
      {kOneNumber, "16777217", {16777216.0f}},  // rounded to single precision
      {kOneNumber, "3.402823E+38", {3.402823e38f}},
      {kTwoNumbers, "12,34", {12.0f, 34.0f}},
      {kTwoNumbers, "20", {20.0f, 0.0f}},
      {kTwoNumbers, "20,", {20.0f, 0.0f}},
      {kTwoNumbers, ",-7", {0.0f, -7.0f}},
      {kTwoNumbers, "-,.", {0.0f, 0.0f}},
  };
  for (const ValueCase& c : cases) {
    LineEntry entry(c.fields);
    Type(entry, c.keys);
    // A refused key would leave a different line, and the values below would then be compared for
    // text that was never typed, so the test stops here.
    ASSERT_EQ(entry.Line(), c.keys);
    for (std::size_t i = 0; i < c.numbers.size(); ++i) {
      EXPECT_EQ(entry.NumberValue(i), c.numbers[i]) << "keys \"" << c.keys << "\" field " << i;
      // -0.0 compares equal to 0.0, so the check above cannot tell them apart. Rows such as "-"
      // and "-." need the sign bit looked at as well.
      EXPECT_FALSE(std::signbit(entry.NumberValue(i)) && c.numbers[i] == 0.0f)
          << "negative zero for \"" << c.keys << "\"";
    }
  }
}

// This is the smallest magnitude the editor accepts, below the normal range of a single. The
// bounds allow a result from the smallest subnormal up to FLT_MIN, but not a value flushed to
// zero.
TEST(LineEntryValue, SmallestValueDoesNotVanish) {
  LineEntry entry(kOneNumber);
  Type(entry, "1.401298E-45");
  EXPECT_GT(entry.NumberValue(0), 0.0f);
  EXPECT_LE(entry.NumberValue(0), FLT_MIN);
}

TEST(LineEntryValue, NegativeZeroReadsAsZero) {
  LineEntry entry(kOneNumber);
  Type(entry, "-0");
  EXPECT_EQ(entry.NumberValue(0), 0.0f);
  // The comparison above would pass for -0.0 too; the sign bit shows that the minus was dropped.
  EXPECT_FALSE(std::signbit(entry.NumberValue(0)));
}

TEST(LineEntryValue, FieldsNotTypedOrOfTheOtherKind) {
  // The keys contain one comma, so the third field exists but is never started, while index 7 lies
  // beyond the layout. Both read as empty text or 0 without failing.
  LineEntry entry({K::Text, K::Number, K::Text});
  Type(entry, "ab,12");
  EXPECT_EQ(entry.TextValue(0), "ab");
  EXPECT_EQ(entry.TextValue(1), "12");  // a number field's typed text
  EXPECT_EQ(entry.TextValue(2), "");
  EXPECT_EQ(entry.TextValue(7), "");
  EXPECT_EQ(entry.NumberValue(0), 0.0f);  // a text field has no number
  EXPECT_EQ(entry.NumberValue(1), 12.0f);
  EXPECT_EQ(entry.NumberValue(7), 0.0f);
}

// One row that expects both the line as shown and the value of each field. The two differ for
// quoted text: the line keeps the quotes, the value leaves them out.
struct TextCase {
  std::vector<FieldKind> fields;
  std::string keys;
  std::string line;
  std::vector<std::string> texts;  // TextValue(0), TextValue(1), ...
};

// A quote opens a quoted text just as the first character of a field; in "ab\"c,d\"" it comes
// later, so it is ordinary and the comma still splits. After the closing quote a blank or an x is
// refused and typing resumes at the comma. With a single field that comma is refused as well, so
// the c after it is too.
TEST(LineEntryText, QuotesCommasAndBlanks) {
  const std::vector<TextCase> cases = {
      {kTwoTexts, "\"a,b\",c", "\"a,b\",c", {"a,b", "c"}},
      {kTwoTexts, "\"a,b\"x,c", "\"a,b\",c", {"a,b", "c"}},  // only a comma after the quote
      {kTwoTexts, "\"a\" ,c", "\"a\",c", {"a", "c"}},
      {kTwoTexts, "\"a,b", "\"a,b", {"a,b", ""}},              // unclosed at Enter
      {kTwoTexts, "\"\",\"\"", "\"\",\"\"", {"", ""}},
      {kTwoTexts, "ab\"c,d\"", "ab\"c,d\"", {"ab\"c", "d\""}},  // quote inside: ordinary
      {kOneText, "\"a,b\",c", "\"a,b\"", {"a,b"}},              // no second field
      {kOneText, "  a b  ", "  a b  ", {"  a b  "}},
      {kOneText, "\xC4\x80\xFF", "\xC4\x80\xFF", {"\xC4\x80\xFF"}},
      {{K::Text, K::Number}, "\"x,y\",12", "\"x,y\",12", {"x,y", "12"}},
      {{K::Number, K::Text}, "12,\"a", "12,\"a", {"12", "a"}},
      {{K::Number, K::Text}, "\"12", "12", {"12", ""}},  // no quote in a number field
  };
  for (const TextCase& c : cases) {
    LineEntry entry(c.fields);
    Type(entry, c.keys);
    // Type's result is not looked at in this table, so a key wrongly taken or refused shows up
    // here.
    EXPECT_EQ(entry.Line(), c.line) << "keys \"" << c.keys << "\"";
    for (std::size_t i = 0; i < c.texts.size(); ++i)
      EXPECT_EQ(entry.TextValue(i), c.texts[i]) << "keys \"" << c.keys << "\" field " << i;
  }
  // The comma inside the quotes must not count as a separator. If it did, field 1 would not start
  // at the minus sign and -4.5 could not be read from it.
  LineEntry mixed({K::Text, K::Number});
  Type(mixed, "\"x,y\",-4.5");
  EXPECT_EQ(mixed.NumberValue(1), -4.5f);
}

// A Tab puts blanks into the line up to the next multiple of 8: length 2 gets six, length 7 gets
// one, and length 8 gets a full eight. At 250 the next stop would be 256, so the length limit cuts
// six blanks to five. A further Tab on the full line is Refused, whereas an ordinary character
// there is Ignored.
TEST(LineEntryKeys, TabAddsBlanksAsTyped) {
  const std::string s250(250, 'a');
  RunTypingTable({
      {kOneText, "\t", std::string(8, ' '), T},
      {kOneText, "ab\t", "ab" + std::string(6, ' '), T},
      {kOneText, "abcdefgh\t", "abcdefgh" + std::string(8, ' '), T},
      {kOneText, "abcdefg\tx", "abcdefg x", T},
      {{K::Number, K::Text}, "12,\t", "12," + std::string(5, ' '), T},  // counted on the line
      {kOneNumber, "12\t", "12", R},
      {kOneNumber, "\t", "", R},
      {kTwoTexts, "\"a\"\t", "\"a\"", R},  // nothing but a comma after the quote
      {kTwoTexts, "\"a\t", "\"a" + std::string(6, ' '), T},
      {kOneText, s250 + "\t", s250 + std::string(5, ' '), T},  // never past 255
      {kOneText, s250 + "\t\t", s250 + std::string(5, ' '), R},
  });
}

// After a Backspace the editor must judge the next key by the shortened line, not by state left
// from the removed character. In "1,2\b\b,3" the second Backspace removes the comma, so field one
// is open again and a new comma is legal. On an empty line the key is Ignored.
TEST(LineEntryKeys, Backspace) {
  RunTypingTable({
      {kOneNumber, "12\b", "1", T},
      {kOneNumber, "\b", "", I},
      {kOneNumber, "1\b\b", "", I},
      {kTwoNumbers, "1,\b", "1", T},
      {kTwoNumbers, "1,2\b\b,3", "1,3", T},
      {kOneNumber, "1E\b0", "10", T},         // the E gone, a 0 may follow the 1 again
      {kTwoTexts, "\"a,b\"\b", "\"a,b", T},     // over the closing quote: open again
      {kTwoTexts, "\"a\"\bx,y", "\"ax,y", T},  // the comma is inside the quotes now
      {kTwoTexts, "\"a\b\b,b", ",b", T},       // over the opening quote
      {kOneText, "\"a\"\b\b\b,", "", R},
  });
  // The table compares lines; this checks the values. With the closing quote gone the comma
  // belongs to the open text again, so field 0 is "a,b" and field 1 is empty.
  LineEntry entry(kTwoTexts);
  Type(entry, "\"a,b\"\b");
  EXPECT_EQ(entry.TextValue(0), "a,b");
  EXPECT_EQ(entry.TextValue(1), "");
}

TEST(LineEntryKeys, AtMost255Characters) {
  LineEntry entry(kOneText);
  EXPECT_EQ(Type(entry, std::string(255, 'x')), KeyResult::Taken);
  // On a full line the character is legal but has no room, which gives Ignored, not Refused. One
  // Backspace makes room for exactly one more.
  EXPECT_EQ(entry.Key("y"), KeyResult::Ignored);
  EXPECT_EQ(entry.Line(), std::string(255, 'x'));
  EXPECT_EQ(entry.Key("\b"), KeyResult::Taken);
  EXPECT_EQ(entry.Key("y"), KeyResult::Taken);
  EXPECT_EQ(entry.Line(), std::string(254, 'x') + "y");
}

TEST(LineEntryKeys, KeysWithoutACharacterAndControlBytes) {
  LineEntry entry(kOneText);
  Type(entry, "ab");
  // The explicit lengths are needed because these keys start with a zero byte, at which a plain
  // string literal would end. For a scan code ending in the Backspace byte, an editor looking at
  // the last byte alone would shorten "ab" to "a", which the line check below would catch.
  const std::vector<Text> ignored = {
      Text("\0\x48", 2),  // up arrow
      Text("\0\x3B", 2),  // F1
      Text("\0\x08", 2),  // a scan code that happens to be the Backspace byte
      Text("\0\x0D", 2),  // ... and the Enter byte
      Text("\0", 1), Text("\x1B"), Text("\x01"), Text("\x7F"), Text(),
  };
  for (const Text& key : ignored) {
    EXPECT_EQ(entry.Key(key), KeyResult::Ignored) << "key of " << key.size() << " bytes";
    EXPECT_EQ(entry.Line(), "ab");
  }
  // Enter reports itself and leaves the line alone; the editor keeps taking keys afterwards. "~"
  // and 0x80 are the neighbours of the ignored 0x7F and must both be taken.
  EXPECT_EQ(entry.Key("\r"), KeyResult::Enter);
  EXPECT_EQ(entry.Line(), "ab");
  EXPECT_EQ(entry.Key("~"), KeyResult::Taken);
  EXPECT_EQ(entry.Key("\x80"), KeyResult::Taken);
  EXPECT_EQ(entry.Line(), "ab~\x80");
}

// With no fields the empty line is valid, yet there is nowhere to put a character, so typed keys
// are Refused and reading field 0 gives empty text.
TEST(LineEntryKeys, EditorWithoutFieldsTakesNothing) {
  LineEntry entry({});
  EXPECT_TRUE(entry.IsValid(""));
  EXPECT_EQ(entry.Key("a"), KeyResult::Refused);
  EXPECT_EQ(entry.Key("\t"), KeyResult::Refused);
  EXPECT_EQ(entry.Line(), "");
  EXPECT_EQ(entry.TextValue(0), "");
}

// Random keys never leave a line that the editor's own check rejects, never
// more than 255 characters, and the result of each key matches what it did
// to the line. Every line reached can be typed again key by key, and its
// number values are finite single-precision values.
TEST(LineEntryProperty, RandomKeySequencesKeepTheLineValid) {
  // The mixed layouts matter most for commas and quotes, whose meaning depends on the kind of the
  // field they fall in.
  const std::vector<std::vector<FieldKind>> layouts = {
      kOneNumber, kTwoNumbers, kOneText, kTwoTexts,
      {K::Text, K::Number}, {K::Number, K::Text, K::Number}};
  // Repeated entries raise the chance of a key. Commas and quotes appear twice to reach later
  // fields and quoted text, Backspace three times so that edits keep reopening earlier states.
  const std::vector<Text> keys = {
      "0", "1", "2", "3", "4", "5", "7", "8", "9", "0", "1", "3", "4",
      ".", "-", "+", "E", "e", "D", "d", "&", "H", "h", "O", "o", "F",
      ",", ",", "\"", "\"", " ", "a", "x", "\xC4", "\t", "\b", "\b", "\b",
      Text("\0\x4B", 2), "\x1B", "\r"};
  // A fixed seed, together with plain remainders in place of a library distribution, gives the
  // same key sequences on each run and platform, so a failure can be repeated.
  std::mt19937 random(20240611u);
  for (int run = 0; run < 4000; ++run) {
    const auto& fields = layouts[random() % layouts.size()];
    LineEntry entry(fields);
    const int length = 1 + static_cast<int>(random() % 400);
    for (int k = 0; k < length; ++k) {
      // This has to be a copy taken before Key runs, since it is compared with the changed line
      // afterwards.
      const Text before = entry.Line();
      const Text& key = keys[random() % keys.size()];
      const KeyResult result = entry.Key(key);
      ASSERT_TRUE(entry.IsValid(entry.Line())) << "line \"" << entry.Line() << "\"";
      ASSERT_LE(entry.Line().size(), LineEntry::kMaxLength);
      // The branches need no braces: the gtest assertion macros are built so that the else cannot
      // bind to an if inside them.
      if (result == KeyResult::Taken)
        ASSERT_NE(entry.Line(), before);
      else
        ASSERT_EQ(entry.Line(), before) << Name(result);
    }
    // Typing the finished line into an empty editor shows that each of its beginnings is legal
    // too, and that no acceptance hung on keys since deleted. A Tab comes back as the blanks it
    // left in the line.
    LineEntry again(fields);
    for (char c : entry.Line())
      ASSERT_EQ(again.Key(Text(1, c)), KeyResult::Taken) << "retyping \"" << entry.Line() << "\"";
    // Text fields and fields never reached are asked as well; they must give a finite number, too.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const float value = entry.NumberValue(i);
      ASSERT_TRUE(std::isfinite(value)) << "line \"" << entry.Line() << "\"";
    }
  }
}

}  // namespace
}  // namespace vrk
