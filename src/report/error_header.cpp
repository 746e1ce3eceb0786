/*
 * Writes the column titles that stand above the error lines, in one layout chosen from the run
 * settings. Database mode is tested first, then raw output, the output format and explain, and the
 * first match decides. Titles and widths are kept apart from the line layouts in dispatch.cpp, so
 * a change to one needs the other checked.
 */
#include "report/report.h"

namespace zemo {

namespace {

constexpr const char* kDatabaseHeader = "\n\n%-8s %-16s %-3s %-8s %-6s %-4s %-32s %s\n";
constexpr const char* kFixedHeader = "%-8s %-16s %-3s %-8s %-6s %-4s %-40s %-500s\n";
constexpr const char* kCommaHeader = "%-s,%-s,%-s,%-s,%-s,%-s,%-s,%-s\n";
// The two blanks before the last title match those around the empty rule text of a plain line,
// which puts "Data" above the "<".
constexpr const char* kPlainHeader = "\n\n%-8s %-16s %-3s %-8s %-6s %-4s  %s\n";
constexpr const char* kHundredColumnHeader = "\n\n%-8s %-16s %-3s %-8s %-6s %-4s %100s\n";
constexpr const char* kExplainHeader = "\n\n%-8s %-16s %-3s %-8s %-6s %-4s %-32s  %s\n";
constexpr const char* kExplainHundredColumnHeader =
    "\n\n%-8s %-16s %-3s %-8s %-6s %-4s %-32s %100s\n";

void write_database_header(OutFile& out) {
  out.print(kDatabaseHeader, "Record", "ID", "Fld", "Abbrev", "Rule", "Sev.", "Error Text", "Data");
}

}  // namespace

void write_error_header(const RunSettings& settings, Report& report) {
  OutFile& out = report.error_file;
  if (settings.database_mode) {
    // Hits in this mode reach errors and warnings as plain lines, so both get titles and the error
    // file gets none.
    write_database_header(report.errors);
    write_database_header(report.warnings);
  } else if (settings.raw_output) {
    // Raw output has no header.
  } else if (settings.output_format == OutputFormat::kFixed) {
    out.print(kFixedHeader, "Record", "ID", "Fld", "Abbrev", "Error", "Sev.", "Data",
              "English Text of Rule");
  } else if (settings.output_format == OutputFormat::kComma) {
    out.print(kCommaHeader, "Record", "ID", "Fld", "Abbrev", "Error", "Sev.", "Data",
              "English Text of Rule");
  } else if (settings.explain) {
    out.print(settings.hundred_columns ? kExplainHundredColumnHeader : kExplainHeader, "Record",
              "ID", "Fld", "Abbrev", "Error", "Sev.", "Error Text", "Data");
  } else {
    out.print(settings.hundred_columns ? kHundredColumnHeader : kPlainHeader, "Record", "ID", "Fld",
              "Abbrev", "Error", "Sev.", "Data");
  }
}

}  // namespace zemo
