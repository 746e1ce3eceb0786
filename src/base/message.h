// The run's message buffer: 512 characters into which messages and information-file values
// are formatted. Every format is bounded: text beyond 511 characters is cut.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zemo {

class MessageBuffer {
 public:
  static constexpr std::size_t kCapacity = 512;

  // Formats like snprintf; the result is cut at 511 characters.
  __attribute__((format(printf, 2, 3))) std::string_view format(const char* fmt, ...);
  // Copies text, cut at 511 characters.
  std::string_view assign(std::string_view text);

  const char* c_str() const { return text_.data(); }
  std::string_view view() const { return {text_.data(), length_}; }

 private:
  std::array<char, kCapacity> text_{};
  std::size_t length_ = 0;
};

// text as our own messages show it: each control character (below 32, and 127) as \t, \n, \r
// or \xNN, so that a name or code read from a file cannot move the cursor, ring the bell or
// hide part of the line. Other bytes are kept.
std::string escape_controls(std::string_view text);

}  // namespace zemo
