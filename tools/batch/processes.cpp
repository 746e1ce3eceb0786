// Starting programs with an argument vector, and finding them.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "batch.h"

extern char** environ;

namespace zemo::batch {

namespace {

constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";
constexpr std::size_t kLastLineBytes = 300;
constexpr std::size_t kTailBytes = 4096;

// Directories usually have execute permission too, hence the test for a regular file. stat follows
// symbolic links, so a link to a program counts.
bool is_executable_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Without a '=' find gives npos, and the whole entry is the name.
std::string_view name_of(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// The environment of a started program: this one's, less the names set or unset.
std::vector<std::string> environment_for(const SpawnSetup& setup) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view name = name_of(*e);
    bool replaced = false;
    // Entries to set are compared by name alone, so that the old value is dropped here and the new
    // one, appended below, is the only one the program sees. The names in unset are compared as
    // they stand.
    for (const std::string& entry : setup.environment) replaced |= name_of(entry) == name;
    for (const std::string& gone : setup.unset) replaced |= gone == name;
    if (!replaced) out.emplace_back(*e);
  }
  out.insert(out.end(), setup.environment.begin(), setup.environment.end());
  return out;
}

// The result points into strings, which must outlive it and stay unchanged. The null at the end is
// how posix_spawn finds the end of an argument or environment list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// posix_spawn's attributes and file actions, released whatever happens.
class SpawnParts {
 public:
  SpawnParts() {
    attr_ok_ = posix_spawnattr_init(&attr_) == 0;
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
  }
  SpawnParts(const SpawnParts&) = delete;
  SpawnParts& operator=(const SpawnParts&) = delete;
  ~SpawnParts() {
    // Only what was initialised may be destroyed, so each half has its own flag.
    if (attr_ok_) posix_spawnattr_destroy(&attr_);
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return attr_ok_ && actions_ok_; }
  posix_spawnattr_t* attr() { return &attr_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
  bool attr_ok_ = false;
  bool actions_ok_ = false;
};

}  // namespace

// Blocked signals stay pending until they are waited for. Create this before spawn_program: a
// program that ends at once then leaves its SIGCHLD pending for the wait instead of being missed.
BlockedSignals::BlockedSignals() {
  sigemptyset(&set_);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&set_, s);
  sigprocmask(SIG_BLOCK, &set_, &old_);
}

BlockedSignals::~BlockedSignals() {
  const timespec now{0, 0};
  // Takes the signals still pending, with a zero timeout so that it does not wait. This must come
  // before the old mask returns, or they would be delivered at that moment.
  while (sigtimedwait(&set_, nullptr, &now) > 0) {
  }
  sigprocmask(SIG_SETMASK, &old_, nullptr);
}

// Gives the process id, or -1 with an errno value in *error; on success *error is left as it was.
// The caller has to wait for the process.
pid_t spawn_program(const std::string& program, const std::vector<std::string>& argv,
                    const SpawnSetup& setup, int* error) {
  SpawnParts parts;
  if (!parts.ok()) {
    *error = ENOMEM;
    return -1;
  }
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored in a started program, so these are put back to their default
  // action whatever this process does with them.
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
  int rc = posix_spawnattr_setflags(
      parts.attr(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 means a new group with the child's own id. A Ctrl-C at the terminal then does not
  // reach the child directly; run_one passes it on.
  if (rc == 0) rc = posix_spawnattr_setpgroup(parts.attr(), 0);
  // The child would otherwise inherit the mask of BlockedSignals and not react to the signals
  // passed on to it.
  if (rc == 0) rc = posix_spawnattr_setsigmask(parts.attr(), &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(parts.attr(), &defaults);
  posix_spawn_file_actions_t* actions = parts.actions();
  if (rc == 0 && !setup.folder.empty()) {
    // File actions run in the order they were added. The change of folder comes first, so relative
    // output names, as run_one gives them, open inside setup.folder.
    rc = posix_spawn_file_actions_addchdir_np(actions, setup.folder.c_str());
  }
  const int out_flags = O_WRONLY | O_CREAT | (setup.append ? O_APPEND : O_TRUNC);
  if (rc == 0)
    rc = posix_spawn_file_actions_addopen(actions, 0, setup.stdin_path.c_str(), O_RDONLY, 0);
  if (rc == 0) {
    rc = posix_spawn_file_actions_addopen(actions, 1, setup.stdout_path.c_str(), out_flags, 0666);
  }
  if (rc == 0) {
    rc = posix_spawn_file_actions_addopen(actions, 2, setup.stderr_path.c_str(), out_flags, 0666);
  }
  if (rc != 0) {
    *error = rc;
    return -1;
  }
  // posix_spawn takes pointers to non-const characters, so the constant argv is copied. Both
  // copies have to live until the call returns.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment_for(setup);
  std::vector<char*> arg_pointers = pointers(args);
  std::vector<char*> env_pointers = pointers(env);
  pid_t pid = -1;
  rc = posix_spawn(&pid, program.c_str(), actions, parts.attr(), arg_pointers.data(),
                   env_pointers.data());
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    *error = rc;
    return -1;
  }
  return pid;
}

// Names come in the order readdir gives them, unsorted. An empty folder gives an empty vector, a
// folder that cannot be opened or read gives nullopt.
std::optional<std::vector<std::string>> folder_entries(const std::string& dir) {
  struct CloseFolder {
    void operator()(DIR* d) const { closedir(d); }
  };
  const std::unique_ptr<DIR, CloseFolder> folder(opendir(dir.c_str()));
  if (!folder) return std::nullopt;
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only errno tells them apart, so it has to
  // be zero beforehand.
  errno = 0;
  while (const dirent* e = readdir(folder.get())) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return std::nullopt;
  return names;
}

std::string own_executable() {
  std::string path(256, '\0');
  // Grows until the name fits; a name longer than the kernel's limit does not exist.
  while (path.size() <= 65536) {
    const ssize_t got = readlink("/proc/self/exe", path.data(), path.size());
    if (got < 0) return {};
    // readlink neither ends the name with a null nor reports that it cut it. A completely filled
    // buffer may hold a cut name, so only a shorter result counts; otherwise the size doubles, up
    // to 65536.
    if (static_cast<std::size_t>(got) < path.size()) {
      path.resize(static_cast<std::size_t>(got));
      return path;
    }
    path.resize(path.size() * 2);
  }
  return {};
}

std::optional<std::string> find_on_path(std::string_view name) {
  const char* env = std::getenv("PATH");
  std::string_view dirs = env != nullptr ? std::string_view(env) : kDefaultPath;
  while (true) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    // An empty entry is the current folder, as the shells take it.
    std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
    candidate += '/';
    candidate += name;
    if (is_executable_file(candidate)) {
      // A relative PATH entry gives a relative candidate, which would no longer fit once the child
      // has changed its folder. With PATH "bin" in /work the result is "/work/bin/" and the name.
      // If the current folder cannot be found, the search goes on.
      if (candidate[0] == '/') return candidate;
      const std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
      if (cwd) return std::string(cwd.get()) + "/" + candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

// A validator in this program's own folder wins over one on PATH. If the own path is unknown it is
// empty, has no slash, and only PATH is searched.
std::optional<std::string> find_validator() {
  const std::string self = own_executable();
  const std::size_t slash = self.rfind('/');
  if (slash != std::string::npos) {
    const std::string beside = self.substr(0, slash + 1) + "zemo-validate";
    if (is_executable_file(beside)) return beside;
  }
  return find_on_path("zemo-validate");
}

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask can allow fewer cores than the machine has, for example under taskset. The
  // count of online cores serves only when the mask cannot be read.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

std::string signal_name(int signal_number) {
  // Gives "INT" for SIGINT, and null for numbers without such a name, such as real-time signals.
  const char* abbrev = sigabbrev_np(signal_number);
  if (abbrev != nullptr) return std::string("SIG") + abbrev;
  return "signal " + std::to_string(signal_number);
}

// Searches the last kTailBytes of the file backwards for a line that is not blank and does not
// contain skip; an empty skip excludes nothing. Gives at most kLastLineBytes of it, or an empty
// string when the file cannot be opened or no line fits.
std::string last_line_of(const std::string& path, std::string_view skip) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  // For a file of 5000 bytes reading starts at 904, so the first line of the tail may lack its
  // beginning.
  const std::streamoff from = size > static_cast<std::streamoff>(kTailBytes)
                                  ? size - static_cast<std::streamoff>(kTailBytes)
                                  : 0;
  in.seekg(from);
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  // Keeps only what was really read, should the file have become shorter since its size was taken.
  tail.resize(static_cast<std::size_t>(in.gcount()));
  std::string_view rest(tail);
  while (!rest.empty()) {
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
    const std::size_t start = rest.find_last_of('\n');
    std::string_view line = start == std::string_view::npos ? rest : rest.substr(start + 1);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos &&
        (skip.empty() || line.find(skip) == std::string_view::npos)) {
      if (line.size() > kLastLineBytes) line = line.substr(0, kLastLineBytes);
      return std::string(line);
    }
    // Drops the line just refused and goes on with the text before it; when no newline was left,
    // the empty rest ends the loop.
    rest = start == std::string_view::npos ? std::string_view() : rest.substr(0, start);
  }
  return {};
}

}  // namespace zemo::batch
