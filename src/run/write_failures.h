// Failed writes of the run's output files: the error file, the report files and the rows file
// of database mode, the information file and the control file.
//
// The first failure writes one line of our own to the standard error stream, "Writing <name>
// failed: <reason>", and ends the run with internal error IERR_FOUTPUT. While an internal error
// or a data structure error is already ending the run, a failure writes that line (the first
// only) and changes nothing else: the exit under way keeps its code. The console streams are
// never checked, nor the standard error stream that database mode borrows as its error file.
#pragma once

#include <string>
#include <string_view>

#include "run/run_state.h"

namespace zemo {

// True when an output file of the report has failed. A few flag reads: the record loop asks
// after every record, so that a full disk stops the run at once.
inline bool any_output_failed(const Report& report) {
  return report.error_file.failed() || report.errors.failed() || report.warnings.failed() ||
         report.summary.failed() || report.rows.failed();
}

// Reports the first failed output file of the report, if there is one (as described above).
void check_output_files(Run& run);

// Reports a failed write of the file name for the reason error, an errno value.
void write_failed(Run& run, std::string_view name, int error);

// Sets one value of the information file in memory; write_info_file writes it.
void set_info_value(Run& run, std::string_view section, std::string_view key,
                    std::string_view value);

// Writes the information file whole (base/atomic_file.h) when a value was set since its last
// write and the run's outputs are its own. A failure is reported as a failed write.
void write_info_file(Run& run);

// Writes text as the whole of the file name (base/atomic_file.h); a failure is reported as a
// failed write of name.
void rewrite_file(Run& run, const std::string& name, std::string_view text);

// Deletes the information file of an earlier run, so that this run starts it afresh. A file
// that is there and cannot be deleted is reported like a failed write, with "Deleting <name>
// failed: <reason>": the run's record would otherwise be mixed into the old one. Only a name
// is removed, never a folder.
void delete_info_file(Run& run);

}  // namespace zemo
