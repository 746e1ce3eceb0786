/*
 * Builds a fixed-width row in report.rows over several calls: the start, each field in turn, then
 * the end.
 */
#include "record/field_table.h"
#include "report/report.h"

namespace zemo {

void write_database_row_start(const RunSettings& settings, LineNumber line_number, Report& report) {
  if (settings.job_number == 0) return;
  report.rows.print("%07lu%06lu", static_cast<unsigned long>(settings.job_number),
                    static_cast<unsigned long>(line_number));
}

void write_database_field(std::size_t index, const Record& record, std::uint32_t last_result,
                          Report& report) {
  const auto width = static_cast<std::size_t>(kFieldTable[index].width);
  if (last_result != 0) {
    // A nonzero result hides the value but keeps the column's width.
    report.rows.fill('$', width);
    return;
  }
  // The database field text: the width-limited text, then blanks to the width.
  const std::string_view text = record.width_limited_field_text(index);
  report.rows.write(text);
  // The subtraction is unsigned, so text must not exceed width.
  report.rows.fill(' ', width - text.size());
}

void write_database_row_end(Report& report) {
  report.rows.put('\n');
}

}  // namespace zemo
