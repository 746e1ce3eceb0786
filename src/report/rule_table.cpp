/*
 * Holds the fixed list of rules and the counts one run gathers against it. The list is constant
 * and is turned at compile time into an index from rule number to position, which rule_position
 * reads. A RuleTable keeps only two columns of its own, severity and hits, in parallel with the
 * list: the constructor fills in the severities, count_hit finds the position through the index
 * and updates both, and entry joins the columns with the declared field and rule. A position
 * therefore means the same rule in all three arrays.
 */
#include "report/rule_table.h"

#include <algorithm>

namespace zemo {

namespace {

// These are starting values only: count_hit replaces an entry's severity with the one passed for
// the hit.
constexpr std::uint32_t kError = 99;
constexpr std::uint32_t kWarning = 9;

// The table in its fixed order: grouped by field, and within a field in the order of the
// rule summary, which is neither the rule numbers' order nor the order of the checks.
constexpr std::array<DeclaredRule, kRuleCount> kDeclaredRules = {{
    // RECID
    {1, 31154, kError},
    {1, 31376, kError},
    // INSTID
    {2, 31156, kError},
    {2, 31155, kError},
    // ZUSID
    {3, 31158, kError},
    {3, 31163, kError},
    {3, 31157, kError},
    // METHOD
    {4, 31159, kError},
    {4, 31160, kError},
    // EMPCIR
    {5, 31162, kError},
    {5, 31165, kError},
    {5, 31164, kError},
    {5, 31161, kError},
    // MODSTUDY
    {6, 31325, kWarning},
    {6, 31166, kError},
    {6, 31167, kError},
    {6, 31168, kError},
    {6, 31169, kError},
    // MAKEDO
    {7, 31172, kError},
    {7, 31326, kError},
    {7, 31327, kWarning},
    {7, 31171, kError},
    {7, 31170, kError},
    // SIC
    {8, 31177, kError},
    {8, 31173, kError},
    {8, 31174, kError},
    {8, 31175, kError},
    {8, 31176, kError},
    // LOCEMP
    {9, 31115, kError},
    {9, 31324, kError},
    {9, 31323, kError},
    {9, 31322, kError},
    {9, 31116, kError},
    // JOBTITLE
    {10, 31328, kWarning},
    {10, 31119, kError},
    {10, 31120, kError},
    {10, 31118, kError},
    {10, 31117, kError},
    // SOCKARV
    {11, 31122, kError},
    {11, 31123, kError},
    {11, 31121, kError},
    {11, 31124, kError},
    {11, 31125, kError},
    // EMPSIZE
    {12, 31128, kError},
    {12, 31126, kError},
    {12, 31129, kError},
    {12, 31127, kError},
    // DURATION
    {13, 31130, kError},
    {13, 31131, kError},
    {13, 31132, kError},
    {13, 31133, kError},
    // SALARY
    {14, 31318, kError},
    {14, 31329, kError},
    {14, 31330, kWarning},
    {14, 33283, kWarning},
    {14, 31319, kError},
    {14, 33282, kWarning},
    {14, 31321, kError},
    {14, 31320, kError},
    // QUALREQ
    {15, 31136, kError},
    {15, 31135, kError},
    {15, 31134, kError},
    {15, 31137, kError},
    // EMPIMP
    {16, 31139, kError},
    {16, 31141, kError},
    {16, 31138, kError},
    {16, 31140, kError},
    {16, 31331, kWarning},
    // CAREER1
    {17, 31142, kError},
    {17, 31145, kError},
    {17, 31143, kError},
    {17, 31333, kError},
    {17, 31332, kError},
    {17, 31144, kError},
    // CAREER2
    {18, 31335, kError},
    {18, 31336, kError},
    {18, 31146, kError},
    {18, 31147, kError},
    {18, 31148, kError},
    {18, 31149, kError},
    // CAREER3
    {19, 31152, kError},
    {19, 31153, kError},
    {19, 31337, kError},
    {19, 31151, kError},
    {19, 31150, kError},
    {19, 31334, kError},
    // CAREER4
    {20, 31339, kError},
    {20, 31178, kError},
    {20, 31179, kError},
    {20, 31180, kError},
    {20, 31181, kError},
    {20, 31338, kError},
    // CAREER5
    {21, 31182, kError},
    {21, 31341, kError},
    {21, 31183, kError},
    {21, 31184, kError},
    {21, 31185, kError},
    {21, 31340, kError},
    // CAREER6
    {22, 31188, kError},
    {22, 31189, kError},
    {22, 31342, kError},
    {22, 31186, kError},
    {22, 31187, kError},
    {22, 31343, kError},
    // CAREER7
    {23, 31193, kError},
    {23, 31192, kError},
    {23, 31191, kError},
    {23, 31345, kError},
    {23, 31344, kError},
    {23, 31190, kError},
    // CAREER8
    {24, 31195, kError},
    {24, 31194, kError},
    {24, 31347, kError},
    {24, 31346, kError},
    {24, 31196, kError},
    {24, 31197, kError},
    // JOBFND
    {25, 31198, kError},
    {25, 31201, kError},
    {25, 31199, kError},
    {25, 31200, kError},
    // PREVEMP
    {26, 31202, kError},
    {26, 31203, kError},
    {26, 31348, kWarning},
    {26, 31205, kError},
    {26, 31204, kError},
    // PREVCAT1
    {27, 31208, kError},
    {27, 31209, kError},
    {27, 31206, kError},
    {27, 31207, kError},
    {27, 31377, kError},
    {27, 31349, kError},
    // PREVCAT2
    {28, 31378, kError},
    {28, 31350, kError},
    {28, 31213, kError},
    {28, 31212, kError},
    {28, 31211, kError},
    {28, 31210, kError},
    // PREVCAT3
    {29, 31214, kError},
    {29, 31379, kError},
    {29, 31217, kError},
    {29, 31215, kError},
    {29, 31216, kError},
    {29, 31351, kError},
    // PREVCAT4
    {30, 31220, kError},
    {30, 31221, kError},
    {30, 31219, kError},
    {30, 31218, kError},
    {30, 31380, kError},
    {30, 31352, kError},
    // PREVCAT5
    {31, 31381, kError},
    {31, 31225, kError},
    {31, 31353, kError},
    {31, 31223, kError},
    {31, 31224, kError},
    {31, 31222, kError},
    // PREVCAT6
    {32, 31382, kError},
    {32, 31354, kError},
    {32, 31229, kError},
    {32, 31228, kError},
    {32, 31227, kError},
    {32, 31226, kError},
    // NATSTUDY
    {33, 31233, kError},
    {33, 31232, kError},
    {33, 31234, kError},
    {33, 31231, kError},
    {33, 31230, kError},
    // PROFSOCT
    {34, 31235, kError},
    {34, 31236, kError},
    {34, 31237, kError},
    {34, 31238, kError},
    // INSTPROV
    {35, 31240, kError},
    {35, 31241, kError},
    {35, 31239, kError},
    {35, 31242, kError},
    // TYPEQUAL
    {36, 31243, kError},
    {36, 31244, kError},
    {36, 31245, kError},
    {36, 31246, kError},
    {36, 31247, kError},
    // SECINT1
    {37, 31250, kError},
    {37, 31248, kError},
    {37, 31386, kWarning},
    {37, 31385, kError},
    {37, 31249, kError},
    {37, 31383, kError},
    {37, 31384, kError},
    // SECINT2
    {38, 31251, kError},
    {38, 31252, kError},
    {38, 31253, kError},
    {38, 31254, kError},
    {38, 31355, kError},
    {38, 31362, kError},
    // SECINT3
    {39, 31363, kError},
    {39, 31257, kError},
    {39, 31356, kError},
    {39, 31256, kError},
    {39, 31255, kError},
    {39, 31258, kError},
    // SECINT4
    {40, 31364, kError},
    {40, 31357, kError},
    {40, 31261, kError},
    {40, 31260, kError},
    {40, 31259, kError},
    {40, 31262, kError},
    // SECINT5
    {41, 31365, kError},
    {41, 31358, kError},
    {41, 31264, kError},
    {41, 31265, kError},
    {41, 31263, kError},
    {41, 31266, kError},
    // SECINT6
    {42, 31359, kError},
    {42, 31267, kError},
    {42, 31366, kError},
    {42, 31270, kError},
    {42, 31268, kError},
    {42, 31269, kError},
    // SECINT7
    {43, 31367, kError},
    {43, 31272, kError},
    {43, 31360, kError},
    {43, 31273, kError},
    {43, 31271, kError},
    {43, 31274, kError},
    // SECINT8
    {44, 31361, kError},
    {44, 31278, kError},
    {44, 31277, kError},
    {44, 31276, kError},
    {44, 31275, kError},
    {44, 31368, kError},
    // EMPPAID
    {45, 31279, kError},
    // FUNDSTDY
    {46, 31283, kError},
    {46, 31282, kError},
    {46, 31280, kError},
    {46, 31281, kError},
    // TCHEMP
    {47, 31369, kError},
    {47, 31286, kError},
    {47, 31285, kError},
    {47, 31284, kError},
    // TEACHSCT
    {48, 31291, kError},
    {48, 31290, kError},
    {48, 31289, kError},
    {48, 31288, kError},
    {48, 31287, kError},
    // TEACHPHS
    {49, 31295, kError},
    {49, 31292, kError},
    {49, 31293, kError},
    {49, 31294, kError},
    {49, 31296, kError},
    // INTENT
    {50, 31298, kError},
    {50, 31299, kError},
    {50, 31297, kError},
    // EMPCRSE
    {51, 31302, kError},
    {51, 31370, kWarning},
    {51, 31300, kError},
    {51, 31301, kError},
    // EMSPNS1
    {52, 31305, kError},
    {52, 31304, kError},
    {52, 31371, kError},
    {52, 31303, kError},
    // EMSPNS2
    {53, 31306, kError},
    {53, 31307, kError},
    {53, 31308, kError},
    {53, 31372, kError},
    // EMSPNS3
    {54, 31373, kError},
    {54, 31310, kError},
    {54, 31309, kError},
    {54, 31311, kError},
    // EMSPNS4
    {55, 31314, kError},
    {55, 31313, kError},
    {55, 31312, kError},
    {55, 31374, kError},
    // EMSPNS5
    {56, 31315, kError},
    {56, 31375, kError},
    {56, 31317, kError},
    {56, 31316, kError},
}};

// A short initializer would leave zero entries at the end.
static_assert(std::none_of(kDeclaredRules.begin(), kDeclaredRules.end(),
                           [](const DeclaredRule& entry) { return entry.rule == 0; }));

// The index: for every rule number from the lowest to the highest in the table, the position
// of its first entry. The table is walked backwards so that the first entry is written last.
constexpr std::uint32_t kLowestRule =
    std::min_element(kDeclaredRules.begin(), kDeclaredRules.end(),
                     [](const DeclaredRule& a, const DeclaredRule& b) { return a.rule < b.rule; })
        ->rule;
// Both bounds are derived from the table, so a new rule number widens the index by itself. With
// 31115 as the lowest and 33283 as the highest the index has 2169 slots, most of them for numbers
// that no entry declares.
constexpr std::uint32_t kHighestRule =
    std::max_element(kDeclaredRules.begin(), kDeclaredRules.end(),
                     [](const DeclaredRule& a, const DeclaredRule& b) { return a.rule < b.rule; })
        ->rule;

using Position = std::uint16_t;
// Keeps each position representable in 16 bits and different from the marker below; a larger table
// would need a wider Position.
static_assert(kRuleCount < 0xFFFF);
// Marks a rule number inside the range that the table does not declare. Zero cannot serve for
// this, because it is the position of the first entry, rule 31154.
constexpr Position kNoPosition = 0xFFFF;

// Evaluated at compile time, so the index is ready before any code runs and a lookup needs neither
// a search nor a check for first use.
constexpr auto kPositionByRule = [] {
  std::array<Position, kHighestRule - kLowestRule + 1> positions{};
  // The braces above leave zeros, which would send each undeclared number in the range to the
  // first entry.
  positions.fill(kNoPosition);
  // The test compares before it decrements, so the body sees 273 down to 0 and the unsigned
  // counter ends the loop without a further pass.
  for (std::size_t position = kRuleCount; position-- > 0;) {
    // A rule number declared twice would be written twice here, and the later write, from the
    // lower position, is the one that stays.
    positions[kDeclaredRules[position].rule - kLowestRule] = static_cast<Position>(position);
  }
  return positions;
}();

}  // namespace

// The span refers to the constant table itself, so it stays valid for the whole program. The
// severities in it are the declared ones and do not follow the hits of a run; those are read
// through RuleTable::entry.
std::span<const DeclaredRule, kRuleCount> declared_rules() {
  return kDeclaredRules;
}

// Subtracts the lowest rule number and reads the slot. Rule 31115 gives slot 0, which holds
// position 28, the first entry of field 9; rule 31155 gives slot 40, which holds position 3.
std::size_t rule_position(std::uint32_t rule) {
  // Must come before the subtraction: a number below the lowest, such as 0, would wrap round to a
  // huge unsigned index and read outside the array.
  if (rule < kLowestRule || rule > kHighestRule) {
    return kRuleCount;
  }
  const Position position = kPositionByRule[rule - kLowestRule];
  // Gives callers one answer for both kinds of unknown number. Rule 32000 lies within the range,
  // but its slot 885 holds the marker, so it yields kRuleCount just as rule 0 does.
  return position == kNoPosition ? kRuleCount : position;
}

// Copies the declared severities into this run's own column, which has no initial values
// otherwise; the hits are zeroed where they are declared. Each table can then change its
// severities without touching the constant list or another table.
RuleTable::RuleTable() {
  std::transform(kDeclaredRules.begin(), kDeclaredRules.end(), severities_.begin(),
                 [](const DeclaredRule& entry) { return entry.severity; });
}

// Looks the rule up first and changes the columns only when it is found, so an unknown number
// leaves the table as it was. The result tells the caller whether the hit was counted.
bool RuleTable::count_hit(std::uint32_t rule, std::uint32_t severity) {
  const std::size_t position = rule_position(rule);
  if (position == kRuleCount) {
    return false;
  }
  ++hits_[position];
  // Overwrites rather than keeps the higher value. An entry hit once with 99 and then with 9 ends
  // with two hits and severity 9, and write_rule_summary labels both by that 9.
  severities_[position] = severity;
  return true;
}

// Builds the entry from the constant list and the two run columns and returns it by value, so a
// later count_hit does not change an entry already fetched. The position is not checked: it must
// be below size(), so the kRuleCount that rule_position gives for an unknown rule must not be
// passed on to here.
RuleTableEntry RuleTable::entry(std::size_t position) const {
  const DeclaredRule& declared = kDeclaredRules[position];
  // The values follow the member order of RuleTableEntry, and severity comes from the run's
  // column, not from the declaration.
  return {declared.field, declared.rule, severities_[position], hits_[position]};
}

}  // namespace zemo
