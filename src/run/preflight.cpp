#include "run/preflight.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"
#include "base/message.h"
#include "base/paths.h"
#include "record/line_prep.h"
#include "refdata/code_lists.h"
#include "refdata/rule_texts.h"
#include "run/exits.h"
#include "run/finish.h"
#include "store/store.h"

namespace zemo {

namespace {

constexpr const char* kFolderBusy =
    "Refused: another run is working in the folder %s; nothing was written.\n";
constexpr const char* kSameFile = "Refused: the %s %s is the %s %s; nothing was written.\n";
constexpr const char* kNotRegular =
    "Refused: the %s %s is %s, not a regular file; nothing was written.\n";
constexpr const char* kCannotFollow =
    "Refused: the %s %s cannot be followed to a file: %s; nothing was written.\n";
constexpr const char* kLeadsToNotRegular =
    "Refused: the %s %s leads to %s, not a regular file; nothing was written.\n";

// How a file is written, which decides what name or file an output stands for.
enum class Kind {
  kInput,
  kStream,     // opened for writing through any link: the error file, the rows file
  kRewritten,  // written whole through a link, at its target: control and report files
  kReplaced,   // deleted and written anew by name: the information file
  kWhole,      // the report formats (JSON Lines, summary, HTML page, valid and invalid lines):
               // a regular file, found through any link, or a FIFO or device; anything else
               // (a folder, a socket) is refused
};

struct NamedFile {
  std::string name;
  const char* role;
  Kind kind;
};

// What a name stands for on disk. A regular file is known by its device and inode, so that a
// second name for it (a link, "./name") is seen too. A name that is not there yet stands for
// the entry it would make: its folder's device and inode and its last component. Anything
// else (a device, a FIFO) is a stream several names may share, and is not compared.
struct Identity {
  enum class Type { kNone, kFile, kEntry } type = Type::kNone;
  dev_t device = 0;
  ino_t inode = 0;
  std::string entry;

  bool same(const Identity& other) const {
    return type != Type::kNone && type == other.type && device == other.device &&
           inode == other.inode && entry == other.entry;
  }
};

Identity entry_identity(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat info {};
  if (last.empty() || stat(folder.c_str(), &info) != 0) return {};
  return {Identity::Type::kEntry, info.st_dev, info.st_ino, last};
}

Identity identity_of(const NamedFile& file) {
  std::string path = file.name;
  if (file.kind == Kind::kRewritten || file.kind == Kind::kWhole) {
    path = resolve_rewrite_target(file.name).path;
  }
  struct stat info {};
  const int found =
      file.kind == Kind::kReplaced ? lstat(path.c_str(), &info) : stat(path.c_str(), &info);
  if (found == 0) {
    if (!S_ISREG(info.st_mode)) return {};
    return {Identity::Type::kFile, info.st_dev, info.st_ino, {}};
  }
  if (errno != ENOENT || file.kind == Kind::kInput) return {};
  return entry_identity(path);
}

// Ends the run before anything is written: the outputs are still another run's or the user's.
[[noreturn]] void refuse(Run& run, InternalError code) {
  run.outputs_ours = false;
  internal_error(run, code);
}

std::vector<NamedFile> inputs_of(const RunSettings& s) {
  std::vector<NamedFile> inputs{{s.data_file_name, "data file", Kind::kInput}};
  for (const std::string& path : reference_file_paths(s)) {
    inputs.push_back({path, "reference file", Kind::kInput});
  }
  if (s.explain) {
    inputs.push_back({reference_path(s, kRuleTextFileName), "rule-text file", Kind::kInput});
  }
  if (s.database_mode) {
    inputs.push_back({reference_path(s, kLongRuleTextFileName), "rule-text file", Kind::kInput});
  }
  return inputs;
}

std::vector<NamedFile> outputs_of(const Run& run) {
  const RunSettings& s = run.settings;
  std::vector<NamedFile> outputs{{run.info_file_name, "information file", Kind::kReplaced}};
  if (s.database_mode) {
    for (const std::string& report : database_report_file_names(s)) {
      outputs.push_back({report, "report file", Kind::kRewritten});
    }
    if (!s.rows_file_name.empty()) {
      outputs.push_back({s.rows_file_name, "rows file", Kind::kStream});
    }
  } else {
    outputs.push_back({s.error_file_name, "error file", Kind::kStream});
    if (!run.control_file_name.empty()) {
      outputs.push_back({run.control_file_name, "control file", Kind::kRewritten});
    }
  }
  const struct {
    const std::string& name;
    const char* role;
    Kind kind;
  } reports[] = {{s.json_file_name, "JSON Lines file", Kind::kWhole},
                 {s.summary_file_name, "summary file", Kind::kWhole},
                 {s.html_file_name, "HTML report", Kind::kWhole},
                 {s.valid_file_name, "valid-lines file", Kind::kWhole},
                 {s.invalid_file_name, "invalid-lines file", Kind::kWhole}};
  for (const auto& report : reports) {
    if (!report.name.empty()) outputs.push_back({report.name, report.role, report.kind});
  }
  // The store is a file of its own kind, written at the end of the run; it must be none of
  // the run's other files.
  if (!s.store_target.empty() && !is_postgres_target(s.store_target)) {
    outputs.push_back({s.store_target, "store", Kind::kStream});
  }
  return outputs;
}

void refuse_same_file(Run& run, const NamedFile& a, const NamedFile& b) {
  std::fprintf(run.console.err, kSameFile, a.role, escape_controls(a.name).c_str(), b.role,
               escape_controls(b.name).c_str());
  refuse(run, InternalError::kSwitch);
}

// Files written whole must be regular files (or not there yet): a folder, FIFO or device
// would hang the run, take bytes without end or be removed.
void refuse_unwritable_kinds(Run& run, const std::vector<NamedFile>& outputs) {
  for (const NamedFile& file : outputs) {
    const std::string shown = escape_controls(file.name);
    if (file.kind == Kind::kReplaced) {
      struct stat info {};
      if (lstat(file.name.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
          !S_ISLNK(info.st_mode)) {
        std::fprintf(run.console.err, kNotRegular, file.role, shown.c_str(),
                     file_kind(info.st_mode));
        refuse(run, InternalError::kFoutput);
      }
    } else if (file.kind == Kind::kRewritten || file.kind == Kind::kWhole) {
      const RewriteTarget target = resolve_rewrite_target(file.name);
      if (target.status == RewriteTarget::Status::kNotRegular &&
          !(file.kind == Kind::kWhole && is_stream_file(target.path))) {
        const bool linked = target.path != file.name;
        std::fprintf(run.console.err, linked ? kLeadsToNotRegular : kNotRegular, file.role,
                     shown.c_str(), target.what);
        refuse(run, InternalError::kFoutput);
      }
      if (target.status == RewriteTarget::Status::kError) {
        std::fprintf(run.console.err, kCannotFollow, file.role, shown.c_str(),
                     std::strerror(target.error));
        refuse(run, InternalError::kFoutput);
      }
    }
  }
}

}  // namespace

// The first line of the data file, prepared as the record loop will prepare it, for the
// institution code that names the control file (and goes into the store): the only field a run
// reads before its records, taken here once so that every output is known before any is
// touched. The line stays to be read by the loop.
std::optional<std::string> peek_institution_code(Run& run) {
  class IgnoreStructureErrors final : public StructureErrorHandler {
   public:
    void structure_error(const MessageBuffer& /*message*/) override {}
  } ignore;
  Record scratch;
  scratch.mode = run.settings.input_mode;
  LineReader::Line line;
  if (run.data_file.peek({scratch.line.data(), kMaxLineChars}, line) != LineReader::Status::kLine) {
    return std::nullopt;
  }
  const std::string raw(scratch.line.data(), line.length);
  std::uint8_t checksum = 0;
  MessageBuffer message;
  prepare_line(scratch, line, 1, LineNeeds::kTexts, checksum, message, ignore);
  return institution_code(scratch, raw);
}

std::string job_file_base(const RunSettings& settings) {
  char job[24];
  std::snprintf(job, sizeof job, "%08lu", static_cast<unsigned long>(settings.job_number));
  return job;
}

std::array<std::string, 3> database_report_file_names(const RunSettings& settings) {
  const std::string base = job_file_base(settings);
  return {base + ".SUMMARY", base + ".ERRORS", base + ".WARNINGS"};
}

void check_before_outputs(Run& run) {
  if (run.folder_lock.take(".") == FolderLock::Result::kBusy) {
    char folder[4096];
    const char* shown = getcwd(folder, sizeof folder) != nullptr ? folder : ".";
    std::fprintf(run.console.err, kFolderBusy, escape_controls(shown).c_str());
    refuse(run, InternalError::kFoutput);
  }
  // With the lock held no other run of ours writes here: a temporary file of ours that is
  // left is from a run that was killed.
  remove_stale_temporaries(".");

  const RunSettings& s = run.settings;
  if (s.control_update && !s.database_mode) {
    // A file without a first line has the empty code, as a run that reads no record.
    run.institution_code = peek_institution_code(run).value_or("");
    if (is_safe_institution_code(run.institution_code)) {
      run.control_file_name = control_file_name(run.institution_code);
    }
  }

  const std::vector<NamedFile> inputs = inputs_of(s);
  const std::vector<NamedFile> outputs = outputs_of(run);
  std::vector<Identity> output_ids;
  output_ids.reserve(outputs.size());
  for (const NamedFile& file : outputs) output_ids.push_back(identity_of(file));
  for (const NamedFile& input : inputs) {
    const Identity id = identity_of(input);
    for (std::size_t o = 0; o < outputs.size(); ++o) {
      if (id.same(output_ids[o])) refuse_same_file(run, outputs[o], input);
    }
  }
  for (std::size_t a = 0; a < outputs.size(); ++a) {
    for (std::size_t b = a + 1; b < outputs.size(); ++b) {
      if (output_ids[a].same(output_ids[b])) refuse_same_file(run, outputs[b], outputs[a]);
    }
  }
  refuse_unwritable_kinds(run, outputs);
  run.outputs_ours = true;
}

}  // namespace zemo
