#include "rules/value_tests.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "kernels/kernels.h"
#include "record/field_table.h"

namespace zemo {

namespace {

// Character classes of the "C" locale over 7-bit ASCII; a byte of 128 or more is in none.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_alphanumeric(char c) {
  return is_digit(c) || is_letter(c);
}

bool is_white_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The text test's bytes; its length limit (kMaxPrintableTextLength) is independent of the
// field table.
constexpr unsigned char kLowestPrintable = 32;
constexpr unsigned char kHighestPrintable = 127;

// The postcode test works on LOCEMP's width; the rest after the outward part is one white
// space, a digit, two letters and at most two more white spaces.
constexpr std::size_t kMaxPostcodeLength = 8;
constexpr std::string_view kPostcodeRestPattern = "wnCCww";
constexpr std::size_t kInwardAlphanumerics = 3;

// The student identifier is ZUSID's width (kernels/kernels.h).
static_assert(kFieldTable[2].name == "ZUSID" && kFieldTable[2].width == kStudentIdLength);

bool matches_pattern_letter(char letter, char c) {
  switch (letter) {
    case 'A':
      return is_alphanumeric(c);
    case 'C':
      return is_letter(c);
    case 'n':
      return is_digit(c);
    case 'w':
      return is_white_space(c);
    default:
      return false;
  }
}

}  // namespace

bool is_ignored_rule(std::uint32_t rule, std::span<const std::uint32_t> ignored_rules) {
  return std::find(ignored_rules.begin(), ignored_rules.end(), rule) != ignored_rules.end();
}

bool is_number_in_range(std::string_view text, std::size_t width, std::uint32_t low,
                        std::uint32_t high) {
  if (text.size() != width || text.empty()) {
    return false;
  }
  // The value is built in 64 bits and the walk stops once it passes high, so no width can
  // overflow it.
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) {
      return false;
    }
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > high) {
      return false;
    }
  }
  return value >= low;
}

bool is_printable_text(std::string_view text) {
  if (text.empty() || text.size() > kMaxPrintableTextLength) {
    return false;
  }
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= kLowestPrintable && byte <= kHighestPrintable;
  });
}

bool matches_pattern(std::string_view pattern, std::string_view text) {
  // Every '?' counts, an escaped '?' included, as the length rule has it.
  const auto escapes = static_cast<std::size_t>(std::count(pattern.begin(), pattern.end(), '?'));
  if (pattern.size() != text.size() + escapes) {
    return false;
  }
  std::size_t next = 0;
  for (char c : text) {
    if (next >= pattern.size()) {
      return false;
    }
    if (pattern[next] == '?') {
      if (next + 1 >= pattern.size() || pattern[next + 1] != c) {
        return false;
      }
      next += 2;
    } else {
      if (!matches_pattern_letter(pattern[next], c)) {
        return false;
      }
      ++next;
    }
  }
  return true;
}

CodeLists::CodeLists(const ReferenceData& data) : data_(data) {
  if (!std::all_of(data.field_codes.begin(), data.field_codes.end(),
                   [](const CodeList& list) { return list.ready(); })) {
    throw std::invalid_argument("a field's code list is still being loaded");
  }
}

bool is_postcode(std::string_view text, const CodeLists& lists) {
  if (text.size() > kMaxPostcodeLength) {
    return false;
  }
  const auto outward_end = std::find_if_not(text.begin(), text.end(), is_alphanumeric);
  const auto outward_length = static_cast<std::size_t>(outward_end - text.begin());
  const std::string_view rest = text.substr(outward_length);
  if (!rest.empty()) {
    if (rest.size() > kPostcodeRestPattern.size() ||
        !matches_pattern(kPostcodeRestPattern.substr(0, rest.size()), rest)) {
      return false;
    }
    const auto inward =
        static_cast<std::size_t>(std::count_if(rest.begin() + 1, rest.end(), is_alphanumeric));
    if (inward != kInwardAlphanumerics) {
      return false;
    }
  }
  return lists.is_postcode_outward_part(text.substr(0, outward_length));
}

bool has_valid_check_digit(std::string_view text) {
  return text.size() == kStudentIdLength && PortableKernels::check_digit_passes(text.data());
}

bool has_valid_check_digit_in_line(std::string_view text) {
  return text.size() == kStudentIdLength && FastKernels::check_digit_passes(text.data());
}

}  // namespace zemo
