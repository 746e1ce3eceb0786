// The fuzz targets. Each body takes one fuzzed input, runs the code under test on it and
// checks what it can; it returns 0 when every check held and 1 (after writing what failed to
// the standard error stream) when one did not. Crashes and undefined behaviour are left to the
// sanitizers. The libFuzzer entry points (fuzz/targets/) and the regression test both call
// these, so an input that once failed is replayed in every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zemo {

// Line reading and preparation of a data file. Byte 1 picks the input mode (comma, fixed,
// tab); the rest is the data file. Checks the lines read against the bytes, the data structure
// errors raised, the checksum, the field count and every field text (against a plain split
// where the line holds no quote), and that clearing the line leaves the buffer all NUL.
int fuzz_line_prep(const std::uint8_t* data, std::size_t size);

// The same record in three input forms. The input's first line is prepared as a
// comma-separated line; when its field texts fit a fixed-length record, the fixed-length and
// tab-separated lines of the same texts are made and prepared too. Every form must give the
// same field texts and the same verdicts, with and without an ignored rule; in every form the
// whole record's verdict of every field agrees with run_checks over the field's check table,
// and verbose output (an event for every field) counts the same hits as the hits alone.
int fuzz_record_forms(const std::uint8_t* data, std::size_t size);

// A whole run of the program in a private working folder with the bundled reference files.
// Byte 1 picks the run (normal, -y -e0, database mode) and the input mode, byte 2 further
// switches; the rest is the data file. Checks the exit code, the information file, and for
// whole runs the record count, the checksum and the rows file of database mode.
int fuzz_run(const std::uint8_t* data, std::size_t size);

// The ini key store on a fuzzed file: load, save and load again give the same sections and
// keys in reversed order (values folded onto one line), a second round trip gives the same
// bytes, and a value set is read back. The store in memory (IniFile) loaded from the file
// reports its facts rightly, and under a script of sets and gets read from the same bytes it
// renders, after every set, the bytes the reference ini_set leaves in a file, and gets what
// ini_get reads there.
int fuzz_ini(const std::uint8_t* data, std::size_t size);

// The code-list loaders on a fuzzed reference file. Byte 1 picks the file (postcode.csv,
// vurncode.csv, 57204va.csv), the allocation unit and the debug echo; the rest is the file.
// Checks the codes loaded (against a plain split where rows hold no quote), the statistics,
// and that the look-up set gives the answer of a search through the codes.
int fuzz_code_lists(const std::uint8_t* data, std::size_t size);

// The rule-text file. Byte 1 picks what the rest is: a rule-text file, read by the index and
// printed by zemo-ruletexts (texts checked against the bytes, a rebuild gives the same
// texts), or a CSV for zemo-ruletexts build (a refused CSV writes nothing; print and build
// again give the same file).
int fuzz_rule_text_index(const std::uint8_t* data, std::size_t size);

// The long rule-text file: every look-up gives the text a scan of the file from its start
// finds.
int fuzz_long_rule_texts(const std::uint8_t* data, std::size_t size);

// A whole command line: the arguments, separated by NUL bytes, made safe to run (no '/', a
// bounded number and length). parse_switches takes it or refuses it in its own way; a whole
// run in a private folder (the bundled reference files, the rule-text file and a short data
// file under names of inputs and outputs) ends with a known exit code, the code of the refusal
// where the parser refused it. A command line refused before the outputs (by the parser, by
// the checks before the outputs, or with internal error 3 in database mode) and the usage
// leave every file of the folder as it was; no run changes a file it reads or leaves a
// temporary behind.
int fuzz_switches(const std::uint8_t* data, std::size_t size);

struct FuzzTarget {
  std::string_view name;  // the folder under fuzz/regressions/ and the binary fuzz_<name>
  int (*body)(const std::uint8_t* data, std::size_t size);
};

// Every target.
std::span<const FuzzTarget> fuzz_targets();

// A seed input made from the files of the source tree (e2e cases, bundled data, fixtures).
struct FuzzSeed {
  std::string target;
  std::string name;  // unique within the target
  std::string bytes;
};

// The seed inputs of every target, each distinct input once.
std::vector<FuzzSeed> fuzz_seeds(const std::filesystem::path& source);

}  // namespace zemo
