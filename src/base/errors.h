// Internal error codes and the exception that carries a run's end out to run_program.
#pragma once

#include <cstdint>
#include <string_view>

namespace zemo {

enum class InternalError : unsigned {
  kUsage = 1,    // IERR_USAGE
  kMinput = 2,   // IERR_MINPUT
  kSwitch = 3,   // IERR_SWITCH
  kFinput = 4,   // IERR_FINPUT
  kFoutput = 5,  // IERR_FOUTPUT
  kMemory = 6,   // IERR_MEMORY
};

// The name written to the information file, e.g. "IERR_FINPUT".
std::string_view internal_error_name(InternalError code);

// Thrown where a lower layer meets an internal error; the thrower has already written its own
// message (e.g. "Can't open: %s"). run_program turns it into internal_error.
struct InternalErrorRaised {
  InternalError code;
};

// Thrown by internal_error, structure_error and show_usage to end the run; caught once in
// run_program, which closes what is open and returns the exit code.
struct RunExit {
  int exit_code;
};

// Thrown by parse_switches once --help or --version has written its text: the run ends before
// it touches any file, with exit code 0 under either exit-code convention.
struct InformationShown {};

}  // namespace zemo
