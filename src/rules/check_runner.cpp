#include "rules/check_runner.h"

#include <algorithm>

#include "record/field_table.h"

namespace zemo {

namespace {

// The classes of METHOD and EMPCIR codes that the rules of many fields name. Each is a
// constant, so that its literal tests compile to a few comparisons with numbers.
constexpr LiteralSet kMethod8Or9 = {"8", "9"};
// The numeric test from 1 to 7 on METHOD, whose width is one character: exactly these texts.
constexpr LiteralSet kMethod1To7 = {"1", "2", "3", "4", "5", "6", "7"};
static_assert(kFieldTable[kMethodField].width == 1);
constexpr LiteralSet kMethod1Or2Or5 = {"1", "2", "5"};
constexpr LiteralSet kMethod3Or4 = {"3", "4"};
constexpr LiteralSet kMethod3Or4Or6Or7 = {"3", "4", "6", "7"};
// EMPCIR coded 10-14 or 16-17 (group A) and coded 01-03 or 15 (group B).
constexpr LiteralSet kEmpcirGroupA = {"10", "11", "12", "13", "14", "16", "17"};
constexpr LiteralSet kEmpcirGroupB = {"01", "02", "03", "15"};

}  // namespace

bool CheckContext::number_in_range(std::size_t index, std::uint32_t low, std::uint32_t high) const {
  const auto width = static_cast<std::size_t>(kFieldTable[index].width);
  return is_number_in_range(record.field_text(index), width, low, high);
}

bool field_is_blank(const CheckContext& context) {
  return is_blank(context.text());
}

bool field_not_in_code_list(const CheckContext& context) {
  return !context.in_code_list();
}

RecordFacts record_facts(const Record& record) {
  const FieldText method = {record.field_text(kMethodField),
                            record.packed_field_text(kMethodField)};
  const FieldText empcir = {record.field_text(kEmpcirField),
                            record.packed_field_text(kEmpcirField)};
  return {
      .method_8_or_9 = is_one_of<kMethod8Or9>(method),
      .method_1_to_7 = is_one_of<kMethod1To7>(method),
      .method_1_2_or_5 = is_one_of<kMethod1Or2Or5>(method),
      .method_3_or_4 = is_one_of<kMethod3Or4>(method),
      .method_3_4_6_or_7 = is_one_of<kMethod3Or4Or6Or7>(method),
      .empcir_group_a = is_one_of<kEmpcirGroupA>(empcir),
      .empcir_group_b = is_one_of<kEmpcirGroupB>(empcir),
  };
}

bool field_is_x(const CheckContext& context) {
  return is_literal(context.text(), "X");
}

bool method_8_or_9_and_field_not_x(const CheckContext& context) {
  return context.facts.method_8_or_9 && !field_is_x(context);
}

bool empcir_group_a_and_field_not_x(const CheckContext& context) {
  return context.facts.empcir_group_a && !field_is_x(context);
}

bool method_is_8_or_9(const CheckContext& context) {
  return context.facts.method_8_or_9;
}

bool method_is_1_to_7(const CheckContext& context) {
  return context.facts.method_1_to_7;
}

std::span<const std::uint32_t> ignored_rules(const RunSettings& settings) {
  return {settings.ignored_rules.data(),
          std::min(settings.ignored_rule_count, settings.ignored_rules.size())};
}

Verdict run_checks(std::span<const Check> checks, const CheckContext& context,
                   std::span<const std::uint32_t> ignored) {
  for (const Check& check : checks) {
    if (check.fails(context) && !is_ignored_rule(check.rule, ignored)) {
      return {check.rule, check.severity, check.english};
    }
  }
  return {};
}

}  // namespace zemo
