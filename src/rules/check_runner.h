// The rule-check convention. A field validator is a table of checks in check order; one
// runner takes them in turn and reports the first failing check whose rule is not ignored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/settings.h"
#include "kernels/kernels.h"
#include "record/field_table.h"
#include "record/record.h"
#include "rules/value_tests.h"

namespace zemo {

// Severities of the rules.
inline constexpr unsigned kSeverityError = 99;
inline constexpr unsigned kSeverityWarning = 9;
// A hit of this severity or more counts as an error.
inline constexpr unsigned kErrorSeverityThreshold = 10;

// What a validator found: rule 0 and severity 0 when the field passes; otherwise the rule
// number, its severity and the rule's English text, a view of the check's static text.
struct Verdict {
  std::uint32_t rule = 0;
  unsigned severity = 0;
  std::string_view english;
};

// Indexes of the fields that the checks of other fields read.
inline constexpr std::size_t kMethodField = field_index_of("METHOD");
inline constexpr std::size_t kEmpcirField = field_index_of("EMPCIR");
inline constexpr std::size_t kModstudyField = field_index_of("MODSTUDY");

// What the checks of many fields ask about METHOD and EMPCIR, found once per record.
struct RecordFacts {
  bool method_8_or_9 = false;
  bool method_1_to_7 = false;  // the numeric test from 1 to 7
  bool method_1_2_or_5 = false;
  bool method_3_or_4 = false;
  bool method_3_4_6_or_7 = false;
  bool empcir_group_a = false;
  bool empcir_group_b = false;
  // The single_flags a one-character field needs to pass the first checks of its table at
  // once (see fused_prefix_length): a code, and "X" as well when METHOD is 8 or 9 (for the
  // tables that check that), or when METHOD is 8 or 9 or EMPCIR is in group A (for those
  // that check both).
  std::uint8_t single_needed_with_method = CodeSet::kSingleCode;
  std::uint8_t single_needed_with_method_or_empcir = CodeSet::kSingleCode;
};

// The classes of METHOD and EMPCIR codes that the rules of many fields name. Each is a
// constant, so that its literal tests compile to a few comparisons with numbers.
inline constexpr LiteralSet kMethod8Or9 = {"8", "9"};
// The numeric test from 1 to 7 on METHOD, whose width is one character: exactly these texts.
inline constexpr LiteralSet kMethod1To7 = {"1", "2", "3", "4", "5", "6", "7"};
static_assert(kFieldTable[kMethodField].width == 1);
inline constexpr LiteralSet kMethod1Or2Or5 = {"1", "2", "5"};
inline constexpr LiteralSet kMethod3Or4 = {"3", "4"};
inline constexpr LiteralSet kMethod3Or4Or6Or7 = {"3", "4", "6", "7"};
// EMPCIR coded 10-14 or 16-17 (group A) and coded 01-03 or 15 (group B).
inline constexpr LiteralSet kEmpcirGroupA = {"10", "11", "12", "13", "14", "16", "17"};
inline constexpr LiteralSet kEmpcirGroupB = {"01", "02", "03", "15"};

// Inline, so that the facts are stored where the caller keeps them: a struct of flags
// returned from a call is stored byte by byte and read back as one word, which the processor
// cannot forward from the stores and waits for.
inline RecordFacts record_facts(const Record& record) {
  const FieldText method = {record.field_text(kMethodField),
                            record.packed_field_text(kMethodField)};
  const FieldText empcir = {record.field_text(kEmpcirField),
                            record.packed_field_text(kEmpcirField)};
  const bool method_8_or_9 = is_one_of<kMethod8Or9>(method);
  const bool empcir_group_a = is_one_of<kEmpcirGroupA>(empcir);
  return {
      .method_8_or_9 = method_8_or_9,
      .method_1_to_7 = is_one_of<kMethod1To7>(method),
      .method_1_2_or_5 = is_one_of<kMethod1Or2Or5>(method),
      .method_3_or_4 = is_one_of<kMethod3Or4>(method),
      .method_3_4_6_or_7 = is_one_of<kMethod3Or4Or6Or7>(method),
      .empcir_group_a = empcir_group_a,
      .empcir_group_b = is_one_of<kEmpcirGroupB>(empcir),
      .single_needed_with_method = method_8_or_9 ? CodeSet::kSingleCodeX : CodeSet::kSingleCode,
      .single_needed_with_method_or_empcir =
          method_8_or_9 || empcir_group_a ? CodeSet::kSingleCodeX : CodeSet::kSingleCode,
  };
}

// What a check's condition sees: the current record, the code lists, the index of the field
// being validated and the record's record_facts. The facts are shared by reference: the checks
// of every field of a record read the same ones, found once.
struct CheckContext {
  const Record& record;
  const CodeLists& lists;
  std::size_t field;
  const RecordFacts& facts;
  // lists.field_lists(), read once for all the checks of a group.
  const std::array<CodeList, kFieldCount>& field_lists = lists.field_lists();

  // The field text of the field being validated.
  FieldText text() const { return text_of(field); }
  // The field text of another field of the same record.
  FieldText text_of(std::size_t index) const {
    return {record.field_text(index), record.packed_field_text(index)};
  }
  // The field being validated cut to its width.
  std::string_view width_limited_text() const { return record.width_limited_field_text(field); }
  // The code-list match of the field text against the field's own code list.
  // The packed text decides for texts of up to seven characters: the text itself is looked
  // up only for longer ones.
  bool in_code_list() const {
    const auto text = [this] { return record.field_text(field); };
    return field < kFieldCount &&
           field_lists[field].look_up().contains_packed(record.packed_field_text(field), text);
  }
  // The numeric test on field index, with its width from the field table.
  bool number_in_range(std::size_t index, std::uint32_t low, std::uint32_t high) const;
};

// A check's failure condition: true when the check fails.
using CheckFails = bool (*)(const CheckContext&);

// One row of a validator's check table.
struct Check {
  std::uint32_t rule;
  unsigned severity;
  std::string_view english;
  CheckFails fails;
};

// The English text of the blank check that most fields start with.
inline constexpr std::string_view kMustBeCompleted = "This field must be completed.";

// The texts of the X-code checks that the fields of one-character codes share.
inline constexpr std::string_view kMustBeXIfMethod8Or9 =
    "If METHOD is coded (8 or 9) this field must be coded X.";
inline constexpr std::string_view kMustBeXIfEmpcirGroupA =
    "If EMPCIR is coded (10-14 or 16-17) this field must be coded X.";

// Conditions that many fields share.
bool field_is_blank(const CheckContext& context);
bool field_not_in_code_list(const CheckContext& context);
// The field text is the X code "X".
bool field_is_x(const CheckContext& context);
// METHOD is "8" or "9" and the field is not "X".
bool method_8_or_9_and_field_not_x(const CheckContext& context);
// EMPCIR is coded 10-14 or 16-17 (not 15) and the field is not "X".
bool empcir_group_a_and_field_not_x(const CheckContext& context);
// METHOD is "8" or "9".
bool method_is_8_or_9(const CheckContext& context);
// METHOD passes the numeric test from 1 to 7.
bool method_is_1_to_7(const CheckContext& context);

// The ignore list of the run: the rule numbers of the -j switches, in the order given.
std::span<const std::uint32_t> ignored_rules(const RunSettings& settings);

// Takes the checks in order and reports the first that fails and whose rule is not in
// ignored; {0, 0, {}} when there is none. Conditions after the reported check do not run.
Verdict run_checks(std::span<const Check> checks, const CheckContext& context,
                   std::span<const std::uint32_t> ignored);

// How many of a table's first checks one look-up can pass together, for a field whose text is
// one character: 2 for a table that starts with the blank and code-list checks, 3 or 4 when
// the METHOD 8 or 9 check (and the EMPCIR group A check) needing "X" follow them; 0 for any
// other table. Such a text is no blank; it passes the code-list check when single_flags has
// kSingleCode, and the "X" checks when it has kSingleCodeX as well, needed only when METHOD
// (or EMPCIR) asks for "X".
constexpr std::size_t fused_prefix_length(std::span<const Check> checks) {
  if (checks.size() < 2 || checks[0].fails != field_is_blank ||
      checks[1].fails != field_not_in_code_list) {
    return 0;
  }
  if (checks.size() < 3 || checks[2].fails != method_8_or_9_and_field_not_x) return 2;
  if (checks.size() < 4 || checks[3].fails != empcir_group_a_and_field_not_x) return 3;
  return 4;
}

// Whether every table of tables starts with kPrefix fused checks: what a group passed as a
// whole (FusedPrefixFlags) relies on.
template <std::size_t kPrefix, typename Tables>
constexpr bool all_fuse(const Tables& tables) {
  for (const std::span<const Check> checks : tables) {
    if (fused_prefix_length(checks) != kPrefix) return false;
  }
  return true;
}

// True when the field's text is one character that passes the first kPrefix checks of its
// table (fused_prefix_length) at once; false means only that they must run one by one.
template <std::size_t kPrefix>
[[gnu::always_inline]] inline bool passes_fused_prefix(const CheckContext& context) {
  const std::uint64_t packed = context.record.packed_field_text(context.field);
  // Only a one-character text has a packed form from kPackedLengthOne up to 255 above it.
  const std::uint64_t byte = packed - (std::uint64_t{1} << 56);
  if (byte > 0xFF) return false;
  const std::uint8_t flags =
      context.field_lists[context.field].look_up().single_flags(static_cast<unsigned char>(byte));
  const std::uint8_t needed = kPrefix == 2   ? CodeSet::kSingleCode
                              : kPrefix == 3 ? context.facts.single_needed_with_method
                                             : context.facts.single_needed_with_method_or_empcir;
  return (flags & needed) != 0;
}

// The single_flags of kCount fields from kFirst, whose tables all start with fused checks, as
// bytes of numbers: byte i % 8 of words[i / 8] for the field at place i from kFirst, looked up
// by the low byte of its packed text (its character, when it has one); the bytes past kCount
// hold both flags. Which texts are one character long is found from their lengths apart, a few
// at a compare. Found without a branch per field, so that a group can be passed as a whole:
// every field passes its first checks with needed (a single_needed_* value of RecordFacts)
// exactly when all_pass(needed), and a field that passes them holds "X" exactly when its byte
// has kSingleCodeX.
template <std::size_t kFirst, std::size_t kCount>
struct FusedPrefixFlags {
  static_assert(kFirst + kCount <= kFieldCount && kCount < 64);
  static constexpr std::size_t kWords = (kCount + 7) / 8;
  static constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
  std::array<std::uint64_t, kWords> words;
  bool all_one_character;

  FusedPrefixFlags(const Record& record, const CodeLists& lists) {
    const auto& field_lists = lists.field_lists();
    // Each word is put together in a register: bytes stored one by one and read back as a word
    // would wait for the stores.
    for (std::size_t w = 0; w < kWords; ++w) {
      std::uint64_t word = 0;
      for (std::size_t b = 0; b < 8; ++b) {
        const std::size_t i = 8 * w + b;
        const std::uint64_t flags =
            i < kCount ? field_lists[kFirst + i].look_up().single_flags(
                             static_cast<unsigned char>(record.packed_texts[kFirst + i]))
                       : CodeSet::kSingleCode | CodeSet::kSingleCodeX;
        word |= flags << (8 * b);
      }
      words[w] = word;
    }
    all_one_character = FastKernels::ones_of(record.text_lengths.data() + kFirst, kCount) ==
                        (std::uint64_t{1} << kCount) - 1;
  }

  bool all_pass(std::uint8_t needed) const { return all_pass(needed, 0, needed); }
  // all_pass where the field at place first from kFirst needs first_needed and every other
  // field needed.
  bool all_pass(std::uint8_t needed, std::size_t first, std::uint8_t first_needed) const {
    bool pass = all_one_character;
    for (std::size_t w = 0; w < kWords; ++w) {
      std::uint64_t bits = needed * kEveryByte;
      if (first / 8 == w) {
        const unsigned shift = 8 * (first % 8);
        bits = (bits & ~(std::uint64_t{0xFF} << shift)) | (std::uint64_t{first_needed} << shift);
      }
      pass &= (words[w] & bits) == bits;
    }
    return pass;
  }
  // Whether the field (an index of the record) has kSingleCodeX.
  bool is_x(std::size_t field) const {
    const std::size_t place = field - kFirst;
    return ((words[place / 8] >> (8 * (place % 8))) & CodeSet::kSingleCodeX) != 0;
  }
  // The kSingleCodeX bits that words[word] has when every field from first to last (indexes
  // of the record) holds "X"; words[word] & x_mask(...) are those bits as they are.
  static constexpr std::uint64_t x_mask(std::size_t word, std::size_t first, std::size_t last) {
    std::uint64_t mask = 0;
    for (std::size_t f = first; f <= last; ++f) {
      if ((f - kFirst) / 8 == word) {
        mask |= std::uint64_t{CodeSet::kSingleCodeX} << (8 * ((f - kFirst) % 8));
      }
    }
    return mask;
  }
};

// run_checks over the checks of kGroup[kIndex] (a constexpr array of spans of constexpr
// check tables), unrolled at compile time: each condition is a known function, so it can be
// inlined instead of called through a pointer for every field of every record. A table whose
// first checks fuse (fused_prefix_length) skips them when one look-up passes them all. The
// result is the check run_checks reports (nullptr for none).
template <const auto& kGroup, std::size_t kIndex>
[[gnu::always_inline]] inline const Check* first_failing_check(
    const CheckContext& context, std::span<const std::uint32_t> ignored) {
  constexpr std::span<const Check> kChecks = kGroup[kIndex];
  constexpr std::size_t kPrefix = fused_prefix_length(kChecks);
  const Check* failing = nullptr;
  const auto try_check = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
    constexpr Check kCheck = kChecks[J];
    // Most checks pass: that path is laid out straight.
    if (__builtin_expect(!kCheck.fails(context), 1) || is_ignored_rule(kCheck.rule, ignored)) {
      return false;
    }
    failing = &kChecks[J];
    return true;
  };
  const auto try_checks = [&]<std::size_t kFirst, std::size_t... I>(
      std::integral_constant<std::size_t, kFirst>, std::index_sequence<I...>) {
    return (try_check(std::integral_constant<std::size_t, kFirst + I>{}) || ...);
  };
  if constexpr (kPrefix > 0) {
    if (__builtin_expect(!passes_fused_prefix<kPrefix>(context), 0) &&
        try_checks(std::integral_constant<std::size_t, 0>{}, std::make_index_sequence<kPrefix>{})) {
      return failing;
    }
  }
  (void)try_checks(std::integral_constant<std::size_t, kPrefix>{},
                   std::make_index_sequence<kChecks.size() - kPrefix>{});
  return failing;
}

// What a whole record's validation found: bit f of failed is set when field f broke a rule,
// and failing[f] is then the check it failed. The other entries are not set: read only those
// that failed names.
struct RecordVerdicts {
  std::uint64_t failed = 0;
  std::array<const Check*, kFieldCount> failing;

  Verdict verdict(std::size_t field) const {
    const Check& check = *failing[field];
    return {check.rule, check.severity, check.english};
  }
};
static_assert(kFieldCount <= 64);

// The validator of the whole group kGroup, whose first field has index kFirstField, into
// verdicts; facts are the record's record_facts. The compiled checks of every member are in
// one function, with each field index known when the program is compiled, so that the field
// texts are read straight from the record and the code lists are looked up without a test
// per check. Each field's verdict is exactly run_checks's.
template <const auto& kGroup, std::size_t kFirstField>
[[gnu::flatten]] void run_compiled_group(const Record& record, const RecordFacts& facts,
                                         const CodeLists& lists,
                                         std::span<const std::uint32_t> ignored,
                                         RecordVerdicts& verdicts) {
  constexpr std::size_t kSize = std::tuple_size_v<std::remove_cvref_t<decltype(kGroup)>>;
  static_assert(kFirstField + kSize <= kFieldCount);
  const auto& field_lists = lists.field_lists();
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    const auto check_member = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
      constexpr std::size_t kField = kFirstField + J;
      const Check* failing = first_failing_check<kGroup, J>(
          CheckContext{record, lists, kField, facts, field_lists}, ignored);
      if (failing != nullptr) [[unlikely]] {
        verdicts.failed |= std::uint64_t{1} << kField;
        verdicts.failing[kField] = failing;
      }
    };
    (check_member(std::integral_constant<std::size_t, I>{}), ...);
  }
  (std::make_index_sequence<kSize>{});
}

}  // namespace zemo
