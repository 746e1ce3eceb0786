/*
 * Converts between CSV lines and a binary file made of a count, that many rule numbers and as many
 * fixed-size text slots. build reads the whole CSV, splits it into views, parses them, and opens
 * the output after the complete image is encoded in memory. print checks the declared count
 * against the file size before it computes an entry's offset. The file helpers report their own
 * errors to err, so callers just turn false into an exit code.
 */
#include "ruletexts.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "refdata/rule_texts.h"

namespace zemo {

namespace {

constexpr const char* kUsage =
    "Usage: zemo-ruletexts build <rules.csv> <out.bin>\n"
    "       zemo-ruletexts print <file.bin>\n";
constexpr const char* kCantOpen = "zemo-ruletexts: cannot open %s: %s\n";
constexpr const char* kReadFailed = "zemo-ruletexts: reading %s failed: %s\n";
constexpr const char* kWriteFailed = "zemo-ruletexts: writing %s failed: %s\n";
constexpr const char* kLineRefused = "zemo-ruletexts: %s line %lu: %s\n";
constexpr const char* kNothingWritten = "zemo-ruletexts: %s not written\n";
constexpr const char* kTruncatedCount =
    "zemo-ruletexts: %s is truncated: it has no count of texts\n";
constexpr const char* kTruncated =
    "zemo-ruletexts: %s is truncated: %u texts declared, room for %u\n";
// Why a line of the CSV is refused.
constexpr const char* kNoComma = "no comma after the rule number";
constexpr const char* kNotANumber = "the rule number \"%.*s\" is not a decimal number";
constexpr const char* kNumberTooLarge = "the rule number %.*s is larger than 4294967295";
constexpr const char* kNoClosingQuote = "the quoted text has no closing quote";
constexpr const char* kAfterClosingQuote = "characters follow the closing quote";
constexpr const char* kStrayQuote = "a double quote in a text not enclosed in double quotes";
constexpr const char* kStrayComma = "a comma in a text not enclosed in double quotes";
constexpr const char* kNulInText = "the text holds a NUL byte";
constexpr const char* kTextTooLong = "the text has %zu characters, more than %zu";
constexpr const char* kDuplicateRule = "rule %lu was already given on line %lu";
constexpr const char* kPrintRule = "%lu,";

// Most characters of a refused rule number shown in its message.
constexpr int kShownNumberChars = 40;
// Matches the four shifts in append_number; the size in encode and the offsets in print depend on
// it too.
constexpr std::size_t kNumberBytes = 4;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct RuleText {
  std::uint32_t rule;
  std::string text;
};

// Reads the whole file at path into content; on failure writes why to err.
bool read_file(const char* path, std::string& content, std::FILE* err) {
  const File file(std::fopen(path, "rb"));
  if (!file) {
    std::fprintf(err, kCantOpen, path, std::strerror(errno));
    return false;
  }
  char chunk[64 * 1024];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) content.append(chunk, got);
  // fread returns 0 both at the end of the file and on an error; without this test a half-read
  // file would pass as complete.
  if (std::ferror(file.get())) {
    std::fprintf(err, kReadFailed, path, std::strerror(errno));
    return false;
  }
  return true;
}

// The lines of content: a CR LF pair ends a line as a LF does; a last line without a line end
// counts, an empty remainder after the last line end does not.
std::vector<std::string_view> split_lines(std::string_view content) {
  // The views point into the caller's buffer, which must outlive them. A blank line gives an empty
  // view, which parse_line refuses for lack of a comma.
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
  }
  return lines;
}

// Parses one CSV line into entry. Empty result when it is accepted, otherwise why not.
std::string parse_line(std::string_view line, RuleText& entry) {
  char reason[160];
  const std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) return kNoComma;
  const std::string_view number = line.substr(0, comma);
  // The view has no terminating NUL, so messages print it by length; the cap also keeps them
  // within the reason buffer.
  const int shown = static_cast<int>(std::min<std::size_t>(number.size(), kShownNumberChars));
  if (number.empty() ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::snprintf(reason, sizeof reason, kNotANumber, shown, number.data());
    return reason;
  }
  std::uint64_t value = 0;
  for (const char c : number) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit value cannot overflow, however long the number. For 4294967296, nine digits give
    // 429496729 and the tenth passes the limit. Leading zeros are accepted: 007 is rule 7.
    if (value > std::numeric_limits<std::uint32_t>::max()) {
      std::snprintf(reason, sizeof reason, kNumberTooLarge, shown, number.data());
      return reason;
    }
  }
  entry.rule = static_cast<std::uint32_t>(value);

  const std::string_view text = line.substr(comma + 1);
  entry.text.clear();
  if (!text.empty() && text.front() == '"') {
    std::size_t i = 1;
    // Stops with i on the closing quote, which must be the last character. In "a""b" the quotes at
    // 2 and 3 add one quote and i moves on to b; the quote at 5 has no partner and ends the loop.
    for (;; ++i) {
      if (i == text.size()) return kNoClosingQuote;
      if (text[i] != '"') {
        entry.text.push_back(text[i]);
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        entry.text.push_back('"');
        ++i;
      } else {
        break;
      }
    }
    if (i + 1 != text.size()) return kAfterClosingQuote;
  } else {
    if (text.find('"') != std::string_view::npos) return kStrayQuote;
    if (text.find(',') != std::string_view::npos) return kStrayComma;
    entry.text.assign(text);
  }
  // print ends a text at its first NUL, so one inside would cut the text short when read back.
  if (entry.text.find('\0') != std::string::npos) return kNulInText;
  // Counts bytes. encode subtracts this size from the slot length, and a longer text would make
  // that unsigned result wrap.
  if (entry.text.size() > kRuleTextLength) {
    std::snprintf(reason, sizeof reason, kTextTooLong, entry.text.size(), kRuleTextLength);
    return reason;
  }
  return {};
}

// Writes the most significant byte first on any machine: 258 becomes 00 00 01 02.
void append_number(std::string& bytes, std::uint32_t number) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<char>((number >> shift) & 0xFF));
  }
}

std::uint32_t number_at(std::string_view bytes, std::size_t at) {
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < kNumberBytes; ++i) {
    // Where char is signed, a byte such as 0xFF would widen to a negative value without the cast
    // and set the higher bits.
    number = (number << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return number;
}

// The rule-text file of entries: the count, the rule numbers, then the texts NUL-padded to 32.
std::string encode(const std::vector<RuleText>& entries) {
  std::string bytes;
  bytes.reserve(kNumberBytes + entries.size() * (kNumberBytes + kRuleTextLength));
  append_number(bytes, static_cast<std::uint32_t>(entries.size()));
  for (const RuleText& e : entries) append_number(bytes, e.rule);
  for (const RuleText& e : entries) {
    bytes.append(e.text);
    bytes.append(kRuleTextLength - e.text.size(), '\0');
  }
  return bytes;
}

bool write_file(const char* path, std::string_view bytes, std::FILE* err) {
  File file(std::fopen(path, "wb"));
  if (!file) {
    std::fprintf(err, kCantOpen, path, std::strerror(errno));
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  const int write_errno = errno;
  // Buffered bytes may fail to reach the file only at this point, so the result counts as well.
  // release keeps the deleter from closing again, and write_errno survives a change of errno here.
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed) {
    std::fprintf(err, kWriteFailed, path, std::strerror(written ? errno : write_errno));
    std::remove(path);
    return false;
  }
  return true;
}

// A refused line does not stop the loop, so one run reports the refused lines of the whole CSV.
// Accepted entries keep their input order. An empty CSV is accepted and gives a file of four zero
// bytes.
int build(const char* csv_path, const char* out_path, std::FILE* err) {
  std::string content;
  if (!read_file(csv_path, content, err)) return kRuleTextsRefused;
  const std::vector<std::string_view> lines = split_lines(content);

  std::vector<RuleText> entries;
  entries.reserve(lines.size());
  std::unordered_map<std::uint32_t, std::size_t> line_of_rule;
  bool refused = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const unsigned long line_number = static_cast<unsigned long>(i + 1);
    RuleText entry;
    std::string reason = parse_line(lines[i], entry);
    if (reason.empty()) {
      const auto [seen, added] = line_of_rule.try_emplace(entry.rule, i + 1);
      if (!added) {
        char text[96];
        std::snprintf(text, sizeof text, kDuplicateRule, static_cast<unsigned long>(entry.rule),
                      static_cast<unsigned long>(seen->second));
        reason = text;
      }
    }
    if (!reason.empty()) {
      std::fprintf(err, kLineRefused, csv_path, line_number, reason.c_str());
      refused = true;
      continue;
    }
    entries.push_back(std::move(entry));
  }
  if (refused) {
    std::fprintf(err, kNothingWritten, out_path);
    return kRuleTextsRefused;
  }
  return write_file(out_path, encode(entries), err) ? kRuleTextsOk : kRuleTextsRefused;
}

// Writes text as a CSV column: in double quotes, with its quotes doubled, when it holds a
// character that would end or split the column.
void print_text(std::string_view text, std::FILE* out) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    std::fwrite(text.data(), 1, text.size(), out);
    return;
  }
  std::fputc('"', out);
  for (const char c : text) {
    if (c == '"') std::fputc('"', out);
    std::fputc(c, out);
  }
  std::fputc('"', out);
}

int print(const char* bin_path, std::FILE* out, std::FILE* err) {
  std::string content;
  if (!read_file(bin_path, content, err)) return kRuleTextsRefused;
  if (content.size() < kNumberBytes) {
    std::fprintf(err, kTruncatedCount, bin_path);
    return kRuleTextsRefused;
  }
  const std::uint32_t count = number_at(content, 0);
  // Counts whole entries and drops a remainder: 80 bytes give 76 / 36 = 2. Entries beyond the
  // declared count are accepted but not printed.
  const std::size_t room = (content.size() - kNumberBytes) / (kNumberBytes + kRuleTextLength);
  if (room < count) {
    std::fprintf(err, kTruncated, bin_path, static_cast<unsigned>(count),
                 static_cast<unsigned>(room));
    return kRuleTextsRefused;
  }
  const std::string_view bytes(content);
  // With a count of 2, the numbers start at 4 and 8, the texts at 12 and 44. The room check keeps
  // them inside bytes.
  const std::size_t first_text = kNumberBytes + kNumberBytes * count;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t rule = number_at(bytes, kNumberBytes + kNumberBytes * i);
    const std::string_view slot = bytes.substr(first_text + kRuleTextLength * i, kRuleTextLength);
    std::fprintf(out, kPrintRule, static_cast<unsigned long>(rule));
    // A text that fills its slot has no NUL; find then returns npos and substr takes all 32 bytes.
    print_text(slot.substr(0, slot.find('\0')), out);
    std::fputc('\n', out);
  }
  return kRuleTextsOk;
}

}  // namespace

int run_ruletexts(std::span<const char* const> args, std::FILE* out, std::FILE* err) {
  // With no argument after the program name, the empty command matches no branch below and ends in
  // the usage error.
  const std::string_view command = args.size() > 1 ? args[1] : "";
  if (command == "--help" && args.size() == 2) {
    std::fputs(kUsage, out);
    return kRuleTextsOk;
  }
  if (command == "build" && args.size() == 4) return build(args[2], args[3], err);
  if (command == "print" && args.size() == 3) return print(args[2], out, err);
  std::fputs(kUsage, err);
  return kRuleTextsUsage;
}

}  // namespace zemo
