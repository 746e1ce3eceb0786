#include "run/run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "base/paths.h"
#include "pipeline/pipeline.h"
#include "record/field_table.h"
#include "record/line_prep.h"
#include "rules/validators.h"
#include "run/exits.h"
#include "run/finish.h"
#include "run/preflight.h"
#include "run/reports.h"
#include "run/signals.h"
#include "run/switches.h"
#include "run/versions.h"
#include "run/write_failures.h"
#include "store/store.h"

namespace zemo {

namespace {

constexpr const char* kCantOpen = "Can't open: %s\n";
constexpr const char* kReadFailed = "Reading the data file %s failed: %s\n";
constexpr const char* kMaximumErrorsExceeded =
    "\nThe maximum number of errors has been exceeded.\nProcessing will be terminated.\n";
// A database row numbers its line in six digits (after the job number).
constexpr LineNumber kMaxDatabaseRowLine = 999999;
constexpr const char* kDatabaseLineBeyondRows =
    "Line %08lu in Data File is beyond the %lu lines that database rows can number.";
// Progress marks are written 50 to a row.
constexpr std::uint32_t kMarksPerRow = 50;

std::uint32_t clock_seconds() {
  return static_cast<std::uint32_t>(std::time(nullptr));
}

// Hands the data structure errors of line preparation to the run's exit.
class RunStructureErrors final : public StructureErrorHandler {
 public:
  explicit RunStructureErrors(Run& run) : run_(run) {}
  void structure_error(const MessageBuffer& /*message*/) override { report_structure_error(run_); }

 private:
  Run& run_;
};

void force_database_settings(RunSettings& s) {
  s.verbose = false;
  s.raw_output = true;
  s.explain = true;
  s.control_update = false;
  s.wait_for_key = false;
  s.no_validation = false;
  s.debug_level = 0;
  s.quiet = true;
  s.allow_structure_errors = false;
  s.output_format = OutputFormat::kFixed;
}

void write_banner(Run& run) {
  std::FILE* err = run.console.err;
  std::fputs("ZEMO Record Validation Program\n", err);
  std::fprintf(err, "%s.\n", run.program_name.c_str());
  std::fprintf(err, "Validation Rules Version %s\n", kRulesVersion);
  std::fprintf(err, "Date written: %s\n", kRulesDate);
  run.message.format("Sizeof FLD:%u\n", static_cast<unsigned>(sizeof(FLD)));
  if (run.settings.debug_level >= 1) std::fprintf(run.console.out, "%s\n", run.message.c_str());
}

[[noreturn]] void cant_open(Run& run, const char* name, InternalError code) {
  std::fprintf(run.console.err, kCantOpen, name);
  run.failure_detail = std::string("Can't open: ") + name;
  internal_error(run, code);
}

// A directory opens like a file but fails at its first read. It is refused here, with the
// message of a failed read, before any output file of the run is replaced.
void refuse_directory_data_file(Run& run) {
  const std::string& name = run.settings.data_file_name;
  struct stat info {};
  if (stat(name.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  std::fprintf(run.console.err, kReadFailed, name.c_str(), std::strerror(EISDIR));
  internal_error(run, InternalError::kFinput);
}

void open_database_files(Run& run) {
  const RunSettings& s = run.settings;
  run.info_file_name = job_file_base(s) + ".INF";
  check_before_outputs(run);
  // A stale information file of the same job number must not collect this run's errors.
  delete_info_file(run);

  if (!run.data_file.open(s.data_file_name)) internal_error(run, InternalError::kFinput);
  refuse_directory_data_file(run);
  run.report.error_file.borrow(run.console.err);
  if (!run.report.rows.open(s.rows_file_name)) internal_error(run, InternalError::kFinput);
  const std::string long_texts = reference_path(s, kLongRuleTextFileName);
  if (!run.long_rule_texts.open(long_texts)) {
    cant_open(run, long_texts.c_str(), InternalError::kFinput);
  }
  // The report files are written to temporary files and take their names when closed, so
  // that a calling system never reads half a report, nor this run's beside an earlier one's.
  const auto names = database_report_file_names(s);
  struct {
    OutFile& file;
    const char* suffix;
  } const reports[] = {{run.report.summary, ".SUMMARY"},
                       {run.report.errors, ".ERRORS"},
                       {run.report.warnings, ".WARNINGS"}};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!reports[i].file.open_replacing(names[i])) {
      cant_open(run, reports[i].suffix, InternalError::kFinput);
    }
  }
  open_reports(run);
}

void open_run_files(Run& run) {
  const RunSettings& s = run.settings;
  if (s.database_mode) {
    open_database_files(run);
    return;
  }
  std::fprintf(run.console.out, "Processing data file %s.\n", s.data_file_name.c_str());
  if (!run.data_file.open(s.data_file_name)) {
    cant_open(run, s.data_file_name.c_str(), InternalError::kFinput);
  }
  refuse_directory_data_file(run);
  run.info_file_name = std::string(kRecordTypeCode) + ".INF";
  check_before_outputs(run);
  if (!run.report.error_file.open(s.error_file_name)) {
    cant_open(run, s.error_file_name.c_str(), InternalError::kFoutput);
  }
  open_reports(run);
}

void write_progress_mark(Run& run, bool raised_errors) {
  const LineNumber before = run.line_number - 1;
  if (before % kMarksPerRow == 0) {
    std::fprintf(run.console.out, "\n%08lu: ", static_cast<unsigned long>(before));
  }
  std::fputc(raised_errors ? 'X' : '.', run.console.out);
}

// The lines of a run without workers: each is read into the run's record, prepared and
// validated here.
class DirectLines {
 public:
  DirectLines(Run& run, const CodeLists& lists, bool raw_lines)
      : run_(run), lists_(lists), raw_lines_(raw_lines), structure_errors_(run) {}

  // Reads the next line; the raw lines go to the report formats unless the run is at the
  // error maximum, where the line is read only to be counted.
  bool next(bool at_maximum) {
    const std::span<char> room{run_.record.line.data(), kMaxLineChars};
    status_ = run_.data_file.next(room, line_, raw_lines_ && !at_maximum ? &run_.outputs : nullptr);
    return status_ == LineReader::Status::kLine;
  }
  void prepare(bool validating) {
    // A run that validates nothing reads no field: the institution code of line 1 was taken
    // before the run started (run/preflight.h).
    prepare_line(run_.record, line_, run_.line_number,
                 validating ? LineNeeds::kTexts : LineNeeds::kCount, run_.checksum, run_.message,
                 structure_errors_);
  }
  void find_events(RecordEvents& events) {
    find_record_events(run_.record, lists_, run_.line_number, run_.settings, events);
  }
  bool report_built_lines(RecordEvents& /*events*/) { return false; }
  LineReader::Status status() const { return status_; }
  int error() const { return run_.data_file.error(); }

 private:
  Run& run_;
  const CodeLists& lists_;
  bool raw_lines_;
  RunStructureErrors structure_errors_;
  LineReader::Line line_;
  LineReader::Status status_ = LineReader::Status::kEnd;
};

// The handler of a line prepared again only for its texts: the worker met no data structure
// error in it, so neither does this preparation.
class NoStructureErrors final : public StructureErrorHandler {
 public:
  void structure_error(const MessageBuffer& /*message*/) override {}
};

// The lines of a run with workers: validated by the block pipeline, then replayed here in file
// order. A line is prepared again into the run's record only when something reads its texts
// (a verdict, or a database row), and prepared as a run without workers prepares it, with the
// run's checksum and handler, when it met a data structure error or when the worker could not
// know field 1's start before it.
class PipelineLines {
 public:
  PipelineLines(Run& run, const CodeLists& lists, std::uint32_t workers)
      : run_(run),
        lists_(lists),
        structure_errors_(run),
        // Off, the report formats need the texts of every hit, so the lines are written here.
        build_plain_lines_(plain_lines_suffice(run.settings) && !run.outputs.wanted()),
        skip_clean_blocks_(run.settings.quiet && !run.settings.database_mode &&
                           !run.outputs.wanted()),
        pipeline_(run.data_file, run.settings, lists, workers, block_size(run.settings),
                  run.record.starts[0], build_plain_lines_) {}
  // The reader is left as a run without workers leaves it, for count_unchecked_lines, however
  // the loop ends.
  ~PipelineLines() { run_.lines_read_ahead = pipeline_.give_back_reader(); }
  PipelineLines(const PipelineLines&) = delete;
  PipelineLines& operator=(const PipelineLines&) = delete;

  bool next(bool at_maximum) {
    // Quiet, and with nothing but the classic files to write, a block of lines without hits
    // changes only the line number and the checksum. At the error maximum the next line is
    // handed out, as the run stops there.
    while (skip_clean_blocks_ && !at_maximum) {
      const BlockPipeline::CleanLines clean = pipeline_.take_clean_block();
      if (clean.count == 0) break;
      run_.checksum ^= clean.checksum;
      run_.line_number += clean.count;
      check_interrupt(run_, run_.line_number);
    }
    return pipeline_.next(current_);
  }
  void prepare(bool /*validating*/) {
    Record& record = run_.record;
    own_events_ = current_.redo;
    if (current_.redo || current_.structure_error) {
      copy_line();
      prepare_line(record, current_.line, run_.line_number, LineNeeds::kTexts, run_.checksum,
                   run_.message, structure_errors_);
      return;
    }
    run_.checksum ^= current_.checksum;
    if (!run_.settings.database_mode && (current_.fields.empty() || current_.lines_built)) return;
    copy_line();
    std::uint8_t checksum = 0;
    prepare_line(record, current_.line, run_.line_number, LineNeeds::kTexts, checksum, message_,
                 no_structure_errors_);
  }
  void find_events(RecordEvents& events) {
    if (own_events_) {
      find_record_events(run_.record, lists_, run_.line_number, run_.settings, events);
    } else {
      current_.events(run_.line_number, events);
    }
  }
  // The hits of a line whose lines the worker built: counted, and the lines written with the
  // line number. False for any other line, whose events are reported as usual.
  bool report_built_lines(RecordEvents& events) {
    // A line to redo has no built lines (ValidatedLine::lines_built).
    if (!current_.lines_built) return false;
    events.line = run_.line_number;
    events.clear();
    Report& report = run_.report;
    for (const Verdict& verdict : current_.verdicts) count_verdict(verdict, run_.settings, report);
    write_numbered_lines(report.error_file, run_.line_number, current_.built_lines,
                         current_.built_line_starts);
    return true;
  }
  LineReader::Status status() const { return pipeline_.status(); }
  int error() const { return pipeline_.error(); }

 private:
  static std::uint32_t block_size(const RunSettings& settings) {
    return settings.block_size != 0 ? settings.block_size : kDefaultBlockSize;
  }
  void copy_line() {
    Record& record = run_.record;
    std::memcpy(record.line.data(), current_.text.data(), current_.text.size());
    record.starts[0] = current_.field_one_start;
  }

  Run& run_;
  const CodeLists& lists_;
  RunStructureErrors structure_errors_;
  bool build_plain_lines_;
  bool skip_clean_blocks_;
  BlockPipeline pipeline_;
  ValidatedLine current_;
  bool own_events_ = false;
  MessageBuffer message_;
  NoStructureErrors no_structure_errors_;
};

template <typename Lines>
void read_records(Run& run, Lines& lines, const bool validating) {
  const RunSettings& s = run.settings;
  Report& report = run.report;
  Record& record = run.record;
  Outputs& outputs = run.outputs;
  std::array<std::uint32_t, kFieldCount> results{};  // each field's dispatch result
  // The events of the current record, consumed by every output in turn.
  RecordEvents events;
  // Off, the report formats cost one test per record.
  const bool reporting = outputs.wanted();

  run.line_number = 1;
  for (;;) {
    // The error maximum is decided before the line is read, so that a line the run leaves
    // unchecked is never copied to the valid or invalid file; the line is still read, as a
    // failed read must still be reported.
    const bool at_maximum = s.max_errors != 0 && report.error_total >= s.max_errors;
    if (!lines.next(at_maximum)) break;
    if (at_maximum) {
      run.stopped_at_maximum = true;
      break;
    }
    check_interrupt(run, run.line_number);
    const HitCount errors_before = report.error_total;

    lines.prepare(validating);

    if (s.database_mode) {
      // A row with a wider line number would no longer fit its fixed layout: the file is
      // refused from there on as a data structure error (the rows so far are complete).
      if (s.job_number != 0 && run.line_number > kMaxDatabaseRowLine) {
        run.message.format(kDatabaseLineBeyondRows, static_cast<unsigned long>(run.line_number),
                           static_cast<unsigned long>(kMaxDatabaseRowLine));
        report_structure_error(run);
      }
      write_database_row_start(s, run.line_number, report);
      lines.find_events(events);
      report_record_events(events, record, run.rule_texts, s, report, results);
      for (std::size_t f = 0; f < kFieldCount; ++f) {
        write_database_field(f, record, results[f], report);
      }
    } else if (!s.no_validation) {
      if (!lines.report_built_lines(events)) {
        lines.find_events(events);
        if (events.fields != 0) report_record_events(events, record, run.rule_texts, s, report);
      }
    } else {
      events.line = run.line_number;
      events.clear();
    }
    if (reporting) outputs.record(events, record);
    // A failed write ends the run at once, naming the line it was met on: on a full disk
    // nothing more would be kept.
    if (any_output_failed(report) || outputs.any_failed()) check_output_files(run);

    if (!s.quiet) write_progress_mark(run, report.error_total != errors_before);
    ++run.line_number;
    if (!s.database_mode && s.max_errors != 0 && report.error_total > s.max_errors) {
      std::fputs(kMaximumErrorsExceeded, run.console.out);
    }
    if (s.database_mode) write_database_row_end(report);
  }

  if (lines.status() == LineReader::Status::kError) {
    const char* reason = std::strerror(lines.error());
    std::fprintf(run.console.err, kReadFailed, s.data_file_name.c_str(), reason);
    run.failure_detail = "Reading the data file " + s.data_file_name + " failed: " + reason;
    internal_error(run, InternalError::kFinput);
  }
}

void record_loop(Run& run) {
  const RunSettings& s = run.settings;
  Record& record = run.record;
  record.mode = s.input_mode;
  const bool validating = s.database_mode || !s.no_validation;
  const CodeLists lists(run.reference);
  const bool raw_lines = run.outputs.wants_raw_lines();
  // Workers validate; a run that validates nothing has nothing to share out, and the lines
  // copied whole to the valid and invalid files are held one at a time as they are read.
  const std::uint32_t threads = threads_to_use(s.threads);
  if (threads > 1 && validating && !raw_lines) {
    PipelineLines lines(run, lists, threads);
    read_records(run, lines, validating);
  } else {
    DirectLines lines(run, lists, raw_lines);
    read_records(run, lines, validating);
  }
}

void close_run_files(Run& run) {
  run.data_file.close();
  run.long_rule_texts.close();
  run.rule_texts.close();
  Report& r = run.report;
  r.rows.close();
  // A run ended by a signal leaves the report files of the last run whole that ended.
  for (OutFile* report : {&r.summary, &r.errors, &r.warnings}) {
    if (run.interrupted) {
      report->discard();
    } else {
      report->close();
    }
  }
  r.error_file.close();
}

// args as the run's records list them (the information file, the summary, the store): a
// password in a PostgreSQL URI masked. texts holds the masked arguments.
std::vector<const char*> shown_arguments(std::span<const char* const> args,
                                         std::vector<std::string>& texts) {
  texts.clear();
  texts.reserve(args.size());
  std::vector<const char*> shown;
  for (const char* arg : args) {
    texts.push_back(masked_argument(arg != nullptr ? arg : ""));
    shown.push_back(texts.back().c_str());
  }
  return shown;
}

// shown_args are args as the run's records list them (shown_arguments).
int execute(Run& run, std::span<const char* const> args, std::span<const char* const> shown_args) {
  RunSettings& s = run.settings;
  parse_switches(args, s, run.console.out, run.console.err, run.program_name);
  if (s.database_mode) {
    force_database_settings(s);
  } else {
    write_banner(run);
  }

  open_run_files(run);
  delete_info_file(run);
  run.rule_texts.load_rule_text_index(s, run.console, reference_path(s, kRuleTextFileName));
  load_reference_data(run.reference, s, run.console, run.message);
  write_error_header(s, run.report);

  if (!s.database_mode) {
    run.message.format("%s.%s", kProgramVersionMajor, kProgramVersionMinor);
    set_info_value(run, "Main", "Version", run.message.view());
  }
  set_info_value(run, "Main", "RulesVersion", kRulesVersion);
  set_info_value(run, "Main", "DateWritten", kRulesDate);
  write_info_file(run);
  check_interrupt(run, 1);

  record_loop(run);
  count_unchecked_lines(run);

  --run.line_number;
  check_interrupt(run, run.line_number + 1);
  if (s.database_mode) write_rule_summary(s, run.report, run.long_rule_texts);
  close_run_files(run);
  // The last buffered lines are written by the close: a failure there ends the run too.
  check_output_files(run);
  run.end_time = clock_seconds();
  finish_run(run, shown_args);
  run.rule_texts.close();
  // A signal during the last writes: they are complete, but the exit code still says the run
  // was interrupted, as the user asked.
  check_interrupt(run, run.line_number + 1);
  if (s.wait_for_key) std::fgetc(run.console.in);
  return run.report.any_error ? 0 : 1;
}

}  // namespace

int run_program(int argc, const char* const* argv, const Console& console,
                const std::atomic<int>* interrupt) {
  Run run;
  run.console = console;
  if (interrupt != nullptr) run.interrupt = interrupt;
  run.start_time = clock_seconds();
  const std::span<const char* const> args(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0);
  if (!args.empty() && args[0] != nullptr) {
    run.program_name = std::string(args[0]).substr(0, kMaxProgramNameLength);
  }

  std::vector<std::string> shown_texts;
  const std::vector<const char*> shown = shown_arguments(args, shown_texts);
  const std::span<const char* const> shown_args(shown);
  int exit_code = 0;
  bool information_shown = false;
  try {
    try {
      exit_code = execute(run, args, shown_args);
    } catch (const InternalErrorRaised& e) {
      internal_error(run, e.code);
    } catch (const std::bad_alloc&) {
      internal_error(run, InternalError::kMemory);
    }
  } catch (const RunExit& e) {
    exit_code = e.exit_code;
  } catch (const InformationShown&) {
    information_shown = true;
  }
  // --unix-exit-codes counts from where it stands on the command line, like -f: a switch
  // refused before it ends the parse with the code of the program's own convention.
  if (run.settings.unix_exit_codes && !information_shown) exit_code = unix_exit_code(exit_code);
  if (!information_shown) exit_code = finish_reports(run, shown_args, exit_code);
  // An exit is under way (or the run has finished and closed its files): a failure of the
  // closes below is still named, but the exit code stays.
  run.exit_under_way = true;
  close_run_files(run);
  check_output_files(run);
  std::fflush(console.out);
  std::fflush(console.err);
  return exit_code;
}

int run_program(int argc, const char* const* argv, const Console& console) {
  return run_program(argc, argv, console, nullptr);
}

int run_program(int argc, char** argv) {
  const SignalWatch signals;
  return run_program(argc, argv, Console{}, &signals.signal_number());
}

}  // namespace zemo
