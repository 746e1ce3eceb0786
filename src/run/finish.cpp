/*
 * Turns the final state of a run into its closing output. finish_run drives the sequence from the
 * shared Run: outside database mode it prints the totals, in both modes it stores them in the
 * information file and writes that file, and only then may it go on to the control file. The
 * control-file update returns flags for the contact entries left blank, and write_notes turns
 * those into reminders. The institution-code helpers derive the code from a record, test its
 * characters and build a file name from it.
 */
#include "run/finish.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/message.h"
#include "record/line_prep.h"
#include "run/ini.h"
#include "run/write_failures.h"

namespace zemo {

namespace {

// The counts are cast to unsigned long at each call, so every %lu in these formats matches its
// argument whatever the width of the counter.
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
constexpr const char* kNotRewrittenLine = "Control file %s not updated: %s; it is left as it is.\n";
constexpr const char* kSavedAsUtf16 = "it was saved as UTF-16, which this program cannot edit";
constexpr const char* kHoldsNul = "it holds NUL bytes";
constexpr const char* kNoSection = "it holds no [section] line";
// Record-type number in the control file's name.
constexpr unsigned kControlFileNumber = 18;

// One bit for each contact key, so the blank ones can be combined in a single value: Name and Fax
// both blank give 1 | 8 = 9.
enum NoteFlag : unsigned {
  kNoteFlagName = 1,
  kNoteFlagEmail = 2,
  kNoteFlagTelephone = 4,
  kNoteFlagFax = 8,
};

// The echo format must hold exactly one %s, because it goes through the same one-string helper as
// the other echoed lines.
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
  // Reached only by a mode outside the three cases, which is then treated as comma-separated.
  return "csv";
}

// Why a control file is left as it is rather than rewritten, or nullptr when it may be.
const char* reason_not_to_rewrite(const IniFile& file) {
  // UTF-16 is tested first because ASCII text saved that way also holds NUL bytes, and the more
  // telling reason should be the one reported.
  if (file.is_utf16()) return kSavedAsUtf16;
  if (file.has_nul()) return kHoldsNul;
  // Text with no section line parses to an empty store, so a rewrite would replace all of that
  // text with only the keys set here.
  if (file.has_content_without_section()) return kNoSection;
  return nullptr;
}

// Updates the control file and returns the notes flags of the contact keys left empty. The
// file is read once, changed in memory and written once, whole; the lines that show what was
// set are written only once the file is, as each set wrote the file before them.
unsigned update_control_file(Run& run) {
  // An empty name is taken to mean that the institution code was refused. Returning 0 also keeps
  // the contact notes from being printed.
  if (run.control_file_name.empty()) {
    std::fprintf(run.console.err, kUnsafeCodeLine, escape_controls(run.institution_code).c_str());
    return 0;
  }
  const std::string& path = run.control_file_name;
  IniFile control;
  // A missing file loads as empty with result 0, so the sets below build a new control file from
  // nothing. A directory or a failed read gives an errno instead.
  if (const int error = control.load(path); error != 0) write_failed(run, path, error);
  if (const char* reason = reason_not_to_rewrite(control)) {
    std::fprintf(run.console.err, kNotRewrittenLine, escape_controls(path).c_str(), reason);
    return 0;
  }
  std::string echo;
  MessageBuffer& m = run.message;
  const auto say = [&](const char* format, std::string_view value) {
    // The view need not end in a NUL, which %s relies on, hence the temporary string.
    m.format(format, std::string(value).c_str());
    echo += m.view();
  };
  // Each set reverses the order in which sections and keys will be rendered, and new entries join
  // at the current load-order front. Adding, removing or reordering set calls therefore changes
  // the layout of the written file, not just its values.
  control.set("Institution", "ZEMOID", run.institution_code);
  control.set("Data", "RecordType", kRecordTypeCode);

  const char* word = format_word(run.settings.input_mode);
  say(kUpdatingLine, path);
  control.set("Data", "Format", word);
  say("    Format=%s\n", word);

  const std::string records = std::to_string(run.line_number);
  control.set("Control", "NumberOfRecords", records);
  say("    NumberOfRecords=%s\n", records);
  // The information file gets its checksum through the same conversion, so the two files agree.
  const std::string checksum = std::to_string(checksum_as_printed(run.checksum));
  control.set("Control", "Checksum", checksum);
  say("    Checksum=%s\n", checksum);
  control.set("Control", "AutoControl", "True");

  std::string value;
  // get returns the length of the value, so a missing key and an empty one both give 0 and receive
  // the default; a transaction already filled in is kept.
  if (control.get("Control", "Transaction", value) == 0) {
    control.set("Control", "Transaction", "Create");
    say("    Transaction=%s\n", "Create");
  }
  unsigned flags = 0;
  for (const ContactKey& key : kContactKeys) {
    if (control.get("Contact", key.name, value) == 0) {
      // Setting an empty value makes sure the key's line exists in the file, ready for the user to
      // complete.
      control.set("Contact", key.name, "");
      say(key.echo, "");
      flags |= key.flag;
    }
  }
  rewrite_file(run, path, control.render());
  std::fputs(echo.c_str(), run.console.out);
  return flags;
}

void write_notes(std::FILE* out, unsigned flags) {
  if (flags == 0) return;
  std::fputs(kNotesHead, out);
  if (flags & kNoteFlagName) std::fputs(kNoteName, out);
  if (flags & kNoteFlagTelephone) std::fputs(kNoteTelephone, out);
  // Either an email or a fax number is enough, so this line needs both bits: flags 2 | 8 = 10
  // print it, 2 or 8 alone do not.
  if ((flags & kNoteFlagEmail) && (flags & kNoteFlagFax)) std::fputs(kNoteEmailOrFax, out);
}

}  // namespace

// The division drops the fraction: 1000 lines in 3 seconds give 333, and 5 lines in 10 seconds
// give 0.
std::uint64_t records_per_second(std::uint64_t lines, std::uint64_t seconds) {
  return seconds == 0 ? lines : lines / seconds;
}

// The number is padded to three digits, so the code "ABC" gives "ABC_018.ctl". The code is not
// checked here; is_safe_institution_code is the separate test for that.
std::string control_file_name(std::string_view institution_code) {
  std::string name(institution_code);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%03u.ctl", kControlFileNumber);
  return name + suffix;
}

std::string institution_code(const Record& prepared, std::string_view raw_line) {
  constexpr std::size_t kInstid = 1;  // field index of INSTID
  std::string code(prepared.width_limited_field_text(kInstid).substr(0, kInstitutionCodeLength));
  // The code stopped before its full length at a NUL, a separator the split wrote or one that
  // was in the line, or at trailing white space; only the line as read tells which.
  const std::size_t end = prepared.starts[kInstid] + code.size();
  // If the raw field is "AB", NUL, "CD" and the length limit is above 2, the code stops at "AB",
  // the byte at end is NUL, and the result becomes "AB" plus NUL. is_safe_institution_code then
  // rejects it, where a plain "AB" would pass. The size test covers a code that ends with the
  // line.
  if (code.size() < kInstitutionCodeLength && end < raw_line.size() && raw_line[end] == '\0') {
    code.push_back('\0');
  }
  return code;
}

bool is_safe_institution_code(std::string_view institution_code) {
  // Spelled-out ranges keep the answer independent of the locale, which std::isalnum would not.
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

  // The run's message buffer is scratch space from here on, so any message it still held is lost.
  MessageBuffer& m = run.message;
  set_info_value(run, "Main", "NumberOfRecords", m.format("%lu", lines));
  set_info_value(run, "Main", "NumberOfErrors",
                 m.format("%lu", static_cast<unsigned long>(run.report.error_total)));
  set_info_value(run, "Main", "NumberOfWarnings",
                 m.format("%lu", static_cast<unsigned long>(run.report.warning_total)));
  set_info_value(run, "Main", "Checksum", m.format("%u", checksum_as_printed(run.checksum)));
  set_info_value(run, "Time", "SecondsElapsed",
                 m.format("%lu", static_cast<unsigned long>(elapsed)));
  set_info_value(run, "Time", "SecondsPerRecord",
                 m.format("%lu", static_cast<unsigned long>(per_second)));
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Room for "Arg", the 20 digits of the largest 64-bit index and the closing NUL: 3 + 20 + 1 =
    // 24. Numbering starts at Arg000, so nArgs is one more than the last index.
    char key[24];
    std::snprintf(key, sizeof key, "Arg%03lu", static_cast<unsigned long>(i));
    set_info_value(run, "Args", key, m.assign(args[i]));
  }
  set_info_value(run, "Args", "nArgs", m.format("%lu", static_cast<unsigned long>(args.size())));
  if (settings.database_mode) {
    // Here 1 stands for success and 0 for errors found, the reverse of the shell convention;
    // unix_exit_code does the translation.
    set_info_value(run, "Main", "ExitCode", run.report.any_error ? "0" : "1");
  }
  // The run's record is complete before the control file is touched, as it was written
  // before it.
  write_info_file(run);
  if (settings.database_mode) return;

  // Stays 0 when no control update was asked for, and write_notes then prints nothing.
  unsigned flags = 0;
  if (settings.control_update) flags = update_control_file(run);
  write_notes(run.console.out, flags);
}

}  // namespace zemo
