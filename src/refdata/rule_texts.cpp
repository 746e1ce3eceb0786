#include "refdata/rule_texts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "base/errors.h"

namespace zemo {

namespace {

constexpr const char* kCantOpen = "Can't open: %s\n";
constexpr const char* kLoading = "Loading %u Error Strings...";
constexpr const char* kDoneReading = "Done reading %lu strings.\n\n";
constexpr const char* kNoErrorFor = "No error for %08lx           ";
constexpr const char* kLongTextNotFound = "Long Error Message not found for Rule %lu";
// Our own: the file is too short for its count, or for the counts it declares.
constexpr const char* kTruncatedCount =
    "Rule text file %s is truncated: it has no count of texts\n";
constexpr const char* kTruncated =
    "Rule text file %s is truncated: %u texts declared, room for %u\n";
constexpr const char* kReadFailed = "Reading the rule text file %s failed\n";

// Bytes of a number in the rule-text file, and of one entry (its rule number and its text).
constexpr std::uint64_t kNumberBytes = 4;
constexpr std::uint64_t kEntryBytes = kNumberBytes + kRuleTextLength;
// Commas before the long text of a line of the long rule-text file.
constexpr int kCommasBeforeLongText = 4;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void fail(InternalError code) {
  throw InternalErrorRaised{code};
}

// Reads one number, most significant byte first. False at the end of the file or on an error.
bool read_number(std::FILE* f, std::uint32_t& number) {
  unsigned char bytes[kNumberBytes];
  if (std::fread(bytes, 1, sizeof bytes, f) != sizeof bytes) return false;
  number = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
  return true;
}

// The size of the open file in bytes, 0 when it cannot be told (then every count is refused).
std::uint64_t file_size(std::FILE* f) {
  struct stat st {};
  if (::fstat(::fileno(f), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// Drops the CR of every CR LF pair, as reading in text mode does; a lone CR stays.
void drop_cr_before_lf(std::string& text) {
  std::size_t out = 0;
  for (std::size_t in = 0; in < text.size(); ++in) {
    if (text[in] == '\r' && in + 1 < text.size() && text[in + 1] == '\n') continue;
    text[out++] = text[in];
  }
  text.resize(out);
}

// The leading unsigned decimal number of line. False when the line does not begin with a digit
// or the number is beyond 32 bits (then it equals no rule number).
bool leading_rule_number(std::string_view line, std::uint32_t& number) {
  if (line.empty() || line[0] < '0' || line[0] > '9') return false;
  std::uint64_t value = 0;
  for (const char c : line) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return false;
  }
  number = static_cast<std::uint32_t>(value);
  return true;
}

// Where the long text of line starts: after its fourth comma and the opening quote; npos when
// the line has fewer than four commas.
std::size_t long_text_start(std::string_view line) {
  std::size_t at = 0;
  for (int comma = 0; comma < kCommasBeforeLongText; ++comma) {
    const std::size_t found = line.find(',', at);
    if (found == std::string_view::npos) return std::string_view::npos;
    at = found + 1;
  }
  return at + 1;
}

}  // namespace

void RuleTextIndex::load_rule_text_index(const RunSettings& settings, const Console& console,
                                         const std::string& path) {
  close();
  if (!settings.explain) return;
  database_mode_ = settings.database_mode;

  file_.reset(std::fopen(path.c_str(), "rb"));
  if (!file_) {
    std::fprintf(console.err, kCantOpen, path.c_str());
    fail(InternalError::kFinput);
  }
  std::FILE* f = file_.get();
  const std::uint64_t size = file_size(f);
  std::uint32_t count = 0;
  if (size < kNumberBytes) {
    std::fprintf(console.err, kTruncatedCount, path.c_str());
    fail(InternalError::kFinput);
  }
  if (!read_number(f, count)) {
    std::fprintf(console.err, kReadFailed, path.c_str());
    fail(InternalError::kFinput);
  }
  if (count == 0) {
    explain_ = true;
    return;
  }
  // Refuse a file too short for what it declares before allocating anything by its count.
  const std::uint64_t room = (size - kNumberBytes) / kEntryBytes;
  if (room < count) {
    std::fprintf(console.err, kTruncated, path.c_str(), static_cast<unsigned>(count),
                 static_cast<unsigned>(room));
    fail(InternalError::kFinput);
  }

  if (!database_mode_) std::fprintf(console.out, kLoading, static_cast<unsigned>(count));
  try {
    offsets_.reserve(count);
  } catch (const std::bad_alloc&) {
    fail(InternalError::kMemory);
  }
  const std::uint64_t first_text = kNumberBytes + kNumberBytes * count;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t rule = 0;
    if (!read_number(f, rule)) {
      std::fprintf(console.err, kReadFailed, path.c_str());
      fail(InternalError::kFinput);
    }
    // The first entry of a rule number wins, as a search from the first entry finds it.
    try {
      offsets_.try_emplace(rule, first_text + kRuleTextLength * i);
    } catch (const std::bad_alloc&) {
      fail(InternalError::kMemory);
    }
  }
  count_ = count;
  explain_ = true;
  if (!database_mode_) {
    std::fprintf(console.out, kDoneReading, static_cast<unsigned long>(count));
  }
}

std::string_view RuleTextIndex::rule_text(std::uint32_t rule) {
  if (!explain_) return {};
  const auto found = offsets_.find(rule);
  if (found == offsets_.end()) {
    if (database_mode_) return {};
    const int written =
        std::snprintf(text_.data(), text_.size(), kNoErrorFor, static_cast<unsigned long>(rule));
    return {text_.data(),
            std::min(static_cast<std::size_t>(std::max(written, 0)), text_.size() - 1)};
  }
  // A failed seek or a short read leaves the text of what was read.
  std::size_t got = 0;
  if (::fseeko(file_.get(), static_cast<off_t>(found->second), SEEK_SET) == 0) {
    got = std::fread(text_.data(), 1, kRuleTextLength, file_.get());
  }
  text_[got] = '\0';
  return {text_.data(), ::strnlen(text_.data(), got)};
}

void RuleTextIndex::close() {
  file_.reset();
  offsets_ = {};
  count_ = 0;
  explain_ = false;
  database_mode_ = false;
}

bool LongRuleTexts::open(const std::string& path) {
  close();
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  std::string content;
  char chunk[64 * 1024];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) content.append(chunk, got);
  if (std::ferror(file.get())) return false;
  drop_cr_before_lf(content);

  // Index every line after the header; the first line of a rule number wins, as the scan
  // from the start of the file finds it.
  std::unordered_map<std::uint32_t, Span> texts;
  const std::string_view all(content);
  std::size_t begin = all.find('\n');
  begin = begin == std::string_view::npos ? all.size() : begin + 1;
  while (begin < all.size()) {
    std::size_t end = all.find('\n', begin);
    const std::size_t next = end == std::string_view::npos ? all.size() : end + 1;
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = all.substr(begin, end - begin);
    std::uint32_t rule = 0;
    const std::size_t start = long_text_start(line);
    if (start != std::string_view::npos && leading_rule_number(line, rule)) {
      // The closing quote is the last character of the line; a line too short to hold the
      // two quotes gives the empty text.
      const std::size_t stop = line.empty() ? 0 : line.size() - 1;
      const std::size_t length = stop > start ? stop - start : 0;
      texts.try_emplace(rule, Span{begin + std::min(start, line.size()), length});
    }
    begin = next;
  }
  content_ = std::move(content);
  texts_ = std::move(texts);
  open_ = true;
  return true;
}

void LongRuleTexts::close() {
  content_ = {};
  texts_ = {};
  open_ = false;
}

std::string_view LongRuleTexts::long_rule_text(std::uint32_t rule) {
  const auto found = texts_.find(rule);
  if (found != texts_.end()) {
    return std::string_view(content_).substr(found->second.begin, found->second.length);
  }
  const int written = std::snprintf(not_found_.data(), not_found_.size(), kLongTextNotFound,
                                    static_cast<unsigned long>(rule));
  return {not_found_.data(),
          std::min(static_cast<std::size_t>(std::max(written, 0)), not_found_.size() - 1)};
}

}  // namespace zemo
