/*
 * Checks the small tests on single values against tables of cases: ignored rules, literals,
 * blanks, numbers, printable text, ordering, patterns, postcodes and check digits. Where the way a
 * field is read matters, the case's text is first put in one field of a record and then read back
 * through the record, so trimming and width limits are tested together with the value test. The
 * cases share no state beyond the constant field indexes, and each failure message shows the case
 * that caused it.
 */
#include "rules/value_tests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "record/field_table.h"
#include "rules/check_runner.h"
#include "rules_test_support.h"

namespace zemo {
namespace {

using testing::comma_record;
using testing::fixed_record;
using testing::record_with_field;
using testing::TestCodeLists;

// Field indexes whose texts the cases below are put in.
constexpr std::size_t kInstid = field_index_of("INSTID");
constexpr std::size_t kZusid = field_index_of("ZUSID");
constexpr std::size_t kMethod = field_index_of("METHOD");
constexpr std::size_t kMakedo = field_index_of("MAKEDO");
constexpr std::size_t kLocemp = field_index_of("LOCEMP");
// The cases below expect a number in this field to have exactly six digits, and one in kMethod
// exactly one.
constexpr std::size_t kSalary = field_index_of("SALARY");

TEST(IgnoredRule, FoundAnywhereInTheList) {
  const struct {
    std::uint32_t rule;
    std::vector<std::uint32_t> ignored;
    bool expected;
  } cases[] = {
      {31158, {}, false},
      {31158, {31158}, true},
      {31158, {31157, 31163, 31158}, true},
      {31158, {31157, 31163}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_ignored_rule(c.rule, c.ignored), c.expected) << c.rule;
  }
}

TEST(IgnoredRule, RunListIsCutToItsCount) {
  RunSettings settings;
  settings.ignored_rules[0] = 31154;
  settings.ignored_rules[1] = 31155;
  // Filled but beyond the count of 2 set next: a list that ran on through the array would also
  // hold 31156 and fail the comparison.
  settings.ignored_rules[2] = 31156;
  settings.ignored_rule_count = 2;
  const auto ignored = ignored_rules(settings);
  EXPECT_EQ(std::vector<std::uint32_t>(ignored.begin(), ignored.end()),
            (std::vector<std::uint32_t>{31154, 31155}));
}

// A literal is compared byte by byte, not as a number or without regard to case: "01" is not "1",
// "X " is not "X", and an empty text equals only an empty literal.
TEST(LiteralTest, WholeTextExactly) {
  const struct {
    std::string_view text;
    std::string_view literal;
    bool expected;
  } cases[] = {
      {"X", "X", true},   {"x", "X", false}, {"X ", "X", false}, {"01", "1", false},
      {"1", "01", false}, {"", "", true},    {"", "X", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_literal(c.text, c.literal), c.expected) << '"' << c.text << '"';
  }
  EXPECT_TRUE(is_one_of("9", {"8", "9"}));
  // "89" is made of both literals but is neither of them as a whole.
  EXPECT_FALSE(is_one_of("89", {"8", "9"}));
}

// Fixed-length fields lose their trailing white space; delimited fields keep every byte.
TEST(BlankAndLiteral, FixedAndCommaInput) {
  // Both lines hold X with blanks after it and then a blank field. In the fixed line the blanks
  // are padding, so the text reads as X; in the comma line the blank belongs to the value, which
  // is then no longer the literal X.
  const Record fixed = fixed_record("57204X   " + std::string(13, ' ') + "1");
  const Record comma = comma_record("57204,X ,,1");
  const struct {
    const Record& record;
    std::size_t field;
    bool blank;
    bool is_x;
  } cases[] = {
      {fixed, kInstid, false, true},
      {fixed, kZusid, true, false},
      {comma, kInstid, false, false},
      {comma, kZusid, true, false},
  };
  for (const auto& c : cases) {
    const std::string_view text = c.record.field_text(c.field);
    EXPECT_EQ(is_blank(text), c.blank) << '"' << text << '"';
    EXPECT_EQ(is_literal(text, "X"), c.is_x) << '"' << text << '"';
  }
}

// The text must fill the field with digits before the bounds count: "1000" lies within 0 to 999999
// but is refused for its length, while "001000" passes. Both bounds belong to the range, as 1000
// to 1000 shows.
TEST(NumericTest, WidthDigitsAndBounds) {
  const struct {
    std::size_t field;
    std::string_view text;
    std::uint32_t low;
    std::uint32_t high;
    bool expected;
  } cases[] = {
      {kSalary, "000000", 0, 999999, true},
      {kSalary, "999999", 0, 999999, true},
      {kSalary, "001000", 0, 999999, true},
      {kSalary, "1000", 0, 999999, false},
      {kSalary, "12345", 0, 999999, false},
      {kSalary, "12345 ", 0, 999999, false},
      {kSalary, "-12345", 0, 999999, false},
      {kSalary, "1234567", 0, 999999, false},
      {kSalary, "12a456", 0, 999999, false},
      {kSalary, "", 0, 999999, false},
      {kSalary, "001000", 1000, 1000, true},
      {kSalary, "001001", 0, 1000, false},
      {kSalary, "000999", 1000, 2000, false},
      {kMethod, "0", 1, 7, false},
      {kMethod, "1", 1, 7, true},
      {kMethod, "7", 1, 7, true},
      {kMethod, "8", 1, 7, false},
      {kMethod, "", 1, 7, false},
  };
  // A check context needs code lists, but no case here looks up a code, so both are empty.
  const TestCodeLists lists({}, {});
  for (const auto& c : cases) {
    const Record record = record_with_field(c.field, c.text);
    const CheckContext context{record, lists, c.field, record_facts(record)};
    EXPECT_EQ(context.number_in_range(c.field, c.low, c.high), c.expected)
        << '"' << c.text << "\" " << c.low << '-' << c.high;
  }
}

// From 1 to 60 bytes pass, blanks alone included. Byte 0x7f passes, while 0x1f, a tab and the two
// bytes of an accented letter are refused.
TEST(TextTest, LengthAndBytes) {
  const struct {
    std::string text;
    bool expected;
  } cases[] = {
      {std::string(60, ' '), true},
      {std::string(60, 'x'), true},
      {"a", true},
      {"abc\x7f", true},
      {std::string(61, 'x'), false},
      {"", false},
      {"a\tb", false},
      {"a\x1f", false},
      {"caf\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    const Record record = record_with_field(kMakedo, c.text);
    EXPECT_EQ(is_printable_text(record.field_text(kMakedo)), c.expected) << '"' << c.text << '"';
    // Known unprintable bytes still go through the byte test; known printable ones leave only
    // the length to test.
    EXPECT_EQ(is_printable_text(record.field_text(kMakedo), false), c.expected) << c.text;
    // Told that the bytes are printable, the test looks at the length alone, so "a\tb" passes here
    // although the table expects false. The expected value therefore comes from the length and not
    // from the table.
    const bool length_fits = !c.text.empty() && c.text.size() <= kMaxPrintableTextLength;
    EXPECT_EQ(is_printable_text(record.field_text(kMakedo), true), length_fits) << c.text;
  }
}

// The comparison of a width-limited field text with a literal orders as std::string_view
// does, whether the packed forms decide or the texts.
TEST(OrderTest, WidthLimitedGreaterAsTheTextsCompare) {
  // Texts shorter than, equal to and longer than the literals, many with the same leading bytes,
  // so that a difference in length or in the last byte decides. The bytes 0x80 and 0xff must order
  // above the digits.
  const std::string_view texts[] = {
      "",        "0",        "07",      "074999",   "075000", "075001",    "0750",
      "075000X", "0750001",  "1",       "999999",   "XXXXXX", "\x80",      "07500\xff",
      "12",      "12345678", "0749999", "07500000", "7",      "000000000",
  };
  // A literal may be longer than the width. "0750001" cut to 6 is "075000", a mere beginning of
  // "0750000" and so not greater; at width 9 the whole text is compared and is greater.
  const std::string_view literals[] = {"075000", "", "1000", "0750000", "075000000"};
  for (const std::string_view literal : literals) {
    for (const std::string_view text : texts) {
      const Record record = record_with_field(kSalary, text);
      const FieldText field{record.field_text(kSalary), record.packed_field_text(kSalary)};
      for (const std::size_t width : {std::size_t{6}, std::size_t{9}}) {
        const bool expected = field.substr(0, width) > literal;
        EXPECT_EQ(width_limited_is_greater(field, width, literal), expected)
            << '"' << text << "\" " << width << " \"" << literal << '"';
      }
    }
  }
}

// In a pattern n takes a digit, A a letter or digit, w white space, and ? makes the next pattern
// character stand for itself. Pattern and text must end together: "nn" refuses "1" and "n" refuses
// "12". An unknown code such as Z does not even match itself, and a ? at the very end asks for
// nothing.
TEST(PatternTest, LettersEscapesAndLength) {
  const struct {
    std::string_view pattern;
    std::string_view text;
    bool expected;
  } cases[] = {
      {"nnCC", "12AB", true},
      {"nnCC", "12A1", false},
      {"AAA", "a1Z", true},
      {"A", "_", false},
      {"C", "1", false},
      {"n", "x", false},
      {"wwwwww", " \t\n\v\f\r", true},
      {"w", "x", false},
      {"?x", "x", true},
      {"?x", "X", false},
      {"n?-n", "1-2", true},
      {"n?-n", "1+2", false},
      {"?x", "xx", false},
      {"nn", "1", false},
      {"n", "12", false},
      {"Z", "Z", false},
      {"", "", true},
      {"A", "\xc3", false},
      {"x?", "", false},
      {"n?", "1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches_pattern(c.pattern, c.text), c.expected)
        << '"' << c.pattern << "\" \"" << c.text << '"';
  }
}

// With a blank, the part before it must be listed and a digit and two letters must follow: "AB1
// 2CD" passes when AB1 is listed. Without a blank the whole text is looked up, so "AB12CD" passes
// only if listed itself.
TEST(PostcodeTest, ShapeAndOutwardPartOnTheFirstEightCharacters) {
  const TestCodeLists ab1({}, {"AB1"});
  const TestCodeLists ab1_and_whole({}, {"AB1", "AB12CD"});
  const TestCodeLists a1({}, {"A1"});
  const TestCodeLists none({}, {});
  const struct {
    std::string_view text;
    const CodeLists& lists;
    bool expected;
  } cases[] = {
      {"AB1 2CD", ab1, true},    {"AB1 2CD ", ab1, true},
      {"A1 2CD  ", a1, true},    {"AB1 2CD\t", ab1, true},
      {"AB1", ab1, true},        {"AB1 2CD", none, false},
      {"AB12CD", ab1, false},    {"AB12CD", ab1_and_whole, true},
      {"AB1  2CD", ab1, false},  {"AB1-2CD", ab1, false},
      {"AB1 2C", ab1, false},    {"AB1 22D", ab1, false},
      {"AB1 ", ab1, false},      {"AB1 2CDE", ab1, false},
      {"AB1 2CD Q", ab1, true},   // tested as "AB1 2CD "
      {"AB1 2CDZQ", ab1, false},  // tested as "AB1 2CDZ"
      {"", ab1, false},
  };
  for (const auto& c : cases) {
    const Record record = record_with_field(kLocemp, c.text);
    EXPECT_EQ(is_postcode(record.width_limited_field_text(kLocemp), c.lists), c.expected)
        << '"' << c.text << '"';
  }
}

// Capital X may replace leading digits and changes the expected last digit: 1234567890128 becomes
// X234567890129 and then XX34567890125. An X after digits, a small x or a text of twelve
// characters is refused.
TEST(CheckDigitTest, WeightsXAndLengthOnTheFirstThirteenCharacters) {
  const struct {
    std::string_view text;
    bool expected;
  } cases[] = {
      {"1234567890128", true},   {"XX34567890125", true},  {"X234567890129", true},
      {"0000000000000", true},   {"1234567890127", false}, {"12X4567890128", false},
      {"xX34567890125", false},  {"123456789012", false},  {"", false},
      {"12345678901289", true},  // tested as "1234567890128"
      {"12345678901270", false},
  };
  for (const auto& c : cases) {
    const Record record = record_with_field(kZusid, c.text);
    // Both forms of the test get this same text, so they must also agree on short and empty ones.
    const std::string_view text = record.width_limited_field_text(kZusid);
    EXPECT_EQ(has_valid_check_digit(text), c.expected) << '"' << c.text << '"';
    // The test of all characters at once, as the rule makes it on the record's line.
    EXPECT_EQ(has_valid_check_digit_in_line(text), c.expected) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace zemo
