// UTF-8 as the store and the batch index read it: a sequence is valid when it is the shortest
// form of a code point up to U+10FFFF that is no surrogate.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zemo {

// The length of the valid sequence that begins text[at] (1 for an ASCII byte), or 0 when none
// begins there.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// True when text is valid UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

// The bytes as UTF-8: each byte that does not begin or continue a valid sequence (overlong
// forms and surrogates included) becomes U+FFFD.
std::string valid_utf8(std::string_view bytes);

}  // namespace zemo
