/*
 * Checks how a Record finds the text of its fields in one line, and the field table that gives
 * their places and widths. Tests set the mode, fill the buffer with put_line, set starts where
 * they need their own, and call index_fields before they read any field. What comes back is
 * limited by the mode, the field's width, a NUL and the end of the buffer.
 */
#include "record/record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "record/field_table.h"

namespace zemo {
namespace {

// Puts text into the line buffer the way the reader and the split leave it: NUL beyond it.
void put_line(Record& record, std::string_view text) {
  // Clearing first removes what a longer line before this one would leave beyond the new text. The
  // text must fit the buffer, as memcpy does not check.
  record.clear();
  std::memcpy(record.line.data(), text.data(), text.size());
  record.length = static_cast<std::uint32_t>(text.size());
}

// Each start must equal the sum of the widths before it, so a changed width moves all later starts
// and the record length.
TEST(FieldTable, NumbersAndStartsAreContiguous) {
  int next_start = 0;
  for (std::size_t index = 0; index < kFieldTable.size(); ++index) {
    const FLD& field = kFieldTable[index];
    EXPECT_EQ(field.number, static_cast<int>(index) + 1);
    EXPECT_EQ(field.start, next_start) << field.name;
    EXPECT_LE(field.name.size(), 15U);
    EXPECT_EQ(field.type, field.name == "ZUSID" ? 0 : 1);
    next_start += field.width;
  }
  EXPECT_EQ(next_start, kFixedRecordLength);

  const FieldStarts starts = fixed_field_starts();
  for (std::size_t index = 0; index < kFieldCount; ++index) {
    EXPECT_EQ(starts[index], static_cast<std::uint32_t>(kFieldTable[index].start));
  }
}

// Names match whole and in their case. An unknown name gives 0, the same index as RECID.
TEST(FieldTable, IndexByName) {
  const struct {
    std::string_view name;
    std::size_t index;
  } cases[] = {
      {"SALARY", 13}, {"salary", 0}, {"SALARY ", 0}, {"SAL", 0},      {"NOSUCH", 0},
      {"", 0},        {"RECID", 0},  {"INSTID", 1},  {"EMSPNS5", 55},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(field_index_by_name(c.name), c.index) << '"' << c.name << '"';
  }
}

TEST(Record, FixedFieldTextStopsAtWidthAndNul) {
  Record record;
  record.mode = InputMode::kFixed;
  // INSTID holds two letters whose trailing blanks the count of full fields has made NUL.
  std::string text(100, 'x');
  // The count of 9 keeps the two NULs, which would otherwise end the literal at "57204AB".
  text.replace(0, 9, "57204AB\0\0", 9);
  put_line(record, text);
  index_fields(record);

  EXPECT_EQ(record.field_text(0), "57204");
  EXPECT_EQ(record.field_text(1), "AB");
  EXPECT_EQ(record.field_text(2), std::string(13, 'x'));
  // The text ends at 100 and this field starts at 98, which leaves two characters.
  EXPECT_EQ(record.field_text(9), std::string(2, 'x'));  // JOBTITLE, cut by the line's end
  for (std::size_t index = 10; index < kFieldCount; ++index) {
    EXPECT_EQ(record.field_text(index), "") << index;  // starts at 158 or later
  }
}

TEST(Record, DelimitedFieldTextLimits) {
  const struct {
    InputMode mode;
    std::size_t field_text_size;
  } cases[] = {
      {InputMode::kComma, kMaxDelimitedFieldText},
      {InputMode::kTab, kMaxDelimitedFieldText},
      {InputMode::kFixed, 4},  // INSTID's width
  };
  for (const auto& c : cases) {
    Record record;
    record.mode = c.mode;
    put_line(record, "12345" + std::string(2000, 'z'));
    // Start 0 holds in the fixed mode too: INSTID reads "1234" from there and not from its own
    // column 5.
    record.starts[1] = 0;
    index_fields(record);
    EXPECT_EQ(record.field_text(1).size(), c.field_text_size);
    EXPECT_EQ(record.width_limited_field_text(1), "1234");
  }
}

TEST(Record, FieldTextNeverLeavesTheBuffer) {
  Record record;
  record.mode = InputMode::kComma;
  put_line(record, std::string(kMaxLineChars, 'q'));
  record.starts[0] = kMaxLineChars - 1;
  record.starts[1] = kNoFieldStart;
  record.starts[2] = kLineBufferSize;
  // Such a start must be refused before a width is added, as the sum would wrap round in 32 bits.
  record.starts[3] = 0xFFFFFFFFU;
  index_fields(record);
  EXPECT_EQ(record.field_text(0), "q");
  EXPECT_EQ(record.field_text(1), "");
  EXPECT_EQ(record.field_text(2), "");
  EXPECT_EQ(record.width_limited_field_text(3), "");
  EXPECT_EQ(record.field_text(kFieldCount), "");
}

TEST(Record, ClearRestoresAllNul) {
  Record record;
  put_line(record, std::string(kMaxLineChars, 'w'));
  record.clear();
  EXPECT_EQ(record.length, 0U);
  // Looks at the whole buffer, since a length of 0 alone would not show old characters left
  // behind.
  EXPECT_TRUE(std::all_of(record.line.begin(), record.line.end(), [](char c) { return c == 0; }));
}

}  // namespace
}  // namespace zemo
