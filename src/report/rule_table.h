// The rule table: the 274 declared rules of the record layout in their fixed order, grouped
// by field 1 to 56, and the hit counts and severities of one run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/settings.h"

namespace zemo {

inline constexpr std::size_t kRuleCount = 274;

// One declared rule: the field whose validator reports it, its number and its severity at
// the start of a run (99 error, 9 warning).
struct DeclaredRule {
  std::uint32_t field;
  std::uint32_t rule;
  std::uint32_t severity;
};

// The declared rules in table order.
std::span<const DeclaredRule, kRuleCount> declared_rules();

// Position of the first entry whose rule number is rule, or kRuleCount when there is none.
// O(1); the same answer as a search from the first entry.
std::size_t rule_position(std::uint32_t rule);

// One entry of the table as the run sees it.
struct RuleTableEntry {
  std::uint32_t field;
  std::uint32_t rule;
  std::uint32_t severity;  // the severity of the last hit, or the declared one
  HitCount hits;
};

// The run's columns of the table: every entry starts with its declared severity and no hit.
class RuleTable {
 public:
  RuleTable();

  // Counts a hit: the rule's entry gets one more hit and takes severity as its severity.
  // A rule number that is not in the table changes nothing and gives false.
  bool count_hit(std::uint32_t rule, std::uint32_t severity);

  static constexpr std::size_t size() { return kRuleCount; }
  // The entry at position (0 to kRuleCount - 1) in table order.
  RuleTableEntry entry(std::size_t position) const;

 private:
  std::array<std::uint32_t, kRuleCount> severities_;
  std::array<HitCount, kRuleCount> hits_{};
};

}  // namespace zemo
