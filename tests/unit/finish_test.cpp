#include "run/finish.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zemo
