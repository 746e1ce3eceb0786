#include "record/record.h"

#include <algorithm>
#include <cstring>

#include "record/field_table.h"

namespace zemo {

namespace {

using LineBuffer = std::array<char, kLineBufferSize>;

// The text from start up to the first NUL, at most limit characters. The scan never leaves
// the buffer, whatever the start.
std::string_view text_at(const LineBuffer& line, std::uint32_t start, std::size_t limit) {
  if (start >= line.size()) {
    return {};
  }
  const char* begin = line.data() + start;
  const std::size_t room = std::min(limit, line.size() - start);
  const void* nul = std::memchr(begin, '\0', room);
  const std::size_t length =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - begin) : room;
  return {begin, length};
}

std::size_t field_width(std::size_t index) {
  return static_cast<std::size_t>(kFieldTable[index].width);
}

}  // namespace

FieldStarts fixed_field_starts() {
  FieldStarts starts{};
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    starts[index] = static_cast<std::uint32_t>(kFieldTable[index].start);
  }
  return starts;
}

std::string_view Record::field_text(std::size_t index) const {
  if (index >= kFieldCount) {
    return {};
  }
  // Fixed-length fields end at their width (their trailing white space is already NUL);
  // delimited fields end at the NUL the split left.
  const std::size_t limit = mode == InputMode::kFixed ? field_width(index) : kMaxDelimitedFieldText;
  return text_at(line, starts[index], limit);
}

std::string_view Record::width_limited_field_text(std::size_t index) const {
  if (index >= kFieldCount) {
    return {};
  }
  return text_at(line, starts[index], field_width(index));
}

void Record::clear() {
  // Nothing beyond the line and its terminator is ever written, so clearing those bytes
  // restores the all-NUL buffer. The last byte is never touched.
  const std::size_t used = std::min<std::size_t>(std::size_t{length} + 1, kLineBufferSize - 1);
  std::memset(line.data(), 0, used);
  length = 0;
}

}  // namespace zemo
