// The current record: the line buffer, split in place, and the field starts. Field texts are
// views into the buffer: no copy and no allocation per line or per field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/settings.h"
#include "record/packed_text.h"

namespace zemo {

// The line buffer: a line of at most kMaxLineChars characters and its terminating NUL. The
// last byte is never written, so a start of kNoFieldStart always gives the empty text.
inline constexpr std::size_t kLineBufferSize = 4096;
inline constexpr std::size_t kMaxLineChars = 4094;
inline constexpr std::uint32_t kNoFieldStart = kLineBufferSize - 1;
// Bytes past the buffer's limit, never written and always NUL, so that a kernel may read a
// whole block (kernels/kernels.h) from any place in the buffer: 64 from a line's last 64-byte
// step, 16 from any field's start, 8 for a packed text.
inline constexpr std::size_t kLineSpareBytes = 64;
// Longest field text in delimited input.
inline constexpr std::size_t kMaxDelimitedFieldText = 1023;

using FieldStarts = std::array<std::uint32_t, kFieldCount>;

// The fixed-length positions of the field table.
FieldStarts fixed_field_starts();

struct Record {
  // All NUL beyond the current line; only the first kLineBufferSize bytes are ever written.
  std::array<char, kLineBufferSize + kLineSpareBytes> line{};
  std::uint32_t length = 0;                   // characters of the line without its line feed
  FieldStarts starts = fixed_field_starts();  // where each field begins in the line buffer
  InputMode mode = InputMode::kComma;
  // Whether the field texts are read at all: a run that validates nothing leaves them to be
  // found only when asked for, and line preparation then does less.
  bool texts_wanted = true;
  // Whether a run that reads no text still reads the starts of this line's fields. When
  // neither is wanted, line preparation of a plain comma-separated line only counts its
  // fields and sets the starts of all but the first (at 0) to those of no field.
  bool starts_wanted = true;
  // Whether every character of the current line lies from 32 to 127, as line preparation
  // found when it checked them; then so does every field text, being part of the line.
  bool printable = false;
  int field_count = 0;

  // Finds the text of every field once the line is split (or its full fields counted), so
  // that the many reads of a field during validation cost nothing. Called after line
  // preparation (or after filling the buffer and the starts by hand) and before any field
  // text is read; a run that validates nothing skips it.
  void index_fields();
  // index_fields, less what the line's split has done already.
  void ensure_fields_indexed() {
    if (indexed_ == Indexed::kTexts) return;
    if (indexed_ == Indexed::kNothing) find_field_spans();
    pack_field_texts();
  }
  // Set the length of one field's text, which begins at its start (starts[index], set
  // first), for a split that finds the field ends as it goes. Once every field is set,
  // mark_field_spans_found() tells ensure_fields_indexed that only the packing is left,
  // mark_field_texts_found() that nothing is. Line preparation forgets the mark
  // (forget_field_texts) before it splits a line.
  void set_field_span(std::size_t index, std::uint32_t length) { lengths_[index] = length; }
  // With the packed text: eight bytes from the start must lie in the buffer.
  void set_field_text(std::size_t index, std::uint32_t length) {
    set_field_text(index, length, packed_text_with_room(line.data() + starts[index], length));
  }
  void set_field_text(std::size_t index, std::uint32_t length, std::uint64_t packed) {
    lengths_[index] = length;
    packed_[index] = packed;
  }
  void mark_field_spans_found() { indexed_ = Indexed::kSpans; }
  void mark_field_texts_found() { indexed_ = Indexed::kTexts; }
  void forget_field_texts() { indexed_ = Indexed::kNothing; }

  // The field's text: in fixed-length input at most its width, stopping at a NUL; in delimited
  // input up to the next NUL, at most kMaxDelimitedFieldText characters.
  std::string_view field_text(std::size_t index) const {
    if (index >= kFieldCount) return {};
    return {line.data() + starts[index], lengths_[index]};
  }
  // packed_text of the field's text, found with it.
  std::uint64_t packed_field_text(std::size_t index) const {
    return index < kFieldCount ? packed_[index] : 0;
  }
  // The field's text cut to the field's width, in every input mode.
  std::string_view width_limited_field_text(std::size_t index) const;
  // Clears the part of the buffer the current line used, restoring all NUL.
  void clear();

 private:
  enum class Indexed : std::uint8_t {
    kNothing,  // the lengths are not yet the current line's
    kSpans,    // the lengths are, the packed texts are not
    kTexts,    // the lengths and the packed texts are
  };
  void find_field_spans();
  void pack_field_texts();
  // Each field's text: it begins at its start (a position, so that a copy of the record
  // stays right) and has its length; with its packed_text. Kept as arrays by field, so that a
  // split sets each with one store at the field's index.
  std::array<std::uint32_t, kFieldCount> lengths_{};
  std::array<std::uint64_t, kFieldCount> packed_{};
  Indexed indexed_ = Indexed::kNothing;
};

}  // namespace zemo
