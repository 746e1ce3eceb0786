#include "run/finish.h"

#include <algorithm>
#include <cstdio>

#include "record/line_prep.h"
#include "run/ini.h"
#include "run/write_failures.h"

namespace zemo {

namespace {

constexpr const char* kCompleteLine = "\n\nComplete. %lu lines from %s were processed \n";
constexpr const char* kElapsedLine = "%lu seconds elapsed. %lu records/second.\n";
constexpr const char* kErrorsLine = "%lu Errors in %s\n";
constexpr const char* kWarningsLine = "%lu Warnings in %s\n";
constexpr const char* kUpdatingLine = "\nUpdating Control File %s...\n";
constexpr const char* kUnsafeCodeLine =
    "Control file not updated: the institution code \"%s\" of the first record holds "
    "characters other than letters and digits.\n";
constexpr const char* kNotesHead = "\nNote - the following action(s) need to be taken.\n";
constexpr const char* kNoteName = "    Edit the control file to include a Contact Name.\n";
constexpr const char* kNoteTelephone =
    "    Edit the control file to include a Contact Telephone #.\n";
constexpr const char* kNoteEmailOrFax =
    "    Edit the control file to include either a Contact Email or Fax #.\n";
// Record-type number in the control file's name.
constexpr unsigned kControlFileNumber = 18;

enum NoteFlag : unsigned {
  kNoteFlagName = 1,
  kNoteFlagEmail = 2,
  kNoteFlagTelephone = 4,
  kNoteFlagFax = 8,
};

struct ContactKey {
  const char* name;
  const char* echo;
  unsigned flag;
};

constexpr ContactKey kContactKeys[] = {
    {"Name", "    Name=%s\n", kNoteFlagName},
    {"Email", "    Email=%s\n", kNoteFlagEmail},
    {"Telephone", "    Telephone=%s\n", kNoteFlagTelephone},
    {"Fax", "    Fax=%s\n", kNoteFlagFax},
};

const char* format_word(InputMode mode) {
  switch (mode) {
    case InputMode::kComma:
      return "csv";
    case InputMode::kFixed:
      return "asc";
    case InputMode::kTab:
      return "tab";
  }
  return "csv";
}

// Updates the control file and returns the notes flags of the contact keys left empty.
unsigned update_control_file(Run& run) {
  std::FILE* out = run.console.out;
  if (!is_safe_institution_code(run.institution_code)) {
    std::fprintf(run.console.err, kUnsafeCodeLine, run.institution_code.c_str());
    return 0;
  }
  const std::string path = control_file_name(run.institution_code);
  set_ini_value(run, "Institution", "ZEMOID", run.institution_code, path);
  set_ini_value(run, "Data", "RecordType", kRecordTypeCode, path);

  const char* word = format_word(run.settings.input_mode);
  std::fprintf(out, kUpdatingLine, path.c_str());
  set_ini_value(run, "Data", "Format", word, path);
  std::fprintf(out, "    Format=%s\n", word);

  run.message.format("%lu", static_cast<unsigned long>(run.line_number));
  set_ini_value(run, "Control", "NumberOfRecords", run.message.view(), path);
  std::fprintf(out, "    NumberOfRecords=%s\n", run.message.c_str());
  run.message.format("%u", checksum_as_printed(run.checksum));
  set_ini_value(run, "Control", "Checksum", run.message.view(), path);
  std::fprintf(out, "    Checksum=%s\n", run.message.c_str());
  set_ini_value(run, "Control", "AutoControl", "True", path);

  std::string value;
  if (ini_get("Control", "Transaction", value, path) == 0) {
    set_ini_value(run, "Control", "Transaction", "Create", path);
    std::fprintf(out, "    Transaction=%s\n", "Create");
  }
  unsigned flags = 0;
  for (const ContactKey& key : kContactKeys) {
    if (ini_get("Contact", key.name, value, path) == 0) {
      set_ini_value(run, "Contact", key.name, "", path);
      std::fprintf(out, key.echo, "");
      flags |= key.flag;
    }
  }
  return flags;
}

void write_notes(std::FILE* out, unsigned flags) {
  if (flags == 0) return;
  std::fputs(kNotesHead, out);
  if (flags & kNoteFlagName) std::fputs(kNoteName, out);
  if (flags & kNoteFlagTelephone) std::fputs(kNoteTelephone, out);
  if ((flags & kNoteFlagEmail) && (flags & kNoteFlagFax)) std::fputs(kNoteEmailOrFax, out);
}

}  // namespace

std::uint64_t records_per_second(std::uint64_t lines, std::uint64_t seconds) {
  return seconds == 0 ? lines : lines / seconds;
}

std::string control_file_name(std::string_view institution_code) {
  std::string name(institution_code);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%03u.ctl", kControlFileNumber);
  return name + suffix;
}

bool is_safe_institution_code(std::string_view institution_code) {
  return std::all_of(institution_code.begin(), institution_code.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

void finish_run(Run& run, std::span<const char* const> args) {
  const RunSettings& settings = run.settings;
  const std::uint32_t elapsed = run.end_time - run.start_time;
  const std::uint64_t per_second = records_per_second(run.line_number, elapsed);
  const auto lines = static_cast<unsigned long>(run.line_number);

  if (!settings.database_mode) {
    std::FILE* out = run.console.out;
    std::fprintf(out, kCompleteLine, lines, settings.data_file_name.c_str());
    std::fprintf(out, kElapsedLine, static_cast<unsigned long>(elapsed),
                 static_cast<unsigned long>(per_second));
    std::fprintf(out, kErrorsLine, static_cast<unsigned long>(run.report.error_total),
                 settings.error_file_name.c_str());
    std::fprintf(out, kWarningsLine, static_cast<unsigned long>(run.report.warning_total),
                 settings.error_file_name.c_str());
  }

  const std::string& info = run.info_file_name;
  MessageBuffer& m = run.message;
  set_ini_value(run, "Main", "NumberOfRecords", m.format("%lu", lines), info);
  set_ini_value(run, "Main", "NumberOfErrors",
                m.format("%lu", static_cast<unsigned long>(run.report.error_total)), info);
  set_ini_value(run, "Main", "NumberOfWarnings",
                m.format("%lu", static_cast<unsigned long>(run.report.warning_total)), info);
  set_ini_value(run, "Main", "Checksum", m.format("%u", checksum_as_printed(run.checksum)), info);
  set_ini_value(run, "Time", "SecondsElapsed", m.format("%lu", static_cast<unsigned long>(elapsed)),
                info);
  set_ini_value(run, "Time", "SecondsPerRecord",
                m.format("%lu", static_cast<unsigned long>(per_second)), info);
  for (std::size_t i = 0; i < args.size(); ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "Arg%03u", static_cast<unsigned>(i));
    set_ini_value(run, "Args", key, m.assign(args[i]), info);
  }
  set_ini_value(run, "Args", "nArgs", m.format("%u", static_cast<unsigned>(args.size())), info);

  unsigned flags = 0;
  if (settings.control_update && !settings.database_mode) flags = update_control_file(run);

  if (settings.database_mode) {
    set_ini_value(run, "Main", "ExitCode", run.report.any_error ? "0" : "1", info);
    return;
  }
  write_notes(run.console.out, flags);
}

}  // namespace zemo
