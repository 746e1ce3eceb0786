// The table of targets and their seed inputs, made from the files of the source tree.
#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "run/switches.h"

namespace zemo {

namespace fs = std::filesystem;

std::span<const FuzzTarget> fuzz_targets() {
  static constexpr std::array<FuzzTarget, 8> kTargets = {{
      {"line_prep", fuzz_line_prep},
      {"record_forms", fuzz_record_forms},
      {"run", fuzz_run},
      {"ini", fuzz_ini},
      {"code_lists", fuzz_code_lists},
      {"rule_text_index", fuzz_rule_text_index},
      {"long_rule_texts", fuzz_long_rule_texts},
      {"switches", fuzz_switches},
  }};
  return kTargets;
}

namespace {

struct SourceFile {
  std::string label;  // where it comes from, usable in a file name
  std::string bytes;
};

// The files below folder (recursively) whose name passes keep, in path order, each distinct
// content once.
template <typename Keep>
std::vector<SourceFile> files_below(const fs::path& source, const fs::path& folder, Keep keep) {
  std::vector<fs::path> paths;
  if (fs::is_directory(source / folder)) {
    for (const auto& entry : fs::recursive_directory_iterator(source / folder)) {
      if (entry.is_regular_file() && keep(entry.path())) paths.push_back(entry.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<SourceFile> files;
  std::set<std::string> seen;
  for (const fs::path& path : paths) {
    std::optional<std::string> bytes = read_file(path.string());
    if (!bytes || !seen.insert(*bytes).second) continue;
    std::string label = fs::relative(path, source).string();
    std::replace(label.begin(), label.end(), '/', '-');
    files.push_back({label, std::move(*bytes)});
  }
  return files;
}

bool in_before_folder(const fs::path& path) {
  return path.parent_path().filename() == "before";
}

// Data files: those of the whole-program cases, the bundled sample and the rule fixture.
std::vector<SourceFile> data_files(const fs::path& source) {
  std::vector<SourceFile> files = files_below(source, "tests/e2e", [](const fs::path& p) {
    const std::string name = p.filename().string();
    return in_before_folder(p) && (name.rfind("data.", 0) == 0 || name == "record.csv");
  });
  for (const char* single : {"data/sample.csv", "tests/fixtures/rule_coverage/data.csv"}) {
    std::optional<std::string> bytes = read_file((source / single).string());
    if (bytes) files.push_back({single, std::move(*bytes)});
  }
  for (SourceFile& f : files) std::replace(f.label.begin(), f.label.end(), '/', '-');
  return files;
}

// The input mode a data file is written in: 0 comma, 1 fixed-length, 2 tab (as the targets
// number them).
std::uint8_t input_mode_of(const SourceFile& file) {
  if (file.label.ends_with(".txt")) return 1;
  if (file.label.ends_with(".tsv")) return 2;
  return 0;
}

std::string with_prefix(std::initializer_list<std::uint8_t> prefix, std::string_view bytes) {
  std::string input;
  for (const std::uint8_t b : prefix) input.push_back(static_cast<char>(b));
  input += bytes;
  return input;
}

// A command line for the switches target: the program's path, then args, separated by NUL
// bytes.
std::string command_line(const std::vector<std::string>& args) {
  std::string input = "zemo-validate";
  for (const std::string& arg : args) {
    input.push_back('\0');
    input += arg;
  }
  return input;
}

}  // namespace

std::vector<FuzzSeed> fuzz_seeds(const fs::path& source) {
  std::vector<FuzzSeed> seeds;
  const auto add = [&](std::string target, std::string name, std::string bytes) {
    seeds.push_back({std::move(target), std::move(name), std::move(bytes)});
  };

  const std::vector<SourceFile> data = data_files(source);
  std::set<std::string> lines;
  for (const SourceFile& file : data) {
    const std::uint8_t mode = input_mode_of(file);
    for (std::uint8_t m = 0; m < 3; ++m) {
      add("line_prep", file.label + "-mode" + std::to_string(m), with_prefix({m}, file.bytes));
    }
    // The same lines after a long first line, starting one byte before the reader's first
    // fill ends.
    add("line_prep", file.label + "-crossing",
        with_prefix({static_cast<std::uint8_t>(mode + 9)}, file.bytes));
    // Runs: normal, -y -e0 and database mode in the file's own input mode, and a normal run
    // with explain and verbose output.
    for (std::uint8_t kind = 0; kind < 3; ++kind) {
      const auto kind_byte = static_cast<std::uint8_t>(kind + 3 * mode);
      add("run", file.label + "-kind" + std::to_string(kind),
          with_prefix({kind_byte, kind == 2 ? std::uint8_t{42} : std::uint8_t{0}}, file.bytes));
    }
    add("run", file.label + "-explain",
        with_prefix({static_cast<std::uint8_t>(3 * mode), 0x03}, file.bytes));
    if (mode == 0) {
      std::string_view rest(file.bytes);
      while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (!line.empty()) lines.emplace(line);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      }
    }
  }
  std::size_t number = 0;
  for (const std::string& line : lines)
    add("record_forms", "line" + std::to_string(++number), line);

  for (const SourceFile& file : files_below(source, "tests/e2e", [](const fs::path& p) {
         const std::string ext = p.extension().string();
         return ext == ".INF" || ext == ".ctl";
       })) {
    add("ini", file.label, file.bytes);
  }

  // Reference files, each with the default allocation unit (128, unit choice 7), a unit of 3
  // (choice 2) that makes the lists grow and the largest unit (choice 8).
  constexpr std::array<const char*, 3> kReferenceNames = {"postcode.csv", "vurncode.csv",
                                                          "57204va.csv"};
  for (std::uint8_t kind = 0; kind < kReferenceNames.size(); ++kind) {
    const std::string name = kReferenceNames[kind];
    for (const fs::path folder : {"data", "tests/e2e", "tests/fixtures"}) {
      for (const SourceFile& file :
           files_below(source, folder, [&](const fs::path& p) { return p.filename() == name; })) {
        for (const std::uint8_t unit_choice : {7, 2, 8}) {
          add("code_lists", file.label + "-unit" + std::to_string(unit_choice),
              with_prefix({static_cast<std::uint8_t>(kind + 3 * unit_choice)}, file.bytes));
        }
      }
    }
  }

  // The rule-text file built from the bundled short texts, read in both modes; the bundled
  // CSV and the rule-text files of the cases.
  const std::string csv = (source / "data/ruletexts.csv").string();
  if (const std::optional<std::string> bytes = read_file(csv)) {
    add("rule_text_index", "ruletexts.csv", with_prefix({1}, *bytes));
    const TempFolder folder("zemo-fuzz-seeds");
    const std::string bin = folder.file("57204.bin");
    if (build_bundled_rule_text_file(bin)) {
      if (const std::optional<std::string> built = read_file(bin)) {
        add("rule_text_index", "bundled.bin", with_prefix({0}, *built));
        add("rule_text_index", "bundled.bin-database", with_prefix({2}, *built));
      }
    }
  }
  for (const SourceFile& file : files_below(
           source, "tests/e2e", [](const fs::path& p) { return p.extension() == ".bin"; })) {
    add("rule_text_index", file.label, with_prefix({0}, file.bytes));
  }
  for (const fs::path folder : {"data", "tests/e2e"}) {
    for (const SourceFile& file : files_below(
             source, folder, [](const fs::path& p) { return p.filename() == "57204rl.csv"; })) {
      add("long_rule_texts", file.label, file.bytes);
    }
  }

  // Command lines: runs of each kind, the usage, data files named as the outputs and outputs
  // named as the inputs, and names and counts at their limits and one past them.
  struct CommandLine {
    const char* name;
    std::vector<std::string> args;
  };
  const std::string long_name(kMaxFileNameLength + 1, 'a');
  std::vector<std::string> every_rule;
  for (std::size_t rule = 1; rule <= kMaxIgnoredRules + 1; ++rule)
    every_rule.push_back("-j" + std::to_string(rule));
  const std::vector<CommandLine> command_lines = {
      {"usage", {}},
      {"normal", {"data.csv"}},
      {"console-switches", {"data.csv", "-x", "-v", "-h", "-r", "-w0", "-e3", "-b", "-q"}},
      {"layouts", {"-tf", "keep.csv", "-uc", "-i3", "-n", "-g6", "-j101", "-d1", "-y"}},
      {"control-file", {"data.csv", "-c"}},
      {"no-validation", {"data.csv", "-z", "-a3", "-s1", "-p..", "-l2"}},
      {"database", {"data.csv", "-f42", "-orows.txt"}},
      {"database-job-zero", {"data.csv", "-f0", "-orows.txt", "-w0", "-e2"}},
      {"error-file-is-data", {"57204.err"}},
      {"information-file-is-data", {"57204.INF"}},
      {"country-error-file-is-data", {"57104.err", "-g6"}},
      {"control-file-is-data", {"0001_018.ctl", "-c"}},
      {"report-is-data", {"00000000.ERRORS", "-f"}},
      {"job-information-file-is-data", {"00000000.INF", "-f0", "-orows.txt"}},
      {"rows-file-is-data", {"keep.csv", "-f0", "-okeep.csv"}},
      {"rows-file-is-reference", {"data.csv", "-f7", "-opostcode.csv"}},
      {"rows-file-is-rule-texts", {"data.csv", "-f7", "-o57204.bin"}},
      {"rows-file-is-report", {"data.csv", "-f0", "-o00000000.SUMMARY"}},
      {"rows-file-overwrites", {"data.csv", "-f0", "-okeep.csv"}},
      {"allocation-unit-zero", {"data.csv", "-a0"}},
      {"database-allocation-unit-zero", {"data.csv", "-f1", "-orows.txt", "-a0"}},
      {"two-data-files", {"data.csv", "keep.csv"}},
      {"unknown-switches", {"data.csv", "-k", "-t", "-g7", "-"}},
      {"field-out-of-range", {"data.csv", "-i57"}},
      {"job-number-too-large", {"data.csv", "-f10000000"}},
      {"data-file-name-too-long", {long_name}},
      {"rows-file-name-too-long", {"data.csv", "-f1", "-o" + long_name}},
      {"folder-name-too-long", {"data.csv", "-p" + long_name.substr(0, kMaxDirectoryLength + 1)}},
      {"names-at-their-limits",
       {long_name.substr(0, kMaxFileNameLength), "-o" + long_name.substr(0, kMaxFileNameLength),
        "-p" + long_name.substr(0, kMaxDirectoryLength)}},
      {"missing-data-file", {"missing.csv"}},
      {"data-file-is-a-folder", {".."}},
  };
  for (const CommandLine& c : command_lines) add("switches", c.name, command_line(c.args));
  std::vector<std::string> ignored = {"data.csv"};
  ignored.insert(ignored.end(), every_rule.begin(), every_rule.end());
  add("switches", "every-rule-ignored-and-one-more", command_line(ignored));
  ignored.pop_back();
  add("switches", "every-rule-ignored", command_line(ignored));
  return seeds;
}

}  // namespace zemo
