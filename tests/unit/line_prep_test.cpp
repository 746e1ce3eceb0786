#include "record/line_prep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "record/field_table.h"

namespace zemo {
namespace {

// Keeps every data structure error and returns, as a run with -y does.
class RecordingHandler final : public StructureErrorHandler {
 public:
  void structure_error(const MessageBuffer& message) override {
    messages.emplace_back(message.view());
  }
  std::vector<std::string> messages;
};

// Feeds lines through preparation: put the line read into the buffer, prepare it for needs.
struct Preparer {
  explicit Preparer(InputMode mode, LineNeeds line_needs = LineNeeds::kTexts,
                    KernelForm kernel_form = machine_kernel_form())
      : needs(line_needs), form(kernel_form) {
    record.mode = mode;
  }

  // Prepares text as line line_number in a cleared buffer; the result is the messages it
  // raised.
  std::vector<std::string> prepare(LineNumber line_number, std::string_view text,
                                   bool overlong = false) {
    record.clear();
    prepare_read(line_number, text, overlong);
    return handler.messages;
  }
  // As the record loop does it: the line is read over what the buffer holds.
  std::vector<std::string> prepare_over(LineNumber line_number, std::string_view text) {
    prepare_read(line_number, text, false);
    return handler.messages;
  }

  LineNeeds needs;
  KernelForm form;
  Record record;
  RecordingHandler handler;
  MessageBuffer message;
  std::uint8_t checksum = 0;

 private:
  void prepare_read(LineNumber line_number, std::string_view text, bool overlong) {
    const std::size_t length = std::min(text.size(), kMaxLineChars);
    std::memcpy(record.line.data(), text.data(), length);
    const LineReader::Line line{static_cast<std::uint32_t>(length), true, overlong};
    handler.messages.clear();
    prepare_line(record, line, line_number, needs, checksum, message, handler, form);
  }
};

// Deterministic numbers for generated test lines: next(bound) is below bound.
class TestNumbers {
 public:
  explicit TestNumbers(std::uint32_t seed) : seed_(seed) {}
  std::uint32_t operator()(std::uint32_t bound) {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 16) % bound;
  }

 private:
  std::uint32_t seed_;
};

// A delimited line of count fields: first, then "F2" to "F<count>".
std::string delimited_line(int count, std::string_view first = "57204", char separator = ',',
                           bool quoted = false) {
  const std::string quote = quoted ? "\"" : "";
  std::string line = quote + std::string(first) + quote;
  for (int number = 2; number <= count; ++number) {
    line += separator + quote + "F" + std::to_string(number) + quote;
  }
  return line;
}

// A complete fixed-length record: every field filled with 'x', except RECID "57204",
// INSTID "AB  ", ZUSID all blanks and MAKEDO starting with two blanks.
std::string fixed_line() {
  std::string line(kFixedRecordLength, 'x');
  line.replace(0, 5, "57204");
  line.replace(5, 4, "AB  ");
  line.replace(9, 13, std::string(13, ' '));
  line.replace(26, 60, "  lead" + std::string(54, ' '));
  return line;
}

std::string illegal(std::string_view shown, int line_number, int position) {
  return "\nIllegal character (" + std::string(shown) + ") in Data File, Line " +
         std::to_string(line_number) + " at position " + std::to_string(position) +
         ".\nProcessing terminated due to illegal character.\n";
}

const std::string kMisplacedQuote = "Illegal character (\") in Data File\n";

using FieldTexts = std::vector<std::pair<std::size_t, std::string>>;

struct PrepCase {
  const char* name;
  InputMode mode;
  LineNumber line_number;
  std::string text;
  int field_count;
  FieldTexts fields;
  std::vector<std::string> messages;
};

const PrepCase kPrepCases[] = {
    // Comma-separated splitting.
    {"Comma56", InputMode::kComma, 1, delimited_line(56), 56, {{0, "57204"}, {55, "F56"}}, {}},
    {"Comma57", InputMode::kComma, 1, delimited_line(57), 56, {{55, "F56,F57"}}, {}},
    {"Comma56Quoted",
     InputMode::kComma,
     1,
     delimited_line(56, "57204", ',', true),
     56,
     {{0, "57204"}, {1, "F2"}, {54, "F55"}, {55, "F56"}},
     {}},
    {"Comma57Quoted",
     InputMode::kComma,
     1,
     delimited_line(57, "57204", ',', true),
     56,
     {{55, "F56\",\"F57"}},
     {}},
    {"Comma56thUnquotedEndsInQuote",
     InputMode::kComma,
     1,
     delimited_line(55) + ",last\"",
     56,
     {{55, "last"}},
     {}},
    {"EmptyQuotedField", InputMode::kComma, 1, "x,\"\",y", 3, {{1, ""}, {2, "y"}}, {}},
    {"TwoCommas", InputMode::kComma, 1, "x,,y", 3, {{1, ""}, {2, "y"}}, {}},
    {"BlanksKept", InputMode::kComma, 1, "x, a ,y", 3, {{1, " a "}}, {}},
    {"QuoteOpensStretchInUnquotedField",
     InputMode::kComma,
     1,
     "x,b\"c,d\",e",
     3,
     {{1, "b\"c,d"}, {2, "e"}},
     {}},
    {"ShortLineKeepsLastClosingQuote", InputMode::kComma, 1, "x,\"b\"", 2, {{1, "b\""}}, {}},
    {"QuotedTextThenLetter",
     InputMode::kComma,
     1,
     "57204,\"ab\"c,d",
     -1,
     {},
     {kMisplacedQuote, "Only -1 fields in Line 00000001\n"}},
    {"DoubledQuote", InputMode::kComma, 1, "x,\"a\"\"b\",c", -1, {}, {kMisplacedQuote}},
    {"TenFieldsOnLine7",
     InputMode::kComma,
     7,
     delimited_line(10),
     10,
     {},
     {"Only 10 fields in Line 00000007\n"}},
    {"TestTextThirdCharacter",
     InputMode::kComma,
     12,
     delimited_line(3, "ab2"),
     3,
     {},
     {"Only 3 fields in Line 00000012\n"}},
    {"TestTextOtherCode", InputMode::kComma, 1, delimited_line(10, "ABCDE"), 10, {}, {}},
    {"TestTextTooShort", InputMode::kComma, 1, delimited_line(10, "57"), 10, {}, {}},
    {"FirstLineOpensWithQuote",
     InputMode::kComma,
     1,
     delimited_line(10, "57204", ',', true),
     10,
     {{0, "57204"}},
     {}},
    {"CrOnlyLine", InputMode::kComma, 1, "\r", 1, {{0, ""}}, {}},
    {"ZeroLengthComma",
     InputMode::kComma,
     4,
     "",
     0,
     {},
     {"Zero length line(ln= 00000004) in Data File."}},
    // Character check.
    {"Byte127Allowed", InputMode::kComma, 1, "ab\x7f", 1, {{0, "ab\x7f"}}, {}},
    {"Byte128Illegal", InputMode::kComma, 2, "ab\x80", 1, {}, {illegal("\x80", 2, 3)}},
    {"TabIllegalInComma", InputMode::kComma, 1, "a\tb", 1, {}, {illegal("\t", 1, 2)}},
    {"TabIllegalInFixed", InputMode::kFixed, 1, "a\tb", 0, {}, {illegal("\t", 1, 2)}},
    {"EveryIllegalReported",
     InputMode::kComma,
     3,
     "\x01x\x1f",
     1,
     {},
     {illegal("\x01", 3, 1), illegal("\x1f", 3, 3)}},
    {"NulShownAsNul",
     InputMode::kComma,
     5,
     std::string("a\0b", 3),
     1,
     {{0, "a"}},
     {illegal("NUL", 5, 2)}},
    {"LoneCrInsideIllegal", InputMode::kComma, 1, "a\rb\r", 1, {}, {illegal("\r", 1, 2)}},
    // Tab-separated splitting.
    {"TabFields",
     InputMode::kTab,
     1,
     "a\tb\t\tc",
     4,
     {{0, "a"}, {1, "b"}, {2, ""}, {3, "c"}, {4, ""}},
     {}},
    {"TabNoCountTest", InputMode::kTab, 1, delimited_line(2, "57204", '\t'), 2, {}, {}},
    {"Tab57",
     InputMode::kTab,
     1,
     delimited_line(57, "57204", '\t'),
     56,
     {{54, "F55"}, {55, "F56\tF57"}},
     {}},
    {"TabOtherControlIllegal", InputMode::kTab, 1, "a\x01", 1, {}, {illegal("\x01", 1, 2)}},
    // Fixed-length counting.
    {"Fixed221",
     InputMode::kFixed,
     1,
     fixed_line(),
     56,
     {{0, "57204"}, {1, "AB"}, {2, ""}, {6, "  lead"}, {55, "x"}},
     {}},
    {"Fixed220",
     InputMode::kFixed,
     1,
     fixed_line().substr(0, 220),
     55,
     {{54, "x"}, {55, ""}},
     {"Only 55 full field(s) in Line 00000001\n"}},
    {"Fixed230", InputMode::kFixed, 1, fixed_line() + "123456789", 56, {{55, "x"}}, {}},
    {"Fixed220WithCr",
     InputMode::kFixed,
     1,
     fixed_line().substr(0, 220) + "\r",
     56,
     {{55, ""}},
     {}},
    {"Fixed100",
     InputMode::kFixed,
     8,
     fixed_line().substr(0, 100),
     9,
     {{8, "xxxxxxxx"}, {9, "xx"}, {10, ""}, {55, ""}},
     {"Only 9 full field(s) in Line 00000008\n"}},
    {"FixedOtherCode", InputMode::kFixed, 1, "ABCDE" + fixed_line().substr(5, 95), 9, {}, {}},
    // A NUL ends a fixed-length text; the white space before it stays, as the trim from the
    // field's end stops at the NUL.
    {"FixedNulEndsText",
     InputMode::kFixed,
     1,
     fixed_line()
         .replace(5, 4, std::string("A\0B ", 4))
         .replace(26, 8, std::string("ab  \0 cd", 8)),
     56,
     {{1, "A"}, {2, ""}, {6, "ab  "}, {7, "xxxx"}},
     {illegal("NUL", 1, 7), illegal("NUL", 1, 31)}},
    // Every white space of the C locale is trimmed, the controls among them illegal.
    {"FixedControlWhiteSpaceTrimmed",
     InputMode::kFixed,
     3,
     fixed_line().replace(5, 4, "A\t\v\r").replace(9, 13, "123456789012\f"),
     56,
     {{1, "A"}, {2, "123456789012"}},
     {illegal("\t", 3, 7), illegal("\v", 3, 8), illegal("\r", 3, 9), illegal("\f", 3, 22)}},
    // The cut line end is NUL but counted: MAKEDO is complete, and its text ends at the NUL.
    {"FixedCrCutKeepsBlanksBeforeIt",
     InputMode::kFixed,
     1,
     fixed_line().substr(0, 85) + "\r",
     7,
     {{6, "  lead" + std::string(53, ' ')}, {7, ""}},
     {"Only 7 full field(s) in Line 00000001\n"}},
    // A field the line does not fill keeps its trailing blanks.
    {"FixedShortLineKeepsBlanksOfItsLastField",
     InputMode::kFixed,
     1,
     fixed_line().substr(0, 34),
     6,
     {{5, "x"}, {6, "  lead  "}, {7, ""}},
     {"Only 6 full field(s) in Line 00000001\n"}},
    {"FixedOneCharacterFieldsBlankOrNul",
     InputMode::kFixed,
     1,
     fixed_line().replace(219, 2, std::string("\0 ", 2)),
     56,
     {{53, "x"}, {54, ""}, {55, ""}},
     {illegal("NUL", 1, 220)}},
    {"FixedNulBeyondTheRecord",
     InputMode::kFixed,
     1,
     fixed_line() + std::string("\0z", 2),
     56,
     {{55, "x"}},
     {illegal("NUL", 1, 222)}},
    {"ZeroLengthFixed",
     InputMode::kFixed,
     9,
     "",
     0,
     {},
     {"Zero length line(ln= 00000009) in Data File."}},
};

void PrintTo(const PrepCase& c, std::ostream* os) {
  *os << c.name;
}

class PrepareLineCases : public testing::TestWithParam<PrepCase> {};

TEST_P(PrepareLineCases, FieldsAndMessages) {
  const PrepCase& c = GetParam();
  Preparer preparer(c.mode);
  EXPECT_EQ(preparer.prepare(c.line_number, c.text), c.messages);
  EXPECT_EQ(preparer.record.length, c.text.size());
  EXPECT_EQ(preparer.record.field_count, c.field_count);
  for (const auto& [index, text] : c.fields) {
    EXPECT_EQ(preparer.record.field_text(index), text) << "field index " << index;
  }
}

INSTANTIATE_TEST_SUITE_P(LinePrep, PrepareLineCases, testing::ValuesIn(kPrepCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinePrep, QuotedFileTestAppliesFromLine2) {
  Preparer preparer(InputMode::kComma);
  const std::string line = delimited_line(2, "57204", ',', true);
  EXPECT_EQ(preparer.prepare(1, line), std::vector<std::string>{});
  EXPECT_EQ(preparer.record.starts[0], 1U);
  EXPECT_EQ(preparer.prepare(2, line),
            std::vector<std::string>{"Only 2 fields in Line 00000002\n"});
  // An unquoted line after them is read from position 1 for the test: "7204" has '0' third.
  EXPECT_EQ(preparer.prepare(3, delimited_line(2)), std::vector<std::string>{});
  EXPECT_EQ(preparer.record.starts[0], 0U);
}

// Fields a short delimited line does not reach are empty, whatever the long line before held.
TEST(LinePrep, ShortLineAfterLongLineHasEmptyFields) {
  const struct {
    InputMode mode;
    char separator;
    std::string short_line;
  } cases[] = {
      {InputMode::kComma, ',', "x,y"},
      {InputMode::kComma, ',', "\r"},
      {InputMode::kTab, '\t', "x\ty"},
  };
  for (const auto& c : cases) {
    Preparer preparer(c.mode);
    preparer.prepare(1, delimited_line(56, "57204", c.separator));
    ASSERT_EQ(preparer.record.field_count, 56);
    EXPECT_EQ(preparer.prepare(2, c.short_line), std::vector<std::string>{});
    const std::size_t reached = c.short_line == "\r" ? 0 : 2;
    for (std::size_t index = reached; index < kFieldCount; ++index) {
      EXPECT_EQ(preparer.record.field_text(index), "") << index << " after " << c.short_line;
    }
  }
}

TEST(LinePrep, OverlongLineReportedThenPrepared) {
  Preparer preparer(InputMode::kComma);
  const std::string line = "57204," + std::string(kMaxLineChars - 6, 'x');
  EXPECT_EQ(preparer.prepare(9, line, true),
            (std::vector<std::string>{"Line 00000009 in Data File is longer than 4094 characters.",
                                      "Only 2 fields in Line 00000009\n"}));
  EXPECT_EQ(preparer.record.length, kMaxLineChars);
  EXPECT_EQ(preparer.record.field_text(1).size(), kMaxDelimitedFieldText);
}

TEST(LinePrep, ChecksumSkipsWhiteSpaceAndCountsAllowedIllegal) {
  Preparer preparer(InputMode::kComma);
  preparer.prepare(1, "AB C\r");
  EXPECT_EQ(preparer.checksum, 'A' ^ 'B' ^ 'C');
  preparer.prepare(2, std::string("\x80z\v\0", 4));
  EXPECT_EQ(preparer.checksum, 'A' ^ 'B' ^ 'C' ^ 0x80 ^ 'z');
  EXPECT_EQ(checksum_as_printed(preparer.checksum), 0xFFFFFF00U | preparer.checksum);

  Preparer tabs(InputMode::kTab);
  tabs.prepare(1, "a\tb");
  EXPECT_EQ(tabs.checksum, 'a' ^ 'b');
}

// The flag that lets the text test skip its byte check: set only when every character of the
// line lies from 32 to 127.
TEST(LinePrep, PrintableOnlyForLinesOfCharacters32To127) {
  const struct {
    InputMode mode;
    std::string text;
    bool printable;
  } cases[] = {
      {InputMode::kComma, "57204,a b,\"q,\"\x7f", true},
      {InputMode::kComma, "57204,caf\xc3\xa9", false},
      {InputMode::kComma, std::string("57204,a\0b", 9), false},
      {InputMode::kComma, "57204,a\x1f", false},
      {InputMode::kComma, "57204,ab\r", true},
      {InputMode::kFixed, fixed_line(), true},
      {InputMode::kFixed, fixed_line().substr(0, 30) + "\x01", false},
      {InputMode::kTab, "57204\tab", false},
  };
  for (const auto& c : cases) {
    Preparer preparer(c.mode);
    preparer.prepare(1, c.text);
    EXPECT_EQ(preparer.record.printable, c.printable) << c.text;
    // A printable line after an unprintable one is flagged again, and the other way round.
    if (c.mode == InputMode::kTab) continue;
    preparer.prepare(2, c.printable ? "57204,\x80" : "57204,x");
    EXPECT_NE(preparer.record.printable, c.printable) << c.text;
  }
}

TEST(LinePrep, ChecksumAsPrinted) {
  const struct {
    std::uint8_t checksum;
    std::uint32_t printed;
  } cases[] = {{0, 0}, {0x41, 0x41}, {0x7F, 127}, {0x80, 0xFFFFFF80U}, {0xFF, 0xFFFFFFFFU}};
  for (const auto& c : cases) {
    EXPECT_EQ(checksum_as_printed(c.checksum), c.printed) << int{c.checksum};
  }
}

// The reference-file loaders split into a table of three columns.
TEST(SplitCommaLine, ThreeColumnTable) {
  const struct {
    std::string line;
    int count;
    std::vector<std::string> texts;
  } cases[] = {
      {"AB,Code,Desc, more", 3, {"AB", "Code", "Desc, more"}},
      {"\"AB\",\"12\",\"Desc\"", 3, {"AB", "12", "Desc\""}},
      {"AB", 1, {"AB"}},
      {"AB,\"x\"y", -1, {}},
  };
  for (const auto& c : cases) {
    std::array<char, kLineBufferSize> buffer{};
    std::memcpy(buffer.data(), c.line.data(), c.line.size());
    std::array<std::uint32_t, 3> starts{};
    EXPECT_EQ(split_comma_line(buffer.data(), starts), c.count) << c.line;
    for (std::size_t index = 0; index < c.texts.size(); ++index) {
      EXPECT_EQ(std::string(buffer.data() + starts[index]), c.texts[index]) << c.line;
    }
  }
}

TEST(SplitCommaLine, EmptyLineKeepsFirstStart) {
  std::array<char, 4> buffer{};
  std::array<std::uint32_t, 3> starts{1, 2, 3};
  EXPECT_EQ(split_comma_line(buffer.data(), starts), 1);
  EXPECT_EQ(starts, (std::array<std::uint32_t, 3>{1, 2, 3}));
}

}  // namespace
}  // namespace zemo

namespace zemo {
namespace {

// The plain comma split finds the field texts as it goes (packed or not, as the run asks):
// they, the starts and the buffer must be exactly what the general split and index give.
// The fast splits, of lines without a quote and of lines with quotes, give exactly the general
// split's count, starts, NULs and texts (and leave it the lines whose quotes it refuses).
// Comma-separated lines for the fast splits: plain, near the limits, with quotes where fields
// have them and where they do not, and random ones.
std::vector<std::string> split_case_lines() {
  TestNumbers next(12345);
  std::vector<std::string> lines = {"a", ",", ",,,", std::string(70, ','), "57204,1,2"};
  lines.push_back(std::string(1100, 'x') + "," + std::string(1030, 'y'));  // over the limit
  lines.push_back(std::string(kMaxLineChars - 3, 'z') + ",ab");  // starts near the buffer end
  const std::string fields55 = [] {
    std::string line = "57204";
    for (int f = 1; f < 55; ++f) line += ",1";
    return line;
  }();
  // Quotes: where fields have them, misplaced, doubled, left open, around commas, at the ends,
  // and past the 55th comma, where the general split looks at none.
  for (const std::string& quoted : std::vector<std::string>{
           "\"a\"", "\"a,b\",c", "a,\"b,c\"", "\"\",\"\"", "a,\"\",b", "\"a\"b,c", "a\"b,c",
           "a,b\"", "a,\"b", "\"a\"\"b\",c", "\"", "\"\"", ",\"", "\",\"", "\"a,\"\"",
           "a,\"b\",\"c\"", "a\",\"b", fields55 + ",\"x\"", fields55 + ",x\"",
           fields55 + ",\"x,y\"z\"", fields55 + ",\"", fields55 + ",\"x\",\"y",
           "\"" + fields55 + "\"", std::string(62, 'q') + ",\"" + std::string(70, 'r') + ",\",s",
           std::string(63, 'q') + "\",\"t", std::string(64, 'q') + ",\"\",u",
           // The 55th separator at the last place of a step, the 56th
           // field's opening quote at the first of the next.
           std::string(9, 'a') + std::string(55, ',') + "\"x\"",
           std::string(9, 'a') + std::string(55, ',') + "\"x,\"y\"",
           "\"" + std::string(8, 'a') + std::string(55, ',') + "\"x\""}) {
    lines.push_back(quoted);
  }
  for (int i = 0; i < 300; ++i) {
    std::string line;
    const std::uint32_t fields = 1 + next(70);
    const bool with_quotes = i % 2 == 1;
    for (std::uint32_t f = 0; f < fields; ++f) {
      if (f > 0) line += ',';
      std::string text(next(12), static_cast<char>('A' + next(26)));
      if (with_quotes && next(3) == 0 && !text.empty())
        text[next(static_cast<std::uint32_t>(text.size()))] = ',';
      if (with_quotes && next(3) == 0) text = "\"" + text + "\"";
      if (with_quotes && next(40) == 0)
        text.insert(next(static_cast<std::uint32_t>(text.size()) + 1), "\"");
      line += text;
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(LinePrep, FastSplitsAgreeWithTheGeneralSplit) {
  for (const std::string& text : split_case_lines()) {
    for (const LineNeeds needs : {LineNeeds::kTexts, LineNeeds::kStarts}) {
      Preparer preparer(InputMode::kComma, needs);
      Record& record = preparer.record;
      record.clear();
      preparer.prepare_over(1, text);
      // Without the texts, the starts and the NULs must give them when indexed.
      if (needs == LineNeeds::kStarts) index_fields(record);
      const std::size_t length = std::min(text.size(), kMaxLineChars);

      Record general;
      std::memcpy(general.line.data(), text.data(), length);
      std::fill(general.starts.begin() + 1, general.starts.end(), kNoFieldStart);
      const int count = split_comma_line(general.line.data(), general.starts);
      index_fields(general);

      ASSERT_EQ(record.field_count, count) << text;
      ASSERT_EQ(record.starts, general.starts) << text;
      if (needs == LineNeeds::kStarts) {
        // A run that reads no field of the line gets the same count, and starts of no field.
        Preparer counter(InputMode::kComma, LineNeeds::kCount);
        // Over a line as long, without quotes, which leaves field 1's start where the
        // preparer's is: the field-count test of a line reads field 1 there.
        std::string before(text.rbegin(), text.rend());
        std::replace(before.begin(), before.end(), '"', 'q');
        counter.prepare(1, before);
        counter.prepare(1, text);
        EXPECT_EQ(counter.record.field_count, count) << text;
        // Field 1's start stays the general split's: the next line's field-count test reads
        // field 1 there.
        EXPECT_EQ(counter.record.starts[0], general.starts[0]) << text;
        if (text.find('"') == std::string::npos) {
          FieldStarts none;
          none.fill(kNoFieldStart);
          none[0] = 0;
          EXPECT_EQ(counter.record.starts, none) << text;
        }
        EXPECT_EQ(counter.handler.messages, preparer.handler.messages) << text;
      }
      // The starts come with the general split's NULs; the texts with their lengths, over the
      // line as read.
      if (needs == LineNeeds::kStarts) {
        ASSERT_EQ(record.line, general.line) << text;
      }
      for (std::size_t f = 0; f < kFieldCount; ++f) {
        ASSERT_EQ(record.field_text(f), general.field_text(f)) << text << " field " << f;
        ASSERT_EQ(record.packed_field_text(f), general.packed_field_text(f)) << text;
        ASSERT_EQ(record.packed_field_text(f), packed_text(record.field_text(f))) << text;
      }
    }
  }
}

}  // namespace
}  // namespace zemo

namespace zemo {
namespace {

// The record loop reads each line over the previous one: a shorter line must leave nothing of
// a longer one behind, in any mode.
TEST(LinePrep, ALineReadOverALongerOneEndsAsInAClearedBuffer) {
  const std::string longer = std::string(300, 'L') + "," + std::string(200, 'M');
  const std::string shorter = "57204,0001,abc";
  for (const InputMode mode : {InputMode::kComma, InputMode::kTab, InputMode::kFixed}) {
    Preparer reused(mode);
    reused.prepare_over(1, longer);
    reused.prepare_over(1, shorter);
    Preparer fresh(mode);
    fresh.prepare_over(1, shorter);
    EXPECT_EQ(reused.record.line, fresh.record.line);
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      EXPECT_EQ(reused.record.field_text(f), fresh.record.field_text(f)) << f;
    }
  }
}

}  // namespace
}  // namespace zemo

namespace zemo {
namespace {

// The character check and checksum, sixteen bytes at a time, against their definitions: the
// XOR of the characters that are not white space, and one message per illegal character.
TEST(LinePrep, CharacterCheckAndChecksumByTheirDefinitions) {
  const std::string alphabet = std::string("AZaz09 ,\"\t\x7f\x80\xff\x01\x0b", 15);
  TestNumbers next(99);
  for (int i = 0; i < 400; ++i) {
    std::string text(next(70), 'A');
    for (char& c : text) {
      // Mostly ordinary characters, some of every other kind.
      c = next(4) == 0 ? alphabet[next(static_cast<std::uint32_t>(alphabet.size()))] : 'a';
    }
    for (const InputMode mode : {InputMode::kComma, InputMode::kTab}) {
      std::uint8_t expected_sum = 0;
      std::size_t expected_illegal = 0;
      for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool tab_legal = mode == InputMode::kTab && c == '\t';
        if ((byte < 32 || byte > 127) && !tab_legal) ++expected_illegal;
        if (std::string_view(" \t\n\v\f\r").find(c) == std::string_view::npos) {
          expected_sum ^= byte;
        }
      }
      Preparer preparer(mode);
      const std::vector<std::string> messages = preparer.prepare(1, text);
      const auto illegal = static_cast<std::size_t>(
          std::count_if(messages.begin(), messages.end(), [](const std::string& m) {
            return m.find("Illegal character (") != std::string::npos &&
                   m.find("at position") != std::string::npos;
          }));
      EXPECT_EQ(preparer.checksum, expected_sum) << i;
      EXPECT_EQ(illegal, expected_illegal) << i;
    }
  }
}

}  // namespace
}  // namespace zemo

namespace zemo {
namespace {

// A fixed-length line's texts are found from masks of the line, without a store into it: they
// must be those of the plain reference, the count of full fields that NULs their trailing white
// space followed by the general index, on lines of legal characters and on any others (NUL
// bytes, the controls that are white space), whole, short and longer than the record, each read
// over the line before it. Asked for the count alone, line preparation gives the same count.
TEST(LinePrep, FixedLengthTextsAgreeWithTheReferenceCount) {
  constexpr std::string_view kOdd = std::string_view(" \0\t\v\f\r\x80", 7);
  TestNumbers next(7);
  Preparer preparer(InputMode::kFixed);
  Preparer counter(InputMode::kFixed, LineNeeds::kCount);
  for (int i = 0; i < 400; ++i) {
    std::string line;
    const bool any_bytes = i % 2 == 1;
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      const auto width = static_cast<std::size_t>(kFieldTable[f].width);
      std::string field(next(static_cast<std::uint32_t>(width) + 1), 'A' + next(26));
      field.resize(width, ' ');
      for (char& c : field) {
        if (any_bytes && next(8) == 0) c = kOdd[next(static_cast<std::uint32_t>(kOdd.size()))];
      }
      line += field;
    }
    line += std::string(next(3), 'z');  // beyond the last field
    if (next(4) == 0) line.resize(next(static_cast<std::uint32_t>(line.size())));  // short
    if (next(8) == 0) line += next(2) == 0 ? "\r" : " \r\r";  // a line end to cut
    if (line.empty()) continue;
    preparer.prepare_over(2, line);
    counter.prepare_over(2, line);
    const Record& record = preparer.record;
    Record reference = record;
    reference.field_count = count_full_fields(reference);
    index_fields(reference);
    ASSERT_EQ(record.field_count, reference.field_count) << i;
    ASSERT_EQ(counter.record.field_count, reference.field_count) << i;
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      ASSERT_EQ(record.field_text(f), reference.field_text(f)) << i << " field " << f;
      ASSERT_EQ(record.width_limited_field_text(f), reference.width_limited_field_text(f)) << i;
      ASSERT_EQ(record.packed_field_text(f), reference.packed_field_text(f)) << i;
    }
  }
}

// Every form of the kernels that this machine runs prepares each line as the portable form
// does, read over the lines before it as in the record loop: the same record, checksum and
// messages, for every input mode and every need.
TEST(LinePrep, EveryKernelFormPreparesLikeThePortableOne) {
  std::vector<std::string> lines = split_case_lines();
  // Illegal characters, tabs and blanks, a line of 32-byte blocks and one a byte longer.
  for (const std::string& text : std::vector<std::string>{
           std::string("57204,a\x01,b"), std::string("a\tb\t\"c\"\t"),
           std::string("\x80\xff,\"x\""), std::string(64, ' '), std::string(95, 'w') + "\x7f",
           std::string(96, ',') + "\x1f", fixed_line(), fixed_line().substr(0, 100) + "\t  \x02"}) {
    lines.push_back(text);
  }
  for (const InputMode mode : {InputMode::kComma, InputMode::kTab, InputMode::kFixed}) {
    for (const LineNeeds needs : {LineNeeds::kCount, LineNeeds::kStarts, LineNeeds::kTexts}) {
      for (const KernelForm form : {KernelForm::kSse2, KernelForm::kAvx2}) {
        if (!kernel_form_runs(form)) continue;
        Preparer portable(mode, needs, KernelForm::kPortable);
        Preparer other(mode, needs, form);
        LineNumber number = 1;
        for (const std::string& text : lines) {
          const std::vector<std::string> want = portable.prepare_over(number, text);
          const std::vector<std::string> got = other.prepare_over(number, text);
          ASSERT_EQ(got, want) << text;
          ASSERT_EQ(other.record.line, portable.record.line) << text;
          ASSERT_EQ(other.record.starts, portable.record.starts) << text;
          ASSERT_EQ(other.record.text_lengths, portable.record.text_lengths) << text;
          ASSERT_EQ(other.record.packed_texts, portable.record.packed_texts) << text;
          ASSERT_EQ(other.record.field_count, portable.record.field_count) << text;
          ASSERT_EQ(other.record.printable, portable.record.printable) << text;
          ASSERT_EQ(other.checksum, portable.checksum) << text;
          ++number;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zemo
