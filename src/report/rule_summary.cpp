#include "report/report.h"

namespace zemo {

void write_rule_summary(const RunSettings& /*settings*/, Report& report) {
  if (report.error_total == 0) {
    report.summary.write("No errors in data ");
    report.errors.write("No errors in data");
  }
  if (report.warning_total == 0) report.warnings.write("No Warnings in data");
}

}  // namespace zemo
