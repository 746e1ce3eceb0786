#include "run/exits.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "run/signals.h"
#include "run/write_failures.h"

namespace zemo {

namespace {

constexpr const char* kInternalErrorLine = "%s- Internal Error: #%u\n";
constexpr const char* kDatabaseInternalErrorLine =
    "%08lu #############    ### ######## %u      ####   #\n";
constexpr const char* kStructureErrorFileLine = "\n%-16s Line %08lu: Data Structure Error %s\n";
constexpr const char* kStructureErrorConsoleLine =
    "\n%-16s Line %08lu: Data Structure Error, please see error file. \n";
constexpr const char* kDatabaseStructureErrorLine =
    "%08lu #############    ### ######## %u     ####   #\n";

constexpr const char* kInterruptedLine =
    "\nInterrupted by SIG%s before line %08lu: the files written so far are closed; the "
    "information and control files keep their last complete version.\n";

// What an internal error means, in words: the line that named the failure when there is one.
std::string internal_error_words(const Run& run, InternalError code) {
  std::string words = "Internal error " + std::to_string(static_cast<unsigned>(code)) + " (" +
                      std::string(internal_error_name(code)) + ")";
  if (!run.failure_detail.empty()) words += ": " + run.failure_detail;
  return words;
}

void wait_for_key(const Run& run) {
  if (run.settings.wait_for_key) std::fgetc(run.console.in);
}

}  // namespace

void internal_error(Run& run, InternalError code) {
  run.exit_under_way = true;
  const unsigned number = static_cast<unsigned>(code);
  if (!run.stop) run.stop = RunStop{"internal error", internal_error_words(run, code)};
  if (!run.settings.database_mode) {
    if (code != InternalError::kUsage) {
      std::fprintf(run.console.err, kInternalErrorLine, run.program_name.c_str(), number);
    }
    // What the run had set in the information file before the error is written with it.
    write_info_file(run);
    wait_for_key(run);
    throw RunExit{-1};
  }
  std::fprintf(run.console.err, kDatabaseInternalErrorLine,
               static_cast<unsigned long>(run.line_number), number);
  if (run.outputs_ours && !run.info_file_name.empty()) {
    set_info_value(run, "Flags", "InternalError", internal_error_name(code));
  }
  write_info_file(run);
  throw RunExit{static_cast<int>(number)};
}

void structure_error(Run& run) {
  const auto line = static_cast<unsigned long>(run.line_number);
  // With -y the run goes on, and a failed write ends it like any other.
  run.exit_under_way = structure_error_ends_run(run.settings);
  if (run.exit_under_way && !run.stop) {
    run.stop = RunStop{"data structure error", std::string(trim_line_ends(run.message.view()))};
  }
  if (!run.settings.database_mode) {
    run.report.error_file.print(kStructureErrorFileLine, run.settings.data_file_name.c_str(), line,
                                run.message.c_str());
    std::fprintf(run.console.err, kStructureErrorConsoleLine, run.settings.data_file_name.c_str(),
                 line);
    // With -y the value waits in memory for the end of the run: rewriting the file for every
    // such line would cost more than the line itself.
    set_info_value(run, "Flags", "DataStructureError", run.message.view());
    if (!run.settings.allow_structure_errors) write_info_file(run);
    wait_for_key(run);
    if (run.settings.allow_structure_errors) return;
    throw RunExit{0};
  }
  std::fprintf(run.console.err, kDatabaseStructureErrorLine, line, 0u);
  run.report.errors.print("\n%s\n", run.message.c_str());
  run.report.summary.print("\n%s\n", run.message.c_str());
  set_info_value(run, "Flags", "DataStructureError", run.message.view());
  set_info_value(run, "Main", "ExitCode", "0");
  write_info_file(run);
  throw RunExit{0};
}

int unix_exit_code(int exit_code) {
  if (exit_code >= interrupted_exit_code(1)) return exit_code;
  switch (exit_code) {
    case 1:
      return 0;
    case 0:
      return 1;
    default:
      return 2;
  }
}

void end_interrupted_run(Run& run, int signal_number, LineNumber next_line) {
  run.exit_under_way = true;
  run.interrupted = true;
  std::fprintf(run.console.err, kInterruptedLine, sigabbrev_np(signal_number),
               static_cast<unsigned long>(next_line));
  throw RunExit{interrupted_exit_code(signal_number)};
}

}  // namespace zemo
