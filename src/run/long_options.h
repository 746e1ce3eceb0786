// Long options: arguments "--name", "--name=value" and "--name value", read apart from the
// single-dash switches. Every long option is one row of the table in long_options.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "base/settings.h"

namespace zemo {

// What an option does once it is read; parse_switches carries it out.
enum class LongOptionAction {
  kHelp,
  kVersion,
  kUnixExitCodes,
  kFileName,    // the value is the name of an output file: file names the setting
  kFolderName,  // the value is the name of a folder: file names the setting
  kNumber,      // the value is a number from low to high: number names the setting
};

struct LongOption {
  std::string_view name;  // without the leading "--"; lower case, matched exactly
  bool takes_value;
  std::string_view help;  // the line --help shows for it
  LongOptionAction action;
  // For kFileName and kFolderName: the setting that takes the name.
  std::string RunSettings::*file = nullptr;
  // For kNumber: the setting and the values it takes.
  std::uint32_t RunSettings::*number = nullptr;
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  // What --help calls the value.
  std::string_view value_name = "FILE";
};

// Every long option of the program, in the order --help lists them.
std::span<const LongOption> long_options();

// True for an argument that begins with "--" and has at least one character after it. "--"
// alone is not a long option: it stays the (unknown) letter switch '-'.
bool is_long_option(const char* arg);

struct LongOptionUse {
  const LongOption* option;
  std::string_view value;  // empty for an option that takes none
};

// Reads args[at], a long option (is_long_option), against table. The name ends at the first
// '='; what follows it is the value. An option that takes a value and has no '=' takes the
// next argument whole, whatever it holds, and at is moved on to it. An unknown name, a
// missing or empty value or a value given to an option that takes none is refused: the message goes
// to err when messages is true, then InternalErrorRaised with IERR_SWITCH is thrown.
// The value of a kNumber option: its digits (no sign, no blank) as a number within the option's
// bounds; otherwise refused as read_long_option refuses.
std::uint32_t long_option_number(const LongOptionUse& use, bool messages, std::FILE* err);

LongOptionUse read_long_option(std::span<const char* const> args, std::size_t& at,
                               std::span<const LongOption> table, bool messages, std::FILE* err);

}  // namespace zemo
