// zemo-batch: validates many data files with zemo-validate, a number at a time through GNU
// parallel, each in a working folder of its own under one batch folder, and writes an index of
// the runs (index.html and summary.csv) from their summaries.
//
// No file name ever passes through a shell: the batch writes its files into a manifest in the
// batch folder, GNU parallel (started with an argument vector) runs the constant command
// `"$ZEMO_BATCH_PROGRAM" --run-one . N` for each job number N, and that run starts
// zemo-validate with an argument vector.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zemo::batch {

// ---- Exit codes ----------------------------------------------------------------------------

inline constexpr int kExitClean = 0;       // every file was validated and is clean
inline constexpr int kExitErrors = 1;      // every run finished; some file has errors
inline constexpr int kExitFailed = 2;      // some run failed or did not finish
inline constexpr int kExitCannotWork = 3;  // the batch itself could not work (see README)
inline constexpr int kExitUsage = 64;      // a bad command line: nothing was done
// A batch ended by SIGINT, SIGTERM or SIGHUP exits with 128 + the signal's number, after
// writing the index of what finished.

// ---- The batch folder ----------------------------------------------------------------------

inline constexpr std::string_view kManifestName = "manifest.txt";
inline constexpr std::string_view kJobLogName = "joblog.txt";
inline constexpr std::string_view kParallelLogName = "parallel.log";
inline constexpr std::string_view kIndexName = "index.html";
inline constexpr std::string_view kCsvName = "summary.csv";

// The files of a working folder.
inline constexpr std::string_view kRunResultName = "run.json";
inline constexpr std::string_view kSummaryName = "summary.json";
inline constexpr std::string_view kReportName = "report.html";
inline constexpr std::string_view kHitsName = "hits.jsonl";
inline constexpr std::string_view kStdoutName = "stdout.txt";
inline constexpr std::string_view kStderrName = "stderr.txt";

// The reference files linked into each working folder, when the reference folder has them;
// the first one zemo-validate needs in its current folder whatever the switches.
inline constexpr std::string_view kReferenceFiles[] = {"57204va.csv", "postcode.csv",
                                                       "vurncode.csv", "57204.bin", "57204rl.csv"};

// Longest part of a folder name taken from a file's name.
inline constexpr std::size_t kMaxFolderBase = 80;

// The working folder names of files given by their absolute paths, in the same order. A name
// is the file's base name with every byte but ASCII letters, digits, '.', '_' and '-' made '_'
// (a leading '.' too), cut to kMaxFolderBase bytes. Where that name is one of the batch
// folder's own files or is shared by several files, each of them gets "-" and eight hex digits
// of a hash of its absolute path appended; any clash still left gets "-2", "-3", ... in list
// order. The names depend only on the paths, so the same list gives the same names.
std::vector<std::string> folder_names(std::span<const std::string> paths);

// True for a name folder_names can give: only the bytes above, not beginning with '.', at
// most 255 bytes. A manifest holding any other folder name is refused.
bool is_folder_name(std::string_view name);

struct ManifestEntry {
  std::string folder;  // the working folder's name (is_folder_name)
  std::string path;    // the data file's absolute path
};

// What a batch runs, written into the batch folder before any run starts, and read by every
// run and by --resume and --index-only.
struct Manifest {
  std::string reference;  // absolute path of the folder of the reference files
  std::string store;      // the --store target, empty when none
  std::vector<std::string> switches;
  std::vector<ManifestEntry> entries;
};

// The manifest as text: a first line naming the format, then one line a value ("reference",
// "store", "switch", "file <folder>"), each value with the bytes from 0 to 32, from 127 up and
// '%' written as %XX, so that any byte of a file name survives.
std::string render_manifest(const Manifest& manifest);
// The manifest of render_manifest; none when the text is not one (a bad line, a bad escape, a
// bad folder name, no reference line, two entries of the same folder).
std::optional<Manifest> parse_manifest(std::string_view text);

// ---- The index ------------------------------------------------------------------------------

enum class Verdict { kClean, kErrors, kFailed, kNotFinished };

// One run, as the index shows it.
struct IndexRow {
  std::string file;    // the data file as given to the run
  std::string folder;  // the working folder's name in the batch folder
  std::string institution;
  std::optional<std::uint64_t> records;
  std::optional<std::uint64_t> errors;
  std::optional<std::uint64_t> warnings;
  Verdict verdict = Verdict::kNotFinished;
  std::optional<int> exit_code;  // zemo-validate's, under its Unix exit codes
  std::string message;           // why a run failed or did not finish
  bool has_report = false;       // the folder holds report.html
};

// The word of a verdict: "clean", "errors", "failed", "not finished".
std::string_view verdict_word(Verdict verdict);

// The row of the working folder dir/folder, from its run.json (written by --run-one) and its
// summary.json. file names the data file; empty: the summary's data_file, else the folder.
IndexRow read_row(const std::string& dir, const std::string& folder, const std::string& file);

// The rows of a batch folder: one per manifest entry, in order, when it holds a manifest;
// otherwise one per folder below it that holds a run.json or a summary.json, in byte order of
// their names. Result: none when the manifest cannot be read (*error says why).
std::optional<std::vector<IndexRow>> gather_rows(const std::string& dir, std::string* error);

// The batch's exit code from its rows: kExitFailed when any failed or did not finish, then
// kExitErrors when any has errors, else kExitClean.
int rows_exit_code(std::span<const IndexRow> rows);

// The index page: one self-contained document (inline style and script, nothing fetched),
// a row per run, sorted by a click on a column's header.
std::string render_index_html(std::span<const IndexRow> rows, std::string_view title);
// The same columns as CSV (RFC 4180): a header line, then a row per run, every line ending in
// CR LF.
std::string render_summary_csv(std::span<const IndexRow> rows);
// Appends one CSV field: quoted, with its quotes doubled, when it holds a comma, a quote, CR
// or LF; as it is otherwise.
void append_csv_field(std::string& out, std::string_view field);

// Writes index.html and summary.csv of rows into dir, each whole (a temporary renamed over
// the name). Result: 0, or the errno of the first that failed (*failed names it).
int write_index(const std::string& dir, std::span<const IndexRow> rows, std::string* failed);

// ---- Processes -------------------------------------------------------------------------------

// How a program is started: in folder (empty: the current one), standard input from
// stdin_path, output to stdout_path and stderr_path (created or truncated, or appended to),
// in a process group of its own, with the signal mask empty and SIGINT, SIGTERM, SIGHUP and
// SIGPIPE at their default action, and the environment with the given NAME=value entries set
// (and the names in unset removed).
struct SpawnSetup {
  std::string folder;
  std::string stdin_path = "/dev/null";
  std::string stdout_path;
  std::string stderr_path;
  bool append = false;
  std::vector<std::string> environment;
  std::vector<std::string> unset;
};

// SIGINT, SIGTERM, SIGHUP and SIGCHLD blocked while the object lives, to be taken with
// sigwaitinfo from signals(); at its end those still pending are taken and dropped, so that
// none ends the process after the work they were meant for is done, and the old mask is back.
class BlockedSignals {
 public:
  BlockedSignals();
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;
  ~BlockedSignals();
  const sigset_t& signals() const { return set_; }

 private:
  sigset_t set_{};
  sigset_t old_{};
};

// Starts program (an absolute path) with argv (argv[0] included). Result: its process id, or
// -1 with *error the errno.
pid_t spawn_program(const std::string& program, const std::vector<std::string>& argv,
                    const SpawnSetup& setup, int* error);

// The absolute path of this program's executable (/proc/self/exe); empty when unknown.
std::string own_executable();
// An executable file called name in a folder of PATH; none when there is none.
std::optional<std::string> find_on_path(std::string_view name);
// zemo-validate beside this program's executable, else on PATH.
std::optional<std::string> find_validator();

// The cores this process may run on (at least 1).
unsigned usable_cores();

// "SIGINT", "SIGSEGV", ...: the name of a signal number.
std::string signal_name(int signal_number);

// The names in a folder but "." and ".."; none when it cannot be read (errno says why).
std::optional<std::vector<std::string>> folder_entries(const std::string& dir);

// The last line of a file that holds more than blanks and does not hold skip (when skip is
// not empty), without its line end, cut to a few hundred bytes; empty when there is none.
std::string last_line_of(const std::string& path, std::string_view skip);

// ---- The modes ----------------------------------------------------------------------------------

// --run-one DIR N [--threads T]: validates entry N (from 1) of DIR's manifest in its working
// folder, unless its run.json says it finished already. Result: 0 when the run finished (its
// run.json written, whatever the verdict); 128 + n when signal n ended it first (nothing
// written, so that a resumed batch runs it again); kExitCannotWork when it could not be
// started (its run.json says why); kExitUsage for a bad N or a manifest that cannot be read.
int run_one(const std::string& dir, std::string_view number, std::optional<unsigned> threads,
            std::FILE* err);

// The whole program: its arguments after the program name. Result: the exit code.
int run_batch(std::span<const char* const> args, std::FILE* err);

}  // namespace zemo::batch
