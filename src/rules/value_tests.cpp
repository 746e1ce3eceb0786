#include "rules/value_tests.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The student identifier: ZUSID's width, with weights for its first 12 characters; the first
// two characters may be 'X', which adds nothing.
constexpr std::size_t kStudentIdLength = 13;
static_assert(kFieldTable[2].name == "ZUSID" && kFieldTable[2].width == kStudentIdLength);
constexpr std::array<unsigned, kStudentIdLength - 1> kCheckDigitWeights = {1, 3, 7, 9, 1, 3,
                                                                           7, 9, 1, 3, 7, 9};
constexpr std::size_t kLeadingXPositions = 2;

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
  for (std::size_t position = 0; position < text.size(); ++position) {
    const char c = text[position];
    if (!is_digit(c) && !(c == 'X' && position < kLeadingXPositions)) {
      return false;
    }
  }
  if (text.size() != kStudentIdLength) {
    return false;
  }
  unsigned sum = 0;
  for (std::size_t position = 0; position < kCheckDigitWeights.size(); ++position) {
    const char c = text[position];
    if (c != 'X') {
      sum += static_cast<unsigned>(c - '0') * kCheckDigitWeights[position];
    }
  }
  const unsigned remainder = sum % 10;
  const unsigned expected = remainder == 0 ? 0 : 10 - remainder;
  return static_cast<unsigned>(text[kStudentIdLength - 1] - '0') == expected;
}

bool has_valid_check_digit(std::string_view text, std::size_t readable) {
#if defined(__SSE2__)
  constexpr std::size_t kBlock = 16;
  static_assert(kStudentIdLength <= kBlock && kCheckDigitWeights.size() == 12);
  if (text.size() == kStudentIdLength && readable >= kBlock) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
    // Digits are the bytes whose value less '0' is at most 9, read without sign.
    const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i digits = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
    const __m128i leading = _mm_setr_epi8(-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i leading_x = _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('X')), leading);
    constexpr int kThirteen = (1 << kStudentIdLength) - 1;
    if ((_mm_movemask_epi8(_mm_or_si128(digits, leading_x)) & kThirteen) != kThirteen) {
      return false;
    }
    // The weighted sum of the first twelve digits; an 'X' is no digit and adds nothing, and
    // the weights of characters 13 to 16 are 0.
    const __m128i digit_values = _mm_and_si128(values, digits);
    const __m128i zero = _mm_setzero_si128();
    const __m128i low_weights = _mm_setr_epi16(1, 3, 7, 9, 1, 3, 7, 9);
    const __m128i high_weights = _mm_setr_epi16(1, 3, 7, 9, 0, 0, 0, 0);
    __m128i sums =
        _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digit_values, zero), low_weights),
                      _mm_madd_epi16(_mm_unpackhi_epi8(digit_values, zero), high_weights));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4E));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1));
    const auto sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums));
    const unsigned remainder = sum % 10;
    const unsigned expected = remainder == 0 ? 0 : 10 - remainder;
    return static_cast<unsigned>(text[kStudentIdLength - 1] - '0') == expected;
  }
#endif
  (void)readable;
  return has_valid_check_digit(text);
}

}  // namespace zemo
