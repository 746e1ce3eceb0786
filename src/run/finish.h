// The end of a run: console summary, run totals in the information file, the control-file
// update (-c) and the notes on what the user still has to fill in.
#pragma once

#include <span>
#include <string>

#include "run/run_state.h"

namespace zemo {

// Records per second: lines divided by seconds, or the lines when no second has passed.
std::uint64_t records_per_second(std::uint64_t lines, std::uint64_t seconds);

// The control file's name, "%s_%03u.ctl" with the institution code and 18.
std::string control_file_name(std::string_view institution_code);

// True when the institution code may name a control file: ASCII letters and digits only
// (the empty code too). Any other character could lead the name out of the current directory.
bool is_safe_institution_code(std::string_view institution_code);

// The institution code of the first record: the first kInstitutionCodeLength characters of
// its INSTID, from prepared (the line after line preparation with its texts). raw_line is the same
// line as read, before preparation: where a NUL byte of it cut the code short, the code ends with
// that NUL, so that it names no control file (another institution's, say).
std::string institution_code(const Record& prepared, std::string_view raw_line);

// A failed write of the information file or the control file ends the run with internal
// error 5 (run/write_failures.h).
void finish_run(Run& run, std::span<const char* const> args);

}  // namespace zemo
