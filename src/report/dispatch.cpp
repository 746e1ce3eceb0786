#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "events/events.h"
#include "record/field_table.h"
#include "report/line_builder.h"
#include "report/report.h"
#include "rules/validators.h"

namespace zemo {

namespace {

// Longest value text shown in an error line with delimited input.
constexpr std::size_t kMaxValueText = 127;
// Characters of the value shown between the brackets of the -uf and -uc layouts.
constexpr std::size_t kBracketedValueChars = 41;
// Both trailing columns of the layouts that have them.
constexpr const char* kTrailingColumn = "    ";
// The record-type number shown by the raw layout.
constexpr unsigned kRecordTypeNumber = 18;
// Index of ZUSID, whose text identifies the record in every error line.
constexpr std::size_t kIdentifierField = 2;

// The layouts. Texts that are views into the line buffer are written with a precision, which
// prints the same bytes as the plain %s of a NUL-terminated copy.
constexpr const char* kPlainLine =
    "%08lu %-16.*s %03u %-8s %06u %04u %.*s <%.*s>        %s        %s\n";
constexpr const char* kHundredColumnLine =
    "%08lu %-16.*s %03u %-8s %06u %04u %.*s <%100.*s>        %s        %s\n";
constexpr const char* kRawLine = "%08lu %-16.*s %02u %03u %-8s %06u %04u %.*s <%.*s> %s %s\n";
constexpr const char* kFixedLine = "%08lu %-16.*s %03u %-8s %06u %04u %-40s %-500.*s\n";
constexpr const char* kCommaLine = "%08lu,\"%-.*s\",%03u,%-s,%06u,%04u,\"%-s\",\"%-.*s\"\n";
constexpr const char* kDatabaseHitLine = "%011lu%011lu%-16.*s%03u%-8s%06u%04u%-40.*s\n";
constexpr const char* kWarningsNotice = "\nNo of Warnings has reached %lu\n ";

int precision(std::string_view text) {
  return static_cast<int>(text.size());
}

// The characters of a text for a "%.*s" directive; an empty view may hold no pointer at all.
const char* chars(std::string_view text) {
  return text.data() != nullptr ? text.data() : "";
}

// The texts an error line of one field shows.
struct LineTexts {
  unsigned long line_number;
  std::string_view identifier;
  unsigned field_number;
  const char* field_name;
  std::uint32_t rule;
  unsigned severity;
  std::string_view rule_text;
  std::string_view value;
  std::string_view english;
};

// What the plain layout writes after the value: ">", eight blanks, the trailing column, eight
// blanks, the trailing column and the line feed.
constexpr std::string_view kPlainLineEnd =
    ">            "
    "            "
    "\n";
static_assert(kPlainLineEnd.size() == 1 + 8 + 4 + 8 + 4 + 1);
static_assert(std::string_view(kTrailingColumn) == "    ");

// The plain layout (kPlainLine) after the line number, built directly: it is the line of every
// hit with default switches.
// What the plain layout shows of each field between the identifier and the rule number, " %03u
// %-8s ", as the texts of a table made when the program is compiled.
constexpr std::size_t kLongestFieldName = 15;  // as the field table has them
struct FieldColumns {
  std::array<char, 1 + 3 + 1 + kLongestFieldName + 1> text{};
  std::size_t size = 0;
};
constexpr std::array<FieldColumns, kFieldCount> kPlainFieldColumns = [] {
  std::array<FieldColumns, kFieldCount> table{};
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    FieldColumns& columns = table[index];
    const FLD& field = kFieldTable[index];
    if (field.name.size() > kLongestFieldName) throw "a field name longer than its room";
    const auto put = [&columns](char c) { columns.text[columns.size++] = c; };
    put(' ');
    put(static_cast<char>('0' + field.number / 100));
    put(static_cast<char>('0' + field.number / 10 % 10));
    put(static_cast<char>('0' + field.number % 10));
    put(' ');
    for (const char c : field.name) put(c);
    for (std::size_t n = field.name.size(); n < 8; ++n) put(' ');
    put(' ');
  }
  return table;
}();
static_assert(kFieldCount < 1000);

void build_plain_line_rest(LineBuilder& line, const LineTexts& t) {
  line.append(" ");
  // The identifier and the value are field texts, which hold no NUL, and sixteen bytes can be
  // read from the start of every field text (record/record.h).
  static_assert(kLineSpareBytes >= 16);
  line.padded_with_room<16>(t.identifier, 16);
  // line_texts takes the field's number and name from the field table.
  const FieldColumns& columns = kPlainFieldColumns[t.field_number - 1];
  line.append_with_room<sizeof columns.text>({columns.text.data(), columns.size});
  line.number(t.rule, 6);
  line.append(" ");
  line.number(t.severity, 4);
  line.append(" ");
  line.text(t.rule_text);
  line.append(" <");
  line.append(t.value);
  line.append(kPlainLineEnd);
}

// The plain layout. A line too long for the builder is printed with the format itself.
void write_plain(OutFile& out, const LineTexts& t) {
  LineBuilder line;
  line.number(t.line_number, 8);
  build_plain_line_rest(line, t);
  if (!line.too_long()) {
    out.write(line.line());
    return;
  }
  out.print(kPlainLine, t.line_number, precision(t.identifier), chars(t.identifier), t.field_number,
            t.field_name, static_cast<unsigned>(t.rule), t.severity, precision(t.rule_text),
            chars(t.rule_text), precision(t.value), chars(t.value), kTrailingColumn,
            kTrailingColumn);
}

// "<" + the first 41 characters of the value + ">" or, for a longer value, "...>": at most
// 1 + 41 + 4 characters and the NUL.
using BracketedRoom = std::array<char, 1 + kBracketedValueChars + 4 + 1>;
std::string_view bracketed_value(std::string_view value, BracketedRoom& room) {
  const std::size_t shown = std::min(value.size(), kBracketedValueChars);
  std::size_t n = 0;
  room[n++] = '<';
  n += value.copy(room.data() + n, shown);
  if (value.size() > kBracketedValueChars) {
    for (char c : std::string_view("...")) room[n++] = c;
  }
  room[n++] = '>';
  room[n] = '\0';
  return {room.data(), n};
}

bool is_selected(std::size_t index, const RunSettings& settings) {
  const bool marked = settings.field_marks[index];
  return settings.only_marked_fields ? marked : !marked;
}

void write_database_lines(const LineTexts& t, const RunSettings& settings, Report& report) {
  report.error_file.print(kDatabaseHitLine, static_cast<unsigned long>(settings.job_number),
                          t.line_number, precision(t.identifier), chars(t.identifier),
                          t.field_number, t.field_name, static_cast<unsigned>(t.rule), t.severity,
                          precision(t.value), chars(t.value));
  if (t.severity >= kErrorSeverityThreshold && t.rule != 0) {
    write_plain(report.errors, t);
  }
  // A maximum of 0 means no limit, for warnings as for errors.
  const bool warnings_limited = settings.max_warnings != 0;
  if (t.severity < kErrorSeverityThreshold && t.rule != 0 &&
      (!warnings_limited || report.warning_total < settings.max_warnings)) {
    write_plain(report.warnings, t);
  }
  if (warnings_limited && report.warning_total == settings.max_warnings &&
      !report.warnings_notice_written) {
    report.warnings_notice_written = true;
    report.warnings.print(kWarningsNotice, static_cast<unsigned long>(report.warning_total));
  }
}

void write_error_file_line(const LineTexts& t, const RunSettings& settings, Report& report) {
  const bool hit = t.rule != 0;
  const bool at_level = hit && static_cast<int>(t.severity) >= settings.warning_level;
  OutFile& out = report.error_file;
  if (settings.hundred_columns) {
    if (settings.verbose || (hit && static_cast<int>(t.severity) > settings.warning_level)) {
      out.print(kHundredColumnLine, t.line_number, precision(t.identifier), chars(t.identifier),
                t.field_number, t.field_name, static_cast<unsigned>(t.rule), t.severity,
                precision(t.rule_text), chars(t.rule_text), precision(t.value), chars(t.value),
                kTrailingColumn, kTrailingColumn);
    }
  } else if (settings.raw_output) {
    if (settings.verbose || at_level) {
      out.print(kRawLine, t.line_number, precision(t.identifier), chars(t.identifier),
                kRecordTypeNumber, t.field_number, t.field_name, static_cast<unsigned>(t.rule),
                t.severity, precision(t.rule_text), chars(t.rule_text), precision(t.value),
                chars(t.value), kTrailingColumn, kTrailingColumn);
    }
  } else if (settings.verbose) {
    write_plain(out, t);
  } else if (settings.output_format == OutputFormat::kFixed ||
             settings.output_format == OutputFormat::kComma) {
    if (at_level) {
      BracketedRoom room{};
      const std::string_view bracketed = bracketed_value(t.value, room);
      const bool fixed = settings.output_format == OutputFormat::kFixed;
      out.print(fixed ? kFixedLine : kCommaLine, t.line_number, precision(t.identifier),
                chars(t.identifier), t.field_number, t.field_name, static_cast<unsigned>(t.rule),
                t.severity, bracketed.data(), precision(t.english), chars(t.english));
    }
  } else if (at_level) {
    write_plain(out, t);
  }
}

}  // namespace

namespace {

LineTexts line_texts(std::size_t index, const Verdict& verdict, const Record& record,
                     std::string_view rule_text, LineNumber line_number) {
  std::string_view value = record.field_text(index);
  if (record.mode != InputMode::kFixed) value = value.substr(0, kMaxValueText);
  const FLD& field = kFieldTable[index];
  return {
      .line_number = line_number,
      .identifier = record.width_limited_field_text(kIdentifierField),
      .field_number = static_cast<unsigned>(field.number),
      .field_name = field.name.data(),
      .rule = verdict.rule,
      .severity = verdict.severity,
      .rule_text = rule_text,
      .value = value,
      .english = verdict.english,
  };
}

}  // namespace

std::uint32_t count_verdict(const Verdict& verdict, const RunSettings& settings, Report& report) {
  if (verdict.rule == 0) return 0;
  // Validators return only rules of the table, so the hit always finds its entry.
  report.rules.count_hit(verdict.rule, verdict.severity);
  if (verdict.severity >= kErrorSeverityThreshold) {
    ++report.error_total;
    report.any_error = true;
    return verdict.rule;
  }
  if (settings.database_mode || static_cast<int>(verdict.severity) >= settings.warning_level) {
    ++report.warning_total;
  }
  return 0;
}

std::uint32_t report_verdict(std::size_t index, const Verdict& verdict, const Record& record,
                             RuleTextIndex& rule_texts, LineNumber line_number,
                             const RunSettings& settings, Report& report) {
  // Every line that shows a rule text is for a hit or a verbose line; the text is read from
  // the rule-text file only then.
  const std::string_view rule_text = settings.explain && (verdict.rule != 0 || settings.verbose)
                                         ? rule_texts.rule_text(verdict.rule)
                                         : std::string_view{};
  const LineTexts texts = line_texts(index, verdict, record, rule_text, line_number);
  if (settings.database_mode && verdict.severity != 0) {
    write_database_lines(texts, settings, report);
  } else {
    write_error_file_line(texts, settings, report);
  }
  return count_verdict(verdict, settings, report);
}

bool plain_lines_suffice(const RunSettings& settings) {
  return !settings.database_mode && !settings.hundred_columns && !settings.raw_output &&
         !settings.verbose && !settings.explain && settings.output_format == OutputFormat::kPlain;
}

bool write_plain_line_rest(std::size_t index, const Verdict& verdict, const Record& record,
                           const RunSettings& settings, std::string& out) {
  if (static_cast<int>(verdict.severity) < settings.warning_level) return true;
  LineBuilder line;
  build_plain_line_rest(line, line_texts(index, verdict, record, {}, 0));
  if (line.too_long()) return false;
  out += line.line();
  return true;
}

void write_numbered_lines(OutFile& out, LineNumber line_number, std::span<char> lines,
                          std::span<const std::uint32_t> starts) {
  if (lines.empty()) return;
  LineBuilder number;
  number.number(static_cast<unsigned long>(line_number), kLineNumberRoom);
  const std::string_view digits = number.line();
  if (digits.size() == kLineNumberRoom) {
    // Each line's number in the room left for it; then all the lines at once.
    for (const std::uint32_t start : starts) {
      std::memcpy(lines.data() + start, digits.data(), kLineNumberRoom);
    }
    out.write({lines.data(), lines.size()});
    return;
  }
  // A wider line number: each line's number, then the line after its room.
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : lines.size();
    out.write(digits);
    out.write({lines.data() + starts[i] + kLineNumberRoom, end - starts[i] - kLineNumberRoom});
  }
}

namespace {

// True when some -i switch marked a field.
bool any_field_marked(const RunSettings& settings) {
  // The marks are bytes: eight at a time, as numbers.
  const auto& marks = settings.field_marks;
  static_assert(sizeof(marks) == kFieldCount && kFieldCount % 8 == 0);
  std::uint64_t any = 0;
  for (std::size_t i = 0; i < kFieldCount; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, marks.data() + i, sizeof word);
    any |= word;
  }
  return any != 0;
}

}  // namespace

void find_record_events(const Record& record, const CodeLists& lists, LineNumber line_number,
                        const RunSettings& settings, RecordEvents& events) {
  events.line = line_number;
  events.clear();
  // Every field is validated: the group validators run back to back, then the verdicts of the
  // fields the settings select are taken in field order. Validation writes nothing, so this
  // gives the lines of validating and reporting the selected fields one by one.
  RecordVerdicts found;
  validate_record(record, lists, ignored_rules(settings), found);
  const bool filtered = any_field_marked(settings) || settings.only_marked_fields;
  if (!filtered && !settings.verbose) {
    for (std::uint64_t failed = found.failed; failed != 0; failed &= failed - 1) {
      const auto f = static_cast<std::size_t>(std::countr_zero(failed));
      events.add(f, found.verdict(f));
    }
    return;
  }
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    if (!is_selected(f, settings)) continue;
    const bool failed = ((found.failed >> f) & 1) != 0;
    // A field that passes has a verdict only in verbose output, where it writes a line.
    if (failed) {
      events.add(f, found.verdict(f));
    } else if (settings.verbose) {
      events.add(f, Verdict{});
    }
  }
}

namespace {

// report_record_events, with the results stored when results is not null.
void report_events_into(const RecordEvents& events, const Record& record, RuleTextIndex& rule_texts,
                        const RunSettings& settings, Report& report,
                        std::array<std::uint32_t, kFieldCount>* results) {
  if (results != nullptr) results->fill(0);
  events.for_each([&](std::size_t f, const Verdict& verdict) {
    const std::uint32_t result =
        report_verdict(f, verdict, record, rule_texts, events.line, settings, report);
    if (results != nullptr) (*results)[f] = result;
  });
}

}  // namespace

void report_record_events(const RecordEvents& events, const Record& record,
                          RuleTextIndex& rule_texts, const RunSettings& settings, Report& report,
                          std::array<std::uint32_t, kFieldCount>& results) {
  report_events_into(events, record, rule_texts, settings, report, &results);
}

void report_record_events(const RecordEvents& events, const Record& record,
                          RuleTextIndex& rule_texts, const RunSettings& settings, Report& report) {
  // Clearing the results of every field costs more than the lines of a few hits.
  report_events_into(events, record, rule_texts, settings, report, nullptr);
}

void check_record(const Record& record, const CodeLists& lists, RuleTextIndex& rule_texts,
                  LineNumber line_number, const RunSettings& settings, Report& report,
                  std::array<std::uint32_t, kFieldCount>& results) {
  RecordEvents events;
  find_record_events(record, lists, line_number, settings, events);
  report_record_events(events, record, rule_texts, settings, report, results);
}

void check_record(const Record& record, const CodeLists& lists, RuleTextIndex& rule_texts,
                  LineNumber line_number, const RunSettings& settings, Report& report) {
  RecordEvents events;
  find_record_events(record, lists, line_number, settings, events);
  report_record_events(events, record, rule_texts, settings, report);
}

}  // namespace zemo
