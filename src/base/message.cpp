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

}  // namespace zemo
