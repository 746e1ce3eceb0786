// Fuzz body: a whole command line, read by the switch parser alone and then run in a private
// working folder.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/paths.h"
#include "base/settings.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "run/exits.h"
#include "run/run.h"
#include "run/run_state.h"
#include "run/switches.h"

namespace zemo {

namespace {

namespace fs = std::filesystem;

// Room for a 65th -j past the 64 rules that can be ignored, and for names past the 259
// characters of a file name and the 255 of a folder (which are refused).
constexpr std::size_t kMaxArguments = 80;
constexpr std::size_t kMaxArgumentLength = 300;
// Records of the bundled sample kept as the data file: enough for a run to report something,
// few enough for a run to be quick.
constexpr std::size_t kDataRecords = 3;

constexpr std::array<const char*, 4> kReferenceFiles = {"57204va.csv", "postcode.csv",
                                                        "vurncode.csv", "57204rl.csv"};
constexpr const char* kRuleTextFile = "57204.bin";
constexpr const char* kLongRuleTextFile = "57204rl.csv";
// The data file is kept under a plain name, under one that -o may overwrite, and under the
// names of outputs a run may be given: the error file (also as -g6 names it), the information
// files of normal mode and of job 0, a report file of job 0, and the control file that -c
// names after the first record's institution code.
constexpr std::array<const char*, 8> kDataFileNames = {
    "data.csv",  "keep.csv",     "57204.err",       "57104.err",
    "57204.INF", "00000000.INF", "00000000.ERRORS", "0001_018.ctl"};

// The fuzzed bytes as an argument vector: the arguments are separated by NUL bytes, an empty
// input gives no argument at all (not even the program's path). Every '/' becomes '_', so that
// no argument names anything outside the working folder but the folder above it (which is no
// file); arguments past the first kMaxArguments are dropped and each is cut to
// kMaxArgumentLength characters.
std::vector<std::string> argument_vector(std::string_view bytes) {
  std::vector<std::string> args;
  if (bytes.empty()) return args;
  while (args.size() < kMaxArguments) {
    const std::size_t end = bytes.find('\0');
    std::string arg(bytes.substr(0, std::min(end, kMaxArgumentLength)));
    std::replace(arg.begin(), arg.end(), '/', '_');
    args.push_back(std::move(arg));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return args;
}

// One entry of the working folder as a run leaves it.
struct Entry {
  std::string name;
  bool regular = false;
  std::string bytes;  // of a regular file
};

std::vector<Entry> folder_entries(const fs::path& folder) {
  std::vector<Entry> entries;
  for (const auto& item : fs::directory_iterator(folder)) {
    Entry entry{item.path().filename().string(), item.is_regular_file() && !item.is_symlink(), {}};
    if (entry.regular) entry.bytes = read_file(item.path().string()).value_or("");
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// The working folder of the runs and the files it holds before each run (the fixtures): the
// bundled reference files, the rule-text file built from the bundled short texts and a short
// data file under the names of kDataFileNames.
class SwitchesFolder {
 public:
  SwitchesFolder() : folder_("zemo-fuzz-switches") {
    const fs::path data = bundled_data_folder();
    for (const char* name : kReferenceFiles) add((data / name).string(), name);
    const std::string bin = folder_.file(kRuleTextFile);
    if (!build_bundled_rule_text_file(bin)) throw std::runtime_error("cannot build " + bin);
    add(bin, kRuleTextFile);
    const std::optional<std::string> sample = read_file((data / "sample.csv").string());
    if (!sample) throw std::runtime_error("cannot read the bundled sample");
    std::size_t end = 0;
    for (std::size_t line = 0; line < kDataRecords && end != std::string::npos; ++line) {
      end = sample->find('\n', end);
      if (end != std::string::npos) ++end;
    }
    const std::string records = sample->substr(0, end);
    for (const char* name : kDataFileNames) fixtures_.push_back({name, true, records});
    std::sort(fixtures_.begin(), fixtures_.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    restore();
  }
  const fs::path& path() const { return folder_.path(); }

  // What the folder holds now that it did not hold before the run, one line each.
  std::vector<std::string> differences() const {
    const std::vector<Entry> now = folder_entries(folder_.path());
    std::vector<std::string> found;
    for (const Entry& fixture : fixtures_) {
      const auto entry = std::find_if(now.begin(), now.end(),
                                      [&](const Entry& e) { return e.name == fixture.name; });
      if (entry == now.end()) {
        found.push_back(fixture.name + " was removed");
      } else if (!entry->regular) {
        found.push_back(fixture.name + " is no longer a regular file");
      } else if (entry->bytes != fixture.bytes) {
        found.push_back(fixture.name + " was changed (" + std::to_string(fixture.bytes.size()) +
                        " bytes, now " + std::to_string(entry->bytes.size()) + ")");
      }
    }
    for (const Entry& entry : now) {
      if (!is_fixture(entry.name)) {
        found.push_back(escaped(entry.name) + " was made (" + std::to_string(entry.bytes.size()) +
                        " bytes)");
      }
    }
    return found;
  }

  bool is_fixture(std::string_view name) const {
    return std::any_of(fixtures_.begin(), fixtures_.end(),
                       [&](const Entry& f) { return f.name == name; });
  }
  // Whether the fixture called name is still as it was (true for a name that is none).
  bool fixture_kept(std::string_view name) const {
    const auto fixture = std::find_if(fixtures_.begin(), fixtures_.end(),
                                      [&](const Entry& f) { return f.name == name; });
    return fixture == fixtures_.end() || read_file(folder_.file(name)) == fixture->bytes;
  }

  // Removes what a run made and writes the fixtures it changed back. True when the folder is
  // as before the run again.
  bool restore() const {
    for (const auto& item : fs::directory_iterator(folder_.path())) {
      if (!is_fixture(item.path().filename().string())) {
        std::error_code ignored;
        fs::remove_all(item.path(), ignored);
      }
    }
    for (const Entry& fixture : fixtures_) {
      const std::string path = folder_.file(fixture.name);
      if (read_file(path) == fixture.bytes) continue;
      std::error_code ignored;
      fs::remove_all(path, ignored);
      if (!write_file(path, fixture.bytes)) return false;
    }
    return differences().empty();
  }

 private:
  void add(const std::string& from, const char* name) {
    const std::optional<std::string> bytes = read_file(from);
    if (!bytes) throw std::runtime_error("cannot read " + from);
    fixtures_.push_back({name, true, *bytes});
  }

  TempFolder folder_;
  std::vector<Entry> fixtures_;  // by name
};

// The error stream of a run, kept in memory.
class CapturedStream {
 public:
  CapturedStream() : stream_(open_memstream(&buffer_, &size_)) {
    if (stream_ == nullptr) throw std::runtime_error("cannot open a memory stream");
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  ~CapturedStream() {
    std::fclose(stream_);
    free(buffer_);
  }
  std::FILE* stream() const { return stream_; }
  std::string_view text() {
    std::fflush(stream_);
    return {buffer_, size_};
  }

 private:
  char* buffer_ = nullptr;  // owned by the stream until it is closed
  std::size_t size_ = 0;
  std::FILE* stream_;
};

// How parse_switches took the command line.
struct Parsed {
  enum class Outcome { kAccepted, kRefused, kExit, kShown, kOtherException } outcome;
  RunSettings settings;   // as filled, up to a refusal
  InternalError error{};  // kRefused
  int exit_code = 0;      // kExit
  std::string what;       // kOtherException
};

Parsed parse_alone(const std::vector<const char*>& argv) {
  Parsed p{Parsed::Outcome::kAccepted, {}, {}, 0, {}};
  const DiscardingConsole console;
  try {
    parse_switches(argv, p.settings, console.console().out, console.console().err, "zemo-validate");
  } catch (const InternalErrorRaised& e) {
    p.outcome = Parsed::Outcome::kRefused;
    p.error = e.code;
  } catch (const RunExit& e) {
    p.outcome = Parsed::Outcome::kExit;
    p.exit_code = e.exit_code;
  } catch (const InformationShown&) {
    p.outcome = Parsed::Outcome::kShown;
  } catch (const std::exception& e) {
    p.outcome = Parsed::Outcome::kOtherException;
    p.what = e.what();
  } catch (...) {
    p.outcome = Parsed::Outcome::kOtherException;
    p.what = "not a std::exception";
  }
  return p;
}

// Whether the run ended with a refusal of the checks before its outputs: the error stream
// ends with the refusal ("Refused: ...; nothing was written.", its names shown with their
// control characters escaped) and then the internal-error line of the mode, for internal error
// 3 or 5. Other text of the stream is left alone: the program's path and other names given on
// the command line are echoed as they are, and may hold a line that only looks like a refusal.
bool ended_with_refusal(std::string_view err, bool database_mode, std::string_view program) {
  for (const InternalError code : {InternalError::kSwitch, InternalError::kFoutput}) {
    char line[64];
    if (database_mode) {
      std::snprintf(line, sizeof line, "00000000 #############    ### ######## %u      ####   #\n",
                    static_cast<unsigned>(code));
    } else {
      std::snprintf(line, sizeof line, "- Internal Error: #%u\n", static_cast<unsigned>(code));
    }
    const std::string tail = (database_mode ? "" : std::string(program)) + line;
    if (!err.ends_with(tail)) continue;
    std::string_view rest = err.substr(0, err.size() - tail.size());
    constexpr std::string_view kEnd = "; nothing was written.\n";
    if (!rest.ends_with(kEnd)) continue;
    rest.remove_suffix(1);
    const std::size_t start = rest.find_last_of('\n');
    if (rest.substr(start == rest.npos ? 0 : start + 1).starts_with("Refused: ")) return true;
  }
  return false;
}

// The exit codes a run can end with: -1 (shown as 255), 0 or 1 in normal mode; in database
// mode 0, 1 or the number of an internal error; with --unix-exit-codes 0, 1 or 2.
bool known_exit_code(int code, bool database_mode, bool unix_exit_codes) {
  if (unix_exit_codes) return code >= 0 && code <= 2;
  if (database_mode) return code >= 0 && code <= static_cast<int>(InternalError::kMemory);
  return code == -1 || code == 0 || code == 1;
}

// The files a run with these settings reads, as it finds them in the working folder (or, with
// --reference, in that folder).
std::vector<std::string> inputs_of(const RunSettings& s) {
  std::vector<std::string> inputs = {s.data_file_name, reference_path(s, "57204va.csv"),
                                     reference_path(s, "postcode.csv"),
                                     reference_path(s, "vurncode.csv")};
  // Database mode always explains its errors, with the long texts as well.
  if (s.explain || s.database_mode) inputs.push_back(reference_path(s, kRuleTextFile));
  if (s.database_mode) inputs.push_back(reference_path(s, kLongRuleTextFile));
  return inputs;
}

// The program's name as a run shows it.
std::string program_name(const std::vector<std::string>& args) {
  return args.empty() ? std::string() : args[0].substr(0, kMaxProgramNameLength);
}

std::string shown_command_line(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) line += " \"" + escaped(arg) + "\"";
  return args.empty() ? " (no argument at all)" : line;
}

}  // namespace

int fuzz_switches(const std::uint8_t* data, std::size_t size) {
  FuzzChecks checks("switches");
  const FuzzInput input(data, size);
  const std::vector<std::string> args = argument_vector(input.rest());
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());

  // Property 1: the parser takes any command line or refuses it in its own way.
  const Parsed parsed = parse_alone(argv);
  if (parsed.outcome == Parsed::Outcome::kOtherException) {
    checks.fail("parse_switches threw %s", parsed.what.c_str());
    std::fprintf(stderr, "fuzz switches: the command line was%s\n",
                 shown_command_line(args).c_str());
    return checks.result();
  }

  static const SwitchesFolder kFolder;
  const InWorkingFolder in_folder(kFolder.path());
  CapturedStream err;
  const DiscardingConsole discarding;
  Console console = discarding.console();  // input: an empty stream, so -b does not wait
  console.err = err.stream();
  int exit_code = 0;
  try {
    exit_code = run_program(static_cast<int>(argv.size()), argv.data(), console);
  } catch (...) {
    checks.fail("run_program let an exception out");
  }
  const std::string_view err_text = err.text();

  // Property 3: the exit code is a known one, and for a command line the parser refuses the
  // one of that refusal.
  const bool database_mode = parsed.settings.database_mode;
  const bool unix_codes = parsed.settings.unix_exit_codes;
  switch (parsed.outcome) {
    case Parsed::Outcome::kRefused: {
      const int own = database_mode ? static_cast<int>(parsed.error) : -1;
      const int expected = unix_codes ? unix_exit_code(own) : own;
      checks.expect(exit_code == expected, "refused switches, exit code %d, expected %d", exit_code,
                    expected);
      break;
    }
    case Parsed::Outcome::kExit:
      checks.expect(exit_code == parsed.exit_code, "the usage, exit code %d, expected %d",
                    exit_code, parsed.exit_code);
      break;
    case Parsed::Outcome::kShown:
      checks.expect(exit_code == 0, "the help or version, exit code %d, expected 0", exit_code);
      break;
    default:
      checks.expect(known_exit_code(exit_code, database_mode, unix_codes), "exit code %d%s%s",
                    exit_code, database_mode ? " in database mode" : "",
                    unix_codes ? " with Unix exit codes" : "");
      break;
  }

  // Property 2: a command line that is refused before the outputs writes nothing at all. In
  // database mode internal error 3 is a refused command line, whoever refused it.
  const char* refusal = nullptr;
  if (parsed.outcome == Parsed::Outcome::kRefused) {
    refusal = "the switches were refused";
  } else if (parsed.outcome == Parsed::Outcome::kExit) {
    refusal = "the usage was shown";
  } else if (parsed.outcome == Parsed::Outcome::kShown) {
    refusal = "the help or version was shown";
  } else if (ended_with_refusal(err_text, database_mode, program_name(args))) {
    refusal = "the run refused its outputs";
    const bool expected = unix_codes      ? exit_code == 2
                          : database_mode ? (exit_code == 3 || exit_code == 5)
                                          : exit_code == -1;
    checks.expect(expected, "%s, exit code %d", refusal, exit_code);
  } else if (database_mode && exit_code == static_cast<int>(InternalError::kSwitch)) {
    refusal = "the job ended with internal error 3";
  }
  const std::vector<std::string> differences = kFolder.differences();
  if (refusal != nullptr && !differences.empty()) {
    checks.fail("%s, but the folder changed:", refusal);
    for (const std::string& d : differences) std::fprintf(stderr, "  %s\n", d.c_str());
  }
  // A run never writes the files it reads, and leaves none of its temporaries behind.
  if (parsed.outcome == Parsed::Outcome::kAccepted) {
    for (const std::string& name : inputs_of(parsed.settings)) {
      checks.expect(kFolder.fixture_kept(name), "the run changed its input %s",
                    escaped(name).c_str());
    }
  }
  for (const auto& item : fs::directory_iterator(kFolder.path())) {
    const std::string name = item.path().filename().string();
    checks.expect(!is_temporary_name(name), "the temporary %s was left behind",
                  escaped(name).c_str());
  }

  if (checks.failed()) {
    std::fprintf(stderr, "fuzz switches: the command line was%s\n",
                 shown_command_line(args).c_str());
    std::fprintf(stderr, "fuzz switches: the error stream was \"%s\"\n",
                 escaped(err_text.substr(0, 2000)).c_str());
  }
  // Property 3 too: the next input starts from the same folder.
  checks.expect(differences.empty() || kFolder.restore(), "the folder cannot be restored");
  return checks.result();
}

}  // namespace zemo
