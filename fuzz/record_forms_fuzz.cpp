// Fuzz body: one record in its comma-separated, fixed-length and tab-separated forms gives the
// same field texts and the same verdicts.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/message.h"
#include "fuzz_support.h"
#include "fuzz_targets.h"
#include "record/field_table.h"
#include "record/line_prep.h"
#include "record/record.h"
#include "report/report.h"
#include "rules/check_runner.h"
#include "rules/validators.h"

namespace zemo {

namespace {

// Data structure errors are line preparation's business (its own target): here the line is
// validated as it was left, as with -y.
class IgnoringHandler final : public StructureErrorHandler {
 public:
  void structure_error(const MessageBuffer& /*message*/) override {}
};

using Texts = std::array<std::string, kFieldCount>;

// Prepares text as line 1 of a file in mode, the way the record loop does.
void prepare(Record& record, std::string_view text, InputMode mode, IgnoringHandler& handler) {
  record.clear();
  record.mode = mode;
  const std::size_t length = std::min(text.size(), kMaxLineChars);
  std::memcpy(record.line.data(), text.data(), length);
  const LineReader::Line line{static_cast<std::uint32_t>(length), false, text.size() > length};
  MessageBuffer message;
  std::uint8_t checksum = 0;
  prepare_line(record, line, 1, LineNeeds::kTexts, checksum, message, handler);
}

Texts texts_of(const Record& record) {
  Texts texts;
  for (std::size_t f = 0; f < kFieldCount; ++f) texts[f] = record.field_text(f);
  return texts;
}

// A fixed-length record holds a text when it fits the width, has legal characters only and
// no trailing blank (a fixed-length field loses its trailing white space).
bool fits_fixed_length(const Texts& texts) {
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    const std::string& t = texts[f];
    if (t.size() > static_cast<std::size_t>(kFieldTable[f].width)) return false;
    for (const char c : t) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 32 || byte > 127) return false;
    }
    if (!t.empty() && t.back() == ' ') return false;
  }
  return true;
}

std::string fixed_line(const Texts& texts) {
  std::string line;
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    line += texts[f];
    line.append(static_cast<std::size_t>(kFieldTable[f].width) - texts[f].size(), ' ');
  }
  return line;
}

std::string joined(const Texts& texts, char separator) {
  std::string line;
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    if (f > 0) line.push_back(separator);
    line += texts[f];
  }
  return line;
}

struct Form {
  const char* name;
  Record record;
};

// What a form gives under one ignore list: each field's verdict, and what check_record
// counts.
struct Outcome {
  std::array<Verdict, kFieldCount> verdicts{};
  std::array<std::uint32_t, kFieldCount> results{};
  std::uint32_t errors = 0;
  std::uint32_t warnings = 0;
  std::array<std::uint32_t, kRuleCount> hits{};
};

bool same_verdict(const Verdict& a, const Verdict& b) {
  return a.rule == b.rule && a.severity == b.severity && a.english == b.english;
}

Outcome outcome_of(FuzzChecks& checks, const Form& form, const CodeLists& lists,
                   const RunSettings& settings) {
  Outcome o;
  const auto ignored = ignored_rules(settings);
  RecordVerdicts found;
  validate_record(form.record, lists, ignored, found);
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    if (((found.failed >> f) & 1) != 0) o.verdicts[f] = found.verdict(f);
    const CheckContext context{form.record, lists, f, record_facts(form.record)};
    const Verdict table = run_checks(field_checks(f), context, ignored);
    checks.expect(same_verdict(o.verdicts[f], table),
                  "%s form, field %zu: the whole record gives rule %u, the check table rule %u",
                  form.name, f + 1, o.verdicts[f].rule, table.rule);
  }
  Report report;  // no file is open: lines are counted, not written
  RuleTextIndex rule_texts;
  check_record(form.record, lists, rule_texts, 1, settings, report, o.results);
  o.errors = report.error_total;
  o.warnings = report.warning_total;
  for (std::size_t i = 0; i < kRuleCount; ++i) o.hits[i] = report.rules.entry(i).hits;
  return o;
}

void compare(FuzzChecks& checks, const Form& a, const Outcome& oa, const Form& b, const Outcome& ob,
             const char* settings_name) {
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    checks.expect(same_verdict(oa.verdicts[f], ob.verdicts[f]),
                  "%s: field %zu: rule %u in the %s form, rule %u in the %s form", settings_name,
                  f + 1, oa.verdicts[f].rule, a.name, ob.verdicts[f].rule, b.name);
  }
  checks.expect(oa.results == ob.results && oa.errors == ob.errors && oa.warnings == ob.warnings &&
                    oa.hits == ob.hits,
                "%s: the %s and %s forms count different hits (%u/%u errors)", settings_name,
                a.name, b.name, oa.errors, ob.errors);
}

}  // namespace

int fuzz_record_forms(const std::uint8_t* data, std::size_t size) {
  FuzzChecks checks("record_forms");
  const std::string_view content = FuzzInput(data, size).rest();
  const std::string_view first_line = content.substr(0, content.find('\n'));

  IgnoringHandler handler;
  std::vector<Form> forms;
  forms.push_back({"comma-separated", {}});
  prepare(forms[0].record, first_line, InputMode::kComma, handler);
  const Texts texts = texts_of(forms[0].record);
  if (fits_fixed_length(texts)) {
    forms.push_back({"fixed-length", {}});
    prepare(forms.back().record, fixed_line(texts), InputMode::kFixed, handler);
    forms.push_back({"tab-separated", {}});
    prepare(forms.back().record, joined(texts, '\t'), InputMode::kTab, handler);
    // The texts joined again by commas, when none needs quotes.
    const bool plain = std::none_of(texts.begin(), texts.end(), [](const std::string& t) {
      return t.find_first_of(",\"") != std::string::npos;
    });
    if (plain) {
      forms.push_back({"rejoined comma-separated", {}});
      prepare(forms.back().record, joined(texts, ','), InputMode::kComma, handler);
    }
  }
  for (const Form& form : forms) {
    const Texts got = texts_of(form.record);
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      if (got[f] != texts[f]) {
        checks.fail("%s form: field %zu is \"%s\", expected \"%s\"", form.name, f + 1,
                    escaped(got[f]).c_str(), escaped(texts[f]).c_str());
      }
    }
  }
  if (checks.failed()) return checks.result();

  const CodeLists lists(bundled_reference_data());
  RunSettings settings;
  settings.warning_level = 0;  // every warning counts
  const auto outcomes_of_forms = [&](const RunSettings& s, const char* settings_name) {
    std::vector<Outcome> outcomes;
    for (const Form& form : forms) outcomes.push_back(outcome_of(checks, form, lists, s));
    for (std::size_t i = 1; i < forms.size(); ++i) {
      compare(checks, forms[0], outcomes[0], forms[i], outcomes[i], settings_name);
    }
    // Verbose output has an event for every field, passing ones included; the hits counted
    // are the same.
    RunSettings verbose = s;
    verbose.verbose = true;
    const Outcome every_field = outcome_of(checks, forms[0], lists, verbose);
    checks.expect(
        every_field.results == outcomes[0].results && every_field.errors == outcomes[0].errors &&
            every_field.warnings == outcomes[0].warnings && every_field.hits == outcomes[0].hits,
        "%s: verbose output counts other hits than the hits alone", settings_name);
    return outcomes;
  };
  const std::vector<Outcome> outcomes = outcomes_of_forms(settings, "all rules");

  // Ignoring the first rule hit lets the next check of that field speak.
  const auto first_hit = std::find_if(outcomes[0].verdicts.begin(), outcomes[0].verdicts.end(),
                                      [](const Verdict& v) { return v.rule != 0; });
  if (first_hit != outcomes[0].verdicts.end()) {
    settings.ignored_rules[0] = first_hit->rule;
    settings.ignored_rule_count = 1;
    const std::vector<Outcome> ignoring = outcomes_of_forms(settings, "one rule ignored");
    for (const Verdict& v : ignoring[0].verdicts) {
      checks.expect(v.rule != first_hit->rule, "the ignored rule %u is still reported", v.rule);
    }
  }
  return checks.result();
}

}  // namespace zemo
