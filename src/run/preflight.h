// What a run makes sure of before it opens, truncates or deletes any output file:
// - it is the only run in its working folder (an exclusive lock on the folder itself);
// - no output is one of its inputs (the data file, the reference and rule-text files), nor
//   another output;
// - every file it rewrites whole (the information file, the control file, the report files of
//   database mode) is a regular file or not there yet.
// A refusal writes one line of our own to the standard error stream and ends the run as an
// internal error before anything is written; the files of other runs stay as they are.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "run/run_state.h"

namespace zemo {

// The report files of database mode, named after the job number ("%08lu" and a suffix): the
// summary, errors and warnings files, in that order.
std::string job_file_base(const RunSettings& settings);
std::array<std::string, 3> database_report_file_names(const RunSettings& settings);

// The checks above, for the run's settings and files (the data file already open in normal
// mode, where with -c its first line names the control file). On success the run's outputs
// are its own to write (run.outputs_ours); with -c, run.institution_code is the first
// record's and run.control_file_name the file it names, when the code is safe.
void check_before_outputs(Run& run);

// The institution code of the data file's first line (finish.h's institution_code), read
// ahead so that the line stays to be read by the record loop; nothing for a file without a
// line.
std::optional<std::string> peek_institution_code(Run& run);

}  // namespace zemo
