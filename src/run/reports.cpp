/*
 * Feeds the report formats that sit beside the classic files, all from the single RunDigest kept
 * in run.outputs. open_reports opens the line streams and, when a summary, HTML page or store is
 * wanted, prepares the tallies and facts they share; the record loop then fills the tallies.
 * finish_reports closes the streams, counts the lines left over and writes the page, the summary
 * and the store in that order. The exit code is passed from step to step, so a failure in one
 * shows in the facts of those written after it.
 */
#include "run/reports.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/atomic_file.h"
#include "base/message.h"
#include "pipeline/pipeline.h"
#include "record/field_table.h"
#include "record/line_prep.h"
#include "rules/check_runner.h"
#include "run/exits.h"
#include "run/preflight.h"
#include "run/versions.h"
#include "run/write_failures.h"

namespace zemo {

namespace {

// Names and store targets go into these messages through escape_controls, so that a control
// character in a name can't act on the terminal or split the line.
constexpr const char* kCantOpen = "Can't open: %s\n";
constexpr const char* kCantSpool = "Can't open a temporary file in %s for the store %s: %s\n";
constexpr const char* kStoreFailed = "Storing the run in %s failed: %s\n";

// The store's counts are the summary's: it takes them from the same tallies.
bool tallies_wanted(const RunSettings& s) {
  return !s.summary_file_name.empty() || !s.html_file_name.empty() || !s.store_target.empty();
}

// Where the hits wait for the store: the folder of temporary files.
std::string spool_folder() {
  const char* folder = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. The null test has to come first, as it guards the look at the
  // first character.
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

const char* input_format_name(InputMode mode) {
  switch (mode) {
    case InputMode::kTab:
      return "tab";
    case InputMode::kFixed:
      return "fixed";
    case InputMode::kComma:
      // Comma leaves the switch for the return below it, which also gives the function a result
      // for a value outside the enumeration.
      break;
  }
  return "comma";
}

const char* layout_name(const RunSettings& s) {
  // Tested first because database mode forces raw_output and the fixed output format on; further
  // down it would be named as the fixed-width layout.
  if (s.database_mode) return "database mode";
  switch (s.output_format) {
    case OutputFormat::kComma:
      return "comma-separated with English texts (-uc)";
    case OutputFormat::kFixed:
      return "fixed-width with English texts (-uf)";
    case OutputFormat::kTab:
    case OutputFormat::kPlain:
      break;
  }
  // Reached only for the tab and plain formats. With both -h and -r set, -h is the one named.
  if (s.hundred_columns) return "100 columns (-h)";
  if (s.raw_output) return "raw (-r)";
  return "plain";
}

// The exit code in words, under the convention the run uses.
std::string exit_meaning(const RunSettings& s, int exit_code) {
  if (s.unix_exit_codes) {
    switch (exit_code) {
      case 0:
        return "clean";
      case 1:
        return "errors found";
      default:
        return "bad command line or internal error";
    }
  }
  // The classic convention is the reverse of the Unix one: execute returns 1 for a run without
  // errors and 0 for one with errors.
  if (exit_code == 1) return "clean";
  if (exit_code == 0) return "errors found";
  if (s.database_mode) return "internal error " + std::to_string(exit_code);
  return "internal error or bad command line";
}

std::string yes_no(bool value) {
  return value ? "yes" : "no";
}

void describe_settings(const Run& run, RunDigest& d) {
  const RunSettings& s = run.settings;
  auto& out = d.settings;
  // fill_facts can run up to three times in one run, so the list is rebuilt each time; without the
  // clear its rows would appear twice.
  out.clear();
  out.emplace_back("Error layout", layout_name(s));
  if (s.database_mode) out.emplace_back("Job number", std::to_string(s.job_number));
  out.emplace_back("Warning level", std::to_string(s.warning_level));
  out.emplace_back("Error maximum",
                   s.max_errors == 0 ? std::string("none") : std::to_string(s.max_errors));
  out.emplace_back("Warning maximum",
                   s.max_warnings == 0 ? std::string("none") : std::to_string(s.max_warnings));
  out.emplace_back("Rule texts (-x)", yes_no(s.explain));
  out.emplace_back("Verbose (-v)", yes_no(s.verbose));
  out.emplace_back("Validation", s.no_validation ? "off (-z)" : "on");
  out.emplace_back("Data structure errors allowed (-y)", yes_no(s.allow_structure_errors));
  std::string rules;
  for (const std::uint32_t rule : ignored_rules(s)) {
    if (!rules.empty()) rules += ' ';
    rules += std::to_string(rule);
  }
  out.emplace_back("Ignored rules (-j)", rules.empty() ? std::string("none") : rules);
  std::string fields;
  // Marks are indexed from 0 but shown from 1: marks at 0 and 4 give "1 5".
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    if (!s.field_marks[f]) continue;
    if (!fields.empty()) fields += ' ';
    fields += std::to_string(f + 1);
  }
  // The same marks have two opposite meanings: the only fields checked, or the fields left out.
  // The label has to follow only_marked_fields or the list would say the contrary of what was
  // done.
  if (s.only_marked_fields) {
    out.emplace_back("Fields checked (-n -i)", fields.empty() ? std::string("none") : fields);
  } else {
    out.emplace_back("Fields not checked (-i)", fields.empty() ? std::string("none") : fields);
  }
  if (s.reference_folder.empty()) {
    out.emplace_back("Reference folder (-p)", s.reference_directory);
  } else {
    out.emplace_back("Reference files (--reference)", s.reference_folder);
  }
  out.emplace_back("Exit codes", s.unix_exit_codes ? "Unix (--unix-exit-codes)" : "classic");
}

void list_files(const Run& run, RunDigest& d) {
  const RunSettings& s = run.settings;
  auto& out = d.files;
  out.clear();
  out.emplace_back("Data file", s.data_file_name);
  if (s.database_mode) {
    if (!s.rows_file_name.empty()) out.emplace_back("Rows file", s.rows_file_name);
  } else {
    out.emplace_back("Error file", s.error_file_name);
  }
  if (!run.info_file_name.empty()) out.emplace_back("Information file", run.info_file_name);
  if (!run.control_file_name.empty()) out.emplace_back("Control file", run.control_file_name);
  // Masked because the target can hold a password. It is a named local since the table below keeps
  // references to its strings, which must live until the loop ends.
  const std::string store = masked_store_target(s.store_target);
  const struct {
    const char* role;
    const std::string& name;
  } reports[] = {{"JSON Lines", s.json_file_name},       {"Summary", s.summary_file_name},
                 {"HTML report", s.html_file_name},      {"Valid lines", s.valid_file_name},
                 {"Invalid lines", s.invalid_file_name}, {"Store", store}};
  for (const auto& report : reports) {
    if (!report.name.empty()) out.emplace_back(report.role, report.name);
  }
}

// Refreshes the digest just before each output is written, because exit_code may have changed
// since the last one. It must run before stored_run, which copies these facts.
void fill_facts(Run& run, std::span<const char* const> args, int exit_code) {
  RunDigest& d = run.outputs.digest();
  const RunSettings& s = run.settings;
  d.version = std::string(kProgramVersionMajor) + "." + kProgramVersionMinor;
  d.rules_version = kRulesVersion;
  d.data_file = s.data_file_name;
  d.input_format = input_format_name(s.input_mode);
  // Leaves out the program's name, the first argument. An empty span has nothing to skip, and
  // stepping past its begin would be undefined.
  d.arguments.assign(args.begin() + (args.empty() ? 0 : 1), args.end());
  d.checksum = checksum_as_printed(run.checksum);
  // What the process returns, as a shell sees it.
  d.exit_code = exit_code & 0xFF;
  // Takes the whole code, not the masked one: 256 is kept as 0 in the digest, yet must not be
  // worded as the meaning of 0.
  d.exit_meaning = exit_meaning(s, exit_code);
  d.stopped = run.stop;
  // A stop already recorded in run.stop keeps its reason; the error maximum is given only when
  // there is no other.
  if (run.stopped_at_maximum && !d.stopped) {
    d.stopped =
        RunStop{"error maximum", "The maximum number of errors (" + std::to_string(s.max_errors) +
                                     ") has been exceeded; processing was terminated."};
  }
  d.started_at = run.start_time;
  // execute sets end_time only after its files are closed and checked. A run that ended earlier
  // still has 0 there and takes the present time.
  d.finished_at = run.end_time != 0 ? run.end_time : static_cast<std::int64_t>(std::time(nullptr));
  describe_settings(run, d);
  list_files(run, d);
}

// Writes text as the whole of name: through a temporary renamed over it, or straight to a
// FIFO or device. A failure is reported as a failed write of name.
void write_whole(Run& run, const std::string& name, std::string_view text) {
  const RewriteTarget target = resolve_rewrite_target(name);
  // A rename over a FIFO or device would put a regular file in its place, so these are opened and
  // written directly. Other targets go on to rewrite_file.
  if (target.status == RewriteTarget::Status::kNotRegular && is_stream_file(target.path)) {
    OutFile out;
    if (!out.open(name)) {
      write_failed(run, name, errno);
      return;
    }
    out.write(text);
    out.close();
    // Tested only after the close, since buffered text may reach the file, and fail, no sooner
    // than that.
    if (out.failed()) write_failed(run, name, out.error());
    return;
  }
  rewrite_file(run, name, text);
}

// The run's row of the store, from the tallies and facts the summary shows.
StoredRun stored_run(Run& run) {
  const RunDigest& d = run.outputs.digest();
  StoredRun r;
  r.started_at = d.started_at;
  r.finished_at = d.finished_at;
  r.data_file = d.data_file;
  // The digest of the data file was started in open_reports, and only for a run with a store.
  const DataFileDigest::Result digest = run.data_digest.result();
  r.data_size = digest.size;
  r.data_sha256 = digest.sha256;
  r.institution = d.institution.value_or("");
  r.input_format = d.input_format;
  r.arguments = "[";
  // The arguments become one JSON array. The separator goes before each element but the first, so
  // there is no trailing comma, and no arguments give "[]".
  for (std::size_t i = 0; i < d.arguments.size(); ++i) {
    if (i > 0) r.arguments += ", ";
    append_json_string(r.arguments, d.arguments[i]);
  }
  r.arguments += ']';
  r.records = d.records;
  r.records_with_errors = d.records_with_errors;
  r.errors = d.errors;
  r.warnings = d.warnings;
  r.checksum = d.checksum;
  r.exit_code = d.exit_code;
  if (d.stopped) r.stopped = d.stopped->reason;
  for (const RuleTally& t : d.rules) {
    if (t.hits == 0) continue;
    // A tally holds the field's index in kFieldTable; the store gets the field number found there.
    r.rule_counts.push_back(
        {t.rule, static_cast<std::uint32_t>(kFieldTable[t.field].number), t.severity, t.hits});
  }
  return r;
}

// Appends the run to its store. A failure is internal error 5 unless an exit is already
// under way, which keeps its code; the message names the store either way.
void store_results(Run& run) {
  const std::string& target = run.settings.store_target;
  const std::string failure = run.outputs.store().finish(stored_run(run));
  if (failure.empty()) return;
  const std::string shown = escape_controls(masked_store_target(target));
  std::fprintf(run.console.err, kStoreFailed, shown.c_str(), escape_controls(failure).c_str());
  run.failure_detail = "Storing the run in " + shown + " failed: " + escape_controls(failure);
  if (!run.exit_under_way) internal_error(run, InternalError::kFoutput);
}

// Runs step; an internal error it starts gives the exit code to return from here on.
template <typename Step>
int guarded(Run& run, int exit_code, Step&& step) {
  // Only RunExit is caught, so any other exception still leaves finish_reports. Catching it here
  // lets the remaining reports be written after one has failed.
  try {
    step();
  } catch (const RunExit& e) {
    // run_program converts its exit code before it calls finish_reports, so a code raised here is
    // still in the classic convention and needs its own conversion.
    return run.settings.unix_exit_codes ? unix_exit_code(e.exit_code) : e.exit_code;
  }
  return exit_code;
}

}  // namespace

// Needs the data file open with no line taken by the record loop yet, and the outputs already
// checked by check_before_outputs.
void open_reports(Run& run) {
  const RunSettings& s = run.settings;
  const Outputs::Names names{s.json_file_name, s.valid_file_name, s.invalid_file_name};
  // The result is the name that could not be opened, empty when all went well.
  const std::string failed(run.outputs.open(names, tallies_wanted(s)));
  if (!failed.empty()) {
    std::fprintf(run.console.err, kCantOpen, escape_controls(failed).c_str());
    run.failure_detail = "Can't open: " + escape_controls(failed);
    internal_error(run, InternalError::kFoutput);
  }
  // The summary and the store name the first record's institution, read ahead once for both.
  if (!tallies_wanted(s)) return;
  // The summary, the page and the store name the first record's institution.
  run.outputs.digest().institution = peek_institution_code(run);
  // The temporary files for the hits and the digest of the data file serve the store alone, so
  // other runs stop here.
  if (s.store_target.empty()) return;
  const std::string folder = spool_folder();
  // One thread writes the hits of a run on one thread; two keep up with every core.
  const std::size_t lanes = threads_to_use(s.threads) > 1 ? 2 : 1;
  if (const int error = run.outputs.open_store(s.store_target, folder, lanes); error != 0) {
    const std::string shown_folder = escape_controls(folder);
    const std::string shown_store = escape_controls(masked_store_target(s.store_target));
    std::fprintf(run.console.err, kCantSpool, shown_folder.c_str(), shown_store.c_str(),
                 std::strerror(error));
    run.failure_detail = "Can't open a temporary file in " + shown_folder + " for the store " +
                         shown_store + ": " + std::strerror(error);
    internal_error(run, InternalError::kFoutput);
  }
  run.data_digest.start(run.data_file.descriptor(), s.data_file_name);
}

void count_unchecked_lines(Run& run) {
  // execute calls this after the record loop, and finish_reports calls it again for runs that an
  // exception took out of execute before that point.
  if (run.unchecked_lines_counted || !tallies_wanted(run.settings)) return;
  run.unchecked_lines_counted = true;
  // With a stop at the maximum, 3 lines read ahead and 10 still in the file, the count is 1 + 3 +
  // 10 = 14. The 1 is the line read_records fetched just before it broke off.
  std::optional<LineNumber> count = (run.stopped_at_maximum ? 1 : 0) + run.lines_read_ahead;
  if (run.data_file.is_open()) {
    // The text of these lines is not used, so there is room for one character only. The loop uses
    // up the reader: no line can be read from it afterwards.
    std::array<char, 1> scratch{};
    LineReader::Line line;
    LineReader::Status status;
    while ((status = run.data_file.next(scratch, line)) == LineReader::Status::kLine) ++*count;
    // A partial count would look like a true one, so a failed read drops it altogether.
    if (status == LineReader::Status::kError) count = std::nullopt;
  }
  run.outputs.digest().unchecked_lines = count;
}

void report_structure_error(Run& run) {
  run.outputs.structure_error(run.line_number, run.message.view());
  // Settled before structure_error is called, because control does not come back here when that
  // call ends the run.
  if (structure_error_ends_run(run.settings)) run.outputs.end_on_structure_error();
  structure_error(run);
}

int finish_reports(Run& run, std::span<const char* const> args, int exit_code) {
  const RunSettings& s = run.settings;
  // Without ownership the names may belong to another run's files, so nothing is written and the
  // code goes back unchanged.
  if (!run.outputs_ours || run.interrupted) return exit_code;
  // A report written to the standard output (/dev/stdout) comes after the console's lines.
  std::fflush(run.console.out);
  // A failed stream changes the exit code here, but the page, summary and store are still written
  // and carry the new code.
  exit_code = guarded(run, exit_code, [&] {
    run.outputs.close();
    check_output_files(run);
  });
  if (!tallies_wanted(s)) return exit_code;
  count_unchecked_lines(run);
  if (!s.html_file_name.empty()) {
    fill_facts(run, args, exit_code);
    exit_code = guarded(run, exit_code, [&] {
      write_whole(run, s.html_file_name, render_html_report(run.outputs.digest()));
    });
  }
  if (!s.summary_file_name.empty()) {
    fill_facts(run, args, exit_code);
    exit_code = guarded(run, exit_code, [&] {
      write_whole(run, s.summary_file_name, render_summary(run.outputs.digest()));
    });
  }
  // The store comes last: a run it holds has every other file of its own complete.
  if (!s.store_target.empty()) {
    // The facts now include a failure of the page or the summary. A failure of the store itself
    // reaches only the console, failure_detail and the returned code, as the other reports are
    // already written.
    fill_facts(run, args, exit_code);
    exit_code = guarded(run, exit_code, [&] { store_results(run); });
  }
  return exit_code;
}

}  // namespace zemo
