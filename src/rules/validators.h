// Field validators: one per field, each a table of checks run by the rule-check convention.
// A validator returns the first rule its field breaks; it writes nothing.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "base/settings.h"
#include "record/record.h"
#include "refdata/code_lists.h"
#include "rules/check_runner.h"
#include "rules/value_tests.h"

namespace zemo {

// The checks of field index (0 to 55) in check order; empty for a field whose rules are not
// in force yet, which therefore always passes.
std::span<const Check> field_checks(std::size_t index);

// Runs the validator of field index (0 to 55) on the current record, with the run's code
// lists and ignore list.
Verdict validate_field(std::size_t index, const Record& record, const CodeLists& lists,
                       const RunSettings& settings);

// Remembers for each field the verdict of its last evaluation and which field texts that
// evaluation read. A validator is a function of the texts it reads (the code lists and the
// ignore list do not change during a run), so when every one of those texts is the same in
// the current record as in the previous one, for which the verdict held, the verdict holds
// again and no check needs to run. Consecutive records of a file share most of their values.
class VerdictMemo {
 public:
  // Starts line line_number: notes which fields of record differ from previous, the record of
  // the line before (nullptr for none: every field counts as changed).
  void begin_record(const Record& record, const Record* previous, std::uint32_t line_number);

  // The verdict of field index for record, line line_number. Without begin_record for that
  // line, the field is evaluated afresh.
  Verdict validate(std::size_t index, const Record& record, std::uint32_t line_number,
                   const CodeLists& lists, const RunSettings& settings);

 private:
  std::uint32_t line_number_ = 0;              // the line begin_record was called for
  std::uint64_t changed_ = ~std::uint64_t{0};  // bit n: field index n differs from the line before
  struct Entry {
    std::uint32_t line_number = 0;  // the last line the verdict held for; 0 for none
    std::uint64_t reads = 0;        // the fields whose texts the evaluation read
    Verdict verdict;
  };
  std::array<Entry, kFieldCount> entries_{};
};

// The code lists loaded from the reference files, as the validators look them up.
class LoadedCodeLists final : public CodeLists {
 public:
  explicit LoadedCodeLists(const ReferenceData& data) : data_(data) {}
  bool field_has_code(std::size_t field_index, std::string_view text) const override;
  bool is_postcode_outward_part(std::string_view text) const override;

 private:
  const ReferenceData& data_;
};

}  // namespace zemo
