// Line preparation: line end, character check and checksum in one pass, the field-count test
// text, and the split (comma- or tab-separated) or count of complete fields (fixed-length).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/message.h"
#include "kernels/kernels.h"
#include "record/line_reader.h"
#include "record/record.h"

namespace zemo {

// Receives each data structure error found while a line is prepared. The message is in the
// message buffer. It returns only when data structure errors are allowed (-y); otherwise it
// ends the run by throwing.
class StructureErrorHandler {
 public:
  virtual void structure_error(const MessageBuffer& message) = 0;

 protected:
  ~StructureErrorHandler() = default;
};

// What the caller of prepare_line reads of the line besides its data structure errors.
enum class LineNeeds : std::uint8_t {
  // The field count alone: a run that validates nothing. Field 1's start is still the one the
  // split gives (the next line's field-count test reads field 1 there); the other starts and
  // the texts are left as they come (the starts of a plain comma-separated line become those
  // of no field).
  kCount,
  // The count and every field's start (and the NULs the split writes), not the texts.
  kStarts,
  // The count, the starts and every field's text with its packed form. A text is its start
  // and length: the fast splits of a comma-separated line leave its separators as read, where
  // the general split stores NULs.
  kTexts,
};

// Prepares the line just read into record.line (its length and flags in line), written over
// the previous line that record.length still describes (or into a cleared record): the line
// end, the character check with the checksum, the field-count test and the split (or the
// count of complete fields), as far as needs asks. Updates the checksum; formats any data
// structure error into message and hands it to handler. form: the kernels it runs, the
// machine's fastest unless a test compares them; every form gives the same record.
void prepare_line(Record& record, const LineReader::Line& line, LineNumber line_number,
                  LineNeeds needs, std::uint8_t& checksum, MessageBuffer& message,
                  StructureErrorHandler& handler, KernelForm form = machine_kernel_form());

// Field 1's start once prepare_line has prepared the line of length characters at text (as the
// reader gave them), given field 1's start before it. Line preparation carries field 1's start
// from line to line, and the field-count test of the next line reads field 1 there; this tells
// it for lines prepared apart from the lines before them. Only a comma-separated line that
// holds more than its line end and does not begin with a NUL sets it: 1 after an opening
// quote, otherwise 0.
std::uint32_t field_one_start_after(const char* text, std::uint32_t length, InputMode mode,
                                    std::uint32_t before);

// Splits the NUL-terminated line in place at its commas into the columns of starts (the field
// table's 56 starts, or a reference file's three). Result: the number of fields found, 1 to
// starts.size(), or -1 for a misplaced quote.
int split_comma_line(char* line, std::span<std::uint32_t> starts);

// Splits the line in place at its tabs: the n-th tab ends field n and field n+1 begins after
// it. Tabs after the 55th stay in the last field. Field 1's start stays as it is.
void split_tab_line(char* line, std::span<std::uint32_t> starts);

// Fixed-length input: the number of complete fields (0 to 56) counted from field 1; the
// trailing white space of each complete field is overwritten with NUL. The plain reference of
// prepare_line's fixed-length count: followed by index_fields, it gives the texts that
// prepare_line finds without a store into the line.
int count_full_fields(Record& record);

// The checksum printed with "%u": the byte widened to 32 bits with its sign.
std::uint32_t checksum_as_printed(std::uint8_t checksum);

}  // namespace zemo
