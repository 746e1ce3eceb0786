// The command line of zemo-batch, and a batch run through GNU parallel.
#include "batch.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "base/atomic_file.h"
#include "base/folder_lock.h"

namespace zemo::batch {

namespace {

// Printed on standard output for --help; a bad command line gets only a hint to it. The exit codes
// listed at its end must stay in step with what run_batch and batch return.
constexpr char kUsage[] =
    "Usage: zemo-batch --out DIR [--jobs N] [--reference DIR] [--store TARGET] [--resume]\n"
    "                  FILE... [-- SWITCHES...]\n"
    "       zemo-batch --out DIR --prepare [--reference DIR] [--store TARGET] FILE...\n"
    "                  [-- SWITCHES...]\n"
    "       zemo-batch --run-one DIR N [--threads T]\n"
    "       zemo-batch --index-only DIR\n"
    "\n"
    "Validates each FILE with zemo-validate in a working folder DIR/<name>/ of its own, N at a\n"
    "time through GNU parallel, then writes DIR/index.html and DIR/summary.csv.\n"
    "  --out DIR         the batch folder (new or empty; with --resume the one to finish)\n"
    "  --jobs N          runs at once (default: the cores); each run gets the cores / N\n"
    "                    threads, at most 16, unless SWITCHES hold --threads\n"
    "  --reference DIR   the folder of 57204va.csv, postcode.csv, vurncode.csv, 57204.bin\n"
    "                    and 57204rl.csv (default: the current folder)\n"
    "  --store TARGET    passed to each run as --store=TARGET (an SQLite file, made absolute,\n"
    "                    or a postgresql:// URI)\n"
    "  --resume          runs what did not finish in DIR, as its manifest says\n"
    "  --prepare         writes the manifest only, for runs made elsewhere with --run-one\n"
    "  --run-one DIR N   validates file N (from 1) of DIR's manifest in its working folder\n"
    "  --index-only DIR  writes the index of the working folders under DIR\n"
    "  -- SWITCHES...    switches given to every zemo-validate run\n"
    "Exit code: 0 every file clean, 1 some file has errors, 2 some run failed or did not\n"
    "finish, 3 the batch could not work, 64 a bad command line, 128 + n ended by signal n.\n";

// Options zemo-batch sets for every run itself, refused among the SWITCHES.
constexpr std::string_view kOwnOptions[] = {"summary", "html", "json", "store", "unix-exit-codes"};
// zemo-validate's long options that take the next argument as their value.
constexpr std::string_view kValueOptions[] = {"json",    "summary", "html",       "valid",
                                              "invalid", "threads", "block-size", "store"};
constexpr unsigned kMaxJobs = 1024;
// Limits only the share of the cores that batch() works out; a --threads among the switches is not
// held to it.
constexpr unsigned kMaxThreadsPerRun = 16;
// Also the longest wait for a signal in run_parallel, and so the bound on how late an ended child
// is noticed.
constexpr auto kProgressInterval = std::chrono::milliseconds(250);
// After GNU parallel has ended, runs it left behind (a run whose parent it killed) are waited
// for this long before the index is written without them.
constexpr auto kOrphanWait = std::chrono::seconds(30);

// Thrown when the request itself is at fault; run_batch prints the message with a hint to --help
// and returns kExitUsage. It has no base class, so a handler for std::exception would not catch
// it.
struct UsageError {
  std::string message;
};

enum class Mode { kBatch, kPrepare, kRunOne, kIndexOnly, kHelp };

// What the command line gave, before defaults are applied. Zero jobs, empty optionals and empty
// strings mean "not given", which the checks on combinations rely on; number_option never returns
// 0, so a given --jobs cannot look absent.
struct Options {
  Mode mode = Mode::kBatch;
  std::string out;
  unsigned jobs = 0;
  std::optional<std::string> reference;
  std::optional<std::string> store;
  bool resume = false;
  std::vector<std::string> files;
  std::vector<std::string> switches;
  // Tells a "--" with nothing after it from no "--" at all. With --resume the first demands that
  // the batch had no switches, while the second leaves them uncompared.
  bool switches_given = false;
  // --run-one
  std::string run_dir;
  // Kept as text and handed to run_one unparsed.
  std::string run_number;
  std::optional<unsigned> threads;
};

unsigned number_option(std::string_view name, std::string_view value, unsigned high) {
  unsigned n = 0;
  // At most nine digits keep n below 1,000,000,000, so the sum below cannot overflow 32 bits.
  // Leading zeros are allowed: "007" gives 7, while "000" is refused as zero.
  bool ok = !value.empty() && value.size() <= 9;
  for (const char c : value) {
    ok = ok && c >= '0' && c <= '9';
    if (ok) n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (!ok || n == 0 || n > high) {
    throw UsageError{"--" + std::string(name) + " takes a number from 1 to " +
                     std::to_string(high) + ", not \"" + std::string(value) + "\""};
  }
  return n;
}

// The name of a long option without its dashes and value ("threads" for "--threads=4").
std::string_view long_name(std::string_view arg) {
  // A bare "--" and arguments with a single dash have no long name; callers see the empty result
  // and treat them separately.
  if (arg.size() < 3 || arg.substr(0, 2) != "--") return {};
  arg.remove_prefix(2);
  return arg.substr(0, arg.find('='));
}

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
  for (const std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

// Checks the switches for the runs: each is a switch (or the value of the option before
// it), and none is an option zemo-batch sets itself. Result: whether they set --threads.
bool check_switches(const std::vector<std::string>& switches) {
  bool threads = false;
  for (std::size_t i = 0; i < switches.size(); ++i) {
    const std::string& s = switches[i];
    // A lone "-" is refused as well as a plain word. The value of an option never gets here, as
    // the loop steps over it below.
    if (s.size() < 2 || s[0] != '-') {
      throw UsageError{"\"" + s + "\" after -- is not a switch (the files come before --)"};
    }
    const std::string_view name = long_name(s);
    if (is_one_of(name, kOwnOptions)) {
      throw UsageError{"--" + std::string(name) +
                       " is set by zemo-batch for every run and cannot be given after --" +
                       (name == "store" ? std::string(" (give --store TARGET before the files)")
                                        : std::string())};
    }
    if (name == "threads") threads = true;
    // For "--threads 4" the next argument is a value and would be refused as no switch, so it is
    // skipped; "--threads=4" carries its value and nothing is skipped.
    if (is_one_of(name, kValueOptions) && s.find('=') == std::string::npos) ++i;
  }
  return threads;
}

// Reads the arguments in one pass and checks the combinations afterwards, since most options may
// come in any order and the mode is only certain at the end. Throws UsageError at the first
// argument it cannot take.
Options parse_command_line(std::span<const char* const> args) {
  Options o;
  std::size_t i = 0;
  // The value of an option: after '=' in the same argument, or the next argument.
  auto value_of = [&](std::string_view arg, std::string_view name) -> std::string {
    const std::size_t eq = arg.find('=');
    if (eq != std::string_view::npos) return std::string(arg.substr(eq + 1));
    if (i + 1 >= args.size()) throw UsageError{"--" + std::string(name) + " needs a value"};
    // Moves the index of the main loop itself, held by reference: for "--jobs 4" it steps onto 4,
    // and the loop's own step then goes past it, so the value is not read as a file.
    return args[++i];
  };
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      // Starts one past the "--" and copies the rest untouched; check_switches looks at them
      // later.
      o.switches.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      o.switches_given = true;
      break;
    }
    const std::string_view name = long_name(arg);
    // Options that take no value test this, so "--resume=yes" ends up as an unknown option.
    const bool has_value = arg.find('=') != std::string_view::npos;
    if (name.empty()) {
      if (arg == "-" || (!arg.empty() && arg[0] == '-')) {
        throw UsageError{"unknown option \"" + std::string(arg) +
                         "\" (name a file that begins with - as ./" + std::string(arg) + ")"};
      }
      if (arg.empty()) throw UsageError{"an empty file name"};
      o.files.emplace_back(arg);
    } else if (name == "help" && !has_value) {
      o.mode = Mode::kHelp;
      // Returns before the checks on combinations, so --help works without --out or any file.
      return o;
    } else if (name == "out") {
      o.out = value_of(arg, name);
    } else if (name == "jobs") {
      o.jobs = number_option(name, value_of(arg, name), kMaxJobs);
    } else if (name == "reference") {
      o.reference = value_of(arg, name);
    } else if (name == "store") {
      o.store = value_of(arg, name);
    } else if (name == "resume" && !has_value) {
      o.resume = true;
    } else if (name == "prepare" && !has_value) {
      o.mode = Mode::kPrepare;
    } else if (name == "index-only") {
      o.mode = Mode::kIndexOnly;
      // Kept in the same member as --out, where index_only and the check for a missing folder look
      // for it.
      o.out = value_of(arg, name);
    } else if (name == "run-one") {
      // Both values must be separate arguments. For "--run-one . 3" alone, i is 0 and the size 3,
      // so i + 2 is the last valid index.
      if (has_value || i + 2 >= args.size()) throw UsageError{"--run-one needs DIR and N"};
      o.mode = Mode::kRunOne;
      o.run_dir = args[++i];
      o.run_number = args[++i];
    } else if (name == "threads" && o.mode == Mode::kRunOne) {
      // Taken only after --run-one has set the mode; in a batch, --threads belongs after "--".
      o.threads = number_option(name, value_of(arg, name), 64);
    } else {
      throw UsageError{"unknown option \"" + std::string(arg) + "\""};
    }
  }
  const bool batch = o.mode == Mode::kBatch || o.mode == Mode::kPrepare;
  if (o.mode == Mode::kRunOne || o.mode == Mode::kIndexOnly) {
    // These modes work on a batch that already exists, so options that describe a new one are
    // refused and not silently ignored.
    if (!o.files.empty() || o.switches_given || o.jobs != 0 || o.reference || o.store || o.resume ||
        (o.mode == Mode::kRunOne && !o.out.empty())) {
      throw UsageError{o.mode == Mode::kRunOne ? "--run-one takes only DIR, N and --threads"
                                               : "--index-only takes only DIR"};
    }
    if (o.mode == Mode::kIndexOnly && o.out.empty()) throw UsageError{"--index-only needs DIR"};
  }
  if (batch && o.out.empty()) throw UsageError{"--out DIR is needed"};
  if (o.mode == Mode::kPrepare && (o.resume || o.jobs != 0)) {
    throw UsageError{"--prepare runs nothing: it takes neither --resume nor --jobs"};
  }
  // With --resume the files may be left out, as the manifest names them.
  if (batch && !o.resume && o.files.empty()) throw UsageError{"no data files given"};
  return o;
}

std::string current_folder() {
  // Given a null buffer, getcwd allocates one with malloc, so it must be released with std::free.
  // On failure the result is an empty string.
  const std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  return cwd ? std::string(cwd.get()) : std::string();
}

// The path from the root: relative to the current folder, with its "." components and doubled
// slashes left out (".." stays, as a link before it may lead elsewhere).
std::string absolute(const std::string& path) {
  const std::string whole = !path.empty() && path[0] == '/' ? path : current_folder() + "/" + path;
  std::string out;
  std::string_view rest = whole;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    // From the folder /w, "./a//b/." becomes "/w/./a//b/." and then "/w/a/b": each component kept
    // brings its own slash, and empty and "." ones bring nothing.
    if (!component.empty() && component != ".") {
      out += '/';
      out += component;
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // Nothing is left of a path such as "//.", which names the root.
  return out.empty() ? "/" : out;
}

// A store target other than a PostgreSQL URI is a file: each run works in a folder of its own,
// so a relative name is taken from the current folder here.
std::string store_target(const std::string& target) {
  if (target.starts_with("postgresql://") || target.starts_with("postgres://")) return target;
  return absolute(target);
}

// No value means that the file could not be opened; an empty file gives an empty string.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Makes the folder and any missing folders above it.
int make_folders(const std::string& path) {
  struct stat info {};
  // Ends the recursion at the first folder that exists. For /a/b/c with only /a present, the calls
  // go up to /a and then make /a/b and /a/b/c on the way back. The result is 0 or an errno value.
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    const int above = make_folders(path.substr(0, slash));
    if (above != 0) return above;
  }
  // Another process may make the folder between the stat above and this call, so EEXIST is no
  // failure.
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  return 0;
}

// A folder whose names cannot be read counts as not empty, so batch() refuses to start in it.
bool is_empty_folder(const std::string& path) {
  const auto names = folder_entries(path);
  return names && names->empty();
}

// The manifest of a new batch, checked: every file once, the reference folder usable.
Manifest new_manifest(const Options& o) {
  Manifest m;
  m.reference = absolute(o.reference.value_or("."));
  m.store = o.store ? store_target(*o.store) : std::string();
  m.switches = o.switches;
  std::vector<std::string> paths;
  std::set<std::pair<dev_t, ino_t>> seen_files;
  std::set<std::string> seen_paths;
  for (const std::string& file : o.files) {
    const std::string path = absolute(file);
    struct stat info {};
    const bool known = stat(path.c_str(), &info) == 0;
    // The path catches the same name given twice, and device and inode catch one file reached by
    // two names, such as a link. A file that stat cannot find is compared by path alone and still
    // enters the manifest.
    if (!seen_paths.insert(path).second ||
        (known && !seen_files.insert({info.st_dev, info.st_ino}).second)) {
      throw UsageError{"the file " + file + " is named twice"};
    }
    paths.push_back(path);
  }
  const std::vector<std::string> folders = folder_names(paths);
  // Keeps the order of the command line: the place of an entry, counted from 1, is the N of
  // --run-one.
  for (std::size_t i = 0; i < paths.size(); ++i) m.entries.push_back({folders[i], paths[i]});
  return m;
}

// Only the first of the reference files is tested. A new batch calls this before any folder is
// made, so a wrong reference folder leaves nothing behind.
void check_reference(const std::string& reference) {
  const std::string codes = reference + "/" + std::string(kReferenceFiles[0]);
  if (access(codes.c_str(), R_OK) != 0) {
    throw UsageError{"the reference folder " + reference + " has no readable " +
                     std::string(kReferenceFiles[0]) + " (give --reference DIR)"};
  }
}

// --resume with files, switches, a reference folder or a store: they must be the batch's own.
void check_same_batch(const Options& o, const Manifest& m) {
  if (!o.files.empty()) {
    bool same = o.files.size() == m.entries.size();
    // The order counts as well as the names, since runs are known by their place in the manifest:
    // "b a" is refused for a batch of "a b".
    for (std::size_t i = 0; same && i < o.files.size(); ++i) {
      same = absolute(o.files[i]) == m.entries[i].path;
    }
    if (!same) throw UsageError{"the files differ from those of the batch in " + o.out};
  }
  if (o.switches_given && o.switches != m.switches) {
    throw UsageError{"the switches differ from those of the batch in " + o.out};
  }
  if (o.reference && absolute(*o.reference) != m.reference) {
    throw UsageError{"the reference folder differs from that of the batch in " + o.out};
  }
  if (o.store && store_target(*o.store) != m.store) {
    throw UsageError{"the store differs from that of the batch in " + o.out};
  }
}

// Thrown when the request is sound but the surroundings do not allow it, such as a folder in use
// or a missing program; run_batch returns kExitCannotWork for it, without the hint to --help.
struct CannotWork {
  std::string message;
};

// ---- Progress -----------------------------------------------------------------------------

// The runs GNU parallel has going: its children.
std::optional<std::size_t> running_children(pid_t parent) {
  // Linux lists children by the thread that started them. The main thread has the number of its
  // process, hence the same number twice. If the list cannot be opened, the caller falls back on
  // an estimate.
  const std::string name =
      "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
  std::ifstream in(name);
  if (!in) return std::nullopt;
  std::size_t count = 0;
  std::string pid;
  while (in >> pid) ++count;
  return count;
}

// Draws the state of the batch on one line, on a terminal over the previous one and elsewhere as a
// new line. It keeps references to the folder name and the manifest, which must outlive it.
class Progress {
 public:
  Progress(std::FILE* err, const std::string& dir, const Manifest& m)
      : err_(err), dir_(dir), manifest_(m), terminal_(isatty(fileno(err)) == 1) {}

  void show(pid_t parallel, unsigned jobs, bool stopping) {
    std::size_t done = 0;
    // Counted afresh from the result files on each call, so runs that finished before a --resume
    // count as done without any record kept here.
    for (const ManifestEntry& e : manifest_.entries) {
      const std::string result = dir_ + "/" + e.folder + "/" + std::string(kRunResultName);
      done += access(result.c_str(), F_OK) == 0 ? 1 : 0;
    }
    const std::size_t total = manifest_.entries.size();
    const std::size_t open = total - done;
    std::size_t running = 0;
    if (parallel > 0) {
      // The limit to open keeps the subtraction below from going under zero: a run may have
      // written its result while its process still lives. With 10 files, 7 done, 8 jobs and no
      // list of children, this gives 3 running and 0 left.
      running =
          std::min(open, running_children(parallel).value_or(std::min<std::size_t>(jobs, open)));
    }
    const std::string line = "zemo-batch: " + std::to_string(done) + " done, " +
                             std::to_string(running) + " running, " +
                             std::to_string(open - running) + " left of " + std::to_string(total) +
                             (stopping ? " (stopping)" : "");
    // Called several times a second, so an unchanged line is not written again; a log would
    // otherwise fill with repeats.
    if (line == last_) return;
    last_ = line;
    if (terminal_) {
      // Returns to the start of the line and clears what follows the new text, so a shorter line
      // leaves no remains of a longer one.
      std::fprintf(err_, "\r%s\033[K", line.c_str());
      drawn_ = true;
    } else {
      std::fprintf(err_, "%s\n", line.c_str());
    }
    std::fflush(err_);
  }
  // Ends the line redrawn in place.
  void end() {
    if (drawn_) std::fputc('\n', err_);
    drawn_ = false;
  }

 private:
  std::FILE* err_;
  const std::string& dir_;
  const Manifest& manifest_;
  bool terminal_;
  bool drawn_ = false;
  std::string last_;
};

// ---- The batch ------------------------------------------------------------------------------

struct ParallelRun {
  int signal_number = 0;  // the first signal that asked the batch to stop
  bool ended = false;
  // As waitpid gives it, to be read with WIFEXITED and WEXITSTATUS; meaningful once ended is true.
  int status = 0;
};

std::vector<std::string> parallel_arguments(const std::string& parallel, const Manifest& m,
                                            unsigned jobs, std::optional<unsigned> threads) {
  // GNU parallel puts each number in place of {} and works in the batch folder, hence the ".". The
  // program's path comes from the environment inside quotes, so the shell leaves blanks in it
  // alone. Run 3 with 4 threads becomes: "$ZEMO_BATCH_PROGRAM" --run-one . 3 --threads 4.
  std::string command = "\"$ZEMO_BATCH_PROGRAM\" --run-one . {}";
  if (threads) command += " --threads " + std::to_string(*threads);
  // With the job log and --resume-failed, GNU parallel passes over the runs logged as successful.
  // It goes by the job's number in the log, so the numbers after ":::" must come in the same order
  // each time.
  std::vector<std::string> args{parallel, "--jobs", std::to_string(jobs), "--joblog",
                                std::string(kJobLogName), "--resume-failed",
                                // zemo-validate ends a run in good order on the first TERM.
                                "--termseq", "TERM,3000,TERM,2000,KILL,25", command, ":::"};
  for (std::size_t n = 1; n <= m.entries.size(); ++n) args.push_back(std::to_string(n));
  return args;
}

// Runs GNU parallel over the manifest, showing progress, until it and every run it started
// have ended. Each SIGINT, SIGTERM or SIGHUP is passed on to it while it runs: it stops the
// runs (a stopped run records nothing and is run again by --resume). One that comes while runs
// it left behind are waited for ends the wait.
ParallelRun run_parallel(const std::string& dir, const Manifest& m, unsigned jobs,
                         std::optional<unsigned> threads, const BlockedSignals& blocked,
                         std::FILE* err) {
  const auto parallel = find_on_path("parallel");
  if (!parallel) throw CannotWork{"GNU parallel is not installed (no parallel on PATH)"};
  const std::string self = own_executable();
  if (self.empty()) throw CannotWork{"cannot find this program's own executable"};

  const sigset_t& watched = blocked.signals();
  // Runs whose parent GNU parallel ends before them come to this process, to be waited for.
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  SpawnSetup setup;
  setup.folder = dir;
  setup.stdout_path = std::string(kParallelLogName);
  setup.stderr_path = std::string(kParallelLogName);
  // Both streams go to one file, and a resumed batch adds to the log of the earlier one.
  setup.append = true;
  // The command is written for a POSIX shell, while GNU parallel might otherwise choose the user's
  // own.
  setup.environment = {"ZEMO_BATCH_PROGRAM=" + self, "PARALLEL_SHELL=/bin/sh"};
  // Options of the user's own for GNU parallel would change what the batch runs.
  setup.unset = {"PARALLEL"};
  int error = 0;
  const pid_t pid =
      spawn_program(*parallel, parallel_arguments(*parallel, m, jobs, threads), setup, &error);
  if (pid < 0) {
    throw CannotWork{"cannot start " + *parallel + ": " + std::strerror(error)};
  }

  ParallelRun run;
  Progress progress(err, dir, m);
  using Clock = std::chrono::steady_clock;
  Clock::time_point ended_at{};
  for (;;) {
    // Once GNU parallel has been waited for, its process number may be given to another process,
    // so 0 is passed in its place.
    progress.show(run.ended ? 0 : pid, jobs, run.signal_number != 0);
    // The nanoseconds of a timespec must stay below one second: 250 ms gives 250000000, but an
    // interval of a second or more would need the seconds field too.
    timespec wait{0, std::chrono::nanoseconds(kProgressInterval).count()};
    siginfo_t info{};
    // The signals are blocked by the caller, so they stay pending until taken here and do not end
    // the process. On a timeout the result is -1 and the loop goes on to collect children.
    const int got = sigtimedwait(&watched, &info, &wait);
    if (got == SIGINT || got == SIGTERM || got == SIGHUP) {
      // The first signal decides the exit code, though later ones are passed on too.
      if (run.signal_number == 0) run.signal_number = got;
      if (!run.ended) {
        // The process has not been waited for yet, so its number still belongs to it, even if it
        // has just ended.
        kill(pid, got);
      } else {
        break;  // a second signal while left-behind runs end: do not wait for them
      }
    }
    // Every child that has ended, GNU parallel and left-behind runs alike.
    int status = 0;
    pid_t done = 0;
    // Takes any child, since left-behind runs are handed to this process. The loop ends with 0
    // while some are still alive and with -1 once there are none.
    while ((done = waitpid(-1, &status, WNOHANG)) > 0) {
      if (done == pid) {
        run.ended = true;
        run.status = status;
        ended_at = Clock::now();
      }
    }
    // errno still comes from the last waitpid, as nothing is called in between; ECHILD then means
    // that no run is left.
    if (run.ended && done < 0 && errno == ECHILD) break;
    if (run.ended && Clock::now() - ended_at > kOrphanWait) break;
  }
  // Shows the final count, as results may have been written since the last drawing.
  progress.show(0, jobs, false);
  progress.end();
  return run;
}

// Gathers the runs, writes the index and prints the totals. A failure is reported here and gives
// kExitCannotWork, otherwise the code follows from the rows; rows_out is filled only on success.
int write_index_and_report(const std::string& dir, std::FILE* err,
                           std::vector<IndexRow>* rows_out = nullptr) {
  std::string error;
  const auto rows = gather_rows(dir, &error);
  if (!rows) {
    std::fprintf(err, "zemo-batch: %s\n", error.c_str());
    return kExitCannotWork;
  }
  std::string failed;
  const int write_error = write_index(dir, *rows, &failed);
  if (write_error != 0) {
    std::fprintf(err, "zemo-batch: writing %s failed: %s\n", failed.c_str(),
                 std::strerror(write_error));
    return kExitCannotWork;
  }
  std::size_t counts[4] = {};
  // The verdict's value is the index, so the enumeration must keep the order of the printed words:
  // clean, with errors, failed, not finished.
  for (const IndexRow& row : *rows) ++counts[static_cast<int>(row.verdict)];
  std::fprintf(err,
               "zemo-batch: %zu %s: %zu clean, %zu with errors, %zu failed, %zu not finished; "
               "index: %s/%s\n",
               rows->size(), rows->size() == 1 ? "file" : "files", counts[0], counts[1], counts[2],
               counts[3], dir.c_str(), std::string(kIndexName).c_str());
  if (rows_out != nullptr) *rows_out = *rows;
  return rows_exit_code(*rows);
}

int index_only(const Options& o, std::FILE* err) {
  const std::string dir = absolute(o.out);
  FolderLock lock;
  if (lock.take(dir) == FolderLock::Result::kBusy) {
    throw CannotWork{"another zemo-batch is working in " + dir};
  }
  std::vector<IndexRow> rows;
  const int code = write_index_and_report(dir, err, &rows);
  if (code == kExitCannotWork) return code;
  // Finding no run is no failure to write_index_and_report, but here it means that DIR holds
  // nothing to index.
  if (rows.empty()) {
    std::fprintf(err, "zemo-batch: no runs found under %s\n", dir.c_str());
    return kExitCannotWork;
  }
  return code;
}

// Prepares or runs a batch, new or resumed. A new one goes from checks that touch nothing, over
// making and locking the folder, to writing the manifest, which is what --resume later needs; from
// there both go the same way.
int batch(const Options& o, std::FILE* err) {
  const std::string dir = absolute(o.out);
  const std::string manifest_name = dir + "/" + std::string(kManifestName);
  Manifest manifest;
  // Declared outside the branches so that it lives until the function returns, through the runs
  // and the writing of the index.
  FolderLock lock;
  if (o.resume) {
    const auto text = read_file(manifest_name);
    if (!text) throw UsageError{dir + " holds no batch to resume (no " + manifest_name + ")"};
    const auto read = parse_manifest(*text);
    if (!read) throw CannotWork{manifest_name + " is not a batch manifest"};
    manifest = *read;
    check_same_batch(o, manifest);
    if (lock.take(dir) == FolderLock::Result::kBusy) {
      throw CannotWork{"another zemo-batch is working in " + dir};
    }
  } else {
    manifest = new_manifest(o);
    check_reference(manifest.reference);
    const int made = make_folders(dir);
    if (made != 0) {
      throw CannotWork{"cannot make the folder " + dir + ": " + std::strerror(made) +
                       "; nothing was run"};
    }
    // Taken before the folder is tested for being empty, so that two batches started on the same
    // new folder cannot both find it empty and go on.
    if (lock.take(dir) == FolderLock::Result::kBusy) {
      throw CannotWork{"another zemo-batch is working in " + dir};
    }
    if (!is_empty_folder(dir)) {
      throw UsageError{dir + " is not empty: give a new or empty folder, or --resume to finish" +
                       " the batch it holds"};
    }
    const int written = write_file_atomically(manifest_name, render_manifest(manifest));
    if (written != 0) {
      throw CannotWork{"cannot write in " + dir + ": " + std::strerror(written) +
                       "; nothing was run"};
    }
  }
  // Only its presence matters here, so that a missing validator is reported once and not by every
  // run.
  const std::optional<std::string> validator = find_validator();
  if (!validator) throw CannotWork{"zemo-validate is neither beside zemo-batch nor on PATH"};
  if (o.mode == Mode::kPrepare) {
    std::fprintf(err,
                 "zemo-batch: %zu files prepared in %s; run each with zemo-batch --run-one DIR N "
                 "(N from 1 to %zu), then zemo-batch --index-only DIR\n",
                 manifest.entries.size(), dir.c_str(), manifest.entries.size());
    return kExitClean;
  }

  const unsigned cores = usable_cores();
  const unsigned jobs = o.jobs != 0 ? o.jobs : cores;
  std::optional<unsigned> threads;
  // Asks the manifest's switches and not the command line's, which may be absent with --resume.
  // With 16 cores and 4 jobs each run gets 4 threads; 8 cores and 20 jobs give 0, raised to 1; 64
  // cores and 2 jobs give 32, cut to 16.
  if (!check_switches(manifest.switches)) {
    threads = std::clamp(cores / jobs, 1u, kMaxThreadsPerRun);
  }
  // Blocked until the index is written: a signal stops the runs, not the index of those
  // that finished.
  const BlockedSignals blocked;
  const ParallelRun run = run_parallel(dir, manifest, jobs, threads, blocked, err);
  // Written after a stopped batch too, so the index shows the runs that did finish.
  const int code = write_index_and_report(dir, err);
  if (run.signal_number != 0) {
    std::fprintf(err, "zemo-batch: stopped by %s; --out %s --resume runs what did not finish\n",
                 signal_name(run.signal_number).c_str(), dir.c_str());
    // The shell's own convention: SIGINT, signal 2, gives 130.
    return 128 + run.signal_number;
  }
  // GNU parallel's own codes: the number of runs that did not finish, up to 101; 255 when it
  // could not work.
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) > 101) {
    std::fprintf(err, "zemo-batch: GNU parallel ended unexpectedly; see %s/%s\n", dir.c_str(),
                 std::string(kParallelLogName).c_str());
    // A failure to write the index outranks the trouble with GNU parallel.
    return code == kExitCannotWork ? code : kExitFailed;
  }
  return code;
}

}  // namespace

// Turns the two error types into messages and exit codes, so the functions below it can throw from
// any depth. Other exceptions pass on to the caller.
int run_batch(std::span<const char* const> args, std::FILE* err) {
  try {
    const Options o = parse_command_line(args);
    switch (o.mode) {
      case Mode::kHelp:
        std::fputs(kUsage, stdout);
        return kExitClean;
      case Mode::kRunOne:
        return run_one(o.run_dir, o.run_number, o.threads, err);
      case Mode::kIndexOnly:
        return index_only(o, err);
      case Mode::kBatch:
      case Mode::kPrepare:
        // Checked before batch() touches the disk, and for --prepare this is the only check, as
        // batch() returns before its own. With --resume, batch() checks the manifest's switches,
        // which any given ones must equal.
        if (!o.resume) check_switches(o.switches);
        return batch(o, err);
    }
  } catch (const UsageError& e) {
    std::fprintf(err, "zemo-batch: %s\nTry zemo-batch --help.\n", e.message.c_str());
    return kExitUsage;
  } catch (const CannotWork& e) {
    std::fprintf(err, "zemo-batch: %s\n", e.message.c_str());
    return kExitCannotWork;
  }
  // Each mode returns inside the switch; this gives the function a result for a value outside the
  // enumeration.
  return kExitUsage;
}

}  // namespace zemo::batch
