// Fuzz body: a whole run of the program on a fuzzed data file.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "base/console.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "record/field_table.h"
#include "record/line_prep.h"
#include "run/ini.h"
#include "run/run.h"

namespace zemo {

namespace {

namespace fs = std::filesystem;

constexpr const char* kDataFile = "data";
constexpr const char* kRowsFile = "rows.txt";
constexpr std::array<const char*, 4> kReferenceFiles = {"57204va.csv", "postcode.csv",
                                                        "vurncode.csv", "57204rl.csv"};
constexpr const char* kRuleTextFile = "57204.bin";
// The report formats every run writes beside the classic files.
constexpr const char* kSummaryFile = "summary.json";
constexpr const char* kJsonFile = "hits.jsonl";
constexpr const char* kHtmlFile = "report.html";
constexpr const char* kValidFile = "valid.out";
constexpr const char* kInvalidFile = "invalid.out";

// The working folder of the runs: the bundled reference files and the rule-text file built
// from the bundled short texts. Each run leaves only these behind.
class RunFolder {
 public:
  RunFolder() : folder_("zemo-fuzz-run") {
    const fs::path data = bundled_data_folder();
    for (const char* name : kReferenceFiles) fs::copy_file(data / name, folder_.path() / name);
    const std::string bin = folder_.file(kRuleTextFile);
    if (!build_bundled_rule_text_file(bin)) throw std::runtime_error("cannot build " + bin);
  }
  const fs::path& path() const { return folder_.path(); }

  // Removes everything a run made (the data file stays, for the next run of the same input).
  void clean() const {
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      const std::string name = entry.path().filename().string();
      const bool kept =
          name == kRuleTextFile || name == kDataFile ||
          std::find(kReferenceFiles.begin(), kReferenceFiles.end(), name) != kReferenceFiles.end();
      if (!kept) made.push_back(entry.path());
    }
    for (const fs::path& p : made) fs::remove_all(p);
  }

 private:
  TempFolder folder_;
};

enum class RunKind { kNormal, kWhole, kDatabase };

struct Arguments {
  std::vector<std::string> texts;
  RunKind kind = RunKind::kNormal;
  unsigned job = 0;
};

// Byte 1: the kind of run and the input mode; byte 2: further switches.
Arguments arguments(std::uint8_t kind_byte, std::uint8_t switches) {
  Arguments a;
  a.kind = static_cast<RunKind>(kind_byte % 3);
  a.texts = {"zemo-validate", kDataFile};
  constexpr std::array<const char*, 3> kInputModes = {"-tc", "-tf", "-tt"};
  a.texts.emplace_back(kInputModes[(kind_byte / 3) % 3]);
  const unsigned extra = kind_byte / 9;
  switch (a.kind) {
    case RunKind::kNormal:
    case RunKind::kWhole: {
      struct Bit {
        unsigned mask;
        const char* text;
      };
      constexpr std::array<Bit, 8> kSwitches = {{{0x01, "-x"},
                                                 {0x02, "-v"},
                                                 {0x04, "-h"},
                                                 {0x08, "-r"},
                                                 {0x10, "-w0"},
                                                 {0x20, "-c"},
                                                 {0x40, "-uc"},
                                                 {0x80, "-uf"}}};
      for (const Bit& bit : kSwitches) {
        if (switches & bit.mask) a.texts.emplace_back(bit.text);
      }
      if (a.kind == RunKind::kWhole) {
        a.texts.emplace_back("-y");
        a.texts.emplace_back("-e0");
      } else if (extra & 1) {
        a.texts.emplace_back("-e3");
      }
      if (extra & 2) a.texts.emplace_back("-n");
      if (extra & 6) a.texts.emplace_back("-i" + std::to_string(1 + switches % kFieldCount));
      break;
    }
    case RunKind::kDatabase:
      a.job = switches;
      a.texts.emplace_back("-f" + std::to_string(a.job));
      a.texts.emplace_back(std::string("-o") + kRowsFile);
      if (extra & 1) a.texts.emplace_back("-w0");
      if (extra & 2) a.texts.emplace_back("-e2");
      break;
  }
  for (const char* option : {"--summary=", "--json=", "--html=", "--valid=", "--invalid="}) {
    a.texts.emplace_back(option);
  }
  a.texts.end()[-5] += kSummaryFile;
  a.texts.end()[-4] += kJsonFile;
  a.texts.end()[-3] += kHtmlFile;
  a.texts.end()[-2] += kValidFile;
  a.texts.end()[-1] += kInvalidFile;
  return a;
}

// What the report formats must hold whatever the data: JSON text without a raw control
// character (each object on its line), a page without markup from the data, the summary's
// record count the information file's, and, when every line is checked, every byte of the
// data file in the valid or the invalid file.
void check_reports(FuzzChecks& checks, const Arguments& a, const std::string* records,
                   std::string_view content) {
  const std::optional<std::string> json = read_file(kJsonFile);
  if (checks.expect(json.has_value(), "no JSON Lines file")) {
    checks.expect(json->empty() || json->back() == '\n', "the JSON Lines file ends mid-line");
    const auto raw_control = std::find_if(json->begin(), json->end(), [](char c) {
      return static_cast<unsigned char>(c) < 32 && c != '\n';
    });
    checks.expect(raw_control == json->end(), "a raw control character in the JSON Lines file");
  }
  const std::optional<std::string> page = read_file(kHtmlFile);
  if (checks.expect(page.has_value(), "no HTML page")) {
    checks.expect(page->find("<script") == std::string::npos, "a script element in the page");
    checks.expect(page->size() < 1024 * 1024, "a page of %zu bytes", page->size());
  }
  const std::optional<std::string> summary = read_file(kSummaryFile);
  if (checks.expect(summary.has_value(), "no summary") && records != nullptr) {
    checks.expect(summary->find("\n  \"records\": " + *records + ",\n") != std::string::npos,
                  "the summary's records are not the information file's %s", records->c_str());
  }
  if (a.kind != RunKind::kWhole) return;
  const std::optional<std::string> valid = read_file(kValidFile);
  const std::optional<std::string> invalid = read_file(kInvalidFile);
  if (checks.expect(valid.has_value() && invalid.has_value(), "no valid or invalid file")) {
    checks.expect(valid->size() + invalid->size() == content.size(),
                  "valid and invalid lines hold %zu bytes, the data file %zu",
                  valid->size() + invalid->size(), content.size());
  }
}

// The value of key in the first section named section of the file's sections.
const std::string* value_of(const IniSections& sections, std::string_view section,
                            std::string_view key) {
  for (const IniSection& s : sections) {
    if (s.name != section) continue;
    for (const IniKey& k : s.keys) {
      if (k.name == key) return &k.value;
    }
    return nullptr;
  }
  return nullptr;
}

void check_information_file(FuzzChecks& checks, const Arguments& a, int exit_code,
                            std::string_view content) {
  char name[32];
  if (a.kind == RunKind::kDatabase) {
    std::snprintf(name, sizeof name, "%08u.INF", a.job);
  } else {
    std::snprintf(name, sizeof name, "57204.INF");
  }
  if (!checks.expect(fs::exists(name), "no information file %s", name)) return;
  IniSections info;
  checks.expect(ini_load(name, info), "cannot load %s", name);
  const std::string* rules_version = value_of(info, "Main", "RulesVersion");
  checks.expect(rules_version != nullptr && *rules_version == "1.1", "no RulesVersion in %s", name);
  // Without -y a data structure error ends the run with exit code 0 before the totals.
  if (a.kind != RunKind::kWhole && value_of(info, "Flags", "DataStructureError") != nullptr) {
    checks.expect(exit_code == 0, "a data structure error, exit code %d", exit_code);
    return;
  }
  const std::string* records = value_of(info, "Main", "NumberOfRecords");
  const std::string* errors = value_of(info, "Main", "NumberOfErrors");
  if (!checks.expect(records != nullptr && errors != nullptr, "%s has no totals", name)) return;
  check_reports(checks, a, records, content);
  checks.expect((exit_code == 1) == (*errors == "0"), "exit code %d with %s errors", exit_code,
                errors->c_str());

  const std::vector<ModelLine> lines = model_lines(content);
  if (a.kind == RunKind::kWhole) {
    // Every line is processed: no error limit, and data structure errors do not stop.
    checks.expect(*records == std::to_string(lines.size()), "%s records, the file has %zu lines",
                  records->c_str(), lines.size());
    std::uint8_t checksum = 0;
    for (const ModelLine& line : lines) checksum ^= model_line_checksum(line.text);
    const std::string* got = value_of(info, "Main", "Checksum");
    checks.expect(got != nullptr && *got == std::to_string(checksum_as_printed(checksum)),
                  "checksum %s, expected %u", got == nullptr ? "missing" : got->c_str(),
                  checksum_as_printed(checksum));
  }
  if (a.kind == RunKind::kDatabase) {
    const std::string* code = value_of(info, "Main", "ExitCode");
    checks.expect(code != nullptr && *code == std::to_string(exit_code),
                  "ExitCode %s, exit code %d", code == nullptr ? "missing" : code->c_str(),
                  exit_code);
    // One row per record processed: the job and line numbers unless the job is 0, then every
    // field in its fixed-length column.
    const std::optional<std::string> rows = read_file(kRowsFile);
    if (!checks.expect(rows.has_value(), "no rows file")) return;
    const std::size_t row_length = (a.job == 0 ? 0 : 13) + kFixedRecordLength;
    std::size_t count = 0;
    std::string_view rest(*rows);
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      if (!checks.expect(end != std::string_view::npos, "the last row has no line end")) break;
      checks.expect(end == row_length, "row %zu has %zu characters, expected %zu", count + 1, end,
                    row_length);
      rest.remove_prefix(end + 1);
      ++count;
    }
    checks.expect(*records == std::to_string(count), "%s records, %zu rows", records->c_str(),
                  count);
  }
}

// The console and every file a run leaves in the working folder, the reference files aside,
// with the figures that differ between two runs of the same data normalised: the elapsed
// time, and the value of --threads.
using RunOutputs = std::map<std::string, std::string>;

std::string normalised(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string line(text.substr(at, end - at));
    at = end;
    for (const char* key : {"SecondsElapsed=", "SecondsPerRecord="}) {
      if (line.starts_with(key)) line = std::string(key) + "N\n";
    }
    if (line.find(" seconds elapsed. ") != std::string::npos) line = "N seconds elapsed.\n";
    for (std::size_t p = line.find("--threads="); p != std::string::npos;
         p = line.find("--threads=", p + 1)) {
      std::size_t digits = p + 10;
      while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
      line.replace(p + 10, digits - (p + 10), "T");
    }
    out += line;
  }
  return out;
}

std::string stream_text(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  std::array<char, 4096> chunk{};
  for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0;)
    text.append(chunk.data(), n);
  return text;
}

RunOutputs run_with_threads(const Arguments& a, unsigned threads, unsigned block_size,
                            const RunFolder& folder) {
  std::vector<std::string> texts = a.texts;
  // The valid and invalid files are copied as lines are read, by one thread; the page shows
  // the time of the run.
  std::erase_if(texts, [block_size](const std::string& t) {
    // Now and then without the report formats: the workers then build the error lines, and a
    // quiet run passes over the blocks without hits.
    const bool report = t.starts_with("--json=") || t.starts_with("--summary=");
    return t.starts_with("--valid=") || t.starts_with("--invalid=") || t.starts_with("--html=") ||
           (report && block_size % 4 < 2);
  });
  texts.insert(texts.begin() + 1, "--threads=" + std::to_string(threads));
  texts.insert(texts.begin() + 2, "--block-size=" + std::to_string(block_size));
  // Quiet runs pass over the blocks without hits as a whole.
  if (block_size % 2 == 1) texts.emplace_back("-q");
  std::vector<const char*> argv;
  for (const std::string& text : texts) argv.push_back(text.c_str());
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), std::fclose);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen("/dev/null", "r"),
                                                           std::fclose);
  if (!out || !err || !in) throw std::runtime_error("cannot open the console files");
  RunOutputs outputs;
  const int code = run_program(static_cast<int>(argv.size()), argv.data(),
                               Console{out.get(), err.get(), in.get()});
  outputs["exit code"] = std::to_string(code);
  outputs["console out"] = normalised(stream_text(out.get()));
  outputs["console err"] = normalised(stream_text(err.get()));
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    if (name == kRuleTextFile || name == kDataFile ||
        std::find(kReferenceFiles.begin(), kReferenceFiles.end(), name) != kReferenceFiles.end()) {
      continue;
    }
    const std::optional<std::string> content = read_file(name);
    outputs["file " + name] = content ? normalised(*content) : "(unreadable)";
  }
  return outputs;
}

// A run with workers, in blocks of block_size bytes, leaves every byte a one-thread run leaves.
void check_threaded_run(FuzzChecks& checks, const Arguments& a, unsigned block_size,
                        const RunFolder& folder) {
  folder.clean();
  const RunOutputs one = run_with_threads(a, 1, block_size, folder);
  folder.clean();
  const RunOutputs many = run_with_threads(a, 3, block_size, folder);
  for (const auto& [name, text] : one) {
    const auto other = many.find(name);
    if (!checks.expect(other != many.end(), "%s: only in the one-thread run", name.c_str())) {
      continue;
    }
    checks.expect(other->second == text, "%s differs with 3 threads:\n%s\n---\n%s", name.c_str(),
                  escaped(text).c_str(), escaped(other->second).c_str());
  }
  for (const auto& [name, text] : many) {
    checks.expect(one.contains(name), "%s: only in the run with 3 threads", name.c_str());
  }
}

}  // namespace

int fuzz_run(const std::uint8_t* data, std::size_t size) {
  FuzzChecks checks("run");
  FuzzInput input(data, size);
  const std::uint8_t kind_byte = input.take_byte();
  const std::uint8_t switches = input.take_byte();
  const std::string_view content = input.rest();
  const Arguments a = arguments(kind_byte, switches);

  static const RunFolder kFolder;
  const InWorkingFolder in_folder(kFolder.path());
  if (!checks.expect(write_file(kDataFile, content), "cannot write the data file")) {
    return checks.result();
  }
  std::vector<const char*> argv;
  for (const std::string& text : a.texts) argv.push_back(text.c_str());
  const DiscardingConsole console;
  const int exit_code = run_program(static_cast<int>(argv.size()), argv.data(), console.console());
  checks.expect(exit_code == 0 || exit_code == 1, "exit code %d", exit_code);
  check_information_file(checks, a, exit_code, content);
  check_threaded_run(checks, a, 1 + switches % 512, kFolder);
  if (checks.failed()) {
    std::string line;
    for (const std::string& text : a.texts) line += " " + text;
    std::fprintf(stderr, "fuzz run: the command line was%s\n", line.c_str());
  }
  kFolder.clean();
  return checks.result();
}

}  // namespace zemo
