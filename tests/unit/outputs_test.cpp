// The report formats' own parts: JSON texts, the tallies that stay bounded, and the split of
// lines as read into the valid and invalid files.
#include "outputs/outputs.h"

#include <gtest/gtest.h>

#include <string>

#include "record/field_table.h"
#include "test_files.h"
#include "test_folder.h"

namespace zemo {
namespace {

// Checks the escaping of Latin-1 bytes into JSON strings, then the counters a run keeps, then the
// Outputs object that writes files. The counter tests feed more hits than can be kept and check
// that totals stay exact while details stop growing. The Outputs tests follow the order a run
// uses: open, then for each line its raw bytes, its structure errors and its record, and last
// close before the files are read back.
std::string json_text(std::string_view text) {
  std::string out;
  append_json_text(out, text);
  return out;
}

TEST(JsonText, EscapesWhatJsonNeedsAndReadsBytesAsLatin1) {
  // The nul case passes its length, 5, because a string_view made from the bare literal would stop
  // at the NUL and hold only three characters.
  const struct {
    std::string_view text;
    std::string_view json;
  } kCases[] = {
      {"plain text, 123", "plain text, 123"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"a\\b", "a\\\\b"},
      {"tab\there\nline\rend", "tab\\there\\nline\\rend"},
      {std::string_view("nul\0x", 5), "nul\\u0000x"},
      {"\x01\x1f\x7f", "\\u0001\\u001f\\u007f"},
      {"Caf\xe9", "Caf\xc3\xa9"},  // e acute
      {"\x80\xff", "\xc2\x80\xc3\xbf"},
      {"<script>", "<script>"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(json_text(c.text), c.json) << c.text;
  // A text is plain exactly when escaping leaves it as it is.
  for (const auto& c : kCases) EXPECT_EQ(is_plain_json_text(c.text), c.json == c.text) << c.text;
  // Every byte alone and at every place of a longer plain text.
  for (int c = 0; c < 256; ++c) {
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(is_plain_json_text(one), json_text(one) == one) << c;
    // The base text has 19 characters, no multiple of 8 or 16, so a check that works through 8 or
    // 16 bytes at a time would still have three left over. Moving the byte through every place
    // covers both the whole chunks and that tail.
    for (std::size_t at = 0; at < 19; ++at) {
      std::string text = "plain text of 19 ch";
      text[at] = static_cast<char>(c);
      EXPECT_EQ(is_plain_json_text(text), json_text(text) == text) << c << " at " << at;
    }
  }
}

TEST(JsonText, EveryByteGivesValidUtf8WithoutBareControls) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string out = json_text(all);
  for (std::size_t i = 0; i < out.size();) {
    // Plain char may be signed, and 0xC3 would then compare as a negative number, so the ranges
    // below need the unsigned value.
    const auto c = static_cast<unsigned char>(out[i]);
    ASSERT_GE(c, 32u) << i;
    // Latin-1 bytes from 128 up become two bytes: 0xE9 gives 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80
    // | (0xE9 & 0x3F) = 0xA9. Below 128 one byte stands for itself, and escapes are made of such
    // bytes too.
    if (c < 128) {
      ++i;
      continue;
    }
    // Two bytes: a lead of 0xC2 or 0xC3, then a continuation byte.
    ASSERT_TRUE(c == 0xC2 || c == 0xC3) << i;
    // Must come before the next check, which reads the byte at i + 1.
    ASSERT_LT(i + 1, out.size());
    ASSERT_EQ(static_cast<unsigned char>(out[i + 1]) & 0xC0, 0x80) << i;
    i += 2;
  }
}

// Line ends inside the text and blanks at its ends stay; a text of nothing but line ends becomes
// empty.
TEST(TrimLineEnds, TakesLineEndsOffBothEndsOnly) {
  EXPECT_EQ(trim_line_ends("\nIllegal character\nin line 4\n"), "Illegal character\nin line 4");
  EXPECT_EQ(trim_line_ends("\r\n"), "");
  EXPECT_EQ(trim_line_ends(" a "), " a ");
}

TEST(HitStrip, CoversAnyLengthOfFileAndKeepsEveryHit) {
  const struct {
    LineNumber last_line;
    LineNumber lines_per_bucket;
  } kCases[] = {{1, 1}, {200, 1}, {201, 2}, {1000, 8}, {57204, 512}, {10'000'000'000, 67108864}};
  for (const auto& c : kCases) {
    HitStrip strip;
    strip.add(1, true);
    strip.add(c.last_line, false);
    strip.add(c.last_line, true);
    EXPECT_EQ(strip.lines_per_bucket, c.lines_per_bucket) << c.last_line;
    HitCount errors = 0;
    HitCount warnings = 0;
    for (std::size_t b = 0; b < kStripBuckets; ++b) {
      errors += strip.errors[b];
      warnings += strip.warnings[b];
    }
    EXPECT_EQ(errors, 2u) << c.last_line;
    EXPECT_EQ(warnings, 1u) << c.last_line;
    const auto last_bucket = static_cast<std::size_t>((c.last_line - 1) / c.lines_per_bucket);
    EXPECT_EQ(strip.warnings[last_bucket], 1u) << c.last_line;
    // Two errors share bucket 0 only when the last line falls there as well, which happens in the
    // {1, 1} case alone.
    EXPECT_EQ(strip.errors[0], c.last_line <= c.lines_per_bucket ? 2u : 1u) << c.last_line;
  }
}

TEST(RunDigest, CountsEveryHitAndKeepsFiveShortExamplesPerRule) {
  RunDigest digest;
  // Position 10 in the declared rules is also the position of this rule's tally in digest.rules,
  // read below.
  const DeclaredRule& declared = declared_rules()[10];
  const Verdict error{declared.rule, 99, "must be completed"};
  const Verdict warning{declared.rule, 9, "must be completed"};
  const std::string long_value(200, 'v');
  for (LineNumber line = 1; line <= 7; ++line) {
    digest.count_hit(line, declared.field - 1, line == 7 ? warning : error, "1234567890123",
                     line == 2 ? long_value : "x");
  }
  EXPECT_EQ(digest.errors, 6u);
  EXPECT_EQ(digest.warnings, 1u);
  EXPECT_EQ(digest.fields[declared.field - 1].errors, 6u);
  EXPECT_EQ(digest.fields[declared.field - 1].warnings, 1u);
  const RuleTally& tally = digest.rules[10];
  EXPECT_EQ(tally.rule, declared.rule);
  EXPECT_EQ(tally.hits, 7u);
  EXPECT_EQ(tally.severity, 9u);  // the last hit's
  ASSERT_EQ(tally.example_count, kExamplesPerRule);
  EXPECT_EQ(tally.examples[0].line, 1u);
  EXPECT_EQ(tally.examples[1].value.view(), long_value.substr(0, kExampleTextBytes));
  EXPECT_TRUE(tally.examples[1].value.cut);
  EXPECT_FALSE(tally.examples[0].value.cut);

  // The total goes on counting after the kept notes reach their limit. Notes are stored without
  // the line ends around them.
  for (int i = 0; i < 150; ++i) digest.count_structure_error(3, "\nOnly 3 fields in Line 3\n");
  EXPECT_EQ(digest.structure_errors, 150u);
  ASSERT_EQ(digest.structure_notes.size(), kKeptStructureErrors);
  EXPECT_EQ(digest.structure_notes[0].message, "Only 3 fields in Line 3");
}

// The lines as read go whole to the valid or the invalid file, in the order they come; a
// line too long to hold goes to the invalid file as it is read.
TEST(Outputs, SplitsLinesAsReadIntoValidAndInvalid) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  Outputs outputs;
  // An empty path leaves that output out, and open returns an empty text on success.
  ASSERT_EQ(outputs.open({"", folder.path("valid"), folder.path("invalid")}, false), "");
  ASSERT_TRUE(outputs.wants_raw_lines());
  Record record;
  RecordEvents clean;
  RecordEvents with_error;
  with_error.add(5, Verdict{31164, 99, "an error"});
  RecordEvents with_warning;
  with_warning.add(5, Verdict{31164, 9, "a warning"});

  const auto feed = [&](std::string_view raw) {
    // In pieces, as a reader that meets the end of its buffer gives them.
    outputs.append_raw(raw.data(), raw.size() / 2);
    outputs.append_raw(raw.data() + raw.size() / 2, raw.size() - raw.size() / 2);
  };
  // Raw bytes belong to the line in progress until record() ends it, so each line is fed before
  // its verdict is known.
  feed("clean\r\n");
  outputs.record(clean, record);
  feed("error\n");
  outputs.record(with_error, record);
  feed("warning only\n");
  // A warning alone, severity 9, does not make a line invalid.
  outputs.record(with_warning, record);
  feed("structure\n");
  // The events passed next are clean, so it is this call that sends the line to the invalid file;
  // it has to come before record().
  outputs.structure_error(4, "Only 1 fields in Line 00000004\n");
  outputs.record(clean, record);
  const std::string overlong = std::string(3 * kHeldLineBytes, 'o') + "\n";
  feed(overlong);
  outputs.structure_error(5, "overlong");
  outputs.record(clean, record);
  feed("last, without line feed");
  // The last line gets no record() call, so this one settles where its bytes go.
  outputs.end_on_structure_error();
  outputs.close();
  EXPECT_FALSE(outputs.any_failed());

  EXPECT_EQ(read_file(folder.path("valid")), "clean\r\nwarning only\n");
  EXPECT_EQ(read_file(folder.path("invalid")),
            "error\nstructure\n" + overlong + "last, without line feed");
}

TEST(Outputs, WritesOneJsonObjectPerHitAndStructureError) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  Outputs outputs;
  ASSERT_EQ(outputs.open({folder.path("hits.jsonl"), "", ""}, true), "");
  EXPECT_FALSE(outputs.wants_raw_lines());
  Record record;
  record.mode = InputMode::kComma;
  // "57204,0001,<ZUSID>,<value>": fields split in place by NULs.
  const std::string line = std::string(
      "57204\0"
      "0001\0"
      "1234567890123\0"
      "a\"b\xe9",
      29);
  std::copy(line.begin(), line.end(), record.line.begin());
  record.length = static_cast<std::uint32_t>(line.size());
  // Fields after the fourth have no start, which marks them as not in the line. The starts set
  // below are the offsets just past each NUL: 6, 11 and 25.
  record.starts.fill(kNoFieldStart);
  record.starts[0] = 0;
  record.starts[1] = 6;
  record.starts[2] = 11;
  record.starts[3] = 25;
  index_fields(record);
  RecordEvents events;
  events.line = 12;
  // A plain value and one with characters to escape.
  events.add(1, Verdict{31102, 9, "Check this field."});
  // Fields are indexed from 0 here and numbered from 1 in the output, so index 3 is written as
  // field 4.
  events.add(3, Verdict{31101, 99, "This field must contain a valid code."});
  events.add(4, Verdict{0, 0, {}});  // a passing field of verbose output: no hit
  outputs.structure_error(12, "\nIllegal character (\xe9) in Data File\n");
  outputs.record(events, record);
  outputs.close();
  EXPECT_EQ(read_file(folder.path("hits.jsonl")),
            "{\"line\":12,\"kind\":\"structure\",\"message\":\"Illegal character (\xc3\xa9) "
            "in Data File\"}\n"
            "{\"line\":12,\"zusid\":\"1234567890123\",\"field\":2,\"name\":\"INSTID\",\"rule\":"
            "31102,\"severity\":9,\"kind\":\"warning\",\"value\":\"0001\",\"message\":\"Check "
            "this field.\"}\n"
            "{\"line\":12,\"zusid\":\"1234567890123\",\"field\":4,\"name\":\"" +
                std::string(kFieldTable[3].name) +
                "\",\"rule\":31101,\"severity\":99,\"kind\":\"error\",\"value\":"
                "\"a\\\"b\xc3\xa9\",\"message\":\"This field must contain a valid code.\"}\n");
  EXPECT_EQ(outputs.digest().records, 1u);
  // The record has a structure error, a warning and an error, yet counts once.
  EXPECT_EQ(outputs.digest().records_with_errors, 1u);
  EXPECT_EQ(outputs.digest().structure_errors, 1u);
}

}  // namespace
}  // namespace zemo
