/*
 * Builds the four record lines and the reference lists that the benchmarks share. One clean record
 * is read from the source tree, split into its fields and joined again as quoted and fixed-length
 * lines, so all three forms carry the same values; the faulty line is read as it stands. The
 * reference files are then loaded from a temporary current directory. Failures while loading
 * surface as exceptions, whereas a structure error during line preparation ends the process.
 */
#include "inputs.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/console.h"
#include "base/errors.h"
#include "base/settings.h"
#include "record/field_table.h"

namespace zemo::bench {

namespace fs = std::filesystem;

namespace {

// Line number (from 1) of path, without its line end.
std::string read_line(const fs::path& path, std::size_t number) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  std::string line;
  // Each pass overwrites line, so the last one read is kept; number 1 reads once.
  for (std::size_t n = 0; n < number; ++n) {
    if (!std::getline(in, line)) {
      throw std::runtime_error(path.string() + " has fewer than " + std::to_string(number) +
                               " lines");
    }
  }
  // A file with CR LF line ends leaves the CR behind, which would otherwise become part of the
  // last field.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The 56 field texts of a comma-separated line without quotes.
std::vector<std::string> comma_fields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = line.find(',', begin);
    // At the last field comma is npos, and substr cuts the oversized count to the rest of the
    // line. Empty fields are kept: "a,,b" gives "a", "" and "b".
    fields.emplace_back(line.substr(begin, comma - begin));
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  if (fields.size() != kFieldCount) {
    throw std::runtime_error("the record has " + std::to_string(fields.size()) + " fields, not 56");
  }
  return fields;
}

std::string quoted_line(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& field : fields) {
    // Even an empty field adds two quotes, so line is empty only before the first field.
    if (!line.empty()) line += ',';
    line += '"' + field + '"';
  }
  return line;
}

// Each field left-aligned in its width and filled with blanks, as a fixed-length file has it.
std::string fixed_line(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    const auto width = static_cast<std::size_t>(kFieldTable[index].width);
    // Without this check the unsigned subtraction below would wrap around. A text of 2 characters
    // in a width of 3 gets one blank.
    if (fields[index].size() > width) {
      throw std::runtime_error("field " + std::string(kFieldTable[index].name) +
                               " is wider than its fixed-length width");
    }
    line += fields[index];
    line.append(width - fields[index].size(), ' ');
  }
  return line;
}

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A temporary folder that is the current directory while it lives; the previous current
// directory is restored and the folder removed at the end, also when loading throws.
class TemporaryCurrentFolder {
 public:
  TemporaryCurrentFolder() {
    std::string pattern = (fs::temp_directory_path() / "zemo-micro-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the writable string.
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary folder");
    }
    folder_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  TemporaryCurrentFolder(const TemporaryCurrentFolder&) = delete;
  TemporaryCurrentFolder& operator=(const TemporaryCurrentFolder&) = delete;
  ~TemporaryCurrentFolder() {
    // The error_code overloads report failures without throwing from the destructor. The folder is
    // left before it is removed.
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(folder_, ignored);
  }

  const fs::path& folder() const { return folder_; }

 private:
  fs::path folder_;
  fs::path previous_;
};

// data_dir is used after the current directory has changed, so it must be an absolute path.
void load_bundled_reference_data(ReferenceData& reference, const fs::path& data_dir) {
  TemporaryCurrentFolder current;
  for (const char* name : {"57204va.csv", "postcode.csv", "vurncode.csv"}) {
    fs::copy_file(data_dir / name, current.folder() / name);
  }
  // The loader's progress lines are not wanted; its error messages are.
  const std::unique_ptr<std::FILE, FileCloser> null_out(std::fopen("/dev/null", "w"));
  if (!null_out) throw std::runtime_error("cannot open /dev/null");
  const Console console{null_out.get(), stderr, stdin};
  const RunSettings settings;
  MessageBuffer message;
  // An internal error becomes the std::runtime_error that callers of load_bench_inputs expect.
  try {
    load_reference_data(reference, settings, console, message);
  } catch (const InternalErrorRaised& e) {
    throw std::runtime_error("loading the reference files failed: " +
                             std::string(internal_error_name(e.code)));
  }
}

}  // namespace

void load_bench_inputs(BenchInputs& inputs, const fs::path& source_dir) {
  inputs.clean_line = read_line(source_dir / "data/sample.csv", 1);
  const std::vector<std::string> fields = comma_fields(inputs.clean_line);
  inputs.quoted_line = quoted_line(fields);
  inputs.fixed_line = fixed_line(fields);
  inputs.faulty_line =
      read_line(source_dir / "tests/fixtures/rule_coverage/data.csv", kFaultyFixtureLine);
  for (const std::string* line :
       {&inputs.clean_line, &inputs.quoted_line, &inputs.fixed_line, &inputs.faulty_line}) {
    // prepared_record and the benchmarks copy these lines into fixed buffers without checking
    // their length.
    if (line->size() > kMaxLineChars) throw std::runtime_error("a record is too long");
  }
  load_bundled_reference_data(inputs.reference, source_dir / "data");
}

void AbortOnStructureError::structure_error(const MessageBuffer& message) {
  std::fprintf(stderr, "unexpected data structure error: %s\n", message.c_str());
  std::abort();
}

// The caller must ensure that line fits the record's buffer. The text is copied there first
// because preparation cuts it in place; the checksum is dropped.
Record prepared_record(std::string_view line, InputMode mode) {
  Record record;
  record.mode = mode;
  std::memcpy(record.line.data(), line.data(), line.size());
  const LineReader::Line read{static_cast<std::uint32_t>(line.size()), true, false};
  std::uint8_t checksum = 0;
  MessageBuffer message;
  AbortOnStructureError handler;
  prepare_line(record, read, 1, LineNeeds::kTexts, checksum, message, handler);
  return record;
}

}  // namespace zemo::bench
