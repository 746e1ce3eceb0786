/*
 * Turns the run's counts into the closing text of database mode. The two notes for a run without
 * errors or warnings go first, the error note into two files. One forward walk over the rule table
 * then writes the summary, relying on the entries of a field standing next to each other, so
 * position is shared by the outer and the inner loop and never moves back.
 */
#include "record/field_table.h"
#include "report/report.h"

namespace zemo {

namespace {

constexpr const char* kFieldHead = "\n\n%s%03u %s";
constexpr const char* kUnderline = "\n%s";
constexpr const char* kRuleHead = "\n%s%04d%s%s%lu";
constexpr const char* kWarningLabel = " (Warning) : ";
constexpr const char* kErrorLabel = " ( Error ) : ";

}  // namespace

void write_rule_summary(const RunSettings& settings, Report& report, LongRuleTexts& long_texts) {
  if (!report.any_error) {
    report.summary.write("No errors in data ");
    report.errors.write("No errors in data");
  }
  if (report.warning_total == 0) report.warnings.write("No Warnings in data");

  // The table is grouped by field: one block per field with hits, one paragraph per rule hit.
  const RuleTable& rules = report.rules;
  std::size_t position = 0;
  while (position < RuleTable::size()) {
    const RuleTableEntry first = rules.entry(position);
    // Entries without hits are passed over before a heading is written, so a field gets its block
    // only from its first rule with a hit.
    if (first.hits == 0) {
      ++position;
      continue;
    }
    const std::uint32_t field = first.field;
    report.summary.print(kFieldHead, "Field : ", static_cast<unsigned>(field),
                         kFieldTable[field - 1].name.data());
    report.summary.print(kUnderline, "====================\n");
    // Ends on the first entry of the next field, where the outer loop goes on.
    for (; position < RuleTable::size() && rules.entry(position).field == field; ++position) {
      const RuleTableEntry entry = rules.entry(position);
      if (entry.hits == 0) continue;
      // The entry holds the severity of its last hit, so that hit labels the whole count.
      const bool warning = static_cast<int>(entry.severity) < settings.warning_level;
      report.summary.print(kRuleHead, "Rule ", static_cast<int>(entry.rule),
                           warning ? kWarningLabel : kErrorLabel,
                           "Count of Records = ", static_cast<unsigned long>(entry.hits));
      const std::string_view text = long_texts.long_rule_text(entry.rule);
      report.summary.write("\n");
      report.summary.write(text);
      report.summary.write("\n");
    }
  }
}

}  // namespace zemo
