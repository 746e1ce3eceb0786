#include "record/line_prep.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "kernels/kernels.h"
#include "record/field_table.h"

namespace zemo {

namespace {

// The record-type code; the field-count tests apply to lines whose field 1 has its third
// character in that place.
constexpr std::string_view kRecordTypeCode = "57204";
constexpr std::size_t kTestedCharacter = 2;

// Entry index of the 56th field: a quote that ends the rest of the line from this field's
// start is the field's closing quote and is removed.
constexpr std::size_t kLastFieldIndex = kFieldCount - 1;

constexpr int kFullFieldCount = static_cast<int>(kFieldCount);

// White space of the C locale: space, tab, line feed, vertical tab, form feed, carriage return.
bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_line_end(char c) {
  return c == '\r' || c == '\n';
}

// A byte below 32 or above 127 is illegal; tab-separated input lets its separator through.
bool is_illegal(unsigned char byte, InputMode mode) {
  if (byte == '\t' && mode == InputMode::kTab) {
    return false;
  }
  return byte < 32 || byte > 127;
}

constexpr char kOverlongLineMessage[] = "Line %08lu in Data File is longer than 4094 characters.";

void report_overlong_line(LineNumber line_number, MessageBuffer& message,
                          StructureErrorHandler& handler) {
  message.format(kOverlongLineMessage, static_cast<unsigned long>(line_number));
  handler.structure_error(message);
}

// Overwrites the CRs (and any line feed) at the end of the line with NUL; they stay counted
// in the record length. Result: the number of characters before them.
std::size_t cut_line_end(Record& record) {
  std::size_t end = record.length;
  while (end > 0 && is_line_end(record.line[end - 1])) {
    record.line[end - 1] = '\0';
    --end;
  }
  return end;
}

constexpr char kIllegalCharacterMessage[] =
    "\nIllegal character (%c) in Data File, Line %lu at position %d.\n"
    "Processing terminated due to illegal character.\n";
// A NUL byte cannot be shown with %c: the message names it instead.
constexpr char kIllegalNulMessage[] =
    "\nIllegal character (NUL) in Data File, Line %lu at position %d.\n"
    "Processing terminated due to illegal character.\n";

// Checks every character before the line end and XORs each non-white-space one into the
// checksum; an illegal character counts too once the handler has returned.
void check_characters_one_by_one(const Record& record, std::size_t end, LineNumber line_number,
                                 std::uint8_t& checksum, MessageBuffer& message,
                                 StructureErrorHandler& handler) {
  for (std::size_t position = 0; position < end; ++position) {
    const char c = record.line[position];
    const auto byte = static_cast<unsigned char>(c);
    if (is_illegal(byte, record.mode)) {
      const auto number = static_cast<unsigned long>(line_number);
      const int column = static_cast<int>(position) + 1;
      if (byte == 0) {
        message.format(kIllegalNulMessage, number, column);
      } else {
        message.format(kIllegalCharacterMessage, static_cast<int>(byte), number, column);
      }
      handler.structure_error(message);
    }
    if (!is_white_space(c)) {
      checksum ^= byte;
    }
  }
}

// What the character check found out about the line for its split.
struct LineKind {
  bool legal = false;  // only legal characters: no NUL before the line end
  bool quote = false;  // a quote among them
};

// Inlined into prepare_line, the record loop's one call of it for every line: with a second,
// cold caller of prepare_line (the peek at line 1) the compiler would keep it out of line.
template <typename Kernels>
[[gnu::always_inline]] inline LineKind check_characters(const Record& record, std::size_t end,
                                                        LineNumber line_number,
                                                        std::uint8_t& checksum,
                                                        MessageBuffer& message,
                                                        StructureErrorHandler& handler) {
  const auto* text = reinterpret_cast<const unsigned char*>(record.line.data());
  // The buffer holds whole 16-byte blocks past any line end (record/record.h).
  const LineScan scan = record.mode == InputMode::kTab
                            ? Kernels::template scan_characters<true>(text, end)
                            : Kernels::template scan_characters<false>(text, end);
  if (!scan.illegal) {
    checksum ^= scan.checksum;
    return {true, scan.quote};
  }
  // Rare: report each illegal character in turn.
  check_characters_one_by_one(record, end, line_number, checksum, message, handler);
  return {};
}

// The field-count tests apply when field 1, read where the previous split left its start,
// has the record-type code's third character in third place.
bool field_count_test_applies(const Record& record) {
  // Read from the buffer itself: the field texts are found only after this line's split.
  // The text (up to its first NUL, within the field's width) is long enough exactly when no
  // NUL comes before the tested place; the buffer's spare bytes keep the places after a start
  // at its last byte readable.
  static_assert(static_cast<std::size_t>(kFieldTable[0].width) > kTestedCharacter);
  static_assert(kTestedCharacter < kLineSpareBytes);
  const char* start = record.line.data() + std::min<std::size_t>(record.starts[0], kNoFieldStart);
  for (std::size_t i = 0; i < kTestedCharacter; ++i) {
    if (start[i] == '\0') return false;
  }
  return start[kTestedCharacter] == kRecordTypeCode[kTestedCharacter];
}

constexpr char kZeroLengthMessage[] = "Zero length line(ln= %08lu) in Data File.";

// Delimited input: a field the line does not reach reads the always-NUL last byte, so it has
// the empty text whatever the previous line held. Field 1's start carries over.
void forget_field_starts(Record& record) {
  std::fill(record.starts.begin() + 1, record.starts.end(), kNoFieldStart);
}

constexpr char kMisplacedQuoteMessage[] = "Illegal character (\") in Data File\n";
constexpr char kTooFewFieldsMessage[] = "Only %d fields in Line %08lu\n";

// The fast splits of a line of end characters (end at least 1) with only legal characters give
// exactly split_comma_line's starts and field count; with kStarts its NULs, with kTexts the
// texts that index_fields would find after it. What they set besides the starts:
enum class SplitRecords {
  kStarts,  // nothing: a run that reads no field text; the NULs give the texts when indexed
  // The texts with their packed forms, and no NULs: each text is its start and length, and
  // nothing reads the line's separators after the split, so they stay as read.
  kTexts,
};

// Every text of a line within the field limit has a length of its own in the packing table.
static_assert(kMaxDelimitedFieldText < kPackTableLengths);

// The end of such a split, once count fields are begun and their texts set: the fields the
// line does not reach, as forget_field_starts leaves them. Result: the field count.
template <SplitRecords kRecords>
int end_split(Record& record, std::size_t count) {
  for (std::size_t index = count; index < kFieldCount; ++index) {
    record.starts[index] = kNoFieldStart;
    if constexpr (kRecords == SplitRecords::kTexts) {
      record.text_lengths[index] = 0;
      record.packed_texts[index] = 0;
    }
  }
  return static_cast<int>(count);
}

// A line without a quote: every comma up to the 55th ends a field. Result: the number of
// fields. The plain split finds the commas first, then sets the fields from them, then (for
// kStarts) stores the NULs: each phase a loop of its own, and no text read after a store into it.
// separators[0] stands one before the line's start and separators[k] is the k-th comma (1 to 55),
// then the line's end, so that field i runs from separators[i] + 1 to separators[i + 1]. A step's
// commas are all written, the places past the 55th too, which are left unread: a Separators
// array has room for a whole step of them and the kernel's spill (the quoted split's too).
using Separators = std::array<std::uint32_t, kFieldCount + 64 + PortableKernels::kPlacesSpill>;

template <typename Kernels, SplitRecords kRecords>
[[gnu::always_inline]] inline int split_plain_comma_line(Record& record, std::size_t end) {
  char* line = record.line.data();
  Separators separators;              // written before it is read, as above
  separators[0] = ~std::uint32_t{0};  // one before field 1's start at 0
  std::size_t found = 0;              // commas found so far
  // Sixty-four characters a step. The buffer holds every 64-byte step that starts before end
  // (record/record.h).
  static_assert(kLineBufferSize % 64 == 0);
  for (std::size_t step = 0; step < end && found < kFieldCount - 1; step += 64) {
    std::uint64_t commas = Kernels::comma_mask(line + step);
    if (end - step < 64) commas &= (std::uint64_t{1} << (end - step)) - 1;
    found += Kernels::write_places(commas, static_cast<std::uint32_t>(step),
                                   separators.data() + 1 + found);
  }
  // Commas after the 55th stay in the last field, which ends at the line's end.
  const std::size_t count = std::min(found, kFieldCount - 1) + 1;  // fields begun
  separators[count] = static_cast<std::uint32_t>(end);
  if constexpr (kRecords == SplitRecords::kTexts) {
    Kernels::pack_texts(line, separators.data(), 1, separators.data() + 1, count,
                        kMaxDelimitedFieldText, record.starts.data(), record.text_lengths.data(),
                        record.packed_texts.data());
  } else {
    for (std::size_t i = 0; i < count; ++i) record.starts[i] = separators[i] + 1;
  }
  // Every comma up to the last one taken ends a field: the kernel NULs those of its whole
  // blocks, the rest are NULed one by one from the last.
  if (kRecords == SplitRecords::kStarts && count > 1) {
    const std::size_t cleared = Kernels::clear_commas(line, separators[count - 1] + 1);
    for (std::size_t k = count - 1; k >= 1 && separators[k] >= cleared; --k) {
      line[separators[k]] = '\0';
    }
  }
  return end_split<kRecords>(record, count);
}

// Lines of legal characters holding a quote. A separator is a comma outside quotes; whether a
// place lies inside quotes is the XOR of the quote bits up to it (prefix_xor), carried from one
// step of 64 characters to the next. The general split toggles at every quote too, so its
// separators are these; besides, it NULs a field's opening and closing quotes and refuses a
// closing quote that ends no field. The fast split does the same for the lines whose every
// quote (before the 56th field, past which the general split looks at no quote) stands where a
// field's quotes stand: an opening quote at the line's start or right after a separator, a
// closing quote right before a separator or at the line's end, none left open. Any other line
// (one with a misplaced quote among them) is left to the general split.

// The masks of one step: its quotes, commas and the places inside quotes, and the quotes that
// stand where no field's quotes stand (misplaced).
struct QuotedStep {
  std::uint64_t quotes;
  std::uint64_t commas;
  std::uint64_t inside;
  std::uint64_t misplaced;
};

// inside_before: all ones when the step begins inside quotes; comma_before: 1 when the place
// before the step is a comma, or the line's start. Only the masks are read: the line is not
// changed.
template <typename Kernels>
[[gnu::always_inline]] inline QuotedStep quoted_step(const char* line, std::size_t step,
                                                     std::size_t end, std::uint64_t inside_before,
                                                     std::uint64_t comma_before) {
  static_assert(kLineBufferSize % 64 == 0 && kLineSpareBytes >= 1);
  const std::uint64_t in_line = end - step < 64 ? (std::uint64_t{1} << (end - step)) - 1 : ~0ull;
  const std::uint64_t quotes = Kernels::quote_mask(line + step) & in_line;
  const std::uint64_t commas = Kernels::comma_mask(line + step) & in_line;
  const std::uint64_t inside = Kernels::prefix_xor(quotes) ^ inside_before;
  const std::uint64_t after_comma = (commas << 1) | comma_before;
  const std::uint64_t next_is_comma = std::uint64_t{line[step + 64] == ','} << 63;
  const std::uint64_t at_end = end - step <= 64 ? std::uint64_t{1} << (end - step - 1) : 0;
  const std::uint64_t before_comma = (commas >> 1) | next_is_comma | at_end;
  return {quotes, commas, inside,
          (quotes & inside & ~after_comma) | (quotes & ~inside & ~before_comma)};
}

// The separators of a line whose quotes stand as above, at most 55 (the 56th field takes the
// rest of the line); -1 for any other line. Only the masks are read: the line is not changed.
template <typename Kernels>
[[gnu::always_inline]] inline int quoted_separators(const char* line, std::size_t end) {
  std::uint64_t inside_before = 0;
  std::uint64_t comma_before = 1;
  std::size_t separators_before = 0;
  for (std::size_t step = 0; step < end; step += 64) {
    const QuotedStep m = quoted_step<Kernels>(line, step, end, inside_before, comma_before);
    std::uint64_t misplaced = m.misplaced;
    const std::uint64_t separators = m.commas & ~m.inside;
    const std::size_t in_step = Kernels::count_bits(separators);
    if (separators_before + in_step >= kFieldCount - 1) {
      // The 56th field begins after the 55th separator: no later quote is looked at.
      const auto before_last = static_cast<unsigned>(kFieldCount - 2 - separators_before);
      misplaced &= Kernels::nth_bit(separators, before_last) - 1;
      return misplaced == 0 ? static_cast<int>(kFieldCount - 1) : -1;
    }
    if (misplaced != 0) return -1;
    separators_before += in_step;
    inside_before = m.inside >> 63 != 0 ? ~0ull : 0;
    comma_before = m.commas >> 63;
  }
  // A quote left open: for the general split.
  return inside_before == 0 ? static_cast<int>(separators_before) : -1;
}

// The split of a line whose quotes stand in fields: the general split's starts and field
// count, with the texts (kTexts) or the starts and NULs (kStarts). In three passes, as the
// plain split: the separators with the places where each field's text begins and ends (past
// an opening quote, before a closing one) from the masks of the line as read, which also find
// out whether the line's quotes stand as quoted_separators asks; then every field from them;
// then (kStarts) the NULs, over each separator and the quotes beside it. -1, with the line and
// the record untouched, for a line that is not for this split.
template <typename Kernels, SplitRecords kRecords>
[[gnu::always_inline]] inline int split_quoted_comma_line(Record& record, std::size_t end) {
  char* line = record.line.data();
  // Written before they are read: the separators found and the kernel's spill past them,
  // entries 0 to count - 1 of begins and ends, and the NULs' marks of the steps the first pass
  // takes.
  Separators separators;
  std::array<std::uint32_t, kFieldCount> begins;
  std::array<std::uint32_t, kFieldCount> ends;
  std::array<std::uint64_t, kLineBufferSize / 64> nuls;
  std::size_t found = 0;  // separators taken
  // Bit k: separator k has a closing quote right before it, an opening quote right after it.
  std::uint64_t closing = 0;
  std::uint64_t opening = 0;
  std::uint64_t inside_before = 0;
  std::uint64_t comma_before = 1;
  std::uint64_t quote_before_step = 0;  // a quote at the place before the step
  bool last_field_begun = false;
  static_assert(kFieldCount - 1 <= 64);
  for (std::size_t step = 0; step < end && !last_field_begun; step += 64) {
    const QuotedStep m = quoted_step<Kernels>(line, step, end, inside_before, comma_before);
    std::uint64_t misplaced = m.misplaced;
    // Bit i: a quote at place i - 1, and at place i + 1.
    const std::uint64_t quote_before = (m.quotes << 1) | quote_before_step;
    const std::uint64_t quote_after =
        (m.quotes >> 1) | (std::uint64_t{line[step + 64] == '"'} << 63);
    // Every quote up to the 56th field stands beside a separator or at an end of the line (the
    // misplaced ones are refused below): the NULs fall on the separators and the quotes.
    std::uint64_t taken = m.commas & ~m.inside;
    if constexpr (kRecords == SplitRecords::kStarts) nuls[step / 64] = m.quotes | taken;
    if (found + Kernels::count_bits(taken) >= kFieldCount - 1) {
      // The 56th field begins after the 55th separator: no later separator or quote counts.
      const std::uint64_t last =
          Kernels::nth_bit(taken, static_cast<unsigned>(kFieldCount - 2 - found));
      taken &= last | (last - 1);
      misplaced &= last - 1;
      last_field_begun = true;
    }
    if (misplaced != 0) return -1;
    closing |= Kernels::gather_bits(quote_before, taken) << found;
    opening |= Kernels::gather_bits(quote_after, taken) << found;
    found +=
        Kernels::write_places(taken, static_cast<std::uint32_t>(step), separators.data() + found);
    inside_before = m.inside >> 63 != 0 ? ~0ull : 0;
    comma_before = m.commas >> 63;
    quote_before_step = m.quotes >> 63;
  }
  const std::size_t count = found + 1;  // fields begun
  begins[0] = line[0] == '"' ? 1 : 0;
  Kernels::field_bounds(separators.data(), found, closing, opening, ends.data(), begins.data() + 1);
  // A quote left open: for the general split.
  if (!last_field_begun && inside_before != 0) return -1;
  // The 56th field's opening quote can stand at the first place of a step the pass did not
  // reach: its mark is all that step's NULs need.
  if (kRecords == SplitRecords::kStarts && last_field_begun && begins[kFieldCount - 1] % 64 == 1) {
    nuls[begins[kFieldCount - 1] / 64] = 1;
  }
  // The 56th field's closing quote at the line's end.
  const bool closing_last = count == kFieldCount && begins[count - 1] < end && line[end - 1] == '"';
  ends[count - 1] = static_cast<std::uint32_t>(closing_last ? end - 1 : end);
  if constexpr (kRecords == SplitRecords::kTexts) {
    Kernels::pack_texts(line, begins.data(), 0, ends.data(), count, kMaxDelimitedFieldText,
                        record.starts.data(), record.text_lengths.data(),
                        record.packed_texts.data());
  } else {
    for (std::size_t i = 0; i < count; ++i) record.starts[i] = begins[i];
    // The NULs, up to the 56th field's opening quote or separator: no quote within that field
    // is looked at, and its closing one at the line's end is taken below. In a line of fewer
    // fields the last one keeps a closing quote at the line's end.
    const std::size_t nul_limit = count == kFieldCount   ? begins[count - 1]
                                  : line[end - 1] == '"' ? end - 1
                                                         : end;
    Kernels::clear_marked(line, nuls.data(), nul_limit);
    if (closing_last) record.line[end - 1] = '\0';
  }
  return end_split<kRecords>(record, count);
}

// The field count split_plain_comma_line gives, for a line whose fields nobody reads: the
// commas are counted, not taken one by one. The starts become those the split of an empty
// line leaves (field 1 at 0, the others at no field), so that no start of an earlier line
// stays behind.
template <typename Kernels>
[[gnu::always_inline]] inline int count_plain_comma_fields(Record& record, std::size_t end) {
  static_assert(kMaxLineChars <= kMaxCountedChars);
  const std::size_t commas = Kernels::count_commas(record.line.data(), end);
  record.starts[0] = 0;
  forget_field_starts(record);
  // Commas after the 55th stay in the last field.
  return static_cast<int>(1 + std::min(commas, kFieldCount - 1));
}

// A line of legal characters with a quote, split on the fast path when its quotes stand in
// fields (quoted_separators); false when it is left to the general split, untouched.
template <typename Kernels>
[[gnu::always_inline]] inline bool split_quoted_comma_record(Record& record, std::size_t end,
                                                             LineNeeds needs) {
  if (needs == LineNeeds::kCount) {
    const int separators = quoted_separators<Kernels>(record.line.data(), end);
    if (separators < 0) return false;
    // The count is the general split's, found from the masks alone; field 1's start too, as
    // the next line's field-count test reads field 1 there: past an opening quote.
    record.starts[0] = record.line[0] == '"' ? 1 : 0;
    forget_field_starts(record);
    record.field_count = 1 + separators;
    return true;
  }
  const int count = needs == LineNeeds::kStarts
                        ? split_quoted_comma_line<Kernels, SplitRecords::kStarts>(record, end)
                        : split_quoted_comma_line<Kernels, SplitRecords::kTexts>(record, end);
  if (count < 0) return false;
  record.field_count = count;
  return true;
}

template <typename Kernels>
[[gnu::always_inline]] inline void split_comma_record(Record& record, LineKind kind,
                                                      std::size_t end, LineNeeds needs,
                                                      bool test_applies, LineNumber line_number,
                                                      MessageBuffer& message,
                                                      StructureErrorHandler& handler) {
  const bool plain = kind.legal && !kind.quote;
  if (kind.legal && kind.quote && end > 0 &&
      split_quoted_comma_record<Kernels>(record, end, needs)) {
    // Split on the fast path.
  } else if (plain && end > 0) {
    // A run that reads no text needs the starts alone, or just the count. Packing reads eight
    // bytes from each field's start, which the buffer's spare bytes keep readable.
    if (needs == LineNeeds::kCount) {
      record.field_count = count_plain_comma_fields<Kernels>(record, end);
    } else if (needs == LineNeeds::kStarts) {
      record.field_count = split_plain_comma_line<Kernels, SplitRecords::kStarts>(record, end);
    } else {
      record.field_count = split_plain_comma_line<Kernels, SplitRecords::kTexts>(record, end);
    }
  } else {
    forget_field_starts(record);
    record.field_count = split_comma_line(record.line.data(), record.starts);
    if (needs == LineNeeds::kTexts) index_fields(record);
  }
  if (record.field_count == -1) {
    message.format(kMisplacedQuoteMessage);
    handler.structure_error(message);
  }
  if (record.field_count < kFullFieldCount && test_applies) {
    message.format(kTooFewFieldsMessage, record.field_count,
                   static_cast<unsigned long>(line_number));
    handler.structure_error(message);
  }
}

void split_tab_record(Record& record, LineNeeds needs) {
  forget_field_starts(record);
  split_tab_line(record.line.data(), record.starts);
  const auto reached = std::count_if(record.starts.begin() + 1, record.starts.end(),
                                     [](std::uint32_t start) { return start != kNoFieldStart; });
  record.field_count = 1 + static_cast<int>(reached);
  if (needs == LineNeeds::kTexts) index_fields(record);
}

constexpr char kTooFewFullFieldsMessage[] = "Only %d full field(s) in Line %08lu\n";

// Fixed-length input. The starts are the field table's, one field right after the other, so
// that the number of complete fields follows from the line's length alone (its cut line end
// counted), and every field lies in the line's first kFixedMaskWords * 64 bytes.
constexpr bool fixed_fields_are_contiguous() {
  for (std::size_t index = 1; index < kFieldCount; ++index) {
    if (kFieldTable[index].start != kFieldTable[index - 1].start + kFieldTable[index - 1].width) {
      return false;
    }
  }
  return kFieldTable[0].start == 0 &&
         kFieldTable[kFieldCount - 1].start + kFieldTable[kFieldCount - 1].width ==
             kFixedRecordLength;
}
static_assert(fixed_fields_are_contiguous());

constexpr FieldStarts kFixedStarts = [] {
  FieldStarts starts{};
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    starts[index] = static_cast<std::uint32_t>(kFieldTable[index].start);
  }
  return starts;
}();

// count_full_fields' count for a line of each length up to the record's.
constexpr auto kFullFieldsByLength = [] {
  std::array<std::uint8_t, kFixedRecordLength + 1> counts{};
  for (std::size_t length = 0; length < counts.size(); ++length) {
    std::size_t count = 0;
    while (count < kFieldCount && static_cast<std::size_t>(kFieldTable[count].start +
                                                           kFieldTable[count].width) <= length) {
      ++count;
    }
    counts[length] = static_cast<std::uint8_t>(count);
  }
  return counts;
}();

int full_field_count(std::uint32_t length) {
  return kFullFieldsByLength[std::min<std::size_t>(length, kFixedRecordLength)];
}

constexpr std::size_t kFixedMaskWords = 4;
static_assert(kFixedRecordLength <= 64 * kFixedMaskWords);

// The line's first bytes as masks, bit i of word i / 64 for the byte at i.
struct FixedLineMasks {
  std::array<std::uint64_t, kFixedMaskWords> kept;   // no white space (a NUL is kept)
  std::array<std::uint64_t, kFixedMaskWords> nul;    // a NUL
  std::array<std::uint64_t, kFixedMaskWords> solid;  // kept and no NUL
};

// kLegal: the line holds legal characters only before its end, where the only white space is
// the space (the cut line end and the rest of the buffer are NUL).
// kWhole: besides, the line (its line end cut) covers every field, so that no field holds a
// NUL: the NUL masks are left at 0 unread.
template <typename Kernels, bool kLegal, bool kWhole>
[[gnu::always_inline]] inline FixedLineMasks fixed_line_masks(const char* line) {
  static_assert(kLineBufferSize >= 64 * kFixedMaskWords);
  FixedLineMasks m;
  for (std::size_t word = 0; word < kFixedMaskWords; ++word) {
    const char* at = line + 64 * word;
    m.kept[word] = ~(kLegal ? Kernels::space_mask(at) : Kernels::white_space_mask(at));
    m.nul[word] = kWhole ? 0 : Kernels::nul_mask(at);
    m.solid[word] = m.kept[word] & ~m.nul[word];
  }
  return m;
}

// The masks' bits of the field of kWidth bytes at kStart, from bit 0; the bits above them are
// those of the bytes after the field, or 0.
template <std::size_t kStart, std::size_t kWidth>
[[gnu::always_inline]] inline std::uint64_t field_bits(
    const std::array<std::uint64_t, kFixedMaskWords>& words) {
  constexpr std::size_t kWord = kStart / 64;
  constexpr std::size_t kShift = kStart % 64;
  if constexpr (kShift + kWidth <= 64) {
    return words[kWord] >> kShift;
  } else {
    static_assert(kWord + 1 < kFixedMaskWords);
    return (words[kWord] >> kShift) | (words[kWord + 1] << (64 - kShift));
  }
}

// Fields of one character each, one right after the other, have their texts set sixteen at a
// time (one_character_texts of the kernels). The blocks begin at a field whose index is a
// multiple of kLengthStep, so that a later load of kLengthStep lengths from such a field (as
// the rules' group tests make) reads them from one store: a load that spans two stores, or a
// store and part of another, waits until both have left the core. A run of such fields is
// covered by blocks of sixteen from its first field in step on, and the rest as below (blocks
// may overlap, setting the same texts twice).
constexpr std::size_t kOneCharacterBlock = 16;
constexpr std::size_t kLengthStep = 4;
static_assert(packed_text("A") == ('A' | kPackedLengthOne));

// Calls take(first) with the first field of each block, in order.
template <typename Take>
constexpr void for_each_one_character_block(Take take) {
  std::size_t index = 0;
  while (index < kFieldCount) {
    std::size_t end = index;
    while (end < kFieldCount && kFieldTable[end].width == 1) ++end;
    std::size_t first = (index + kLengthStep - 1) / kLengthStep * kLengthStep;
    if (end > first && end - first >= kOneCharacterBlock) {
      for (; first + kOneCharacterBlock <= end; first += kOneCharacterBlock) take(first);
      // The rest by a last block that ends at the run's end, when that block is in step too;
      // otherwise field by field.
      const std::size_t last = end - kOneCharacterBlock;
      if (first < end && last % kLengthStep == 0) take(last);
    }
    index = end == index ? index + 1 : end;
  }
}

// The blocks' first fields.
constexpr std::size_t kOneCharacterBlockCount = [] {
  std::size_t count = 0;
  for_each_one_character_block([&](std::size_t) { ++count; });
  return count;
}();

constexpr auto kOneCharacterBlockFirsts = [] {
  std::array<std::size_t, kOneCharacterBlockCount> firsts{};
  std::size_t count = 0;
  for_each_one_character_block([&](std::size_t first) { firsts[count++] = first; });
  return firsts;
}();

// Whether a block covers the field.
constexpr auto kInOneCharacterBlock = [] {
  std::array<bool, kFieldCount> covered{};
  for (const std::size_t first : kOneCharacterBlockFirsts) {
    for (std::size_t index = first; index < first + kOneCharacterBlock; ++index) {
      covered[index] = true;
    }
  }
  return covered;
}();

// Field kIndex's text as count_full_fields and index_fields leave it, without a store into the
// line: the field up to its first NUL (the line's end, a cut line end or a NUL of the line),
// and, when it has none, less its trailing white space. A field that the line does not fill
// always holds the NUL at the line's end, so that its text is not trimmed, as there; one that
// the line fills and that holds a NUL keeps the white space before it, as there, where the
// trim from the field's end stops at that NUL.
template <std::size_t kIndex, bool kWhole>
[[gnu::always_inline]] inline void set_fixed_text(Record& record, const FixedLineMasks& m) {
  constexpr auto kStart = static_cast<std::size_t>(kFieldTable[kIndex].start);
  constexpr auto kWidth = static_cast<std::size_t>(kFieldTable[kIndex].width);
  static_assert(kWidth >= 1 && kWidth < 64);
  const char* text = record.line.data() + kStart;
  if constexpr (kWidth == 1) {
    // Its one character, unless it is white space or a NUL.
    const std::uint64_t length = (m.solid[kStart / 64] >> (kStart % 64)) & 1;
    record.text_lengths[kIndex] = static_cast<std::uint32_t>(length);
    const std::uint64_t packed =
        std::uint64_t{static_cast<unsigned char>(*text)} | kPackedLengthOne;
    record.packed_texts[kIndex] = packed & (0 - length);
  } else {
    constexpr std::uint64_t kInField = (std::uint64_t{1} << kWidth) - 1;
    const std::uint64_t kept = field_bits<kStart, kWidth>(m.kept) & kInField;
    // Up to the last character that is no white space (a NUL counts as one): the bit width of
    // kept, found from a word that is never 0, so that a blank field costs no branch.
    const auto before_blanks = static_cast<std::size_t>(std::bit_width((kept << 1) | 1)) - 1;
    std::size_t length = before_blanks;
    if constexpr (!kWhole) {
      // The first NUL, or the field's width when it holds none.
      const auto before_nul = static_cast<std::size_t>(
          std::countr_zero(field_bits<kStart, kWidth>(m.nul) | (std::uint64_t{1} << kWidth)));
      length = std::min(before_nul, before_blanks);
    }
    record.text_lengths[kIndex] = static_cast<std::uint32_t>(length);
    record.packed_texts[kIndex] = packed_short_text_with_room(text, length);
  }
}

template <typename Kernels, bool kLegal, bool kWhole, std::size_t... kIndex>
[[gnu::always_inline]] inline void set_fixed_texts(Record& record,
                                                   std::index_sequence<kIndex...> /*fields*/) {
  // Sixteen bytes can be read from every start: the buffer has spare bytes past its limit.
  static_assert(kFieldTable[kFieldCount - 1].start + 16 <= kLineBufferSize + kLineSpareBytes);
  for (const std::size_t first : kOneCharacterBlockFirsts) {
    Kernels::one_character_texts(record.line.data() + kFieldTable[first].start,
                                 record.text_lengths.data() + first,
                                 record.packed_texts.data() + first);
  }
  const FixedLineMasks masks = fixed_line_masks<Kernels, kLegal, kWhole>(record.line.data());
  const auto set_unless_in_block = [&]<std::size_t kField>() {
    if constexpr (!kInOneCharacterBlock[kField]) set_fixed_text<kField, kWhole>(record, masks);
  };
  (set_unless_in_block.template operator()<kIndex>(), ...);
}

// end: the line's end once its line end is cut (the cut bytes are NUL).
template <typename Kernels>
[[gnu::always_inline]] inline void count_fixed_record(Record& record, bool legal, std::size_t end,
                                                      LineNeeds needs, bool test_applies,
                                                      LineNumber line_number,
                                                      MessageBuffer& message,
                                                      StructureErrorHandler& handler) {
  record.starts = kFixedStarts;
  record.field_count = full_field_count(record.length);
  if (needs == LineNeeds::kTexts) {
    // A line of legal characters before its end holds no NUL there.
    if (legal && end >= static_cast<std::size_t>(kFixedRecordLength)) {
      set_fixed_texts<Kernels, true, true>(record, std::make_index_sequence<kFieldCount>());
    } else if (legal) {
      set_fixed_texts<Kernels, true, false>(record, std::make_index_sequence<kFieldCount>());
    } else {
      set_fixed_texts<Kernels, false, false>(record, std::make_index_sequence<kFieldCount>());
    }
  }
  if (record.field_count < kFullFieldCount && test_applies) {
    message.format(kTooFewFullFieldsMessage, record.field_count,
                   static_cast<unsigned long>(line_number));
    handler.structure_error(message);
  }
}

// prepare_line with the kernels of one form, inlined into that form's entry below.
template <typename Kernels>
[[gnu::always_inline]] inline void prepare_line_with(Record& record, const LineReader::Line& line,
                                                     LineNumber line_number, LineNeeds needs,
                                                     std::uint8_t& checksum, MessageBuffer& message,
                                                     StructureErrorHandler& handler) {
  if (line.overlong) {
    report_overlong_line(line_number, message, handler);
  }
  // The reader has removed the line feed. The length is kept within the buffer so that its
  // last byte stays NUL.
  const std::uint32_t previous_length = record.length;
  record.length = std::min(line.length, static_cast<std::uint32_t>(kMaxLineChars));
  // The new line overwrote the previous one; what is left of a longer previous line becomes
  // NUL again, so that the buffer is all NUL from the line's end (Record::clear is not needed
  // between lines).
  if (previous_length > record.length) {
    std::memset(record.line.data() + record.length, 0, previous_length - record.length);
  }
  record.line[record.length] = '\0';
  const std::size_t end = cut_line_end(record);
  const LineKind kind =
      check_characters<Kernels>(record, end, line_number, checksum, message, handler);
  // Legal characters are 32 to 127, and the tab of tab-separated input.
  record.printable = kind.legal && record.mode != InputMode::kTab;
  const bool test_applies = field_count_test_applies(record);

  if (record.length == 0) {
    message.format(kZeroLengthMessage, static_cast<unsigned long>(line_number));
    handler.structure_error(message);
    record.field_count = 0;
    // The buffer is all NUL: every text is empty.
    if (needs == LineNeeds::kTexts) index_fields(record);
    return;
  }
  switch (record.mode) {
    case InputMode::kComma:
      split_comma_record<Kernels>(record, kind, end, needs, test_applies, line_number, message,
                                  handler);
      break;
    case InputMode::kTab:
      split_tab_record(record, needs);
      break;
    case InputMode::kFixed:
      count_fixed_record<Kernels>(record, kind.legal, end, needs, test_applies, line_number,
                                  message, handler);
      break;
  }
}

// One entry for each form, so that each is compiled whole for its instructions.
void prepare_line_portable(Record& record, const LineReader::Line& line, LineNumber line_number,
                           LineNeeds needs, std::uint8_t& checksum, MessageBuffer& message,
                           StructureErrorHandler& handler) {
  prepare_line_with<PortableKernels>(record, line, line_number, needs, checksum, message, handler);
}

#if defined(ZEMO_SSE2_KERNELS)
void prepare_line_sse2(Record& record, const LineReader::Line& line, LineNumber line_number,
                       LineNeeds needs, std::uint8_t& checksum, MessageBuffer& message,
                       StructureErrorHandler& handler) {
  prepare_line_with<Sse2Kernels>(record, line, line_number, needs, checksum, message, handler);
}
#endif

#if defined(ZEMO_AVX2_KERNELS)
// Flattened: every call of its body is inlined, the AVX2 kernels among them, which inline only
// into a function compiled for their instructions.
[[gnu::flatten, ZEMO_AVX2_TARGET]] void prepare_line_avx2(
    Record& record, const LineReader::Line& line, LineNumber line_number, LineNeeds needs,
    std::uint8_t& checksum, MessageBuffer& message, StructureErrorHandler& handler) {
  prepare_line_with<Avx2Kernels>(record, line, line_number, needs, checksum, message, handler);
}
#endif

}  // namespace

void prepare_line(Record& record, const LineReader::Line& line, LineNumber line_number,
                  LineNeeds needs, std::uint8_t& checksum, MessageBuffer& message,
                  StructureErrorHandler& handler, KernelForm form) {
  switch (form) {
#if defined(ZEMO_AVX2_KERNELS)
    case KernelForm::kAvx2:
      prepare_line_avx2(record, line, line_number, needs, checksum, message, handler);
      return;
#endif
#if defined(ZEMO_SSE2_KERNELS)
    case KernelForm::kSse2:
      prepare_line_sse2(record, line, line_number, needs, checksum, message, handler);
      return;
#endif
    default:
      prepare_line_portable(record, line, line_number, needs, checksum, message, handler);
      return;
  }
}

namespace {

// The characters at which the comma split has something to do: a quote, a comma, and the NUL
// that ends the line.
constexpr std::array<bool, 256> kSplitStop = [] {
  std::array<bool, 256> stop{};
  stop[static_cast<unsigned char>('"')] = true;
  stop[static_cast<unsigned char>(',')] = true;
  stop[0] = true;
  return stop;
}();

}  // namespace

int split_comma_line(char* line, std::span<std::uint32_t> starts) {
  const std::size_t length = std::strlen(line);
  if (length == 0) {
    return 1;
  }
  const std::size_t entries = starts.size();
  bool in_quotes = false;
  std::size_t count = 1;
  if (line[0] == '"') {
    line[0] = '\0';
    starts[0] = 1;
    in_quotes = true;
  } else {
    starts[0] = 0;
  }
  // line[length] is the NUL that ends the line, so looking one character ahead is safe.
  std::size_t position = 0;
  while (count < entries) {
    // Ordinary characters are passed over in a tight loop; the NUL that ends the line stops
    // it too (the only other NUL before the end is a NUL-ed opening quote, passed over).
    while (!kSplitStop[static_cast<unsigned char>(line[position])]) ++position;
    const char c = line[position];
    if (c == '\0') {
      if (position >= length) break;
      ++position;
      continue;
    }
    if (c == '"') {
      in_quotes = !in_quotes;
      if (!in_quotes) {
        // A closing quote must end the field.
        const char after = line[position + 1];
        if (after != '\0' && after != ',' && after != '\n' && after != '\r') {
          return -1;
        }
      }
    } else if (c == ',' && !in_quotes) {
      if (position > 0 && line[position - 1] == '"') {
        line[position - 1] = '\0';  // the closing quote of the field just ended
      }
      line[position] = '\0';
      std::size_t field_start = position + 1;
      if (line[position + 1] == '"') {
        // The opening quote of the new field; the walk passes it as a NUL.
        line[position + 1] = '\0';
        in_quotes = true;
        field_start = position + 2;
      }
      starts[count] = static_cast<std::uint32_t>(field_start);
      if (count == kLastFieldIndex && field_start < length && line[length - 1] == '"') {
        line[length - 1] = '\0';  // the closing quote of the 56th field at the line's end
      }
      ++count;
    }
    ++position;
  }
  return static_cast<int>(count);
}

void split_tab_line(char* line, std::span<std::uint32_t> starts) {
  const std::size_t length = std::strlen(line);
  std::size_t next_field = 1;
  for (std::size_t position = 0; position < length && next_field < starts.size(); ++position) {
    if (line[position] == '\t') {
      line[position] = '\0';
      starts[next_field] = static_cast<std::uint32_t>(position + 1);
      ++next_field;
    }
  }
}

int count_full_fields(Record& record) {
  int count = 0;
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    const std::size_t start = record.starts[index];
    const auto width = static_cast<std::size_t>(kFieldTable[index].width);
    if (start + width > record.length) {
      break;
    }
    // The field's trailing white space becomes NUL, so its text ends at its last character.
    for (std::size_t position = start + width; position > start; --position) {
      char& c = record.line[position - 1];
      if (!is_white_space(c)) {
        break;
      }
      c = '\0';
    }
    ++count;
  }
  return count;
}

std::uint32_t field_one_start_after(const char* text, std::uint32_t length, InputMode mode,
                                    std::uint32_t before) {
  if (mode != InputMode::kComma) return before;
  // As prepare_line: the length kept in the buffer, less the line end it cuts.
  std::size_t end = std::min(length, static_cast<std::uint32_t>(kMaxLineChars));
  while (end > 0 && is_line_end(text[end - 1])) --end;
  if (end == 0 || text[0] == '\0') return before;
  return text[0] == '"' ? 1 : 0;
}

std::uint32_t checksum_as_printed(std::uint8_t checksum) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(checksum)));
}

}  // namespace zemo
