#include "run/exits.h"

#include <cstdio>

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

void wait_for_key(const Run& run) {
  if (run.settings.wait_for_key) std::fgetc(run.console.in);
}

}  // namespace

void internal_error(Run& run, InternalError code) {
  run.exit_under_way = true;
  const unsigned number = static_cast<unsigned>(code);
  if (!run.settings.database_mode) {
    if (code != InternalError::kUsage) {
      std::fprintf(run.console.err, kInternalErrorLine, run.program_name.c_str(), number);
    }
    wait_for_key(run);
    throw RunExit{-1};
  }
  std::fprintf(run.console.err, kDatabaseInternalErrorLine,
               static_cast<unsigned long>(run.line_number), number);
  if (!run.info_file_name.empty()) {
    set_ini_value(run, "Flags", "InternalError", internal_error_name(code), run.info_file_name);
  }
  throw RunExit{static_cast<int>(number)};
}

void structure_error(Run& run) {
  const auto line = static_cast<unsigned long>(run.line_number);
  // With -y the run goes on, and a failed write ends it like any other.
  run.exit_under_way = run.settings.database_mode || !run.settings.allow_structure_errors;
  if (!run.settings.database_mode) {
    run.report.error_file.print(kStructureErrorFileLine, run.settings.data_file_name.c_str(), line,
                                run.message.c_str());
    std::fprintf(run.console.err, kStructureErrorConsoleLine, run.settings.data_file_name.c_str(),
                 line);
    set_ini_value(run, "Flags", "DataStructureError", run.message.view(), run.info_file_name);
    wait_for_key(run);
    if (run.settings.allow_structure_errors) return;
    throw RunExit{0};
  }
  std::fprintf(run.console.err, kDatabaseStructureErrorLine, line, 0u);
  run.report.errors.print("\n%s\n", run.message.c_str());
  run.report.summary.print("\n%s\n", run.message.c_str());
  set_ini_value(run, "Flags", "DataStructureError", run.message.view(), run.info_file_name);
  set_ini_value(run, "Main", "ExitCode", "0", run.info_file_name);
  throw RunExit{0};
}

}  // namespace zemo
