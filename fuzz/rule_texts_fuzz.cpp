// Fuzz bodies: the rule-text file (its index, its builder and printer) and the long rule-text
// file.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "refdata/rule_texts.h"
#include "ruletexts.h"

namespace zemo {

namespace {

constexpr std::size_t kNumberBytes = 4;

std::uint32_t number_at(std::string_view bytes, std::size_t at) {
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < kNumberBytes; ++i)
    n = (n << 8) | static_cast<unsigned char>(bytes[at + i]);
  return n;
}

struct Entry {
  std::uint32_t rule;
  std::string text;  // up to its first NUL
};

// The entries a rule-text file declares, when the file holds them all.
std::optional<std::vector<Entry>> model_entries(std::string_view bytes) {
  if (bytes.size() < kNumberBytes) return std::nullopt;
  const std::uint64_t count = number_at(bytes, 0);
  if ((bytes.size() - kNumberBytes) / (kNumberBytes + kRuleTextLength) < count) return std::nullopt;
  std::vector<Entry> entries;
  const std::size_t first_text = kNumberBytes + kNumberBytes * count;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view slot = bytes.substr(first_text + kRuleTextLength * i, kRuleTextLength);
    entries.push_back(
        {number_at(bytes, kNumberBytes * (i + 1)), std::string(slot.substr(0, slot.find('\0')))});
  }
  return entries;
}

// The text the index gives for rule: the first entry's, or the not-found text.
std::string model_rule_text(const std::vector<Entry>& entries, std::uint32_t rule,
                            bool database_mode) {
  for (const Entry& e : entries) {
    if (e.rule == rule) return e.text;
  }
  if (database_mode) return {};
  char text[64];
  std::snprintf(text, sizeof text, "No error for %08lx           ",
                static_cast<unsigned long>(rule));
  return text;
}

// Runs zemo-ruletexts with its command line; the CSV of print goes to printed.
int run_tool(std::initializer_list<const char*> args, std::string* printed = nullptr) {
  const std::vector<const char*> argv(args);
  std::FILE* out = std::tmpfile();
  const DiscardingConsole console;
  const int code = run_ruletexts(argv, out, console.console().err);
  if (printed != nullptr) {
    std::rewind(out);
    printed->clear();
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, out)) > 0) printed->append(chunk, got);
  }
  std::fclose(out);
  return code;
}

// A rule-text file read by the index and printed by the tool.
void check_rule_text_file(FuzzChecks& checks, const TempFolder& folder, std::string_view bytes,
                          bool database_mode) {
  const std::string path = folder.file("57204.bin");
  write_file(path, bytes);
  const std::optional<std::vector<Entry>> entries = model_entries(bytes);

  RunSettings settings;
  settings.explain = true;
  settings.database_mode = database_mode;
  const DiscardingConsole console;
  RuleTextIndex index;
  bool loaded = true;
  try {
    index.load_rule_text_index(settings, console.console(), path);
  } catch (const InternalErrorRaised& e) {
    loaded = false;
    checks.expect(e.code == InternalError::kFinput, "internal error %u",
                  static_cast<unsigned>(e.code));
  }
  if (!checks.expect(loaded == entries.has_value(), "the file is %s, the index %s",
                     entries ? "whole" : "truncated", loaded ? "loaded" : "refused") ||
      !loaded) {
    return;
  }
  std::vector<std::uint32_t> rules = {0, 31115, std::numeric_limits<std::uint32_t>::max()};
  for (const Entry& e : *entries) {
    rules.push_back(e.rule);
    rules.push_back(e.rule + 1);
  }
  for (const std::uint32_t rule : rules) {
    const std::string want = model_rule_text(*entries, rule, database_mode);
    const std::string got(index.rule_text(rule));
    if (got != want) {
      checks.fail("rule %u: text \"%s\", expected \"%s\"", rule, escaped(got).c_str(),
                  escaped(want).c_str());
    }
  }

  // The printed CSV builds a file of the same texts, unless a rule repeats or a text holds a
  // line end (neither can be written as a CSV line).
  std::string csv;
  if (!checks.expect(run_tool({"zemo-ruletexts", "print", path.c_str()}, &csv) == kRuleTextsOk,
                     "print refuses a whole file")) {
    return;
  }
  std::map<std::uint32_t, int> seen;
  bool representable = true;
  for (const Entry& e : *entries) {
    representable =
        representable && ++seen[e.rule] == 1 && e.text.find_first_of("\r\n") == std::string::npos;
  }
  if (!representable) return;
  const std::string csv_path = folder.file("printed.csv");
  const std::string rebuilt = folder.file("rebuilt.bin");
  write_file(csv_path, csv);
  if (run_tool({"zemo-ruletexts", "build", csv_path.c_str(), rebuilt.c_str()}) != kRuleTextsOk) {
    checks.fail("build refuses the printed CSV:\n%s", escaped(csv).c_str());
    return;
  }
  const std::optional<std::string> again = read_file(rebuilt);
  const auto rebuilt_entries = again ? model_entries(*again) : std::nullopt;
  const bool same = rebuilt_entries && rebuilt_entries->size() == entries->size() &&
                    std::equal(entries->begin(), entries->end(), rebuilt_entries->begin(),
                               [](const Entry& a, const Entry& b) {
                                 return a.rule == b.rule && a.text == b.text;
                               });
  checks.expect(same, "print then build changes the texts");
}

// A CSV given to build: a refused one leaves no file; an accepted one prints to a CSV that
// builds the same file, and prints the same again.
void check_builder(FuzzChecks& checks, const TempFolder& folder, std::string_view csv) {
  const std::string csv_path = folder.file("rules.csv");
  const std::string bin = folder.file("built.bin");
  std::filesystem::remove(bin);
  write_file(csv_path, csv);
  const int code = run_tool({"zemo-ruletexts", "build", csv_path.c_str(), bin.c_str()});
  if (code != kRuleTextsOk) {
    checks.expect(code == kRuleTextsRefused, "build exits with %d", code);
    checks.expect(!std::filesystem::exists(bin), "a refused build leaves a file");
    return;
  }
  const std::optional<std::string> built = read_file(bin);
  if (!checks.expect(built && model_entries(*built), "build writes a truncated file")) return;

  std::string printed;
  checks.expect(run_tool({"zemo-ruletexts", "print", bin.c_str()}, &printed) == kRuleTextsOk,
                "print refuses a built file");
  const std::string printed_path = folder.file("printed.csv");
  const std::string rebuilt = folder.file("rebuilt.bin");
  write_file(printed_path, printed);
  if (run_tool({"zemo-ruletexts", "build", printed_path.c_str(), rebuilt.c_str()}) !=
      kRuleTextsOk) {
    checks.fail("build refuses its own printed CSV:\n%s", escaped(printed).c_str());
  }
  checks.expect(read_file(rebuilt) == built, "print then build gives another file");
  std::string printed_again;
  run_tool({"zemo-ruletexts", "print", rebuilt.c_str()}, &printed_again);
  checks.expect(printed_again == printed, "the CSV printed again differs");
}

// The long texts as a scan of the file from its start finds them: the header line is passed
// over; the first line that begins with a rule's number and has four commas gives the text
// after the fourth comma and the character after it, up to the last character of the line.
std::map<std::uint32_t, std::string> model_long_texts(std::string_view content) {
  std::string plain;  // CR LF read as LF
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    plain.push_back(content[i]);
  }
  std::map<std::uint32_t, std::string> texts;
  std::string_view rest(plain);
  bool header = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (header) {
      header = false;
      continue;
    }
    // The leading number; one beyond 32 bits names no rule.
    std::uint64_t number = 0;
    std::size_t digits = 0;
    bool too_large = false;
    for (; digits < line.size() && line[digits] >= '0' && line[digits] <= '9'; ++digits) {
      number = number * 10 + static_cast<std::uint64_t>(line[digits] - '0');
      too_large = too_large || number > std::numeric_limits<std::uint32_t>::max();
      if (too_large) number = 0;
    }
    if (digits == 0 || too_large) continue;
    std::size_t at = 0;
    int commas = 0;
    while (commas < 4 && at < line.size()) {
      if (line[at++] == ',') ++commas;
    }
    if (commas < 4) continue;
    const std::size_t start = at + 1;
    const std::size_t stop = line.size() - 1;
    texts.try_emplace(static_cast<std::uint32_t>(number),
                      start < stop ? std::string(line.substr(start, stop - start)) : std::string());
  }
  return texts;
}

}  // namespace

int fuzz_rule_text_index(const std::uint8_t* data, std::size_t size) {
  FuzzChecks checks("rule_text_index");
  FuzzInput input(data, size);
  const std::uint8_t selector = input.take_byte();
  static const TempFolder kFolder("zemo-fuzz-rule-texts");
  if (selector % 2 == 0) {
    check_rule_text_file(checks, kFolder, input.rest(), (selector / 2) % 2 == 1);
  } else {
    check_builder(checks, kFolder, input.rest());
  }
  return checks.result();
}

int fuzz_long_rule_texts(const std::uint8_t* data, std::size_t size) {
  FuzzChecks checks("long_rule_texts");
  const std::string_view content = FuzzInput(data, size).rest();
  static const TempFolder kFolder("zemo-fuzz-long-rule-texts");
  const std::string path = kFolder.file("57204rl.csv");
  write_file(path, content);
  LongRuleTexts texts;
  if (!checks.expect(texts.open(path), "cannot open the file")) return checks.result();

  // Every number that begins a line, its neighbours, and a few fixed ones.
  std::vector<std::uint32_t> rules = {0, 31115, std::numeric_limits<std::uint32_t>::max()};
  std::string_view rest = content;
  while (!rest.empty()) {
    std::uint64_t number = 0;
    std::size_t digits = 0;
    while (digits < rest.size() && digits < 10 && rest[digits] >= '0' && rest[digits] <= '9') {
      number = number * 10 + static_cast<std::uint64_t>(rest[digits] - '0');
      ++digits;
    }
    if (digits > 0 && number <= std::numeric_limits<std::uint32_t>::max()) {
      rules.push_back(static_cast<std::uint32_t>(number));
      rules.push_back(static_cast<std::uint32_t>(number + 1));
    }
    const std::size_t end = rest.find('\n');
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  const std::map<std::uint32_t, std::string> expected = model_long_texts(content);
  for (const std::uint32_t rule : rules) {
    const std::string got(texts.long_rule_text(rule));
    const auto found = expected.find(rule);
    const std::string want = found != expected.end()
                                 ? found->second
                                 : "Long Error Message not found for Rule " + std::to_string(rule);
    if (got != want) {
      checks.fail("rule %u: \"%s\", expected \"%s\"", rule, escaped(got).c_str(),
                  escaped(want).c_str());
    }
  }
  return checks.result();
}

}  // namespace zemo
