// Fuzz body: reading a data file and preparing its lines in each input mode.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/message.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "kernels/kernels.h"
#include "record/field_table.h"
#include "record/line_prep.h"
#include "record/line_reader.h"
#include "record/record.h"

namespace zemo {

namespace {

constexpr std::array<InputMode, 3> kModes = {InputMode::kComma, InputMode::kFixed, InputMode::kTab};
// The bytes the line reader takes with one read, and how many positions before its end the
// fuzzed lines may start at.
constexpr std::size_t kReaderFill = 256 * 1024;
constexpr std::size_t kFillCrossings = 32;

// Keeps every data structure error and returns, as a run with -y does.
class KeepingHandler final : public StructureErrorHandler {
 public:
  void structure_error(const MessageBuffer& message) override {
    messages.emplace_back(message.view());
  }
  std::vector<std::string> messages;
};

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The line as the buffer holds it after its line end is cut: the CR and LF characters that end
// it become NUL, the buffer beyond it is NUL.
std::string buffer_after_line_end(std::string_view text) {
  std::string buffer(text);
  for (std::size_t end = buffer.size();
       end > 0 && (buffer[end - 1] == '\r' || buffer[end - 1] == '\n'); --end) {
    buffer[end - 1] = '\0';
  }
  buffer.resize(kLineBufferSize, '\0');
  return buffer;
}

// The text at position up to the first NUL, at most limit characters.
std::string_view text_from(std::string_view buffer, std::size_t position, std::size_t limit) {
  if (position >= buffer.size()) return {};
  std::string_view text = buffer.substr(position, limit);
  return text.substr(0, text.find('\0'));
}

// The 1-based positions of the illegal characters before the line end.
std::vector<int> illegal_positions(std::string_view text, InputMode mode) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  std::vector<int> positions;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool legal = (byte >= 32 && byte <= 127) || (byte == '\t' && mode == InputMode::kTab);
    if (!legal) positions.push_back(static_cast<int>(i) + 1);
  }
  return positions;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The position numbers of the illegal-character messages, in order.
std::vector<int> reported_positions(const std::vector<std::string>& messages) {
  std::vector<int> positions;
  for (const std::string& m : messages) {
    if (!starts_with(m, "\nIllegal character (")) continue;
    const std::size_t at = m.find(" at position ");
    positions.push_back(at == std::string::npos ? -1 : std::atoi(m.c_str() + at + 13));
  }
  return positions;
}

std::size_t count_starting(const std::vector<std::string>& messages, std::string_view prefix) {
  return static_cast<std::size_t>(
      std::count_if(messages.begin(), messages.end(),
                    [&](const std::string& m) { return starts_with(m, prefix); }));
}

// The field texts that a plain split gives: at the separator, at most 56 fields with the rest
// of the line in the last, each cut to the delimited limit. Fields the line does not reach
// are empty.
std::array<std::string_view, kFieldCount> plain_split(std::string_view line, char separator,
                                                      int& count) {
  std::array<std::string_view, kFieldCount> texts{};
  std::size_t field = 0;
  while (field + 1 < kFieldCount) {
    const std::size_t at = line.find(separator);
    if (at == std::string_view::npos) break;
    texts[field++] = line.substr(0, std::min(at, kMaxDelimitedFieldText));
    line.remove_prefix(at + 1);
  }
  texts[field] = line.substr(0, kMaxDelimitedFieldText);
  count = static_cast<int>(field) + 1;
  return texts;
}

// The comma split done character by character as its rules say, on a copy of the buffer: a
// quote flips the in-quotes flag and a closing quote must end its field; a comma outside
// quotes ends a field (a quote before it and one opening the next field are cut off); the 56th
// field loses a quote that ends the line. Result: the field count, or -1 for a misplaced
// quote; starts[f] is where field f begins (npos where the split did not reach).
int model_comma_split(std::string& buffer, std::size_t length,
                      std::array<std::size_t, kFieldCount>& starts) {
  if (length == 0) return 1;  // field 1's start stays where it was
  bool in_quotes = false;
  std::size_t count = 1;
  if (buffer[0] == '"') {
    buffer[0] = '\0';
    starts[0] = 1;
    in_quotes = true;
  } else {
    starts[0] = 0;
  }
  for (std::size_t pos = 0; pos < length && count < kFieldCount; ++pos) {
    const char c = buffer[pos];
    if (c == '"') {
      in_quotes = !in_quotes;
      const char after = buffer[pos + 1];
      if (!in_quotes && after != '\0' && after != ',' && after != '\n' && after != '\r') return -1;
    } else if (c == ',' && !in_quotes) {
      if (pos > 0 && buffer[pos - 1] == '"') buffer[pos - 1] = '\0';
      buffer[pos] = '\0';
      std::size_t start = pos + 1;
      if (buffer[pos + 1] == '"') {
        buffer[pos + 1] = '\0';
        in_quotes = true;
        start = pos + 2;
      }
      starts[count] = start;
      if (count == kFieldCount - 1 && start < length && buffer[length - 1] == '"') {
        buffer[length - 1] = '\0';
      }
      ++count;
    }
  }
  return static_cast<int>(count);
}

struct LineCase {
  const ModelLine& model;
  std::uint32_t number;
  InputMode mode;
  std::uint32_t field1_start_before;  // where the previous split left field 1
  std::string buffer;                 // the line buffer once the line end is cut
};

// The data structure errors a line must raise, by kind, and where its illegal characters are.
void check_messages(FuzzChecks& checks, const LineCase& c, const Record& record,
                    const std::vector<std::string>& messages) {
  const ModelLine& m = c.model;
  checks.expect(count_starting(messages, "Line ") == (m.overlong ? 1u : 0u),
                "line %u: the over-long line message is %s", c.number,
                m.overlong ? "missing" : "raised");
  checks.expect(reported_positions(messages) == illegal_positions(m.text, c.mode),
                "line %u: illegal characters reported at other positions", c.number);
  checks.expect(count_starting(messages, "Zero length line") == (m.text.empty() ? 1u : 0u),
                "line %u: the zero-length message does not match the line", c.number);
  for (const std::string& message : messages) {
    checks.expect(message.size() < MessageBuffer::kCapacity, "line %u: a message of %zu characters",
                  c.number, message.size());
  }
  if (m.text.empty()) return;

  // The field-count test reads field 1 where the previous split left its start.
  const std::string_view field1 =
      text_from(c.buffer, c.field1_start_before, static_cast<std::size_t>(kFieldTable[0].width));
  const bool applies = field1.size() > 2 && field1[2] == '2';
  const bool short_line = record.field_count < static_cast<int>(kFieldCount);
  switch (c.mode) {
    case InputMode::kComma:
      checks.expect(count_starting(messages, "Illegal character (\")") ==
                        (record.field_count == -1 ? 1u : 0u),
                    "line %u: the misplaced-quote message does not match the split", c.number);
      checks.expect(count_starting(messages, "Only ") == (short_line && applies ? 1u : 0u),
                    "line %u: the field-count message does not match %d fields", c.number,
                    record.field_count);
      break;
    case InputMode::kFixed:
      checks.expect(count_starting(messages, "Only ") == (short_line && applies ? 1u : 0u),
                    "line %u: the full-field message does not match %d fields", c.number,
                    record.field_count);
      break;
    case InputMode::kTab:
      checks.expect(count_starting(messages, "Only ") == 0, "line %u: a field count is tested",
                    c.number);
      break;
  }
}

// Every field text lies inside the buffer, holds no NUL and keeps to its limit, and is the
// text the split or count by its rules gives.
// With fields_read false the line's fields were only counted: only the count is checked.
void check_fields(FuzzChecks& checks, const LineCase& c, const Record& record, bool fields_read) {
  const char* buffer_begin = record.line.data();
  const char* buffer_end = buffer_begin + kLineBufferSize - 1;  // the last byte stays NUL
  checks.expect(record.line[kLineBufferSize - 1] == '\0', "line %u: the last byte was written",
                c.number);
  for (std::size_t f = 0; fields_read && f < kFieldCount; ++f) {
    const std::string_view text = record.field_text(f);
    const auto width = static_cast<std::size_t>(kFieldTable[f].width);
    const std::size_t limit = c.mode == InputMode::kFixed ? width : kMaxDelimitedFieldText;
    const bool inside =
        text.empty() || (text.data() >= buffer_begin && text.data() + text.size() <= buffer_end);
    checks.expect(inside && text.find('\0') == std::string_view::npos && text.size() <= limit,
                  "line %u: field %zu has a text outside its bounds", c.number, f + 1);
    checks.expect(record.width_limited_field_text(f) == text.substr(0, width),
                  "line %u: field %zu: the width-limited text is not the text cut to %zu", c.number,
                  f + 1, width);
  }

  const ModelLine& m = c.model;
  const std::string& buffer = c.buffer;
  const std::string_view split_part(buffer.data(), buffer.find('\0'));
  std::array<std::string_view, kFieldCount> expected{};
  std::string split_buffer;  // the comma split's copy of the buffer
  int expected_count = 0;
  if (m.text.empty()) {
    expected_count = 0;  // not split: every text is empty
  } else if (c.mode == InputMode::kComma) {
    std::array<std::size_t, kFieldCount> starts;
    starts.fill(std::string::npos);
    starts[0] = c.field1_start_before;  // an empty split leaves it
    split_buffer = buffer;
    expected_count = model_comma_split(split_buffer, split_part.size(), starts);
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      expected[f] = text_from(split_buffer, starts[f], kMaxDelimitedFieldText);
    }
    if (!split_part.empty() && split_part.find('"') == std::string_view::npos) {
      // Without quotes the split is a plain one.
      int plain_count = 0;
      checks.expect(
          plain_split(split_part, ',', plain_count) == expected && plain_count == expected_count,
          "line %u: the comma split by its rules is not the plain split", c.number);
    }
  } else if (c.mode == InputMode::kTab) {
    expected = plain_split(split_part, '\t', expected_count);
  } else {
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      const auto start = static_cast<std::size_t>(kFieldTable[f].start);
      const auto width = static_cast<std::size_t>(kFieldTable[f].width);
      std::string_view region = std::string_view(buffer).substr(start, width);
      if (start + width <= m.text.size() && expected_count == static_cast<int>(f)) {
        // A complete field loses its trailing white space.
        while (!region.empty() && is_white(region.back())) region.remove_suffix(1);
        ++expected_count;
      }
      expected[f] = region.substr(0, region.find('\0'));
    }
  }
  checks.expect(record.field_count == expected_count, "line %u: %d fields, expected %d", c.number,
                record.field_count, expected_count);
  if (!fields_read) return;
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    if (record.field_text(f) != expected[f]) {
      checks.fail("line %u: field %zu is \"%s\", expected \"%s\"", c.number, f + 1,
                  escaped(record.field_text(f)).c_str(), escaped(expected[f]).c_str());
    }
  }
}

// The texts line preparation found (during a plain split, or later) are those that the general
// index finds from the starts and the NULs, and each packed form is its text's.
void check_same_texts_as_the_general_index(FuzzChecks& checks, std::uint32_t number,
                                           const Record& record) {
  Record general = record;
  index_fields(general);
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    checks.expect(record.field_text(f) == general.field_text(f) &&
                      record.packed_field_text(f) == packed_text(record.field_text(f)),
                  "line %u: field %zu: the text found with the split is not the indexed one",
                  number, f + 1);
  }
}

// A fixed-length line: line preparation stores nothing into the line (the buffer is the line as
// read, its line end cut), and its texts (kTexts) are those of the plain reference, the count of
// full fields that NULs their trailing white space followed by the general index: the same
// count, texts, width-limited texts and packed forms.
void check_same_texts_as_the_reference_count(FuzzChecks& checks, const LineCase& c,
                                             const Record& record, LineNeeds needs) {
  checks.expect(std::string_view(record.line.data(), kLineBufferSize) == c.buffer,
                "line %u: line preparation wrote into the fixed-length line", c.number);
  Record reference = record;
  reference.field_count = count_full_fields(reference);
  checks.expect(record.field_count == reference.field_count,
                "line %u: %d full fields, the reference counts %d", c.number, record.field_count,
                reference.field_count);
  if (needs != LineNeeds::kTexts) return;
  index_fields(reference);
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    checks.expect(record.field_text(f) == reference.field_text(f) &&
                      record.width_limited_field_text(f) == reference.width_limited_field_text(f) &&
                      record.packed_field_text(f) == reference.packed_field_text(f),
                  "line %u: field %zu is \"%s\", the reference gives \"%s\"", c.number, f + 1,
                  escaped(record.field_text(f)).c_str(), escaped(reference.field_text(f)).c_str());
  }
}

// Every other form of line preparation that this machine runs leaves the record, the checksum
// and the messages as the machine's form did (record, checksum and messages), from the record
// as it was before (before, checksum_before).
void check_same_preparation_in_every_form(FuzzChecks& checks, std::uint32_t number,
                                          const Record& before, const LineReader::Line& line,
                                          LineNeeds needs, std::uint8_t checksum_before,
                                          const Record& record, std::uint8_t checksum,
                                          const std::vector<std::string>& messages) {
  for (const KernelForm form : kKernelForms) {
    if (form == machine_kernel_form() || !kernel_form_runs(form)) continue;
    Record other = before;
    KeepingHandler handler;
    MessageBuffer message;
    std::uint8_t sum = checksum_before;
    prepare_line(other, line, number, needs, sum, message, handler, form);
    checks.expect(
        other.line == record.line && other.starts == record.starts &&
            other.text_lengths == record.text_lengths &&
            other.packed_texts == record.packed_texts && other.field_count == record.field_count &&
            other.printable == record.printable && sum == checksum && handler.messages == messages,
        "line %u: the kernel form %d prepares it otherwise than form %d", number,
        static_cast<int>(form), static_cast<int>(machine_kernel_form()));
  }
}

}  // namespace

// The machine's form of the byte kernels gives the portable form's results on the line as read,
// in the line buffer with the bytes of earlier lines after it: the character scan of both
// separators, the comma count, the comma, space, NUL and white-space masks of every step, the
// one-character texts of every block of sixteen, and the check digit at every place.
void check_kernels(FuzzChecks& checks, std::uint32_t number, const Record& record,
                   std::size_t length) {
  const auto* text = reinterpret_cast<const unsigned char*>(record.line.data());
  for (const bool tab : {false, true}) {
    const LineScan fast = tab ? FastKernels::scan_characters<true>(text, length)
                              : FastKernels::scan_characters<false>(text, length);
    const LineScan portable = tab ? PortableKernels::scan_characters<true>(text, length)
                                  : PortableKernels::scan_characters<false>(text, length);
    checks.expect(fast.checksum == portable.checksum && fast.illegal == portable.illegal &&
                      fast.quote == portable.quote,
                  "line %u: the %s character scan differs from the portable one", number,
                  FastKernels::kName);
  }
  const char* line = record.line.data();
  checks.expect(
      FastKernels::count_commas(line, length) == PortableKernels::count_commas(line, length),
      "line %u: the %s comma count differs from the portable one", number, FastKernels::kName);
  for (std::size_t step = 0; step < length; step += 64) {
    checks.expect(FastKernels::comma_mask(line + step) == PortableKernels::comma_mask(line + step),
                  "line %u: the %s comma mask at %zu differs from the portable one", number,
                  FastKernels::kName, step);
    checks.expect(
        FastKernels::space_mask(line + step) == PortableKernels::space_mask(line + step) &&
            FastKernels::nul_mask(line + step) == PortableKernels::nul_mask(line + step) &&
            FastKernels::white_space_mask(line + step) ==
                PortableKernels::white_space_mask(line + step),
        "line %u: a %s space, NUL or white-space mask at %zu differs from the portable one", number,
        FastKernels::kName, step);
  }
  for (std::size_t at = 0; at < length; at += 16) {
    std::array<std::uint32_t, 16> fast_lengths{};
    std::array<std::uint32_t, 16> portable_lengths{};
    std::array<std::uint64_t, 16> fast_packed{};
    std::array<std::uint64_t, 16> portable_packed{};
    FastKernels::one_character_texts(line + at, fast_lengths.data(), fast_packed.data());
    PortableKernels::one_character_texts(line + at, portable_lengths.data(),
                                         portable_packed.data());
    checks.expect(fast_lengths == portable_lengths && fast_packed == portable_packed,
                  "line %u: the %s one-character texts at %zu differ from the portable ones",
                  number, FastKernels::kName, at);
  }
  for (std::size_t at = 0; at < length; ++at) {
    checks.expect(FastKernels::check_digit_passes(line + at) ==
                      PortableKernels::check_digit_passes(line + at),
                  "line %u: the %s check digit at %zu differs from the portable one", number,
                  FastKernels::kName, at);
  }
}

// The split of a comma-separated line of legal characters (whichever fast split took it) is
// the general split's: the field count, field 1's start, and, where the starts are read, every
// start and every byte of the buffer. before is the record before line preparation.
void check_same_split_as_the_general_one(FuzzChecks& checks, std::uint32_t number,
                                         const Record& before, const Record& record,
                                         LineNeeds needs) {
  Record general = before;
  // What is left of a longer line before becomes NUL, as line preparation leaves it.
  std::fill(general.line.begin() + record.length, general.line.end(), '\0');
  std::size_t end = record.length;
  while (end > 0 && (general.line[end - 1] == '\r' || general.line[end - 1] == '\n')) {
    general.line[--end] = '\0';
  }
  if (end == 0) return;
  for (std::size_t i = 0; i < end; ++i) {
    const auto byte = static_cast<unsigned char>(general.line[i]);
    if (byte < 32 || byte > 127) return;
  }
  std::fill(general.starts.begin() + 1, general.starts.end(), kNoFieldStart);
  const int count = split_comma_line(general.line.data(), general.starts);
  checks.expect(record.field_count == count, "line %u: %d fields, the general split finds %d",
                number, record.field_count, count);
  checks.expect(record.starts[0] == general.starts[0],
                "line %u: field 1 starts at %u, the general split starts it at %u", number,
                record.starts[0], general.starts[0]);
  if (needs == LineNeeds::kCount) return;
  checks.expect(record.starts == general.starts,
                "line %u: the starts differ from the general split's", number);
  if (needs == LineNeeds::kStarts) {
    checks.expect(record.line == general.line, "line %u: the NULs differ from the general split's",
                  number);
    return;
  }
  // The texts come with their lengths, over the line as read: the general split's indexed.
  index_fields(general);
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    checks.expect(record.field_text(f) == general.field_text(f) &&
                      record.packed_field_text(f) == general.packed_field_text(f),
                  "line %u: field %zu: the text differs from the general split's", number, f + 1);
  }
}

int fuzz_line_prep(const std::uint8_t* data, std::size_t size) {
  FuzzChecks checks("line_prep");
  FuzzInput input(data, size);
  const std::uint8_t selector = input.take_byte();
  const InputMode mode = kModes[selector % kModes.size()];
  // Some files begin with one long line that ends just before the reader's first buffer fill
  // does, so that the fuzzed lines cross from one fill to the next (a CR LF pair split by the
  // end of a fill among them).
  std::string content;
  if ((selector / kModes.size()) % 2 == 1) {
    const std::size_t crossing = (selector / (2 * kModes.size())) % kFillCrossings;
    content.assign(kReaderFill - crossing - 1, 'x');
    content.push_back('\n');
  }
  content += input.rest();

  static const TempFolder kFolder("zemo-fuzz-line-prep");
  const std::string path = kFolder.file("data");
  if (!checks.expect(write_file(path, content), "cannot write %s", path.c_str())) {
    return checks.result();
  }
  const std::vector<ModelLine> expected_lines = model_lines(content);

  // The lines are read with a form of the reader's line copy that the content's length picks
  // among those this machine runs, each line checked against the model.
  const KernelForm reader_form = kKernelForms[content.size() % kKernelForms.size()];
  LineReader reader(kernel_form_runs(reader_form) ? reader_form : machine_kernel_form());
  if (!checks.expect(reader.open(path), "cannot open %s", path.c_str())) return checks.result();
  Record record;
  record.mode = mode;
  KeepingHandler handler;
  MessageBuffer message;
  std::uint8_t checksum = 0;
  std::uint8_t expected_checksum = 0;
  std::uint32_t number = 1;
  LineReader::Line line;
  LineReader::Status status;
  while ((status = reader.next({record.line.data(), kMaxLineChars}, line)) ==
         LineReader::Status::kLine) {
    if (!checks.expect(number <= expected_lines.size(), "line %u read beyond the last line",
                       number)) {
      break;
    }
    const ModelLine& m = expected_lines[number - 1];
    const bool same = line.length == m.text.size() && line.overlong == m.overlong &&
                      line.had_line_feed == m.had_line_feed &&
                      std::memcmp(record.line.data(), m.text.data(), m.text.size()) == 0;
    if (!same) {
      checks.fail("line %u is read as %u characters (overlong %d), expected \"%s\"", number,
                  line.length, line.overlong, escaped(m.text).c_str());
      break;
    }
    check_kernels(checks, number, record, line.length);
    const LineCase c{m, number, mode, record.starts[0], buffer_after_line_end(m.text)};
    handler.messages.clear();
    // As in the record loop: each line is read over the previous one, and the texts are found
    // as a validating run finds them, or only the starts, or, as a run without validation
    // does, only the count.
    constexpr std::array<LineNeeds, 3> kNeeds = {LineNeeds::kCount, LineNeeds::kTexts,
                                                 LineNeeds::kStarts};
    const LineNeeds needs = kNeeds[number % kNeeds.size()];
    const Record before = record;
    // Blocks of lines prepared apart from the lines before them take field 1's start from this.
    const std::uint32_t field_one_start =
        field_one_start_after(record.line.data(), line.length, mode, record.starts[0]);
    const std::uint8_t checksum_before = checksum;
    prepare_line(record, line, number, needs, checksum, message, handler);
    check_same_preparation_in_every_form(checks, number, before, line, needs, checksum_before,
                                         record, checksum, handler.messages);
    checks.expect(record.starts[0] == field_one_start,
                  "line %u: field 1 starts at %u, field_one_start_after says %u", number,
                  record.starts[0], field_one_start);
    if (mode == InputMode::kComma)
      check_same_split_as_the_general_one(checks, number, before, record, needs);
    // A delimited line's starts and NULs (kStarts) must give its texts when indexed; a
    // fixed-length line's texts are found only when asked for.
    const bool fields_read =
        needs == LineNeeds::kTexts || (needs == LineNeeds::kStarts && mode != InputMode::kFixed);
    if (mode == InputMode::kFixed) {
      check_same_texts_as_the_reference_count(checks, c, record, needs);
    } else if (needs == LineNeeds::kStarts) {
      index_fields(record);
      check_same_texts_as_the_general_index(checks, number, record);
    } else if (fields_read && mode == InputMode::kTab) {
      // The tab split stores NULs; a comma-separated line's texts were compared with the
      // general split's above.
      check_same_texts_as_the_general_index(checks, number, record);
    }
    check_messages(checks, c, record, handler.messages);
    check_fields(checks, c, record, fields_read);
    expected_checksum ^= model_line_checksum(m.text);
    checks.expect(checksum == expected_checksum, "line %u: checksum %u, expected %u", number,
                  checksum, expected_checksum);
    checks.expect(std::all_of(record.line.begin() + record.length, record.line.end(),
                              [](char b) { return b == 0; }),
                  "line %u: the buffer is not all NUL beyond the line", number);
    ++number;
  }
  checks.expect(status == LineReader::Status::kEnd, "the reader ended with an error");
  checks.expect(number - 1 == expected_lines.size(), "%u lines read, expected %zu", number - 1,
                expected_lines.size());
  return checks.result();
}

}  // namespace zemo
