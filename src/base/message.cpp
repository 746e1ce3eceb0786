/*
 * Formats or copies text into one fixed, null-terminated buffer, and spells out control characters
 * for display. Each format or assign overwrites the last text, so views returned earlier then show
 * the new bytes.
 */
#include "base/message.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zemo {

std::string_view MessageBuffer::format(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  const int written = std::vsnprintf(text_.data(), text_.size(), fmt, args);
  va_end(args);
  if (written < 0) {
    text_[0] = '\0';
    length_ = 0;
  } else {
    // vsnprintf returns the uncut length: 600 characters wanted leave 511 stored, plus the
    // terminator.
    length_ = std::min(static_cast<std::size_t>(written), kCapacity - 1);
  }
  return view();
}

std::string_view MessageBuffer::assign(std::string_view text) {
  length_ = std::min(text.size(), kCapacity - 1);
  std::memcpy(text_.data(), text.data(), length_);
  text_[length_] = '\0';
  return view();
}

std::string escape_controls(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and count as controls.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) {
      shown.push_back(c);
      continue;
    }
    switch (c) {
      case '\t':
        shown += "\\t";
        break;
      case '\n':
        shown += "\\n";
        break;
      case '\r':
        shown += "\\r";
        break;
      default: {
        constexpr char kHex[] = "0123456789abcdef";
        shown += "\\x";
        // Byte 27 gives 1, then b: \x1b.
        shown.push_back(kHex[byte >> 4]);
        shown.push_back(kHex[byte & 15]);
      }
    }
  }
  return shown;
}

}  // namespace zemo
