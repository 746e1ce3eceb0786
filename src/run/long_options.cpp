/*
 * Turns double-dash arguments into a table row plus a value text, and digit texts into bounded
 * numbers. An argument has to pass is_long_option before read_long_option splits it and looks its
 * name up in the table handed in. For a number option the result then goes to long_option_number,
 * which checks it against the bounds in its row. Nothing is stored in the settings here; a row
 * only names the member to set. Refusals leave by exception, with or without a message.
 */
#include "run/long_options.h"

#include <string>

#include "base/errors.h"
#include "pipeline/pipeline.h"

namespace zemo {

namespace {

// The long options. A new option is a new row (and, for a new action, its case in
// parse_switches).
constexpr LongOption kLongOptions[] = {
    {"help", false, "show this help and exit", LongOptionAction::kHelp},
    {"version", false, "show the program and rules versions and exit", LongOptionAction::kVersion},
    {"unix-exit-codes", false,
     "exit code 0: clean, 1: errors, 2: bad command line or internal error",
     LongOptionAction::kUnixExitCodes},
    {"json", true, "write every hit and data structure error to FILE as JSON Lines",
     LongOptionAction::kFileName, &RunSettings::json_file_name},
    {"summary", true, "write the run's counts per field and rule to FILE as one JSON object",
     LongOptionAction::kFileName, &RunSettings::summary_file_name},
    {"html", true, "write a report page to FILE, to be read in a browser",
     LongOptionAction::kFileName, &RunSettings::html_file_name},
    {"valid", true, "copy each checked line without an error to FILE, as read",
     LongOptionAction::kFileName, &RunSettings::valid_file_name},
    {"invalid", true, "copy each checked line with an error to FILE, as read",
     LongOptionAction::kFileName, &RunSettings::invalid_file_name},
    {"reference", true, "read every reference and rule-text file from DIR, and only there",
     LongOptionAction::kFolderName, &RunSettings::reference_folder, nullptr, 0, 0, "DIR"},
    {"store", true, "append the run and its hits to TARGET: an SQLite file or a postgresql:// URI",
     LongOptionAction::kFileName, &RunSettings::store_target, nullptr, 0, 0, "TARGET"},
    {"threads", true, "validate with N threads (default: the cores, at most 16)",
     LongOptionAction::kNumber, nullptr, &RunSettings::threads, 1, kMaxThreads, "N"},
    {"block-size", true, "share the file out in blocks of at least BYTES bytes",
     LongOptionAction::kNumber, nullptr, &RunSettings::block_size, 1, kMaxBlockSize, "BYTES"},
};

constexpr char kUnknownOption[] = "Unknown option: %s\n";
constexpr char kNeedsValue[] = "Option --%s needs a value\n";
constexpr char kTakesNoValue[] = "Option --%s takes no value\n";
constexpr char kTakesNumber[] = "Option --%s takes a number from %lu to %lu\n";

// The format must hold exactly one %s, so kTakesNumber cannot go through here. Since this never
// returns, read_long_option may use option freely after its null check.
[[noreturn]] void refuse(bool messages, std::FILE* err, const char* format, std::string_view text) {
  const std::string shown(text);  // the format needs a terminated text
  if (messages) std::fprintf(err, format, shown.c_str());
  throw InternalErrorRaised{InternalError::kSwitch};
}

}  // namespace

std::uint32_t long_option_number(const LongOptionUse& use, bool messages, std::FILE* err) {
  const LongOption& option = *use.option;
  std::uint64_t value = 0;
  bool in_range = !use.value.empty();
  for (const char c : use.value) {
    if (c < '0' || c > '9') {
      in_range = false;
      break;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps value from overflowing: it is at most high, a 32-bit number,
    // before the next multiplication. With high 64, "650" stops at 65. Leading zeros pass, so
    // "007" gives 7.
    if (value > option.high) {
      in_range = false;
      break;
    }
  }
  if (!in_range || value < option.low) {
    if (messages) {
      const std::string name(option.name);
      std::fprintf(err, kTakesNumber, name.c_str(), static_cast<unsigned long>(option.low),
                   static_cast<unsigned long>(option.high));
    }
    throw InternalErrorRaised{InternalError::kSwitch};
  }
  return static_cast<std::uint32_t>(value);
}

std::span<const LongOption> long_options() {
  return kLongOptions;
}

// The tests run left to right and stop at the terminator, so "" and "-" are not read past their
// end.
bool is_long_option(const char* arg) {
  return arg[0] == '-' && arg[1] == '-' && arg[2] != '\0';
}

// The result points into table and into the argument texts, so both must outlive it.
LongOptionUse read_long_option(std::span<const char* const> args, std::size_t& at,
                               std::span<const LongOption> table, bool messages, std::FILE* err) {
  const std::string_view arg = args[at];
  const std::string_view body = arg.substr(2);
  const std::size_t equals = body.find('=');
  // Without '=', equals is npos and the name is the whole body.
  const std::string_view name = body.substr(0, equals);
  const LongOption* option = nullptr;
  for (const LongOption& row : table) {
    if (row.name == name) option = &row;
  }
  if (option == nullptr) refuse(messages, err, kUnknownOption, arg);

  if (equals != std::string_view::npos) {
    if (!option->takes_value) refuse(messages, err, kTakesNoValue, name);
    // Only the first '=' splits: "--json=a=b" gives the value "a=b".
    const std::string_view value = body.substr(equals + 1);
    if (value.empty()) refuse(messages, err, kNeedsValue, name);
    return {option, value};
  }
  if (!option->takes_value) return {option, {}};
  // The bound is tested first, so args[at + 1] is read only when it exists.
  if (at + 1 >= args.size() || args[at + 1][0] == '\0') refuse(messages, err, kNeedsValue, name);
  // at stays on the last argument used, so the caller goes on from at + 1.
  ++at;
  return {option, args[at]};
}

}  // namespace zemo
