// The report formats of a run beside the classic files (outputs/outputs.h), as the run opens
// them once its outputs are its own and finishes them when it ends, whatever ends it.
#pragma once

#include <span>

#include "run/run_state.h"

namespace zemo {

// Opens the streams asked for (--json, --valid, --invalid). One that cannot be opened ends
// the run with internal error 5 ("Can't open: <name>").
void open_reports(Run& run);

// Counts, for the summary and the HTML page, the lines the run left unchecked: the one the
// record loop read and left at the error maximum, those its workers read ahead, and every
// line after the last one read (unknown when the rest cannot be read). Called once the record loop
// has ended, before the data file is closed; a second call does nothing.
void count_unchecked_lines(Run& run);

// The data structure error whose message is in the run's message buffer, for the report
// formats first (the line goes to the invalid file), then as structure_error (run/exits.h).
void report_structure_error(Run& run);

// At the end of a run that owns its outputs, however it ended but by a signal: closes the
// streams, then writes the HTML page and the summary whole (a temporary renamed over the
// name; straight to a FIFO or device). exit_code is the code the program is about to return;
// a failed write of any of these files is internal error 5, after which the files still to be
// written say so. Result: the exit code to return.
int finish_reports(Run& run, std::span<const char* const> args, int exit_code);

}  // namespace zemo
