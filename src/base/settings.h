// Run settings: the switch values of one run. Filled by parse_switches, adjusted once for
// database mode, then read-only for the rest of the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zemo {

// Number of fields in a record; every per-field column of the run is sized by it.
inline constexpr std::size_t kFieldCount = 56;
// Line numbers and hit totals are 64-bit, so that no file the program can read makes them wrap.
using LineNumber = std::uint64_t;
using HitCount = std::uint64_t;
// Most rule numbers that -j<nnn> can add to the ignore list.
inline constexpr std::size_t kMaxIgnoredRules = 64;

enum class InputMode : int { kComma = 1, kTab = 2, kFixed = 3 };
enum class OutputFormat : int { kPlain = 0, kComma = 1, kTab = 2, kFixed = 3 };

struct RunSettings {
  std::string data_file_name;
  std::uint32_t max_errors = 1000;
  std::uint32_t max_warnings = 1000;
  int warning_level = 10;
  InputMode input_mode = InputMode::kComma;
  OutputFormat output_format = OutputFormat::kPlain;
  bool hundred_columns = false;                                 // -h
  bool raw_output = false;                                      // -r
  bool verbose = false;                                         // -v
  bool explain = false;                                         // -x
  bool control_update = false;                                  // -c
  bool wait_for_key = false;                                    // -b
  bool quiet = false;                                           // -q
  bool allow_structure_errors = false;                          // -y
  bool only_marked_fields = false;                              // -n
  bool no_validation = false;                                   // -z
  int debug_level = 0;                                          // -d<n>
  std::array<bool, 6> country{};                                // -g<n> / -l<n>, n = 1..6
  int spare_number = 0;                                         // -s<n>
  int allocation_unit = 128;                                    // -a<n>
  std::string reference_directory = "../";                      // -p<dir>
  bool database_mode = false;                                   // -f<n>
  std::uint32_t job_number = 0;                                 // -f<n>
  std::string rows_file_name;                                   // -o<file>
  bool unix_exit_codes = false;                                 // --unix-exit-codes
  std::string json_file_name;                                   // --json
  std::string summary_file_name;                                // --summary
  std::string html_file_name;                                   // --html
  std::string valid_file_name;                                  // --valid
  std::string invalid_file_name;                                // --invalid
  std::string store_target;                                     // --store
  std::uint32_t threads = 0;                                    // --threads; 0: the cores available
  std::uint32_t block_size = 0;                                 // --block-size; 0: the default
  std::string reference_folder;                                 // --reference (base/paths.h)
  std::array<std::uint32_t, kMaxIgnoredRules> ignored_rules{};  // -j<nnn>, in the order given
  std::size_t ignored_rule_count = 0;
  std::array<bool, kFieldCount> field_marks{};  // -i<nnn>, by field index
  std::string error_file_name = "57204.err";    // third character becomes '1' with -g6
};

}  // namespace zemo
