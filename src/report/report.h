// The report state of a run: the output files of the mode, the hit totals, and the dispatcher
// that validates a record and writes the error lines of its verdicts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/out_file.h"
#include "base/settings.h"
#include "events/events.h"
#include "record/record.h"
#include "refdata/rule_texts.h"
#include "report/rule_table.h"
#include "rules/check_runner.h"
#include "rules/value_tests.h"

namespace zemo {

struct Report {
  OutFile error_file;  // "57204.err"; the standard error stream in database mode
  OutFile errors;      // database mode: job + ".ERRORS"
  OutFile warnings;    // database mode: job + ".WARNINGS"
  OutFile summary;     // database mode: job + ".SUMMARY"
  OutFile rows;        // database mode: the -o<file> rows file
  HitCount error_total = 0;
  HitCount warning_total = 0;
  // Whether the file is clean comes from this mark, never from a total.
  bool any_error = false;
  bool warnings_notice_written = false;
  RuleTable rules;  // hits per rule
};

// Writes the lines of a verdict of field index (a hit, or a passing field in verbose output)
// in the layout the settings select and counts a hit. Result: the rule number when the hit is
// an error, otherwise 0.
std::uint32_t report_verdict(std::size_t index, const Verdict& verdict, const Record& record,
                             RuleTextIndex& rule_texts, LineNumber line_number,
                             const RunSettings& settings, Report& report);

// Counts a hit (a verdict with a rule) of report_verdict: its rule's tally and the error or
// warning total. Result as check_field's.
std::uint32_t count_verdict(const Verdict& verdict, const RunSettings& settings, Report& report);

// True when the settings write each hit at the warning level as a line of the plain layout
// without a rule text, and nothing else: the lines can then be built apart from the run, and
// written in order with their line numbers (write_plain_line_rest).
bool plain_lines_suffice(const RunSettings& settings);
// For such settings: appends to out the line report_verdict writes for the verdict of field
// index, less its line number, or nothing for a hit below the warning level. False (nothing
// appended) for a line too long to be built so.
bool write_plain_line_rest(std::size_t index, const Verdict& verdict, const Record& record,
                           const RunSettings& settings, std::string& out);

// Room for the line number at the start of each line of write_plain_line_rest built apart:
// the "%08lu" of a line number below 100,000,000.
inline constexpr std::size_t kLineNumberRoom = 8;
// Writes such lines of line line_number to out: lines holds them back to back, each beginning
// with kLineNumberRoom characters of room (which this fills) at an offset of starts.
void write_numbered_lines(OutFile& out, LineNumber line_number, std::span<char> lines,
                          std::span<const std::uint32_t> starts);

// The events of the record in line line_number: the verdicts of the fields the settings
// select (-i, -n), the hits only unless the output is verbose.
void find_record_events(const Record& record, const CodeLists& lists, LineNumber line_number,
                        const RunSettings& settings, RecordEvents& events);

// The classic consumer of a record's events: report_verdict for each, in field order;
// results[f] is field f's result (0 for a field without a verdict).
void report_record_events(const RecordEvents& events, const Record& record,
                          RuleTextIndex& rule_texts, const RunSettings& settings, Report& report,
                          std::array<std::uint32_t, kFieldCount>& results);
// report_record_events for a caller that reads no results: the same lines and counts.
void report_record_events(const RecordEvents& events, const Record& record,
                          RuleTextIndex& rule_texts, const RunSettings& settings, Report& report);

// find_record_events, then report_record_events: the lines and counts of the record's
// verdicts, in field order; results[f] is field f's result.
void check_record(const Record& record, const CodeLists& lists, RuleTextIndex& rule_texts,
                  LineNumber line_number, const RunSettings& settings, Report& report,
                  std::array<std::uint32_t, kFieldCount>& results);
// check_record for a caller that reads no results: the same lines and counts.
void check_record(const Record& record, const CodeLists& lists, RuleTextIndex& rule_texts,
                  LineNumber line_number, const RunSettings& settings, Report& report);

// Database rows, one per record: the job and line numbers (unless the job number is 0), then
// write_database_field for each field, then the row end.
void write_database_row_start(const RunSettings& settings, LineNumber line_number, Report& report);
// The field's column: its width in "$" when the dispatcher returned an error rule for it
// (last_result), otherwise its width-limited text, left-aligned and filled with blanks.
void write_database_field(std::size_t index, const Record& record, std::uint32_t last_result,
                          Report& report);
void write_database_row_end(Report& report);

// Database mode, at the end of the run: the notes for a run without errors or without
// warnings, and the rule summary.
void write_rule_summary(const RunSettings& settings, Report& report, LongRuleTexts& long_texts);

// Writes the header of the error file, or in database mode of the ERRORS and WARNINGS files.
void write_error_header(const RunSettings& settings, Report& report);

}  // namespace zemo
