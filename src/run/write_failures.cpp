/*
 * Turns failed writes, and a failed deletion of the information file, into one reported line and,
 * unless an exit is already under way, an internal error. Checks of the output files and
 * whole-file rewrites lead through write_failed to output_failed; a failed deletion goes there
 * directly. State shared in Run decides what happens: one flag limits the report to the first
 * failure, another marks an exit in progress.
 */
#include "run/write_failures.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/atomic_file.h"
#include "base/message.h"
#include "run/exits.h"

namespace zemo {

namespace {

constexpr const char* kWritingFailed = "Writing %s failed: %s\n";
constexpr const char* kDeletingFailed = "Deleting %s failed: %s\n";

void output_failed(Run& run, const char* format, std::string_view name, int error) {
  // An output file can still show as failed when it is checked again, so the flag keeps the line
  // from being printed twice.
  if (!run.write_failure_reported) {
    run.write_failure_reported = true;
    // Formatted apart from the run's message buffer, which may hold the message of the exit
    // under way.
    MessageBuffer line;
    line.format(format, escape_controls(name).c_str(), std::strerror(error));
    std::fputs(line.c_str(), run.console.err);
    std::string_view detail = line.view();
    while (!detail.empty() && detail.back() == '\n') detail.remove_suffix(1);
    run.failure_detail = detail;
  }
  // Outside the test above, so a later failure also raises the error when no exit is under way.
  if (!run.exit_under_way) internal_error(run, InternalError::kFoutput);
}

}  // namespace

void check_output_files(Run& run) {
  const Report& r = run.report;
  for (const OutFile* file : {&r.error_file, &r.errors, &r.warnings, &r.summary, &r.rows}) {
    if (file->failed()) {
      write_failed(run, file->name(), file->error());
      return;
    }
  }
  for (const OutFile* file : run.outputs.files()) {
    if (file->failed()) {
      write_failed(run, file->name(), file->error());
      return;
    }
  }
}

void write_failed(Run& run, std::string_view name, int error) {
  output_failed(run, kWritingFailed, name, error);
}

void set_info_value(Run& run, std::string_view section, std::string_view key,
                    std::string_view value) {
  run.info.set(section, key, value);
  run.info_changed = true;
}

void write_info_file(Run& run) {
  if (!run.info_changed || !run.outputs_ours || run.info_file_name.empty()) return;
  // A failed write is not tried again at the exit it starts: it would fail the same way.
  run.info_changed = false;
  rewrite_file(run, run.info_file_name, run.info.render());
}

void rewrite_file(Run& run, const std::string& name, std::string_view text) {
  if (const int error = write_file_atomically(name, text); error != 0) {
    write_failed(run, name, error);
  }
}

void delete_info_file(Run& run) {
  if (::unlink(run.info_file_name.c_str()) == 0) return;
  const int error = errno;
  // ENOENT means there was no earlier file, which is the wanted state already.
  if (error != ENOENT) output_failed(run, kDeletingFailed, run.info_file_name, error);
}

}  // namespace zemo
