// The command line: parse_switches fills the run settings from the single-dash switches and
// the long options; show_usage writes the usage text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "base/settings.h"

namespace zemo {

// Longest names accepted; a longer data file, -o or -p value is refused with IERR_SWITCH.
inline constexpr std::size_t kMaxFileNameLength = 259;
inline constexpr std::size_t kMaxDirectoryLength = 255;
// The largest job number, the most that the seven digits of a database row hold.
inline constexpr std::uint32_t kMaxJobNumber = 9999999;

// Reads a number in the manner of atoi: leading blanks (C-locale white space), an optional
// sign, then decimal digits up to the first other character; no digits give 0. A value outside
// the int range saturates to it.
int parse_int(const char* text);

// args holds the whole command line, args[0] being the program's own path. Fills settings.
// With no argument after the program's path it calls show_usage. The arguments are read in
// order: an argument beginning with "--" and a name is a long option (run/long_options.h),
// one beginning with '-' a single-dash switch, any other the data file name. On a bad
// argument it writes the message to err (only while database mode is off at that moment) and
// throws InternalErrorRaised with IERR_MINPUT or IERR_SWITCH. --help and --version write their
// text to out and throw InformationShown at once, so the arguments after them are not read;
// a bad argument before them ends the parse first. After the last argument an allocation
// unit out of range is refused the same way (see checked_allocation_unit), and -uc and -uf
// turn off the 100-column layout, explain, raw output and verbose.
void parse_switches(std::span<const char* const> args, RunSettings& settings, std::FILE* out,
                    std::FILE* err, std::string_view program_name);

// Writes the usage text to err and throws RunExit{-1}.
[[noreturn]] void show_usage(std::FILE* err, std::string_view program_name);

}  // namespace zemo
