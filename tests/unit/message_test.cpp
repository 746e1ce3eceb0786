#include "base/message.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zemo {
namespace {

// Each byte class once, and together in one text, so that an escape that swallows or repeats
// a neighbour shows.
TEST(EscapeControls, ControlsAreShownAsEscapesAndOtherBytesKept) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    std::string_view shown;
  };
  const Case cases[] = {
      {""sv, ""sv},
      {"plain text, 0001_018.ctl ~!\"\\"sv, "plain text, 0001_018.ctl ~!\"\\"sv},
      {"a\tb\nc\rd"sv, "a\\tb\\nc\\rd"sv},
      // NUL inside the text is a byte like any other: it neither ends the text nor vanishes.
      {"ab\0cd"sv, "ab\\x00cd"sv},
      {"\0"sv, "\\x00"sv},
      {"\x01\x07\x08\x0b\x0c\x1b\x1f"sv, "\\x01\\x07\\x08\\x0b\\x0c\\x1b\\x1f"sv},
      // 127 is a control character too; the hex digits are lower case.
      {"x\x7fy"sv, "x\\x7fy"sv},
      {"\x1a"sv, "\\x1a"sv},
      // Bytes above 127 (UTF-8, Latin-1) are kept as they are, 128 and 255 included.
      {"caf\xc3\xa9 \x80\xff"sv, "caf\xc3\xa9 \x80\xff"sv},
      // Space, the first byte kept, and the escapes back to back.
      {" \t\x1f\x20\x7e\x7f\x80"sv, " \\t\\x1f ~\\x7f\x80"sv},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_controls(c.text), c.shown) << testing::PrintToString(std::string(c.text));
  }
}

}  // namespace
}  // namespace zemo
