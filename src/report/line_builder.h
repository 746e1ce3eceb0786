// A bounded builder of output lines that gives the same bytes as the printf directives the
// error-line layouts use, without the cost of interpreting a format for every hit.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace zemo {

// Builds one output line in a bounded buffer, byte for byte as these printf directives would:
// "%.*s" stops at a NUL within its precision, "%-Ns" pads on the right, "%0Nu" pads with zeros.
// Anything that would not fit marks the line as too long instead.
class LineBuilder {
 public:
  // The longest line it builds.
  static constexpr std::size_t capacity() { return kCapacity; }

  // "%.*s" of a view.
  void text(std::string_view value) {
    if (value.empty()) return;
    const void* nul = std::memchr(value.data(), '\0', value.size());
    if (nul != nullptr) value = value.substr(0, static_cast<const char*>(nul) - value.data());
    append(value);
  }
  // "%-Ns" of a NUL-terminated text, or "%-N.*s" of a view.
  void padded(std::string_view value, std::size_t width) {
    const std::size_t before = size_;
    text(value);
    const std::size_t written = size_ - before;
    if (written < width) spaces(width - written);
  }
  // append for a value of at most kRoom characters from which kRoom bytes can be read (a field
  // text in the line buffer, a text in a table): kRoom bytes are copied, a copy of known size
  // that needs no library call, and the line grows by the value alone. A longer value is
  // appended as usual.
  template <std::size_t kRoom>
  void append_with_room(std::string_view value) {
    if (value.size() > kRoom) {
      append(value);
      return;
    }
    if (too_long_ || kRoom > buffer_.size() - size_) {
      append(value);  // too long, unless the value itself still fits
      return;
    }
    std::memcpy(buffer_.data() + size_, value.data(), kRoom);
    size_ += value.size();
  }
  // padded for a view known to hold no NUL, such as a field text (which ends at the first
  // NUL), by append_with_room: the same bytes without the search for a NUL.
  template <std::size_t kRoom>
  void padded_with_room(std::string_view value, std::size_t width) {
    append_with_room<kRoom>(value);
    if (value.size() < width) spaces(width - value.size());
  }
  // "%0Nlu" (N digits at least). A value of at most N digits, the usual case, is written
  // straight into its N places from the right.
  void number(unsigned long value, std::size_t width) {
    if (width >= 1 && width <= kMaxWidth && value < kPowersOfTen[width]) {
      if (!room_for(width)) return;
      // Two digits a step, from a table of the pairs 00 to 99.
      std::size_t i = width;
      for (; i >= 2; i -= 2) {
        const std::size_t pair = 2 * static_cast<std::size_t>(value % 100);
        value /= 100;
        buffer_[size_ + i - 2] = kDigitPairs[pair];
        buffer_[size_ + i - 1] = kDigitPairs[pair + 1];
      }
      if (i == 1) buffer_[size_] = static_cast<char>('0' + value % 10);
      size_ += width;
      return;
    }
    std::array<char, 24> digits{};
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    if (count < width) zeros(width - count);
    if (!room_for(count)) return;
    for (std::size_t i = count; i > 0; --i) buffer_[size_++] = digits[i - 1];
  }
  void append(std::string_view value) {
    if (value.empty() || !room_for(value.size())) return;
    std::memcpy(buffer_.data() + size_, value.data(), value.size());
    size_ += value.size();
  }
  bool too_long() const { return too_long_; }
  std::string_view line() const { return {buffer_.data(), size_}; }

 private:
  void spaces(std::size_t count) { repeat(' ', count); }
  void zeros(std::size_t count) { repeat('0', count); }
  void repeat(char c, std::size_t count) {
    if (!room_for(count)) return;
    // Paddings are a few characters: a loop costs less than the library call.
    for (std::size_t i = 0; i < count; ++i) buffer_[size_ + i] = c;
    size_ += count;
  }
  bool room_for(std::size_t count) {
    if (too_long_ || count > buffer_.size() - size_) {
      too_long_ = true;
      return false;
    }
    return true;
  }

  static constexpr std::size_t kCapacity = 1024;
  static constexpr std::size_t kMaxWidth = 9;
  static constexpr std::array<unsigned long, kMaxWidth + 1> kPowersOfTen = {
      1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  static constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t n = 0; n < 100; ++n) {
      pairs[2 * n] = static_cast<char>('0' + n / 10);
      pairs[2 * n + 1] = static_cast<char>('0' + n % 10);
    }
    return pairs;
  }();
  std::array<char, kCapacity> buffer_;
  std::size_t size_ = 0;
  bool too_long_ = false;
};

}  // namespace zemo
