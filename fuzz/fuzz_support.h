// What the fuzz bodies share: reading the fuzzed bytes, recording failed checks, private
// folders, a console that discards what it is given, and the bundled reference data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "refdata/code_lists.h"

namespace zemo {

// The fuzzed bytes, taken from the front: a few selector bytes, then the rest. A selector byte
// beyond the end reads as 0, so every input is usable.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), data == nullptr ? 0 : size) {}

  std::uint8_t take_byte() {
    if (bytes_.empty()) return 0;
    const auto byte = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return byte;
  }
  std::string_view rest() const { return bytes_; }

 private:
  std::string_view bytes_;
};

// The checks of one input. Every failed check is written to the standard error stream at once
// with the target's name; result() is 0 when all held, 1 otherwise.
class FuzzChecks {
 public:
  explicit FuzzChecks(const char* target) : target_(target) {}

  // Records a failure described by the printf-style message when ok is false. Result: ok.
  __attribute__((format(printf, 3, 4))) bool expect(bool ok, const char* format, ...);
  // Records a failure. For checks whose message costs something to make: the caller tests
  // first and makes the message only for a failure.
  __attribute__((format(printf, 2, 3))) void fail(const char* format, ...);

  bool failed() const { return failures_ != 0; }
  int result() const { return failed() ? 1 : 0; }

 private:
  const char* target_;
  unsigned failures_ = 0;
};

// text with every byte outside 32 to 126 (and the backslash) written as \xNN, for messages.
std::string escaped(std::string_view text);

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes.
class TempFolder {
 public:
  explicit TempFolder(std::string_view prefix);
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::filesystem::path& path() const { return path_; }
  // The path of name in the folder.
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Writes bytes to path, replacing it. False when that failed.
bool write_file(const std::string& path, std::string_view bytes);
// The whole content of path; nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// Makes folder the working folder for the object's lifetime. The program reads and writes
// relative names, so a whole run happens in the folder that is current.
class InWorkingFolder {
 public:
  explicit InWorkingFolder(const std::filesystem::path& folder);
  InWorkingFolder(const InWorkingFolder&) = delete;
  InWorkingFolder& operator=(const InWorkingFolder&) = delete;
  ~InWorkingFolder();

 private:
  std::filesystem::path previous_;
};

// A console whose output goes to /dev/null and whose input is empty, so that runs stay fast.
class DiscardingConsole {
 public:
  DiscardingConsole();
  Console console() const { return {out_.get(), out_.get(), in_.get()}; }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> out_;
  std::unique_ptr<std::FILE, Closer> in_;
};

// The folder of the bundled reference files (data/ of the source tree).
std::filesystem::path bundled_data_folder();
// The source tree, for the seed inputs.
std::filesystem::path source_folder();

// Builds the rule-text file at path from the bundled short texts (data/ruletexts.csv), with
// the companion program's own code. False when it could not be built.
bool build_bundled_rule_text_file(const std::string& path);

// The code lists of the bundled reference files, loaded once.
const ReferenceData& bundled_reference_data();

// The lines of a data file as the program reads them: split at line feeds, a CR LF pair read
// as LF, a last line without a line feed kept, each cut to the room of a line.
struct ModelLine {
  std::string text;  // at most kMaxLineChars characters
  bool had_line_feed = false;
  bool overlong = false;
};
std::vector<ModelLine> model_lines(std::string_view content);

// The checksum contribution of a line as read: the XOR of its characters that are not C white
// space, the CR and LF characters that end it excluded.
std::uint8_t model_line_checksum(std::string_view line);

}  // namespace zemo
