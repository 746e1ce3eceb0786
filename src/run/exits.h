// The two exits of a run that stops early: internal errors and data structure errors.
#pragma once

#include "base/errors.h"
#include "run/run_state.h"

namespace zemo {

// Writes the internal-error line of the mode (and in database mode records the error's name
// in the information file once it has a name), then ends the run: exit code -1 in normal mode,
// the error's code in database mode.
[[noreturn]] void internal_error(Run& run, InternalError code);

// Whether a data structure error ends the run (database mode, or without -y).
inline bool structure_error_ends_run(const RunSettings& settings) {
  return settings.database_mode || !settings.allow_structure_errors;
}

// Reports the data structure error whose message is in the message buffer. Returns only when
// data structure errors are allowed (-y); otherwise ends the run with exit code 0.
void structure_error(Run& run);

// The exit code under --unix-exit-codes of a run whose own exit code is exit_code: 1 (the
// file is clean, warnings allowed) gives 0; 0 (errors found, or a data structure error) gives
// 1; 128 + a signal's number stays; every other code, -1 of normal mode and the internal
// errors 2 to 6 of database mode (a bad command line among them), gives 2.
int unix_exit_code(int exit_code);

[[noreturn, gnu::cold, gnu::noinline]] void end_interrupted_run(Run& run, int signal_number,
                                                                LineNumber next_line);

// Ends the run when a signal asked for it (run/signals.h): a line on the standard error
// stream naming next_line, the first line the run has not checked, then exit code 128 + the
// signal's number. The files written whole keep their last complete version and the temporary
// files are removed; the others are closed as they are. The test is one load, made before
// every record; the ending itself is out of line.
inline void check_interrupt(Run& run, LineNumber next_line) {
  const int signal_number = run.interrupt->load(std::memory_order_relaxed);
  if (signal_number != 0) [[unlikely]] {
    end_interrupted_run(run, signal_number, next_line);
  }
}

}  // namespace zemo
