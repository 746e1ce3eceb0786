#include <array>
#include <charconv>
#include <cstring>
#include <string>

#include "outputs/outputs.h"

namespace zemo {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u00";
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 0xF];
  }
}

// The bytes a JSON string can hold as they are: printable ASCII but '"' and '\\'.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (unsigned c = 32; c < 127; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

}  // namespace

void append_json_text(std::string& out, std::string_view text) {
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kPlain[c]) continue;
    out.append(text.data() + run_start, i - run_start);
    // The next run starts after the special byte, so a"b is appended as a, the escape, then b. Two
    // special bytes in a row leave an empty run between them.
    run_start = i + 1;
    if (c >= 128) {
      append_latin1_as_utf8(out, c);
    } else if (c == 127) {
      out += "\\u007f";
    } else {
      append_escape(out, c);
    }
  }
  out.append(text.data() + run_start, text.size() - run_start);
}

// Eight bytes at a time, as one number: a byte below 32, above 126, a quote or a backslash
// sets the top bit of its place in one of the tests (each exact for any byte of the eight);
// the bytes after the last eight by the table of plain bytes.
bool is_plain_json_text(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kTops = 0x8080808080808080ull;
  const auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kTops; };
  std::size_t i = 0;
  std::uint64_t bad = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, text.data() + i, sizeof x);
    bad |= ((x - 32 * kOnes) & ~x & kTops) | (((x + kOnes) | x) & kTops) |
           has_zero(x ^ ('"' * kOnes)) | has_zero(x ^ ('\\' * kOnes));
  }
  bool plain = bad == 0;
  for (; i < text.size(); ++i) plain &= kPlain[static_cast<unsigned char>(text[i])];
  return plain;
}

void append_number(std::string& out, std::uint64_t value) {
  // The largest 64-bit value has 20 digits, so the conversion always fits and its error code needs
  // no check.
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  out.append(digits.data(), end);
}

std::string_view trim_line_ends(std::string_view text) {
  const auto is_line_end = [](char c) { return c == '\n' || c == '\r'; };
  while (!text.empty() && is_line_end(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_line_end(text.back())) text.remove_suffix(1);
  return text;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  append_json_text(out, text);
  out += '"';
}

}  // namespace zemo
