// Short texts as single numbers. Nearly every field text, code and literal the rules compare is
// a few characters long; packed once, two such texts compare as two numbers.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zemo {

// The longest text that packs: seven bytes and the length in the eighth.
inline constexpr std::size_t kMaxPackedLength = 7;
// What a longer text packs to: its top byte (0xFF) is no length, so it equals no packed text.
inline constexpr std::uint64_t kNotPacked = ~std::uint64_t{0};

// A text of at most seven characters as one number: byte i of the text in bits 8i to 8i+7, the
// length in the top byte. Two such texts are equal exactly when their numbers are; the empty
// text is 0.
constexpr std::uint64_t packed_text(std::string_view text) {
  if (text.size() > kMaxPackedLength) return kNotPacked;
  std::uint64_t packed = std::uint64_t{text.size()} << 56;
  for (std::size_t i = 0; i < text.size(); ++i) {
    packed |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  }
  return packed;
}

// Lengths below this have an entry of their own in the packing table; longer ones share the
// last entry. It covers every field text of a delimited line within the field limit.
inline constexpr std::size_t kPackTableLengths = 1024;

namespace packing {

// For each length: the mask of the text's bytes and the top byte (kNotPacked from 8 on).
struct Entry {
  std::uint64_t mask;
  std::uint64_t top;
};
inline constexpr std::array<Entry, kPackTableLengths> kEntries = [] {
  std::array<Entry, kPackTableLengths> entries{};
  for (std::size_t n = 0; n < entries.size(); ++n) {
    entries[n] = n <= kMaxPackedLength
                     ? Entry{(std::uint64_t{1} << (8 * n)) - 1, std::uint64_t{n} << 56}
                     : Entry{0, kNotPacked};
  }
  return entries;
}();

inline std::uint64_t packed_by_entry(const char* text, const Entry& entry) {
  std::uint64_t bytes;
  std::memcpy(&bytes, text, sizeof bytes);
  return (bytes & entry.mask) | entry.top;
}

}  // namespace packing

// packed_text of the length characters at text, where at least eight bytes from text may be
// read (the bytes after the text are not part of it and do not change the result). Without a
// branch on the text: a table gives the mask of the text's bytes and the top byte.
inline std::uint64_t packed_text_with_room(const char* text, std::size_t length) {
  if constexpr (std::endian::native != std::endian::little) {
    return packed_text({text, length});
  }
  return packing::packed_by_entry(
      text, packing::kEntries[length < kPackTableLengths ? length : kPackTableLengths - 1]);
}

// packed_text_with_room for a length below kPackTableLengths, which needs no clamp first.
inline std::uint64_t packed_short_text_with_room(const char* text, std::size_t length) {
  if constexpr (std::endian::native != std::endian::little) {
    return packed_text({text, length});
  }
  return packing::packed_by_entry(text, packing::kEntries[length]);
}

}  // namespace zemo
