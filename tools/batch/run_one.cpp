// --run-one: one data file of the manifest validated in its working folder.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "base/atomic_file.h"
#include "batch.h"

namespace zemo::batch {

namespace {

// zemo-validate ends a run on these by itself (128 + the number) or dies of them: the run did
// not finish and is run again by a resumed batch. SIGKILL comes from the last step of GNU
// parallel's termination sequence, or from the kernel short of memory.
bool is_stopping_signal(int signal_number) {
  return signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP ||
         signal_number == SIGKILL;
}

std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool finished_before(const std::string& folder) {
  const auto text = read_small_file(folder + "/" + std::string(kRunResultName));
  if (!text) return false;
  const nlohmann::json result = nlohmann::json::parse(*text, nullptr, false);
  return result.is_object() && result.value("status", "") == "finished";
}

int write_result(const std::string& folder, const nlohmann::json& result, std::FILE* err) {
  const std::string name = folder + "/" + std::string(kRunResultName);
  const std::string text =
      result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  const int error = write_file_atomically(name, text);
  if (error != 0) {
    std::fprintf(err, "zemo-batch: writing %s failed: %s\n", name.c_str(), std::strerror(error));
  }
  return error;
}

// Records a run that could not be started, and says so.
int not_started(const std::string& folder, const ManifestEntry& entry, const std::string& why,
                std::FILE* err) {
  std::fprintf(err, "zemo-batch: %s: %s\n", entry.path.c_str(), why.c_str());
  write_result(folder, {{"status", "not started"}, {"file", entry.path}, {"message", why}}, err);
  return kExitCannotWork;
}

// Replaces what the folder holds of an earlier attempt with fresh links to the reference files.
std::string prepare_folder(const std::string& folder, const Manifest& manifest) {
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    return "cannot make the folder " + folder + ": " + std::strerror(errno);
  }
  for (const std::string_view old :
       {kRunResultName, kSummaryName, kReportName, kHitsName, kStdoutName, kStderrName}) {
    const std::string path = folder + "/" + std::string(old);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      return "cannot remove " + path + ": " + std::strerror(errno);
    }
  }
  for (const std::string_view reference : kReferenceFiles) {
    const std::string target = manifest.reference + "/" + std::string(reference);
    const std::string link = folder + "/" + std::string(reference);
    struct stat info {};
    if (lstat(link.c_str(), &info) == 0 && unlink(link.c_str()) != 0) {
      return "cannot replace " + link + ": " + std::strerror(errno);
    }
    if (access(target.c_str(), F_OK) != 0) continue;
    if (symlink(target.c_str(), link.c_str()) != 0) {
      return "cannot link " + link + ": " + std::strerror(errno);
    }
  }
  return {};
}

std::vector<std::string> validator_arguments(const std::string& validator, const Manifest& manifest,
                                             const ManifestEntry& entry,
                                             std::optional<unsigned> threads) {
  // --unix-exit-codes first, so that it counts for every switch after it.
  std::vector<std::string> args{validator,
                                "--unix-exit-codes",
                                entry.path,
                                "-q",
                                "--summary=" + std::string(kSummaryName),
                                "--html=" + std::string(kReportName),
                                "--json=" + std::string(kHitsName)};
  if (threads) args.push_back("--threads=" + std::to_string(*threads));
  if (!manifest.store.empty()) args.push_back("--store=" + manifest.store);
  args.insert(args.end(), manifest.switches.begin(), manifest.switches.end());
  return args;
}

// Waits for the run, passing each SIGINT, SIGTERM and SIGHUP this process gets on to it (the
// run is in a process group of its own, so that it gets each one once). Result: its wait
// status.
int wait_passing_signals(pid_t child, const sigset_t& watched) {
  for (;;) {
    siginfo_t info{};
    const int got = sigwaitinfo(&watched, &info);
    if (got < 0) continue;  // EINTR
    if (got != SIGCHLD) {
      kill(child, got);
      continue;
    }
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return status;
    // The run is gone without a status (never so while this process lives as it should): it
    // counts as stopped, never as a result, and a resumed batch runs it again.
    if (done < 0 && errno == ECHILD) return SIGKILL;
  }
}

}  // namespace

int run_one(const std::string& dir, std::string_view number, std::optional<unsigned> threads,
            std::FILE* err) {
  const std::string manifest_name = dir + "/" + std::string(kManifestName);
  const auto text = read_small_file(manifest_name);
  const auto manifest = text ? parse_manifest(*text) : std::nullopt;
  if (!manifest) {
    std::fprintf(err, "zemo-batch: %s is not a batch manifest\n", manifest_name.c_str());
    return kExitUsage;
  }
  std::size_t n = 0;
  bool digits = !number.empty() && number.size() <= 9;
  for (const char c : number) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  if (!digits || n == 0 || n > manifest->entries.size()) {
    std::fprintf(err, "zemo-batch: --run-one takes a number from 1 to %zu, not \"%.*s\"\n",
                 manifest->entries.size(), static_cast<int>(number.size()), number.data());
    return kExitUsage;
  }
  const ManifestEntry& entry = manifest->entries[n - 1];
  const std::string folder = dir + "/" + entry.folder;
  if (finished_before(folder)) return 0;

  const std::string problem = prepare_folder(folder, *manifest);
  if (!problem.empty()) return not_started(folder, entry, problem, err);
  const auto validator = find_validator();
  if (!validator) {
    return not_started(folder, entry, "zemo-validate is neither beside zemo-batch nor on PATH",
                       err);
  }

  // Blocked until the result is written: a signal after the run ended changes nothing.
  const BlockedSignals blocked;
  SpawnSetup setup;
  setup.folder = folder;
  setup.stdout_path = std::string(kStdoutName);
  setup.stderr_path = std::string(kStderrName);
  int error = 0;
  const pid_t child = spawn_program(
      *validator, validator_arguments(*validator, *manifest, entry, threads), setup, &error);
  if (child < 0) {
    return not_started(folder, entry, "cannot start " + *validator + ": " + std::strerror(error),
                       err);
  }
  const int status = wait_passing_signals(child, blocked.signals());

  nlohmann::json result = {{"status", "finished"}, {"file", entry.path}, {"signal", nullptr}};
  if (WIFSIGNALED(status)) {
    const int s = WTERMSIG(status);
    if (is_stopping_signal(s)) return 128 + s;
    result["exit_code"] = 128 + s;
    result["signal"] = signal_name(s);
    result["message"] = "zemo-validate ended by " + signal_name(s);
  } else {
    const int code = WEXITSTATUS(status);
    if (code > 128 && is_stopping_signal(code - 128)) return code;
    result["exit_code"] = code;
    // zemo-validate names the failure on the line before its "Internal Error: #n" line.
    const std::string line =
        code > 1 ? last_line_of(folder + "/" + std::string(kStderrName), "Internal Error: #") : "";
    result["message"] = line;
  }
  return write_result(folder, result, err) == 0 ? 0 : kExitCannotWork;
}

}  // namespace zemo::batch
