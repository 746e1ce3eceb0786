#include "report/line_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zemo {
namespace {

// One line "%08lu %-16.*s %03u %-8s %.*s|" built both ways.
struct Case {
  unsigned long number;
  std::string identifier;  // may hold a NUL
  unsigned field;
  std::string name;
  std::string text;
};

// The %.*s conversions stop at a NUL even within their precision: "ab\0cd" with size 5 prints as
// "ab" and 14 blanks. Cases must format to fewer than 4096 bytes, because n is the full length
// even when snprintf cuts the output.
std::string printed(const Case& c) {
  std::vector<char> out(4096);
  const int n = std::snprintf(out.data(), out.size(), "%08lu %-16.*s %03u %-8s %.*s|", c.number,
                              static_cast<int>(c.identifier.size()), c.identifier.data(), c.field,
                              c.name.c_str(), static_cast<int>(c.text.size()), c.text.data());
  return {out.data(), static_cast<std::size_t>(n)};
}

std::string built(const Case& c, bool& too_long) {
  LineBuilder line;
  line.number(c.number, 8);
  line.append(" ");
  line.padded(c.identifier, 16);
  line.append(" ");
  line.number(c.field, 3);
  line.append(" ");
  line.padded(c.name.c_str(), 8);
  line.append(" ");
  line.text(c.text);
  line.append("|");
  too_long = line.too_long();
  return std::string(line.line());
}

TEST(LineBuilder, GivesThePrintfBytes) {
  // The fixed columns and separators take 40 characters, so the last case comes to capacity() - 20
  // and must still fit.
  const std::vector<Case> cases = {
      {0, "", 0, "", ""},
      {1, "1234567890123", 7, "RECID", "must be blank"},
      {123456789, std::string(20, 'x'), 1234, "LONGERNAME", "wider than every column"},
      {4294967295ul, std::string("ab\0cd", 5), 56, "EMSPNS5", std::string("te\0xt", 5)},
      {42, "                ", 100, "A", std::string(LineBuilder::capacity() - 60, 'r')},
  };
  for (const Case& c : cases) {
    // Starts as the wrong answer, so the check below passes only if built() overwrites it.
    bool too_long = true;
    EXPECT_EQ(built(c, too_long), printed(c)) << c.number;
    EXPECT_FALSE(too_long);
  }
}

// "%0Nlu" for every width the layouts use and more, with values that fill the width exactly,
// fall short of it and pass it.
TEST(LineBuilder, NumbersGiveThePrintfBytesForEveryWidth) {
  // 99999999 fills width 8 exactly and 100000000 passes it, which must widen the number, not cut
  // it. At width 0, the value 0 still prints one digit.
  const unsigned long values[] = {0, 7, 42, 99, 100, 123456, 99999999, 100000000, 4294967295ul};
  for (std::size_t width = 0; width <= 12; ++width) {
    for (const unsigned long value : values) {
      std::array<char, 64> out{};
      const int n = std::snprintf(out.data(), out.size(), "%0*lu", static_cast<int>(width), value);
      LineBuilder line;
      line.number(value, width);
      EXPECT_EQ(line.line(), std::string_view(out.data(), static_cast<std::size_t>(n)))
          << value << " in " << width;
    }
  }
}

// The copy of a room of known size gives padded's bytes for values within the room and past
// it, and near the buffer's end, where the room would not fit but the value does.
TEST(LineBuilder, PaddedWithRoomGivesPaddedsBytes) {
  const std::string source = std::string("0123456789abcdefghij") + std::string(16, '\0');
  for (const std::size_t fill : {std::size_t{0}, LineBuilder::capacity() - 10}) {
    for (const std::size_t size : {0, 3, 10, 16, 17, 20}) {
      const std::string_view value(source.data(), size);
      LineBuilder expected;
      LineBuilder line;
      const std::string filler(fill, '-');
      expected.append(filler);
      line.append(filler);
      expected.padded(value, 4);
      line.padded_with_room<16>(value, 4);
      EXPECT_EQ(line.too_long(), expected.too_long()) << fill << " " << size;
      if (!expected.too_long()) {
        EXPECT_EQ(line.line(), expected.line()) << fill << " " << size;
      }
    }
  }
}

TEST(LineBuilder, MarksALineTooLongForItsBuffer) {
  bool too_long = false;
  // The text alone fills the capacity, so the other 40 characters push the line over.
  built({1, "id", 1, "NAME", std::string(LineBuilder::capacity(), 'r')}, too_long);
  EXPECT_TRUE(too_long);
}

}  // namespace
}  // namespace zemo
