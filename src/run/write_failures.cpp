#include "run/write_failures.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "run/exits.h"
#include "run/ini.h"

namespace zemo {

namespace {

constexpr const char* kWritingFailed = "Writing %.*s failed: %s\n";
constexpr const char* kDeletingFailed = "Deleting %.*s failed: %s\n";

void output_failed(Run& run, const char* format, std::string_view name, int error) {
  if (!run.write_failure_reported) {
    run.write_failure_reported = true;
    std::fprintf(run.console.err, format, static_cast<int>(name.size()), name.data(),
                 std::strerror(error));
  }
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
}

void write_failed(Run& run, std::string_view name, int error) {
  output_failed(run, kWritingFailed, name, error);
}

void set_ini_value(Run& run, std::string_view section, std::string_view key, std::string_view value,
                   const std::string& path) {
  if (const int error = ini_set(section, key, value, path); error != 0) {
    write_failed(run, path, error);
  }
}

void delete_info_file(Run& run) {
  if (std::remove(run.info_file_name.c_str()) == 0) return;
  const int error = errno;
  if (error != ENOENT) output_failed(run, kDeletingFailed, run.info_file_name, error);
}

}  // namespace zemo
