/*
 * Supplies the surroundings a fuzz body runs in and simple models to compare results with. Failed
 * checks are counted as they are printed, so a body can go on after one and still return the right
 * result. Folders, the working folder and console streams are held by objects that undo their
 * effect in their destructors, so nesting order matters. The reference data is loaded through
 * those same helpers, inside the bundled data folder.
 */
#include "fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdarg>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "base/message.h"
#include "base/settings.h"
#include "record/record.h"
#include "ruletexts.h"

namespace zemo {

namespace {

void report(const char* target, const char* format, std::va_list args) {
  std::fprintf(stderr, "fuzz %s: check failed: ", target);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}

}  // namespace

bool FuzzChecks::expect(bool ok, const char* format, ...) {
  if (ok) return true;
  ++failures_;
  // A variadic call cannot be passed on as it is, so the arguments go to report() as a va_list.
  std::va_list args;
  va_start(args, format);
  report(target_, format, args);
  va_end(args);
  return false;
}

void FuzzChecks::fail(const char* format, ...) {
  ++failures_;
  std::va_list args;
  va_start(args, format);
  report(target_, format, args);
  va_end(args);
}

std::string escaped(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    // Where char is signed, byte 0x80 would otherwise reach the %02x below as a negative int and
    // print as ffffff80.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127 && c != '\\') {
      shown.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      shown += hex;
    }
  }
  return shown;
}

TempFolder::TempFolder(std::string_view prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in place, so path_ can be taken from pattern only
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes buffered bytes, so a write that fails only then still shows in the state
  // tested next.
  out.close();
  return static_cast<bool>(out);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // An empty file sets failbit on text, which is not tested: the result is an empty string, not
  // nullopt.
  text << in.rdbuf();
  return std::move(text).str();
}

InWorkingFolder::InWorkingFolder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

InWorkingFolder::~InWorkingFolder() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

DiscardingConsole::DiscardingConsole()
    : out_(std::fopen("/dev/null", "w")), in_(std::fopen("/dev/null", "r")) {
  if (!out_ || !in_) throw std::runtime_error("cannot open /dev/null");
}

std::filesystem::path source_folder() {
  return ZEMO_SOURCE_DIR;
}

bool build_bundled_rule_text_file(const std::string& path) {
  const std::string csv = (bundled_data_folder() / "ruletexts.csv").string();
  const std::array<const char*, 4> args = {"zemo-ruletexts", "build", csv.c_str(), path.c_str()};
  const DiscardingConsole console;
  return run_ruletexts(args, console.console().out, console.console().err) == kRuleTextsOk;
}

std::filesystem::path bundled_data_folder() {
  return source_folder() / "data";
}

const ReferenceData& bundled_reference_data() {
  static const ReferenceData kData = [] {
    ReferenceData data;
    // The loader is given no folder, so the working folder is switched until the lambda returns.
    const InWorkingFolder in_data(bundled_data_folder());
    const DiscardingConsole console;
    RunSettings settings;
    MessageBuffer message;
    load_reference_data(data, settings, console.console(), message);
    return data;
  }();
  return kData;
}

std::vector<ModelLine> model_lines(std::string_view content) {
  std::vector<ModelLine> lines;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    ModelLine line;
    line.had_line_feed = end != std::string_view::npos;
    std::string_view text = content.substr(0, end);
    // A CR right before the line feed belongs to the line end.
    if (line.had_line_feed && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    // Measured after the CR is dropped and before the cut, so a CR LF never makes a line overlong.
    line.overlong = text.size() > kMaxLineChars;
    line.text.assign(text.substr(0, kMaxLineChars));
    // "a\r\nb" gives "a" with a line feed and "b" without; "a\n" gives one line, with no empty
    // line after it.
    content.remove_prefix(line.had_line_feed ? end + 1 : content.size());
    lines.push_back(std::move(line));
  }
  return lines;
}

std::uint8_t model_line_checksum(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  std::uint8_t sum = 0;
  for (const char c : line) {
    const bool white = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    // "A B" gives 0x41 ^ 0x42 = 0x03; a line of white space alone gives 0.
    if (!white) sum ^= static_cast<std::uint8_t>(c);
  }
  return sum;
}

}  // namespace zemo
