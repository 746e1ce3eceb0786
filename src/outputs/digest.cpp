/*
 * Gathers a run's hits and data structure errors into bounded tallies. count_hit books a verdict
 * under the totals, its field, the line strip and its rule, keeping the rule's first hits as
 * ShortText copies. count_structure_error counts apart from these. The counters go on after the
 * examples and notes are full.
 */
#include <algorithm>

#include "outputs/outputs.h"

namespace zemo {

void ShortText::assign(std::string_view text) {
  const std::size_t kept = std::min(text.size(), bytes.size());
  text.copy(bytes.data(), kept);
  size = static_cast<std::uint8_t>(kept);
  cut = kept < text.size();
}

void HitStrip::add(LineNumber line, bool error) {
  if (line == 0) line = 1;
  // Merge neighbours until the line falls in a bucket: each merge halves the buckets in use.
  while ((line - 1) / lines_per_bucket >= kStripBuckets) {
    // In place: bucket b is written only after 2b and 2b + 1 are read.
    for (std::size_t b = 0; b < kStripBuckets / 2; ++b) {
      errors[b] = errors[2 * b] + errors[2 * b + 1];
      warnings[b] = warnings[2 * b] + warnings[2 * b + 1];
    }
    // The upper half still holds counts already merged below; left there, they would count twice.
    std::fill(errors.begin() + kStripBuckets / 2, errors.end(), 0);
    std::fill(warnings.begin() + kStripBuckets / 2, warnings.end(), 0);
    lines_per_bucket *= 2;
  }
  const std::size_t bucket = static_cast<std::size_t>((line - 1) / lines_per_bucket);
  ++(error ? errors : warnings)[bucket];
}

void RunDigest::count_hit(LineNumber line, std::size_t field, const Verdict& verdict,
                          std::string_view zusid, std::string_view value) {
  const bool error = verdict.severity >= kErrorSeverityThreshold;
  ++(error ? errors : warnings);
  ++(error ? fields[field].errors : fields[field].warnings);
  strip.add(line, error);
  const std::size_t position = rule_position(verdict.rule);
  // Validators report only rules of the table.
  if (position >= kRuleCount) return;
  RuleTally& tally = rules[position];
  tally.rule = verdict.rule;
  tally.field = field;
  tally.severity = verdict.severity;
  tally.message = verdict.english;
  ++tally.hits;
  if (tally.example_count < kExamplesPerRule) {
    RuleExample& example = tally.examples[tally.example_count++];
    example.line = line;
    example.zusid.assign(zusid);
    example.value.assign(value);
  }
}

void RunDigest::count_structure_error(LineNumber line, std::string_view message) {
  ++structure_errors;
  if (structure_notes.size() >= kKeptStructureErrors) return;
  structure_notes.push_back({line, std::string(trim_line_ends(message))});
}

}  // namespace zemo
