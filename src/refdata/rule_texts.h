// Rule texts: the short text of each rule from the rule-text file "57204.bin", shown on error
// lines with explain (-x), and the long text of each rule from "57204rl.csv", shown by the rule
// summary of database mode.
//
// The rule-text file holds big-endian unsigned 32-bit numbers: N, then N rule numbers, then N
// texts of 32 bytes each (a shorter text ends at its first NUL). Text i starts at byte
// 4 + 4 * N + 32 * i.
//
// The long rule-text file is text: a header line, never used, then one line per rule: the rule
// number in decimal at the start, three columns without commas, and the long text in double
// quotes running to the end of the line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/console.h"
#include "base/settings.h"

namespace zemo {

inline constexpr const char* kRuleTextFileName = "57204.bin";
inline constexpr const char* kLongRuleTextFileName = "57204rl.csv";
// Bytes of one short text in the rule-text file.
inline constexpr std::size_t kRuleTextLength = 32;

class RuleTextIndex {
 public:
  RuleTextIndex() = default;
  RuleTextIndex(const RuleTextIndex&) = delete;
  RuleTextIndex& operator=(const RuleTextIndex&) = delete;
  RuleTextIndex(RuleTextIndex&&) noexcept = default;
  RuleTextIndex& operator=(RuleTextIndex&&) noexcept = default;

  // With explain on: opens the rule-text file at path (binary) and builds the index of its
  // rule numbers, writing "Loading %u Error Strings..." and "Done reading %lu strings.\n\n" to
  // console.out unless in database mode. A file that cannot be opened writes "Can't open: %s\n"
  // to console.err; a truncated or unreadable file writes a message of its own there; both
  // throw InternalErrorRaised{kFinput}. An index that cannot be allocated throws
  // InternalErrorRaised{kMemory} without a message. With explain off nothing is opened.
  void load_rule_text_index(const RunSettings& settings, const Console& console,
                            const std::string& path = kRuleTextFileName);

  // The short text of rule (at most 32 characters); for a rule not in the file "No error for
  // %08lx           " formatted with rule, or the empty text in database mode; the empty
  // text when explain was off at loading. Valid until the next call.
  std::string_view rule_text(std::uint32_t rule);

  // Releases the index and closes the file; rule_text then gives the empty text.
  void close();

  bool is_loaded() const { return explain_; }
  // The number of texts the file declares.
  std::uint32_t size() const { return count_; }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  // Rule number -> offset of the text of the first entry with that number.
  std::unordered_map<std::uint32_t, std::uint64_t> offsets_;
  std::uint32_t count_ = 0;
  bool explain_ = false;
  bool database_mode_ = false;
  std::array<char, kRuleTextLength + 1> text_{};
};

class LongRuleTexts {
 public:
  LongRuleTexts() = default;
  LongRuleTexts(const LongRuleTexts&) = delete;
  LongRuleTexts& operator=(const LongRuleTexts&) = delete;

  // Reads the whole long rule-text file at path (a CR LF pair is read as LF) and indexes its
  // lines. False when it cannot be opened or read.
  bool open(const std::string& path);
  bool is_open() const { return open_; }
  void close();

  // The long text of rule: on the first line after the header whose leading decimal number is
  // rule, the characters after the fourth comma and the one after it (the opening quote), up
  // to the last character of the line (the closing quote), both excluded. For a rule without a
  // line: "Long Error Message not found for Rule " followed by rule in decimal. Lines with
  // fewer than four commas, or not beginning with a digit, match no rule. Valid until the next
  // call.
  std::string_view long_rule_text(std::uint32_t rule);

 private:
  struct Span {
    std::size_t begin;
    std::size_t length;
  };
  std::string content_;
  // Rule number -> the long text of the first line with that number.
  std::unordered_map<std::uint32_t, Span> texts_;
  bool open_ = false;
  std::array<char, 64> not_found_{};
};

}  // namespace zemo
