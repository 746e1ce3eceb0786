// The current record: the line buffer, split in place, and the field starts. Field texts are
// views into the buffer: no copy and no allocation per line or per field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// One line and its fields: plain data. Line preparation (record/line_prep.h) fills it with what
// the caller asks for; a test may fill the buffer and the starts by hand and call index_fields.
struct Record {
  // All NUL beyond the current line; only the first kLineBufferSize bytes are ever written.
  std::array<char, kLineBufferSize + kLineSpareBytes> line{};
  std::uint32_t length = 0;                   // characters of the line without its line feed
  FieldStarts starts = fixed_field_starts();  // where each field begins in the line buffer
  // Each field's text: it begins at its start (a position, so that a copy of the record stays
  // right) and has its length, with its packed_text. Kept as arrays by field, so that a split
  // sets each with one store at the field's index. They are the current line's only when its
  // preparation was asked for the texts (or after index_fields).
  std::array<std::uint32_t, kFieldCount> text_lengths{};
  std::array<std::uint64_t, kFieldCount> packed_texts{};
  InputMode mode = InputMode::kComma;
  // Whether every character of the current line lies from 32 to 127, as line preparation
  // found when it checked them; then so does every field text, being part of the line.
  bool printable = false;
  int field_count = 0;

  // The field's text: in fixed-length input at most its width, stopping at a NUL; in delimited
  // input up to the field's end (the next NUL after the general split), at most
  // kMaxDelimitedFieldText characters. It never holds a NUL.
  std::string_view field_text(std::size_t index) const {
    if (index >= kFieldCount) return {};
    return {line.data() + starts[index], text_lengths[index]};
  }
  // packed_text of the field's text, found with it.
  std::uint64_t packed_field_text(std::size_t index) const {
    return index < kFieldCount ? packed_texts[index] : 0;
  }
  // The field's text cut to the field's width, in every input mode.
  std::string_view width_limited_field_text(std::size_t index) const;
  // Clears the part of the buffer the current line used, restoring all NUL.
  void clear();
};

// Finds the text of every field from the starts and the buffer: each text begins at its start
// and ends at the first NUL, in fixed-length input within the field's width, in delimited input
// within kMaxDelimitedFieldText characters. A start beyond the buffer becomes kNoFieldStart.
// For a record whose buffer and starts are filled by hand (line preparation sets the texts
// itself when asked for them).
void index_fields(Record& record);

}  // namespace zemo
