/*
 * Holds the conditions that many check tables share and the loop that runs one table; each
 * condition depends only on the context passed in, so tables can store it as a plain function
 * pointer.
 */
#include "rules/check_runner.h"

#include <algorithm>

#include "record/field_table.h"

namespace zemo {

bool CheckContext::number_in_range(std::size_t index, std::uint32_t low, std::uint32_t high) const {
  // The width belongs to the field at index, which may differ from the context's own field; index
  // is not tested here and must be below kFieldCount.
  const auto width = static_cast<std::size_t>(kFieldTable[index].width);
  return is_number_in_range(record.field_text(index), width, low, high);
}

bool field_is_blank(const CheckContext& context) {
  return is_blank(context.text());
}

bool field_not_in_code_list(const CheckContext& context) {
  return !context.in_code_list();
}

bool field_is_x(const CheckContext& context) {
  return is_literal(context.text(), "X");
}

bool method_8_or_9_and_field_not_x(const CheckContext& context) {
  // A blank field fails this too, so code_field_checks puts the blank check earlier to have it
  // reported first.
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
  // The span views the array inside settings, which must outlive it; the minimum keeps a larger
  // count from reaching past the array.
  return {settings.ignored_rules.data(),
          std::min(settings.ignored_rule_count, settings.ignored_rules.size())};
}

Verdict run_checks(std::span<const Check> checks, const CheckContext& context,
                   std::span<const std::uint32_t> ignored) {
  for (const Check& check : checks) {
    // An ignored failure does not end the loop: with 31230 ignored, a blank NATSTUDY goes on to
    // check 31231.
    if (check.fails(context) && !is_ignored_rule(check.rule, ignored)) {
      return {check.rule, check.severity, check.english};
    }
  }
  return {};
}

}  // namespace zemo
