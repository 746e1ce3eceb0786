#include "run/finish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "record/field_table.h"
#include "record/line_prep.h"

namespace zemo {
namespace {

TEST(RecordsPerSecond, WholePartOrTheLinesWhenNoSecondPassed) {
  struct Case {
    std::uint32_t lines, seconds, expected;
  };
  for (const Case& c : {Case{250, 0, 250}, Case{7, 2, 3}, Case{0, 0, 0}, Case{0, 5, 0},
                        Case{4294967295u, 1, 4294967295u}}) {
    EXPECT_EQ(records_per_second(c.lines, c.seconds), c.expected)
        << c.lines << " lines in " << c.seconds << " s";
  }
}

TEST(ControlFileName, InstitutionCodeAndEighteen) {
  EXPECT_EQ(control_file_name("0001"), "0001_018.ctl");
  EXPECT_EQ(control_file_name(""), "_018.ctl");
}

TEST(ControlFileName, OnlyLettersAndDigitsMayNameTheFile) {
  struct Case {
    const char* code;
    bool safe;
  };
  for (const Case& c : {Case{"0001", true}, Case{"", true}, Case{"AbZ9", true}, Case{"../x", false},
                        Case{"/tmp", false}, Case{"a b", false}, Case{"a\\b", false},
                        Case{"\xe9", false}, Case{"a.", false}}) {
    EXPECT_EQ(is_safe_institution_code(c.code), c.safe) << '"' << c.code << '"';
  }
}

// The institution code as a run takes it from its first record: the raw line read into a fresh
// record, prepared (its data structure errors let pass, as with -y), then cut to four
// characters of INSTID.
class IgnoreStructureErrors final : public StructureErrorHandler {
 public:
  void structure_error(const MessageBuffer& /*message*/) override {}
};

std::string first_record_code(InputMode mode, std::string_view raw) {
  Record record;
  record.mode = mode;
  std::memcpy(record.line.data(), raw.data(), raw.size());
  const LineReader::Line line{static_cast<std::uint32_t>(raw.size()), true, false};
  IgnoreStructureErrors ignore;
  MessageBuffer message;
  std::uint8_t checksum = 0;
  prepare_line(record, line, 1, LineNeeds::kTexts, checksum, message, ignore);
  return institution_code(record, raw);
}

// text with each '@' made a NUL byte.
std::string nul(std::string text) {
  std::replace(text.begin(), text.end(), '@', '\0');
  return text;
}

// A fixed-length record whose first nine characters are head (RECID and INSTID), the rest 'x'.
std::string fixed_record(std::string_view head) {
  std::string line(head);
  line.resize(kFixedRecordLength, 'x');
  return line;
}

TEST(InstitutionCode, FirstFourCharactersOfInstidAfterLinePreparation) {
  struct Case {
    const char* name;
    InputMode mode;
    std::string raw;
    std::string code;
  };
  const InputMode comma = InputMode::kComma;
  const InputMode tab = InputMode::kTab;
  const InputMode fixed = InputMode::kFixed;
  const Case cases[] = {
      {"CommaNormal", comma, "57204,0001,x", "0001"},
      {"CommaLongCodeCut", comma, "57204,ABCDEF,x", "ABCD"},
      {"CommaShort", comma, "57204,AB,x", "AB"},
      {"CommaShortAtLineEnd", comma, "57204,AB", "AB"},
      {"CommaShortBeforeCr", comma, "57204,AB\r", "AB"},
      {"CommaEmpty", comma, "57204,,x", ""},
      {"CommaOneField", comma, "57204", ""},
      {"CommaQuoted", comma, "57204,\"0001\",x", "0001"},
      {"CommaQuotedShort", comma, "57204,\"AB\",x", "AB"},
      {"CommaNulInside", comma, nul("57204,00@1,x"), nul("00@")},
      {"CommaNulFirst", comma, nul("57204,@001,x"), nul("@")},
      {"CommaNulInsideQuotes", comma, nul("57204,\"AB@\",x"), nul("AB@")},
      {"CommaNulAfterFour", comma, nul("57204,0001@,x"), "0001"},
      // The split ends the line at the NUL: INSTID is not reached, and the code is empty.
      {"CommaNulInField1", comma, nul("572@04,0001,x"), ""},
      {"TabNormal", tab, "57204\t0001\tx", "0001"},
      {"TabLongCodeCut", tab, "57204\tABCDEF\tx", "ABCD"},
      {"TabShort", tab, "57204\tAB\tx", "AB"},
      {"TabEmpty", tab, "57204\t\tx", ""},
      {"TabOneField", tab, "57204", ""},
      // A tab-separated field keeps its quotes.
      {"TabQuoted", tab, "57204\t\"0001\"\tx", "\"000"},
      {"TabNulInside", tab, nul("57204\t00@1\tx"), nul("00@")},
      {"TabNulAfterFour", tab, nul("57204\t0001@\tx"), "0001"},
      {"TabNulInField1", tab, nul("572@04\t0001\tx"), ""},
      {"FixedNormal", fixed, fixed_record("572040001"), "0001"},
      {"FixedShort", fixed, fixed_record("57204AB  "), "AB"},
      {"FixedEmpty", fixed, fixed_record("57204    "), ""},
      {"FixedLineEndsInInstid", fixed, "572040", "0"},
      {"FixedOneField", fixed, "57204", ""},
      {"FixedQuoted", fixed, fixed_record("57204\"01\""), "\"01\""},
      {"FixedNulInside", fixed, fixed_record(nul("5720400@1")), nul("00@")},
      {"FixedNulAfterBlanks", fixed, fixed_record(nul("57204AB@ ")), nul("AB@")},
      {"FixedNulAfterFour", fixed, fixed_record(nul("572040001@")), "0001"},
      // Fixed positions: a NUL in field 1 leaves INSTID where it is.
      {"FixedNulInField1", fixed, fixed_record(nul("572@40001")), "0001"},
  };
  for (const Case& c : cases) {
    const std::string code = first_record_code(c.mode, c.raw);
    EXPECT_EQ(code, c.code) << c.name;
    // A code that a NUL cut short names no control file.
    if (c.code.find('\0') != std::string::npos) {
      EXPECT_FALSE(is_safe_institution_code(code)) << c.name;
    }
  }
}

}  // namespace
}  // namespace zemo
