// The byte kernels of the per-record path: the reader's copy of a line up to its line feed, the
// character check with the checksum, the comma and quote masks, the prefix XOR and bit count
// and the comma count of the split, the space, white-space and NUL masks and the one-character
// texts of a fixed-length line, and the student identifier's check digit. Each has a portable form
// (PortableKernels), which is also the reference, and a form for the machine's vector unit
// (Sse2Kernels, where the compiler targets SSE2). FastKernels, chosen here and nowhere else, is the
// form the program is compiled for; a build with ZEMO_PORTABLE defined runs the portable one, so
// that it is built and tested on every machine.
//
// The kernels of a line's preparation have a third form, Avx2Kernels, for processors with
// AVX2, BMI1, BMI2, LZCNT, POPCNT and PCLMUL: code that uses it is compiled for those
// instructions (ZEMO_AVX2_TARGET) and runs only where machine_kernel_form says they are there,
// so that one program serves every x86-64 machine at its best. LZCNT gives the bit widths of
// the fixed-length fields' masks in one fast instruction, where the baseline's BSR is slow on
// some processors.
//
// Every kernel reads whole blocks: 16 bytes for the character check and the check digit (32 in
// the AVX2 form), 64 for the masks. The caller keeps the bytes it names readable in blocks (the
// line buffer has room for them past its limit); what lies past the end a kernel is given does
// not change its result.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "record/packed_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The build runs the SSE2 form (FastKernels below), unless it asks for the portable one.
#if defined(__SSE2__) && !defined(ZEMO_PORTABLE)
#define ZEMO_SSE2_KERNELS 1
#endif
#if defined(__x86_64__) && !defined(ZEMO_PORTABLE)
#include <immintrin.h>
#define ZEMO_AVX2_KERNELS 1
#endif

namespace zemo {

// One pass over a line: the XOR of its non-blank characters (blank: the space, and in
// tab-separated input the tab), whether any character is illegal (legal: 32 to 127, and the
// tab of tab-separated input) and whether a quote appears. Among the legal characters these
// are the only white space, so for a line without an illegal character the XOR is exactly its
// checksum contribution.
struct LineScan {
  std::uint8_t checksum = 0;
  bool illegal = false;
  bool quote = false;
};

// The student identifier: 13 characters, the last its check digit over the first 12 with these
// weights; the first two may be 'X', which adds nothing.
inline constexpr std::size_t kStudentIdLength = 13;
inline constexpr std::array<unsigned, 12> kCheckDigitWeights = {1, 3, 7, 9, 1, 3, 7, 9, 1, 3, 7, 9};
inline constexpr std::size_t kLeadingXPositions = 2;

// The packed form's length 1 (record/packed_text.h: the length in the top byte).
inline constexpr std::uint64_t kPackedLengthOne = std::uint64_t{1} << 56;

// The longest text count_commas takes: 255 whole blocks of sixteen and a part.
inline constexpr std::size_t kMaxCountedChars = 16 * 256 - 1;

// copy_to_line_feed copies and searches blocks of this many bytes, in every form.
inline constexpr std::size_t kLineCopyBlock = 64;
// kKeepBefore + kLineCopyBlock - n: a block whose first n bytes are all ones and the rest 0.
alignas(64) inline constexpr std::array<unsigned char, 2 * kLineCopyBlock> kKeepBefore = [] {
  std::array<unsigned char, 2 * kLineCopyBlock> keep{};
  for (std::size_t i = 0; i < kLineCopyBlock; ++i) keep[i] = 0xFF;
  return keep;
}();

struct PortableKernels {
  static constexpr const char* kName = "portable";

  // The first line feed among the whole blocks of kLineCopyBlock bytes in text's first count,
  // found while the line is copied to dest in one pass: each block before the line feed's is
  // copied whole; of the line feed's block, the bytes before it are copied and the rest of the
  // block in dest (the line feed's place on) becomes NUL. Result: the line feed's place, or
  // count when no whole block holds one (every whole block is copied then). dest is written
  // only within the whole blocks of count.
  static std::size_t copy_to_line_feed(const char* text, std::size_t count, char* dest) {
    for (std::size_t i = 0; i + kLineCopyBlock <= count; i += kLineCopyBlock) {
      const void* found = std::memchr(text + i, '\n', kLineCopyBlock);
      if (found != nullptr) {
        const auto place = static_cast<std::size_t>(static_cast<const char*>(found) - text);
        std::memcpy(dest + i, text + i, place - i);
        std::memset(dest + place, 0, i + kLineCopyBlock - place);
        return place;
      }
      std::memcpy(dest + i, text + i, kLineCopyBlock);
    }
    return count;
  }

  // Bit i of the result is the XOR of bits 0 to i of bits: for a quote mask, whether place i
  // lies inside quotes (a quote itself counting as the first place of what it opens or closes).
  static constexpr std::uint64_t prefix_xor(std::uint64_t bits) {
    for (unsigned shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
    return bits;
  }

  // The number of bits set, by adding neighbouring groups of bits in place: without the
  // processor's popcount instruction (not in the x86-64 baseline), std::popcount is a library
  // call.
  static constexpr unsigned count_bits(std::uint64_t bits) {
    bits -= (bits >> 1) & 0x5555555555555555ull;
    bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return static_cast<unsigned>((bits * 0x0101010101010101ull) >> 56);
  }

  // The n-th lowest set bit of bits (n from 0) alone, or 0 when fewer are set.
  static constexpr std::uint64_t nth_bit(std::uint64_t bits, unsigned n) {
    for (unsigned i = 0; i < n && bits != 0; ++i) bits &= bits - 1;
    return bits & (0 - bits);
  }

  // Stores base + i for each set bit i of bits, lowest first, from out on; result: how many.
  // The entries from there to kPlacesSpill past them may be overwritten too (the AVX2 form
  // stores eight places at a time): out needs room for count_bits(bits) + kPlacesSpill.
  static constexpr std::size_t kPlacesSpill = 8;
  static unsigned write_places(std::uint64_t bits, std::uint32_t base, std::uint32_t* out) {
    unsigned count = 0;
    for (; bits != 0; bits &= bits - 1) {
      out[count++] = base + static_cast<std::uint32_t>(std::countr_zero(bits));
    }
    return count;
  }

  // The bits of source at the places where mask has its set bits, packed from bit 0 up in
  // the order of those places.
  static constexpr std::uint64_t gather_bits(std::uint64_t source, std::uint64_t mask) {
    std::uint64_t gathered = 0;
    for (unsigned n = 0; mask != 0; mask &= mask - 1, ++n) {
      gathered |= ((source >> std::countr_zero(mask)) & 1) << n;
    }
    return gathered;
  }

  // Where the fields beside each of count separators end and begin, when bit k of closing
  // and of opening tells whether separator k has a field's closing quote right before it and
  // an opening quote right after it: the field it ends stops before it or before that quote
  // (ends[k]), the next field begins after it or after that quote (next_begins[k]). count is
  // at most 64.
  static void field_bounds(const std::uint32_t* separators, std::size_t count,
                           std::uint64_t closing, std::uint64_t opening, std::uint32_t* ends,
                           std::uint32_t* next_begins) {
    for (std::size_t k = 0; k < count; ++k) {
      ends[k] = separators[k] - static_cast<std::uint32_t>((closing >> k) & 1);
      next_begins[k] = separators[k] + 1 + static_cast<std::uint32_t>((opening >> k) & 1);
    }
  }

  // Bit i is set when values[i] is 1, for i below count (at most 64): the fields of a record
  // whose texts are one character long, from their lengths.
  static std::uint64_t ones_of(const std::uint32_t* values, std::size_t count) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < count; ++i) bits |= std::uint64_t{values[i] == 1} << i;
    return bits;
  }

  template <bool kTabIsLegal>
  static LineScan scan_characters(const unsigned char* text, std::size_t end) {
    std::uint8_t sum = 0;
    std::uint8_t illegal = 0;
    std::uint8_t quote = 0;
    for (std::size_t i = 0; i < end; ++i) {
      const unsigned char byte = text[i];
      const bool tab = kTabIsLegal && byte == '\t';
      // Legal characters are 32 to 127: byte - 32 then lies in 0 to 95.
      illegal |= static_cast<std::uint8_t>(static_cast<unsigned char>(byte - 32) > 95 && !tab);
      quote |= static_cast<std::uint8_t>(byte == '"');
      sum ^= (byte == ' ' || tab) ? 0 : byte;
    }
    return {sum, illegal != 0, quote != 0};
  }

  // Bit i is set when at[i] is a comma, for i from 0 to 63.
  static std::uint64_t comma_mask(const char* at) {
    return mask_where(at, [](char c) { return c == ','; });
  }
  // Bit i is set when at[i] is a quote, for i from 0 to 63.
  static std::uint64_t quote_mask(const char* at) {
    return mask_where(at, [](char c) { return c == '"'; });
  }
  // Bit i is set when at[i] is a space, for i from 0 to 63.
  static std::uint64_t space_mask(const char* at) {
    return mask_where(at, [](char c) { return c == ' '; });
  }
  // Bit i is set when at[i] is NUL, for i from 0 to 63.
  static std::uint64_t nul_mask(const char* at) {
    return mask_where(at, [](char c) { return c == '\0'; });
  }

  // Bit i is set when at[i] is white space of the C locale (space, tab, line feed, vertical
  // tab, form feed, carriage return), for i from 0 to 63.
  static std::uint64_t white_space_mask(const char* at) {
    return mask_where(at, [](char c) { return is_white_space(c); });
  }

  // The texts of sixteen fixed-length fields of one character each, at at: field i's text is
  // its character, or empty where that is white space (as above) or NUL. lengths[i] gets the
  // text's length and packed[i] its packed form (record/packed_text.h: the character in the
  // low byte and the length 1 in the top byte, or 0 for the empty text).
  static void one_character_texts(const char* at, std::uint32_t* lengths, std::uint64_t* packed) {
    for (unsigned i = 0; i < 16; ++i) {
      const char c = at[i];
      const bool text = c != '\0' && !is_white_space(c);
      lengths[i] = text ? 1 : 0;
      packed[i] = text ? std::uint64_t{static_cast<unsigned char>(c)} | kPackedLengthOne : 0;
    }
  }

  static constexpr bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  }

  // Bit i is set when at[i] is a character of which is_char holds, for i from 0 to 63.
  template <typename IsChar>
  static std::uint64_t mask_where(const char* at, IsChar is_char) {
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 64; ++i) mask |= std::uint64_t{is_char(at[i])} << i;
    return mask;
  }

  // The commas among the first end characters of text; end is at most kMaxCountedChars.
  static std::size_t count_commas(const char* text, std::size_t end) {
    return static_cast<std::size_t>(std::count(text, text + end, ','));
  }

  // The start, length and packed text (record/packed_text.h) of fields 0 to count - 1 of line:
  // field i's text begins at begins[i] + offset and ends before ends[i] (none when that is not
  // after its beginning), and is cut to max_length characters (below kPackTableLengths). At
  // least eight bytes can be read from every beginning.
  static void pack_texts(const char* line, const std::uint32_t* begins, std::uint32_t offset,
                         const std::uint32_t* ends, std::size_t count, std::uint32_t max_length,
                         std::uint32_t* starts, std::uint32_t* lengths, std::uint64_t* packed) {
    for (std::size_t i = 0; i < count; ++i)
      pack_text(line, begins, offset, ends, i, max_length, starts, lengths, packed);
  }
  // Stores NUL over the commas of text's first blocks before through, as far as whole blocks
  // reach; result: where it stopped. The caller NULs the commas from there itself. The portable
  // form stops at once: a byte loop would only repeat the caller's.
  static std::size_t clear_commas(char* /*text*/, std::size_t /*through*/) { return 0; }

  // Stores NUL at every place of text below limit whose bit is set in marks (bit i % 64 of
  // marks[i / 64] for place i).
  static void clear_marked(char* text, const std::uint64_t* marks, std::size_t limit) {
    for (std::size_t step = 0; step < limit; step += 64) {
      std::uint64_t bits = marks[step / 64];
      if (limit - step < 64) bits &= (std::uint64_t{1} << (limit - step)) - 1;
      for (; bits != 0; bits &= bits - 1)
        text[step + static_cast<unsigned>(std::countr_zero(bits))] = '\0';
    }
  }

  // pack_texts of field i alone.
  static void pack_text(const char* line, const std::uint32_t* begins, std::uint32_t offset,
                        const std::uint32_t* ends, std::size_t i, std::uint32_t max_length,
                        std::uint32_t* starts, std::uint32_t* lengths, std::uint64_t* packed) {
    const std::uint32_t begin = begins[i] + offset;
    const std::uint32_t whole = ends[i] > begin ? ends[i] - begin : 0;
    const std::uint32_t length = std::min(whole, max_length);
    starts[i] = begin;
    lengths[i] = length;
    packed[i] = packed_short_text_with_room(line + begin, length);
  }

  // Whether the 13 characters at text are an identifier whose check digit is right: digits,
  // or 'X' in the first two places, and the last digit the one the weights give.
  static bool check_digit_passes(const char* text) {
    unsigned sum = 0;
    for (std::size_t position = 0; position < kStudentIdLength; ++position) {
      const char c = text[position];
      const bool digit = c >= '0' && c <= '9';
      if (!digit && !(c == 'X' && position < kLeadingXPositions)) return false;
      if (digit && position < kCheckDigitWeights.size()) {
        sum += static_cast<unsigned>(c - '0') * kCheckDigitWeights[position];
      }
    }
    const unsigned remainder = sum % 10;
    const unsigned expected = remainder == 0 ? 0 : 10 - remainder;
    return static_cast<unsigned>(text[kStudentIdLength - 1] - '0') == expected;
  }
};

#if defined(__SSE2__)
// The kernels SSE2 has nothing faster for (the bit operations, the packing of texts, the NULs)
// are the portable ones, taken from the base.
struct Sse2Kernels : PortableKernels {
  static constexpr const char* kName = "sse2";

  // Each block as four quarters of sixteen.
  static std::size_t copy_to_line_feed(const char* text, std::size_t count, char* dest) {
    static_assert(kLineCopyBlock == 64);
    const __m128i line_feed = _mm_set1_epi8('\n');
    for (std::size_t i = 0; i + kLineCopyBlock <= count; i += kLineCopyBlock) {
      __m128i quarters[4];
      std::uint64_t bits = 0;
      for (std::size_t q = 0; q < 4; ++q) {
        quarters[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 16 * q));
        bits |= std::uint64_t{static_cast<std::uint16_t>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(quarters[q], line_feed)))}
                << (16 * q);
      }
      auto* to = reinterpret_cast<__m128i*>(dest + i);
      if (bits != 0) {
        const auto place = static_cast<std::size_t>(std::countr_zero(bits));
        const unsigned char* keep = kKeepBefore.data() + kLineCopyBlock - place;
        for (std::size_t q = 0; q < 4; ++q) {
          const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + 16 * q));
          _mm_storeu_si128(to + q, _mm_and_si128(quarters[q], kept));
        }
        return i + place;
      }
      for (std::size_t q = 0; q < 4; ++q) _mm_storeu_si128(to + q, quarters[q]);
    }
    return count;
  }

  // Sixteen characters at a time; the lanes of the last block from end on are masked out.
  template <bool kTabIsLegal>
  [[gnu::always_inline]] static LineScan scan_characters(const unsigned char* text,
                                                         std::size_t end) {
    const __m128i lowest_legal = _mm_set1_epi8(32);
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i quote = _mm_set1_epi8('"');
    __m128i sum = _mm_setzero_si128();
    __m128i bad = _mm_setzero_si128();
    __m128i quotes = _mm_setzero_si128();
    // One block: as signed bytes the legal characters 32 to 127 are exactly those of 32 or
    // more; the blanks add nothing to the XOR.
    const auto scan_block = [&](__m128i block) {
      __m128i illegal = _mm_cmplt_epi8(block, lowest_legal);
      __m128i blank = _mm_cmpeq_epi8(block, space);
      if constexpr (kTabIsLegal) {
        const __m128i tabs = _mm_cmpeq_epi8(block, tab);
        illegal = _mm_andnot_si128(tabs, illegal);
        blank = _mm_or_si128(blank, tabs);
      }
      bad = _mm_or_si128(bad, illegal);
      quotes = _mm_or_si128(quotes, _mm_cmpeq_epi8(block, quote));
      sum = _mm_xor_si128(sum, _mm_andnot_si128(blank, block));
    };
    std::size_t i = 0;
    for (; i + 16 <= end; i += 16) {
      scan_block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i)));
    }
    if (i < end) {
      // The last, partial block. Its lanes from end on become spaces: legal, blank, no quote.
      const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      const __m128i keep = _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(end - i)));
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      scan_block(_mm_or_si128(_mm_and_si128(keep, block), _mm_andnot_si128(keep, space)));
    }
    sum = _mm_xor_si128(sum, _mm_srli_si128(sum, 8));
    sum = _mm_xor_si128(sum, _mm_srli_si128(sum, 4));
    sum = _mm_xor_si128(sum, _mm_srli_si128(sum, 2));
    sum = _mm_xor_si128(sum, _mm_srli_si128(sum, 1));
    return {static_cast<std::uint8_t>(_mm_cvtsi128_si32(sum)), _mm_movemask_epi8(bad) != 0,
            _mm_movemask_epi8(quotes) != 0};
  }

  // ones_of four values a compare; the values past the last four as the portable form takes
  // them.
  [[gnu::always_inline]] static std::uint64_t ones_of(const std::uint32_t* values,
                                                      std::size_t count) {
    const __m128i one = _mm_set1_epi32(1);
    std::uint64_t bits = 0;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
      const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
      const auto ones =
          static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, one))));
      bits |= std::uint64_t{ones} << i;
    }
    return i < count ? bits | (PortableKernels::ones_of(values + i, count - i) << i) : bits;
  }

  // Four blocks of sixteen.
  [[gnu::always_inline]] static std::uint64_t comma_mask(const char* at) {
    return mask_of(at, ',');
  }
  [[gnu::always_inline]] static std::uint64_t quote_mask(const char* at) {
    return mask_of(at, '"');
  }

  [[gnu::always_inline]] static std::uint64_t space_mask(const char* at) {
    return mask_of(at, ' ');
  }
  [[gnu::always_inline]] static std::uint64_t nul_mask(const char* at) { return mask_of(at, '\0'); }

  // The space, and the five controls from tab (9) to carriage return (13): a byte less 9 is at
  // most 4, read without sign.
  [[gnu::always_inline]] static std::uint64_t white_space_mask(const char* at) {
    return mask_where(at, white_space_lanes);
  }
  [[gnu::always_inline]] static __m128i white_space_lanes(__m128i bytes) {
    const __m128i from_tab = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(from_tab, _mm_set1_epi8(4)), from_tab);
    return _mm_or_si128(control, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
  }

  // The sixteen characters widened to the lengths (32 bits) and the packed forms (64 bits, the
  // length in the top byte: bit 24 of the high half).
  [[gnu::always_inline]] static void one_character_texts(const char* at, std::uint32_t* lengths,
                                                         std::uint64_t* packed) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i zero = _mm_setzero_si128();
    const __m128i none = _mm_or_si128(white_space_lanes(bytes), _mm_cmpeq_epi8(bytes, zero));
    const __m128i chars = _mm_andnot_si128(none, bytes);
    const __m128i ones = _mm_andnot_si128(none, _mm_set1_epi8(1));
    const __m128i ones_by_half[2] = {_mm_unpacklo_epi8(ones, zero), _mm_unpackhi_epi8(ones, zero)};
    const __m128i chars_by_half[2] = {_mm_unpacklo_epi8(chars, zero),
                                      _mm_unpackhi_epi8(chars, zero)};
    for (std::size_t quarter = 0; quarter < 4; ++quarter) {
      const __m128i one_half = ones_by_half[quarter / 2];
      const __m128i char_half = chars_by_half[quarter / 2];
      const __m128i length = quarter % 2 == 0 ? _mm_unpacklo_epi16(one_half, zero)
                                              : _mm_unpackhi_epi16(one_half, zero);
      const __m128i low = quarter % 2 == 0 ? _mm_unpacklo_epi16(char_half, zero)
                                           : _mm_unpackhi_epi16(char_half, zero);
      const __m128i high = _mm_slli_epi32(length, 24);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lengths + 4 * quarter), length);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + 4 * quarter),
                       _mm_unpacklo_epi32(low, high));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + 4 * quarter + 2),
                       _mm_unpackhi_epi32(low, high));
    }
  }

  // Bit i is set when at[i] is c, for i from 0 to 63.
  [[gnu::always_inline]] static std::uint64_t mask_of(const char* at, char c) {
    const __m128i wanted = _mm_set1_epi8(c);
    return mask_where(at, [&](__m128i bytes) { return _mm_cmpeq_epi8(bytes, wanted); });
  }

  // Bit i is set when the lane that matches gives for at[i] is all ones, for i from 0 to 63;
  // matches takes sixteen bytes and gives each lane all ones or all zeros.
  template <typename Matches>
  [[gnu::always_inline]] static std::uint64_t mask_where(const char* at, Matches matches) {
    const auto matches_of = [&](std::size_t offset) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + offset));
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(matches(bytes))));
    };
    return matches_of(0) | (matches_of(16) << 16) | (matches_of(32) << 32) | (matches_of(48) << 48);
  }

  // Each lane of counts adds the commas in its place of every whole 16-byte block: with end at
  // most kMaxCountedChars there are at most 255 of them, so no lane overflows.
  static std::size_t count_commas(const char* text, std::size_t end) {
    const __m128i comma = _mm_set1_epi8(',');
    __m128i counts = _mm_setzero_si128();
    std::size_t block = 0;
    for (; block + 16 <= end; block += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + block));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, comma));  // a match is -1
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    std::size_t commas = static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                         static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    return commas + PortableKernels::count_commas(text + block, end - block);
  }

  // The 13 characters in one block of 16: the weights of characters 13 to 16 are 0.
  [[gnu::always_inline]] static bool check_digit_passes(const char* text) {
    static_assert(kStudentIdLength <= 16 && kCheckDigitWeights.size() == 12);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    // Digits are the bytes whose value less '0' is at most 9, read without sign.
    const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i digits = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
    const __m128i leading = _mm_setr_epi8(-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i leading_x = _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('X')), leading);
    constexpr int kThirteen = (1 << kStudentIdLength) - 1;
    if ((_mm_movemask_epi8(_mm_or_si128(digits, leading_x)) & kThirteen) != kThirteen) {
      return false;
    }
    // The weighted sum of the first twelve digits; an 'X' is no digit and adds nothing.
    const __m128i digit_values = _mm_and_si128(values, digits);
    const __m128i zero = _mm_setzero_si128();
    const __m128i low_weights = _mm_setr_epi16(1, 3, 7, 9, 1, 3, 7, 9);
    const __m128i high_weights = _mm_setr_epi16(1, 3, 7, 9, 0, 0, 0, 0);
    __m128i sums =
        _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digit_values, zero), low_weights),
                      _mm_madd_epi16(_mm_unpackhi_epi8(digit_values, zero), high_weights));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4E));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1));
    const auto sum = static_cast<unsigned>(_mm_cvtsi128_si32(sums));
    const unsigned remainder = sum % 10;
    const unsigned expected = remainder == 0 ? 0 : 10 - remainder;
    return static_cast<unsigned>(text[kStudentIdLength - 1] - '0') == expected;
  }
};
#endif

#if defined(ZEMO_AVX2_KERNELS)
// The instructions the AVX2 form uses, for the target attribute of every function that runs it.
#define ZEMO_AVX2_TARGET gnu::target("avx2,bmi,bmi2,lzcnt,popcnt,pclmul")

// The kernels of a comma-separated line's preparation with 32-byte blocks, the carry-less
// multiply for the prefix XOR and the popcount instruction. They run only where
// machine_kernel_form gives KernelForm::kAvx2, from a caller compiled for ZEMO_AVX2_TARGET
// whose body they are inlined into (the compiler inlines them into no other). No lambdas
// here: a lambda does not take the target of the function it stands in.
struct Avx2Kernels {
  static constexpr const char* kName = "avx2";

  // Each block as two halves of 32, with one test of both for a line feed.
  [[ZEMO_AVX2_TARGET]] static std::size_t copy_to_line_feed(const char* text, std::size_t count,
                                                            char* dest) {
    static_assert(kLineCopyBlock == 64);
    const __m256i line_feed = _mm256_set1_epi8('\n');
    for (std::size_t i = 0; i + kLineCopyBlock <= count; i += kLineCopyBlock) {
      const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
      const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + 32));
      const __m256i low_feeds = _mm256_cmpeq_epi8(low, line_feed);
      const __m256i high_feeds = _mm256_cmpeq_epi8(high, line_feed);
      const __m256i feeds = _mm256_or_si256(low_feeds, high_feeds);
      auto* to = reinterpret_cast<__m256i*>(dest + i);
      if (!_mm256_testz_si256(feeds, feeds)) {
        const std::uint64_t bits =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(low_feeds)) |
            (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high_feeds))} << 32);
        const auto place = static_cast<std::size_t>(std::countr_zero(bits));
        const unsigned char* keep = kKeepBefore.data() + kLineCopyBlock - place;
        _mm256_storeu_si256(
            to, _mm256_and_si256(low, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep))));
        _mm256_storeu_si256(
            to + 1, _mm256_and_si256(
                        high, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keep + 32))));
        return i + place;
      }
      _mm256_storeu_si256(to, low);
      _mm256_storeu_si256(to + 1, high);
    }
    return count;
  }

  template <bool kTabIsLegal>
  [[ZEMO_AVX2_TARGET]] static LineScan scan_characters(const unsigned char* text, std::size_t end) {
    __m256i sum = _mm256_setzero_si256();
    __m256i bad = _mm256_setzero_si256();
    __m256i quotes = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 32 <= end; i += 32) {
      scan_block<kTabIsLegal>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i)), sum,
                              bad, quotes);
    }
    if (i < end) {
      // The last, partial block. Its lanes from end on become spaces: legal, blank, no quote.
      const __m256i index =
          _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                           21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
      const __m256i keep = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(end - i)), index);
      const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
      scan_block<kTabIsLegal>(_mm256_blendv_epi8(_mm256_set1_epi8(' '), block, keep), sum, bad,
                              quotes);
    }
    __m128i folded = _mm_xor_si128(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    folded = _mm_xor_si128(folded, _mm_srli_si128(folded, 8));
    folded = _mm_xor_si128(folded, _mm_srli_si128(folded, 4));
    folded = _mm_xor_si128(folded, _mm_srli_si128(folded, 2));
    folded = _mm_xor_si128(folded, _mm_srli_si128(folded, 1));
    return {static_cast<std::uint8_t>(_mm_cvtsi128_si32(folded)), _mm256_movemask_epi8(bad) != 0,
            _mm256_movemask_epi8(quotes) != 0};
  }

  [[ZEMO_AVX2_TARGET]] static std::uint64_t comma_mask(const char* at) { return mask_of(at, ','); }
  [[ZEMO_AVX2_TARGET]] static std::uint64_t space_mask(const char* at) { return mask_of(at, ' '); }
  [[ZEMO_AVX2_TARGET]] static std::uint64_t nul_mask(const char* at) { return mask_of(at, '\0'); }
  // The space, and the five controls from tab (9) to carriage return (13): a byte less 9 is at
  // most 4, read without sign.
  [[ZEMO_AVX2_TARGET]] static std::uint64_t white_space_mask(const char* at) {
    return white_space_bits(at) | (white_space_bits(at + 32) << 32);
  }
  // The SSE2 form's: sixteen texts fill four 32-byte stores of packed forms either way.
  [[ZEMO_AVX2_TARGET]] static void one_character_texts(const char* at, std::uint32_t* lengths,
                                                       std::uint64_t* packed) {
    Sse2Kernels::one_character_texts(at, lengths, packed);
  }
  [[ZEMO_AVX2_TARGET]] static std::uint64_t quote_mask(const char* at) { return mask_of(at, '"'); }

  // The carry-less product with all ones: bit i is the XOR of bits 0 to i.
  [[ZEMO_AVX2_TARGET]] static std::uint64_t prefix_xor(std::uint64_t bits) {
    const __m128i product =
        _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
  }
  [[ZEMO_AVX2_TARGET]] static unsigned count_bits(std::uint64_t bits) {
    return static_cast<unsigned>(_mm_popcnt_u64(bits));
  }
  // The bit deposit puts the one bit of 1 << n at the place of the n-th set bit; n is below 64.
  [[ZEMO_AVX2_TARGET]] static std::uint64_t nth_bit(std::uint64_t bits, unsigned n) {
    return _pdep_u64(std::uint64_t{1} << n, bits);
  }

  [[ZEMO_AVX2_TARGET]] static std::uint64_t gather_bits(std::uint64_t source, std::uint64_t mask) {
    return _pext_u64(source, mask);
  }

  // field_bounds eight separators at a time: each lane takes its bit of closing and opening.
  [[ZEMO_AVX2_TARGET]] static void field_bounds(const std::uint32_t* separators, std::size_t count,
                                                std::uint64_t closing, std::uint64_t opening,
                                                std::uint32_t* ends, std::uint32_t* next_begins) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i one = _mm256_set1_epi32(1);
    for (std::size_t k = 0; k < count; k += 8) {
      // The last round loads and stores only the lanes below count.
      const __m256i in_count =
          _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count - k)), lane);
      const __m256i places =
          _mm256_maskload_epi32(reinterpret_cast<const int*>(separators + k), in_count);
      const __m256i before = _mm256_and_si256(
          _mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(closing >> k)), lane), one);
      const __m256i after = _mm256_and_si256(
          _mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(opening >> k)), lane), one);
      _mm256_maskstore_epi32(reinterpret_cast<int*>(ends + k), in_count,
                             _mm256_sub_epi32(places, before));
      _mm256_maskstore_epi32(reinterpret_cast<int*>(next_begins + k), in_count,
                             _mm256_add_epi32(_mm256_add_epi32(places, one), after));
    }
  }

  // write_places eight bits a round, without a branch per bit: a table gives the places of
  // the set bits of each byte value as eight bytes, which are widened, offset and stored as
  // eight entries; the next round starts after those the byte had.
  [[ZEMO_AVX2_TARGET]] static unsigned write_places(std::uint64_t bits, std::uint32_t base,
                                                    std::uint32_t* out) {
    const auto count = static_cast<unsigned>(_mm_popcnt_u64(bits));
    __m256i offset = _mm256_set1_epi32(static_cast<int>(base));
    for (; bits != 0; bits >>= 8) {
      const auto byte = static_cast<unsigned>(bits & 0xFF);
      const __m256i places = _mm256_cvtepu8_epi32(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kBytePlaces[byte].data())));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_add_epi32(places, offset));
      out += _mm_popcnt_u32(byte);
      offset = _mm256_add_epi32(offset, _mm256_set1_epi32(8));
    }
    return count;
  }

  // Thirty-two bytes a block, each comma made NUL; no byte at or past through is written.
  [[ZEMO_AVX2_TARGET]] static std::size_t clear_commas(char* text, std::size_t through) {
    const __m256i comma = _mm256_set1_epi8(',');
    std::size_t i = 0;
    for (; i + 32 <= through; i += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(text + i),
                          _mm256_andnot_si256(_mm256_cmpeq_epi8(bytes, comma), bytes));
    }
    return i;
  }

  // clear_marked 32 bytes a block: the marks' bits widened to bytes; the block that reaches
  // limit as the portable form does it, so that nothing at or past limit is written.
  [[ZEMO_AVX2_TARGET]] static void clear_marked(char* text, const std::uint64_t* marks,
                                                std::size_t limit) {
    // Byte j of a block takes byte j / 8 of the block's 32 bits, then keeps bit j % 8 of it.
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                                            2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    std::size_t i = 0;
    for (; i + 32 <= limit; i += 32) {
      const auto bits = static_cast<std::uint32_t>(marks[i / 64] >> (i % 64));
      if (bits == 0) continue;
      const __m256i wide = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), spread);
      const __m256i marked = _mm256_cmpeq_epi8(_mm256_and_si256(wide, bit), bit);
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(text + i), _mm256_andnot_si256(marked, bytes));
    }
    // The rest, fewer than 32 places of one mark word, by their set bits.
    if (i < limit) {
      std::uint64_t bits = (marks[i / 64] >> (i % 64)) & ((std::uint64_t{1} << (limit - i)) - 1);
      for (; bits != 0; bits &= bits - 1) text[i + std::countr_zero(bits)] = '\0';
    }
  }

  // pack_texts eight fields at a time: the lengths as differences of the places, the texts read
  // eight bytes at each start (four plain loads measured faster than a gather) and masked to
  // their lengths; the fields past the last eight as the portable form sets them.
  [[ZEMO_AVX2_TARGET]] static void pack_texts(const char* line, const std::uint32_t* begins,
                                              std::uint32_t offset, const std::uint32_t* ends,
                                              std::size_t count, std::uint32_t max_length,
                                              std::uint32_t* starts, std::uint32_t* lengths,
                                              std::uint64_t* packed) {
    const __m256i to_begin = _mm256_set1_epi32(static_cast<int>(offset));
    const __m256i limit = _mm256_set1_epi32(static_cast<int>(max_length));
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
      const __m256i begin = _mm256_add_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begins + i)), to_begin);
      const __m256i end = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ends + i));
      // Places are below 2^31: as signed numbers a text that ends before it begins is empty.
      const __m256i length = _mm256_min_epu32(
          _mm256_max_epi32(_mm256_sub_epi32(end, begin), _mm256_setzero_si256()), limit);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(starts + i), begin);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(lengths + i), length);
      // The starts are read back from memory: a load each, where taking them from the vector
      // is an extraction and a widening each.
      pack_four(line, begins + i, offset, _mm256_castsi256_si128(length), packed + i);
      pack_four(line, begins + i + 4, offset, _mm256_extracti128_si256(length, 1), packed + i + 4);
    }
    for (; i < count; ++i) {
      PortableKernels::pack_text(line, begins, offset, ends, i, max_length, starts, lengths,
                                 packed);
    }
  }

  // Each lane of counts adds the commas in its place of every whole 32-byte block: with end at
  // most kMaxCountedChars there are at most 127 of them, so no lane overflows.
  [[ZEMO_AVX2_TARGET]] static std::size_t count_commas(const char* text, std::size_t end) {
    const __m256i comma = _mm256_set1_epi8(',');
    __m256i counts = _mm256_setzero_si256();
    std::size_t block = 0;
    for (; block + 32 <= end; block += 32) {
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + block));
      counts = _mm256_sub_epi8(counts, _mm256_cmpeq_epi8(bytes, comma));  // a match is -1
    }
    const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    const __m128i pairs =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    std::size_t commas = static_cast<std::size_t>(_mm_cvtsi128_si64(pairs)) +
                         static_cast<std::size_t>(_mm_extract_epi64(pairs, 1));
    return commas + PortableKernels::count_commas(text + block, end - block);
  }

 private:
  // One block of the character check. As signed bytes the legal characters 32 to 127 are
  // exactly those above 31; the blanks add nothing to the XOR.
  template <bool kTabIsLegal>
  [[ZEMO_AVX2_TARGET]] static void scan_block(__m256i block, __m256i& sum, __m256i& bad,
                                              __m256i& quotes) {
    __m256i illegal = _mm256_cmpgt_epi8(_mm256_set1_epi8(32), block);
    __m256i blank = _mm256_cmpeq_epi8(block, _mm256_set1_epi8(' '));
    if constexpr (kTabIsLegal) {
      const __m256i tabs = _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\t'));
      illegal = _mm256_andnot_si256(tabs, illegal);
      blank = _mm256_or_si256(blank, tabs);
    }
    bad = _mm256_or_si256(bad, illegal);
    quotes = _mm256_or_si256(quotes, _mm256_cmpeq_epi8(block, _mm256_set1_epi8('"')));
    sum = _mm256_xor_si256(sum, _mm256_andnot_si256(blank, block));
  }

  // The packed texts of four fields from their starts and lengths (32 bits each): the bytes
  // below the length, the length in the top byte, or all ones for a text of eight or more.
  // begins[k] + offset, as 32-bit numbers (the plain split's first begin is one before the
  // line), is where text k begins.
  [[ZEMO_AVX2_TARGET]] static void pack_four(const char* line, const std::uint32_t* begins,
                                             std::uint32_t offset, __m128i length,
                                             std::uint64_t* packed) {
    const __m256i text = _mm256_set_epi64x(read_eight(line + std::uint32_t{begins[3] + offset}),
                                           read_eight(line + std::uint32_t{begins[2] + offset}),
                                           read_eight(line + std::uint32_t{begins[1] + offset}),
                                           read_eight(line + std::uint32_t{begins[0] + offset}));
    const __m256i wide = _mm256_cvtepu32_epi64(length);
    // A shift by 64 or more gives 0, which keeps all eight bytes: such texts become all ones.
    const __m256i above = _mm256_sllv_epi64(_mm256_set1_epi64x(-1), _mm256_slli_epi64(wide, 3));
    const __m256i longer = _mm256_cmpgt_epi64(wide, _mm256_set1_epi64x(kMaxPackedLength));
    const __m256i result = _mm256_or_si256(
        _mm256_or_si256(_mm256_andnot_si256(above, text), _mm256_slli_epi64(wide, 56)), longer);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(packed), result);
  }

  // white_space_mask of 32 bytes.
  [[ZEMO_AVX2_TARGET]] static std::uint64_t white_space_bits(const char* at) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i from_tab = _mm256_sub_epi8(bytes, _mm256_set1_epi8('\t'));
    const __m256i control =
        _mm256_cmpeq_epi8(_mm256_min_epu8(from_tab, _mm256_set1_epi8(4)), from_tab);
    const __m256i white = _mm256_or_si256(control, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')));
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(white)));
  }

  // For each byte value, the places of its set bits, lowest first, and zeros after them.
  static constexpr std::array<std::array<std::uint8_t, 8>, 256> kBytePlaces = [] {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
      unsigned n = 0;
      for (unsigned bit = 0; bit < 8; ++bit) {
        if (((byte >> bit) & 1) != 0) table[byte][n++] = static_cast<std::uint8_t>(bit);
      }
    }
    return table;
  }();

  [[ZEMO_AVX2_TARGET]] static long long read_eight(const char* at) {
    long long bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
  }

  // Bit i is set when at[i] is c, for i from 0 to 63: two blocks of 32.
  [[ZEMO_AVX2_TARGET]] static std::uint64_t mask_of(const char* at, char c) {
    const __m256i wanted = _mm256_set1_epi8(c);
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    const auto low_bits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted)));
    const auto high_bits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)));
    return std::uint64_t{low_bits} | (std::uint64_t{high_bits} << 32);
  }
};
#endif

// The forms a line's preparation can run (record/line_prep.h), by the instructions they need.
enum class KernelForm : std::uint8_t {
  kPortable,
  kSse2,  // FastKernels where the build targets SSE2
  kAvx2,
};
// Every form, for the tests and fuzz targets that compare them (kernel_form_runs tells which
// this machine has).
inline constexpr std::array kKernelForms = {KernelForm::kPortable, KernelForm::kSse2,
                                            KernelForm::kAvx2};

// The fastest form this machine runs: kAvx2 where the processor has what Avx2Kernels uses,
// otherwise FastKernels' form (kPortable in a portable build). Found once.
KernelForm machine_kernel_form();

// Whether this build and this machine can run the form.
bool kernel_form_runs(KernelForm form);

#if defined(ZEMO_SSE2_KERNELS)
using FastKernels = Sse2Kernels;
#else
using FastKernels = PortableKernels;
#endif

}  // namespace zemo
