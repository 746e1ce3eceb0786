// Every form of the byte kernels gives the portable form's results: on tables of cases, and on
// random lines and blocks where every byte value, every length and every place of a comma,
// quote or tab occurs. The buffers have the line buffer's spare room after the text.
#include "kernels/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "record/record.h"

namespace zemo {
namespace {

// The kernels of every form without an AVX2 one: the check digit and the lengths of one.
template <typename Kernels>
class KernelsTest : public testing::Test {};

// The kernels of a line's preparation, which have the AVX2 form too; it runs
// where the processor has the instructions.
template <typename Kernels>
class LineKernelsTest : public testing::Test {
 protected:
  void SetUp() override {
#if defined(ZEMO_AVX2_KERNELS)
    if (std::is_same_v<Kernels, Avx2Kernels> && !kernel_form_runs(KernelForm::kAvx2)) {
      GTEST_SKIP() << "this processor lacks the AVX2 form's instructions";
    }
#endif
  }
};

#if defined(ZEMO_SSE2_KERNELS)
using KernelForms = testing::Types<PortableKernels, Sse2Kernels>;
#else
using KernelForms = testing::Types<PortableKernels>;
#endif
#if defined(ZEMO_AVX2_KERNELS)
using LineKernelForms = testing::Types<PortableKernels, Sse2Kernels, Avx2Kernels>;
#else
using LineKernelForms = KernelForms;
#endif
struct KernelName {
  template <typename T>
  static std::string GetName(int) {
    return T::kName;
  }
};
TYPED_TEST_SUITE(KernelsTest, KernelForms, KernelName);
TYPED_TEST_SUITE(LineKernelsTest, LineKernelForms, KernelName);

// text in a line buffer: NUL after it, up to the buffer's limit and its spare bytes.
using Buffer = std::array<char, kLineBufferSize + kLineSpareBytes>;
Buffer buffer_of(std::string_view text) {
  Buffer buffer{};
  text.copy(buffer.data(), text.size());
  return buffer;
}

// A small generator of the same numbers on every machine.
class Numbers {
 public:
  explicit Numbers(std::uint32_t seed) : seed_(seed) {}
  std::uint32_t next(std::uint32_t bound) {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 16) % bound;
  }

 private:
  std::uint32_t seed_;
};

TYPED_TEST(LineKernelsTest, ScanCharacters) {
  const struct {
    std::string_view text;
    bool tab_is_legal;
    LineScan scan;
  } kCases[] = {
      {"", false, {0, false, false}},
      {"A", false, {'A', false, false}},
      {"A B", false, {'A' ^ 'B', false, false}},
      {"a\tb", false, {'a' ^ 'b' ^ '\t', true, false}},
      {"a\tb", true, {'a' ^ 'b', false, false}},
      {"say \"hi\"", false, {'s' ^ 'a' ^ 'y' ^ 'h' ^ 'i', false, true}},
      {"\x7f", false, {0x7f, false, false}},
      {"\x80", false, {0x80, true, false}},
      {std::string_view("a\0b", 3), false, {'a' ^ 'b', true, false}},
      {"0123456789abcdef0123456789abcdef!", false, {'!', false, false}},
      // A quote and an illegal byte in the last place of a 32-byte block, and right after it.
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\"", false, {'b' ^ '"', false, true}},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\x01", false, {0x01, true, false}},
  };
  for (const auto& c : kCases) {
    const Buffer buffer = buffer_of(c.text);
    const auto* text = reinterpret_cast<const unsigned char*>(buffer.data());
    const LineScan scan = c.tab_is_legal
                              ? TypeParam::template scan_characters<true>(text, c.text.size())
                              : TypeParam::template scan_characters<false>(text, c.text.size());
    EXPECT_EQ(scan.checksum, c.scan.checksum) << c.text;
    EXPECT_EQ(scan.illegal, c.scan.illegal) << c.text;
    EXPECT_EQ(scan.quote, c.scan.quote) << c.text;
  }

  // Random lines of every length up to the limit, bytes past the end left as they were.
  Numbers numbers(3);
  for (int round = 0; round < 3000; ++round) {
    Buffer buffer{};
    const std::size_t end = numbers.next(round % 10 == 0 ? kMaxLineChars + 1 : 200);
    const bool wide = numbers.next(2) == 0;
    for (std::size_t i = 0; i < end + 64 && i < kLineBufferSize; ++i) {
      buffer[i] = static_cast<char>(wide ? numbers.next(256) : 32 + numbers.next(96));
    }
    const auto* text = reinterpret_cast<const unsigned char*>(buffer.data());
    for (const bool tab : {false, true}) {
      const LineScan want = tab ? PortableKernels::scan_characters<true>(text, end)
                                : PortableKernels::scan_characters<false>(text, end);
      const LineScan got = tab ? TypeParam::template scan_characters<true>(text, end)
                               : TypeParam::template scan_characters<false>(text, end);
      ASSERT_EQ(got.checksum, want.checksum) << end;
      ASSERT_EQ(got.illegal, want.illegal) << end;
      ASSERT_EQ(got.quote, want.quote) << end;
    }
  }
}

TYPED_TEST(LineKernelsTest, CommaQuoteMasksAndCount) {
  const Buffer buffer = buffer_of(",a,,b" + std::string(58, 'x') + ",,");
  // Commas at 0, 2, 3 and 63; the one at 64 is in the next step.
  EXPECT_EQ(TypeParam::comma_mask(buffer.data()), (std::uint64_t{1} << 63) | 0b1101u);
  EXPECT_EQ(TypeParam::count_commas(buffer.data(), 0), 0u);
  EXPECT_EQ(TypeParam::count_commas(buffer.data(), 4), 3u);
  EXPECT_EQ(TypeParam::count_commas(buffer.data(), 65), 5u);

  Numbers numbers(5);
  for (int round = 0; round < 2000; ++round) {
    Buffer buffer{};
    const std::size_t end = numbers.next(round % 10 == 0 ? kMaxLineChars + 1 : 300);
    for (std::size_t i = 0; i < kLineBufferSize; ++i) {
      buffer[i] = numbers.next(3) == 0 ? ',' : static_cast<char>(numbers.next(256));
    }
    ASSERT_EQ(TypeParam::count_commas(buffer.data(), end),
              PortableKernels::count_commas(buffer.data(), end))
        << end;
    const std::size_t step = 64 * numbers.next(kLineBufferSize / 64);
    ASSERT_EQ(TypeParam::comma_mask(buffer.data() + step),
              PortableKernels::comma_mask(buffer.data() + step))
        << step;
    for (std::size_t i = 0; i < kLineBufferSize; i += 5) buffer[i] = '"';
    ASSERT_EQ(TypeParam::quote_mask(buffer.data() + step),
              PortableKernels::quote_mask(buffer.data() + step))
        << step;
  }
  // A line of commas only: more than 255 blocks of sixteen, each lane counting every block.
  Buffer commas{};
  commas.fill(',');
  EXPECT_EQ(TypeParam::count_commas(commas.data(), kMaxLineChars), kMaxLineChars);
}

// Fields from places in a line: every count up to 56, texts empty, short, of seven and eight
// characters, ending before they begin, and longer than the limit.
TYPED_TEST(LineKernelsTest, PackTextsFromPlaces) {
  Numbers numbers(17);
  Buffer line{};
  for (std::size_t i = 0; i < kLineBufferSize; ++i) line[i] = static_cast<char>(numbers.next(256));
  for (int round = 0; round < 2000; ++round) {
    const std::size_t count = 1 + numbers.next(static_cast<std::uint32_t>(kFieldCount));
    const std::uint32_t offset = numbers.next(2);
    std::array<std::uint32_t, kFieldCount> begins{};
    std::array<std::uint32_t, kFieldCount> ends{};
    for (std::size_t i = 0; i < count; ++i) {
      begins[i] = numbers.next(static_cast<std::uint32_t>(kMaxLineChars - 1));
      const std::uint32_t begin = begins[i] + offset;
      const std::uint32_t kind = numbers.next(6);
      const std::uint32_t length = kind == 0   ? 0
                                   : kind == 1 ? 7
                                   : kind == 2 ? 8
                                   : kind == 3 ? 2000
                                               : numbers.next(12);
      ends[i] = numbers.next(10) == 0 ? begin - std::min(begin, 1u)
                                      : std::min(begin + length, std::uint32_t{kMaxLineChars});
    }
    std::array<std::uint32_t, kFieldCount> starts{};
    std::array<std::uint32_t, kFieldCount> lengths{};
    std::array<std::uint64_t, kFieldCount> packed{};
    auto want_starts = starts;
    auto want_lengths = lengths;
    auto want_packed = packed;
    TypeParam::pack_texts(line.data(), begins.data(), offset, ends.data(), count,
                          kMaxDelimitedFieldText, starts.data(), lengths.data(), packed.data());
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t begin = begins[i] + offset;
      want_starts[i] = begin;
      want_lengths[i] = static_cast<std::uint32_t>(
          std::min<std::size_t>(ends[i] > begin ? ends[i] - begin : 0, kMaxDelimitedFieldText));
      want_packed[i] = packed_text({line.data() + begin, want_lengths[i]});
    }
    ASSERT_EQ(starts, want_starts) << round;
    ASSERT_EQ(lengths, want_lengths) << round;
    ASSERT_EQ(packed, want_packed) << round;
  }
}

// The commas of whole blocks before the bound become NUL, nothing else changes, and the result
// says how far that went.
TYPED_TEST(LineKernelsTest, ClearCommas) {
  Numbers numbers(19);
  for (int round = 0; round < 500; ++round) {
    Buffer buffer{};
    for (std::size_t i = 0; i < kLineBufferSize; ++i) {
      buffer[i] = numbers.next(3) == 0 ? ',' : static_cast<char>(numbers.next(256));
    }
    const Buffer before = buffer;
    const std::size_t through = numbers.next(kMaxLineChars + 1);
    const std::size_t cleared = TypeParam::clear_commas(buffer.data(), through);
    ASSERT_LE(cleared, through);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      const char want = i < cleared && before[i] == ',' ? '\0' : before[i];
      ASSERT_EQ(buffer[i], want) << through << " at " << i;
    }
  }
}

// The marked places below the limit become NUL, and nothing else changes.
TYPED_TEST(LineKernelsTest, ClearMarked) {
  Numbers numbers(23);
  for (int round = 0; round < 500; ++round) {
    Buffer buffer{};
    for (std::size_t i = 0; i < kLineBufferSize; ++i) {
      buffer[i] = static_cast<char>(1 + numbers.next(255));
    }
    const Buffer before = buffer;
    std::array<std::uint64_t, kLineBufferSize / 64> marks{};
    for (std::uint64_t& word : marks) {
      for (int bit = 0; bit < 64; ++bit) {
        if (numbers.next(4) == 0) word |= std::uint64_t{1} << bit;
      }
    }
    const std::size_t limit = numbers.next(kMaxLineChars + 1);
    TypeParam::clear_marked(buffer.data(), marks.data(), limit);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      const bool marked = i < limit && ((marks[i / 64] >> (i % 64)) & 1) != 0;
      ASSERT_EQ(buffer[i], marked ? '\0' : before[i]) << limit << " at " << i;
    }
  }
}

// count random bytes, half of them from often.
Buffer bytes_mostly_of(Numbers& numbers, std::string_view often, std::size_t count) {
  Buffer buffer{};
  for (std::size_t i = 0; i < count; ++i) {
    buffer[i] = numbers.next(2) == 0 ? often[numbers.next(often.size())]
                                     : static_cast<char>(numbers.next(256));
  }
  return buffer;
}

TYPED_TEST(LineKernelsTest, SpaceNulAndWhiteSpaceMasks) {
  // A space at 0, NUL at 1, the controls 9 to 13 at 2 to 6 and their neighbours 8 and 14 at 7
  // and 8, a space at 63; the one at 64 is in the next step.
  const Buffer buffer =
      buffer_of(std::string(" \0\t\n\v\f\r\x08\x0e", 9) + std::string(54, 'x') + "  ");
  EXPECT_EQ(TypeParam::space_mask(buffer.data()), (std::uint64_t{1} << 63) | 1u);
  EXPECT_EQ(TypeParam::nul_mask(buffer.data()), 0b10u);
  EXPECT_EQ(TypeParam::white_space_mask(buffer.data()), (std::uint64_t{1} << 63) | 0b1111101u);

  // Every byte value at every place, the white space and NUL more often.
  constexpr std::string_view kOften = std::string_view(" \0\t\n\v\f\r", 7);
  Numbers numbers(11);
  for (int round = 0; round < 2000; ++round) {
    const Buffer buffer = bytes_mostly_of(numbers, kOften, 64);
    ASSERT_EQ(TypeParam::space_mask(buffer.data()), PortableKernels::space_mask(buffer.data()));
    ASSERT_EQ(TypeParam::nul_mask(buffer.data()), PortableKernels::nul_mask(buffer.data()));
    ASSERT_EQ(TypeParam::white_space_mask(buffer.data()),
              PortableKernels::white_space_mask(buffer.data()));
  }
}

// The copy of a line up to its line feed, against what it is to leave: the line feed's place
// among the whole 32-byte blocks of count (or count), every byte before it copied, NUL from it
// to the end of its block, and nothing else of dest written. Texts with a line feed in every
// place of a block and none at all, and counts that end within a block or right at its end.
TYPED_TEST(LineKernelsTest, CopyToLineFeed) {
  Numbers numbers(17);
  for (int round = 0; round < 4000; ++round) {
    std::array<char, 256> text{};
    for (char& c : text) c = static_cast<char>(numbers.next(round % 2 == 0 ? 256 : 95) + 1);
    const std::size_t line_feeds = numbers.next(3);
    for (std::size_t i = 0; i < line_feeds; ++i) text[numbers.next(text.size())] = '\n';
    const std::size_t count = numbers.next(text.size() + 1);

    const std::size_t whole = count / kLineCopyBlock * kLineCopyBlock;
    const std::size_t found = std::string_view(text.data(), whole).find('\n');
    const std::size_t place = found == std::string_view::npos ? count : found;
    std::array<char, 256> want;
    want.fill('#');
    const std::size_t copied = found == std::string_view::npos ? whole : found;
    std::copy_n(text.begin(), copied, want.begin());
    if (found != std::string_view::npos) {
      std::fill(
          want.begin() + static_cast<std::ptrdiff_t>(found),
          want.begin() + static_cast<std::ptrdiff_t>(found / kLineCopyBlock + 1) * kLineCopyBlock,
          '\0');
    }

    std::array<char, 256> dest;
    dest.fill('#');
    ASSERT_EQ(TypeParam::copy_to_line_feed(text.data(), count, dest.data()), place)
        << round << " count " << count;
    ASSERT_EQ(dest, want) << round << " count " << count;
  }
}

// Sixteen one-character texts: the character, or the empty text for white space and NUL, each
// with its packed form.
TYPED_TEST(LineKernelsTest, OneCharacterTexts) {
  constexpr std::string_view kOften = std::string_view(" \0\t\n\v\f\r\x08\x0e", 9);
  Numbers numbers(13);
  for (int round = 0; round < 2000; ++round) {
    const Buffer buffer = bytes_mostly_of(numbers, kOften, 16);
    std::array<std::uint32_t, 16> lengths{};
    std::array<std::uint64_t, 16> packed{};
    TypeParam::one_character_texts(buffer.data(), lengths.data(), packed.data());
    for (std::size_t i = 0; i < 16; ++i) {
      const char c = buffer[i];
      const bool empty =
          c == '\0' || std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos;
      const std::string_view text = empty ? std::string_view() : std::string_view(&buffer[i], 1);
      ASSERT_EQ(lengths[i], text.size()) << round << " at " << i;
      ASSERT_EQ(packed[i], packed_text(text)) << round << " at " << i;
    }
  }
}

// The values of 1 among up to 64, against a loop over them.
TYPED_TEST(KernelsTest, OnesOf) {
  Numbers numbers(7);
  std::array<std::uint32_t, 64> values{};
  for (int round = 0; round < 200; ++round) {
    for (std::uint32_t& value : values) value = numbers.next(3);  // 0, 1 or 2
    if (round == 0) values.fill(1);
    for (std::size_t count = 0; count <= values.size(); ++count) {
      std::uint64_t expected = 0;
      for (std::size_t i = 0; i < count; ++i) expected |= std::uint64_t{values[i] == 1} << i;
      ASSERT_EQ(TypeParam::ones_of(values.data(), count), expected) << round << " " << count;
    }
  }
}

TYPED_TEST(KernelsTest, CheckDigit) {
  const struct {
    std::string_view text;
    bool passes;
  } kCases[] = {
      {"1234567890128", true},  {"XX34567890125", true},  {"X234567890129", true},
      {"0000000000000", true},  {"1234567890127", false}, {"12X4567890128", false},
      {"xX34567890125", false}, {"123456789012/", false}, {"1234567890128\x01", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TypeParam::check_digit_passes(buffer_of(c.text).data()), c.passes) << c.text;
  }

  // Thirteen characters drawn from digits, 'X' and the bytes next to them, half of them with
  // a right check digit, and any bytes after them.
  constexpr std::string_view kAlphabet = "0123456789XxW/: \x80\xff";
  Numbers numbers(7);
  std::size_t passing = 0;
  for (int round = 0; round < 20000; ++round) {
    Buffer buffer{};
    for (std::size_t i = 0; i < kStudentIdLength; ++i) {
      buffer[i] = numbers.next(4) == 0 ? kAlphabet[numbers.next(kAlphabet.size())]
                                       : static_cast<char>('0' + numbers.next(10));
    }
    for (std::size_t i = kStudentIdLength; i < 16; ++i) {
      buffer[i] = static_cast<char>(numbers.next(256));
    }
    if (round % 2 == 0) {
      for (char last = '0'; last <= '9'; ++last) {
        buffer[kStudentIdLength - 1] = last;
        if (PortableKernels::check_digit_passes(buffer.data())) break;
      }
    }
    const bool want = PortableKernels::check_digit_passes(buffer.data());
    passing += want ? 1 : 0;
    ASSERT_EQ(TypeParam::check_digit_passes(buffer.data()), want)
        << std::string_view(buffer.data(), kStudentIdLength);
  }
  // Enough identifiers pass to exercise the sum.
  EXPECT_GT(passing, 2000u);
}

// The bit operations of the splits, against a loop over the bits.
TYPED_TEST(LineKernelsTest, BitOperationsAgreeWithALoopOverTheBits) {
  std::uint64_t bits = 0x9e3779b97f4a7c15ull;
  for (int round = 0; round < 2000; ++round) {
    bits ^= bits << 13;
    bits ^= bits >> 7;
    bits ^= bits << 17;
    const std::uint64_t value = round % 3 == 0 ? bits & (bits >> 1) : bits;
    unsigned count = 0;
    std::uint64_t inside = 0;
    bool in = false;
    std::array<std::uint64_t, 64> nth{};  // each set bit alone, from the lowest; 0 after them
    for (unsigned i = 0; i < 64; ++i) {
      const bool set = ((value >> i) & 1) != 0;
      if (set) nth[count] = std::uint64_t{1} << i;
      count += set ? 1 : 0;
      in = in != set;
      inside |= std::uint64_t{in} << i;
    }
    ASSERT_EQ(TypeParam::count_bits(value), count) << value;
    ASSERT_EQ(TypeParam::prefix_xor(value), inside) << value;
    for (unsigned n = 0; n < 64; ++n) ASSERT_EQ(TypeParam::nth_bit(value, n), nth[n]) << value;
    // The places of the set bits, from a base, and the bits of another value at those places.
    std::array<std::uint32_t, 64 + PortableKernels::kPlacesSpill> places{};
    ASSERT_EQ(TypeParam::write_places(value, 1000, places.data()), count) << value;
    std::uint64_t gathered = 0;
    for (unsigned n = 0; n < count; ++n) {
      const auto place = static_cast<unsigned>(std::countr_zero(nth[n]));
      ASSERT_EQ(places[n], 1000 + place) << value;
      gathered |= ((bits >> place) & 1) << n;
    }
    ASSERT_EQ(TypeParam::gather_bits(bits, value), gathered) << value;
  }
  EXPECT_EQ(TypeParam::count_bits(0), 0u);
  EXPECT_EQ(TypeParam::count_bits(~0ull), 64u);
  EXPECT_EQ(TypeParam::prefix_xor(std::uint64_t{1} << 63), std::uint64_t{1} << 63);
  EXPECT_EQ(TypeParam::nth_bit(0, 0), 0u);
  EXPECT_EQ(TypeParam::nth_bit(~0ull, 63), std::uint64_t{1} << 63);
  EXPECT_EQ(TypeParam::gather_bits(~0ull, 0), 0u);
  EXPECT_EQ(TypeParam::gather_bits(std::uint64_t{1} << 63, std::uint64_t{1} << 63), 1u);
}

// The bounds of the fields beside each separator, for every count up to 64: a closing quote
// before a separator ends its field one place earlier, an opening quote after it begins the
// next field one place later.
TYPED_TEST(LineKernelsTest, FieldBoundsBesideTheSeparators) {
  std::array<std::uint32_t, 64> separators{};
  for (std::uint32_t k = 0; k < separators.size(); ++k) separators[k] = 10 + 3 * k;
  const std::uint64_t closing = 0x9e3779b97f4a7c15ull;
  const std::uint64_t opening = 0xc2b2ae3d27d4eb4full;
  for (std::size_t count = 0; count <= separators.size(); ++count) {
    std::array<std::uint32_t, 65> ends{};
    std::array<std::uint32_t, 65> next_begins{};
    TypeParam::field_bounds(separators.data(), count, closing, opening, ends.data(),
                            next_begins.data());
    for (std::size_t k = 0; k < count; ++k) {
      ASSERT_EQ(ends[k], separators[k] - ((closing >> k) & 1)) << count << " " << k;
      ASSERT_EQ(next_begins[k], separators[k] + 1 + ((opening >> k) & 1)) << count << " " << k;
    }
    // Nothing past the count is written.
    EXPECT_EQ(ends[count], 0u);
    EXPECT_EQ(next_begins[count], 0u);
  }
}

}  // namespace
}  // namespace zemo
