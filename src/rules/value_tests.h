// The value tests that the field validators are built from. Each is a small pure function
// over field texts (views into the line buffer); none copies or allocates.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <utility>

#include "record/packed_text.h"
#include "refdata/code_lists.h"

namespace zemo {

// A field text as the conditions see it: the view into the line buffer and its packed_text,
// found once per line, so that literal tests compare numbers.
struct FieldText : std::string_view {
  std::uint64_t packed = 0;
};

// The reference code lists as the validators see them: the lists of a ReferenceData, every
// field's list ready (loaded to its end, or without codes), so that the validators read each
// list's look-up set directly. Both look-ups are exact matches: same length, same bytes,
// case-sensitive.
class CodeLists {
 public:
  // The lists of data, which must outlive this object. Throws std::invalid_argument when a
  // field's list is still being filled: its look-up set would not answer for its codes.
  explicit CodeLists(const ReferenceData& data);

  // True when text is one of the codes of field field_index (0 to 55). A field without
  // codes has none, so every text fails; so does an index beyond the fields.
  bool field_has_code(std::size_t field_index, std::string_view text) const {
    return field_index < kFieldCount && in_code_list(data_.field_codes[field_index], text);
  }
  // True when text is in the postcode list of outward parts.
  bool is_postcode_outward_part(std::string_view text) const {
    return in_code_list(data_.postcodes, text);
  }
  // The fields' lists by field index, each ready.
  const std::array<CodeList, kFieldCount>& field_lists() const { return data_.field_codes; }

 private:
  const ReferenceData& data_;
};

// True when rule is one of the ignored rules (the -j list, in the order given).
// Asked only once a check has failed: kept out of line, so that the validators stay small.
[[gnu::noinline]] bool is_ignored_rule(std::uint32_t rule,
                                       std::span<const std::uint32_t> ignored_rules);

// True when the field text is empty.
inline bool is_blank(std::string_view text) {
  return text.empty();
}
// is_blank on a field text: only the empty text packs to 0.
inline bool is_blank(const FieldText& text) {
  return text.packed == 0;
}

// The literal test: the whole text equals the literal, byte for byte; nothing is trimmed.
// Literals are a few characters long and compared for every field of every record: a plain
// loop beats a call of the library's memcmp here.
inline bool is_literal(std::string_view text, std::string_view literal) {
  if (text.size() != literal.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != literal[i]) return false;
  }
  return true;
}

// The literals of a chain of literal tests, each at most 7 characters, packed when the
// program is compiled.
class LiteralSet {
 public:
  static constexpr std::size_t kMaxLiterals = 16;
  static constexpr std::size_t kMaxLength = 7;

  consteval LiteralSet(std::initializer_list<std::string_view> literals) {
    if (literals.size() > kMaxLiterals) throw "too many literals";
    for (const std::string_view literal : literals) {
      if (literal.size() > kMaxLength) throw "literal too long";
      packed_[count_++] = packed_text(literal);
    }
  }

  constexpr std::size_t size() const { return count_; }
  // The packed_text of literal i.
  constexpr std::uint64_t packed(std::size_t i) const { return packed_[i]; }

  bool contains(std::string_view text) const { return contains_packed(packed_text(text)); }
  // contains for the packed_text of a text; a text too long to pack matches none.
  bool contains_packed(std::uint64_t packed) const {
    for (std::size_t i = 0; i < count_; ++i) {
      if (packed_[i] == packed) return true;
    }
    return false;
  }

 private:
  std::array<std::uint64_t, kMaxLiterals> packed_{};
  std::size_t count_ = 0;
};

// A chain of literal tests: the text equals one of the literals. Each comparison is one of
// two numbers, the text packed once.
inline bool is_one_of(std::string_view text, const LiteralSet& literals) {
  return literals.contains(text);
}
// is_one_of for a set known when the program is compiled: the comparisons are written out,
// each with its literal's number.
template <const LiteralSet& kLiterals>
bool is_one_of(const FieldText& text) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ((text.packed == kLiterals.packed(I)) || ...);
  }
  (std::make_index_sequence<kLiterals.size()>{});
}

// The ordering of texts that std::string_view gives (bytes as unsigned char, a text before
// any longer one it begins), as the ordering of numbers, for packed texts: the bytes in
// reading order, the first the highest, without the length. Field texts end at the first NUL,
// so the zeros after a shorter text sort before every character of a longer one.
constexpr std::uint64_t packed_order_key(std::uint64_t packed) {
  // Byte i of the text (bits 8i to 8i+7) moves to bits 48-8i to 55-8i; the length byte goes.
  return __builtin_bswap64(packed << 8);
}
static_assert(packed_order_key(packed_text("075001")) > packed_order_key(packed_text("075000")));
static_assert(packed_order_key(packed_text("07500")) < packed_order_key(packed_text("075000")));
static_assert(packed_order_key(packed_text("1")) > packed_order_key(packed_text("075000")));
static_assert(packed_order_key(packed_text("\x80")) > packed_order_key(packed_text("1")));

// A field text's width-limited text (at most width characters) is greater than literal, a
// text of at most width characters, in std::string_view's ordering. A text of up to seven
// characters is compared by its packed form.
inline bool width_limited_is_greater(const FieldText& text, std::size_t width,
                                     std::string_view literal) {
  if (text.size() <= std::min(width, kMaxPackedLength) &&
      literal.size() <= std::min(width, kMaxPackedLength)) {
    return packed_order_key(text.packed) > packed_order_key(packed_text(literal));
  }
  return static_cast<std::string_view>(text).substr(0, width) > literal;
}

// The literal test on a field text: a short literal is one comparison of numbers.
inline bool is_literal(const FieldText& text, std::string_view literal) {
  if (literal.size() <= kMaxPackedLength) return text.packed == packed_text(literal);
  return is_literal(static_cast<std::string_view>(text), literal);
}

// The numeric test: the text has exactly width characters, at least one, all digits, and its
// decimal value lies from low to high.
bool is_number_in_range(std::string_view text, std::size_t width, std::uint32_t low,
                        std::uint32_t high);

// The text test: 1 to 60 characters, each byte from 32 to 127.
inline constexpr std::size_t kMaxPrintableTextLength = 60;
bool is_printable_text(std::string_view text);
// The text test on a text whose bytes are known to lie from 32 to 127 when
// characters_printable is true: then only its length is left to test.
inline bool is_printable_text(std::string_view text, bool characters_printable) {
  if (characters_printable) return !text.empty() && text.size() <= kMaxPrintableTextLength;
  return is_printable_text(text);
}

// The pattern test. Pattern letters: 'A' alphanumeric, 'C' letter, 'n' digit, 'w' white
// space, '?' followed by c exactly c. The pattern must be as long as the text plus the number
// of '?' characters in it; any other pattern letter matches nothing.
bool matches_pattern(std::string_view pattern, std::string_view text);

// The postcode test on a width-limited text: at most 8 characters; an alphanumeric outward
// part, then nothing or one white space, a digit, two letters and up to two white spaces;
// and the outward part is in the postcode list.
bool is_postcode(std::string_view text, const CodeLists& lists);

// The check-digit test of the student identifier on a width-limited text: 13 characters,
// digits except that the first two may be 'X', and the 13th the check digit of the first 12.
bool has_valid_check_digit(std::string_view text);
// has_valid_check_digit for a text in a record's line buffer, from whose start a whole 16-byte
// block can be read (record/record.h): all thirteen characters are tested at once.
bool has_valid_check_digit_in_line(std::string_view text);

}  // namespace zemo
