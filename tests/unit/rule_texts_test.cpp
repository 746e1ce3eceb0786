/*
 * Feeds small rule-text files to RuleTextIndex, which reads fixed-width short texts from a binary
 * file, and to LongRuleTexts, which finds quoted texts in a CSV file, and compares what lookups
 * give. Table rows hold the bytes of a file with the expected outcome, and one parameterised test
 * body per class writes the file to a temporary folder, loads or opens it, then looks rules up.
 * Console output goes to temporary streams, so that messages can be compared exactly. The last
 * test leaves the made-up files behind and holds the bundled ones against each other.
 */
#include "refdata/rule_texts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "test_files.h"

namespace zemo {
namespace {

// A fresh folder for the files of one test, removed at its end.
class TempDir {
 public:
  // mkdtemp overwrites the six X's in place, so pattern names the real folder only after the call.
  // EXPECT is used because the ASSERT macros return from the function, which a constructor does
  // not allow.
  TempDir() {
    std::string pattern = testing::TempDir() + "zemo-rule-texts-XXXXXX";
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    path_ = pattern;
  }
  // Runs on every way out of a test body, an early return from a failed ASSERT included.
  ~TempDir() { std::filesystem::remove_all(path_); }

  // The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
  // before the path is handed to the code under test. Binary mode keeps NUL and CR bytes as given.
  std::string write(const std::string& name, const std::string& content) const {
    const std::string path = file(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Only forms the path and creates nothing, which is how the missing-file cases get a name to
  // open.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Highest byte first: 31154 is 0x79B2 and gives 00 00 79 B2. The braces build the string from four
// separate characters, so zero bytes are kept and do not end it.
std::string big_endian(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

// A rule-text file of entries; each text is padded with NULs to 32 bytes (a text given with
// 32 bytes is stored as it is).
std::string rule_text_file(const std::vector<std::pair<std::uint32_t, std::string>>& entries) {
  // The count comes first, then all rule numbers, then all texts in the same order. Two entries
  // take 4 + 2*4 + 2*32 = 76 bytes.
  std::string bytes = big_endian(static_cast<std::uint32_t>(entries.size()));
  for (const auto& e : entries) bytes += big_endian(e.first);
  // Texts must have at most 32 bytes: the subtraction is unsigned and would wrap to a huge padding
  // length for a longer one.
  for (const auto& e : entries) bytes += e.second + std::string(32 - e.second.size(), '\0');
  return bytes;
}

// 26 letters and 6 digits fill the 32 bytes exactly, leaving no NUL to end the text, so a reader
// has to stop at the width of the slot.
const std::string k32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

// A rule number to ask for and the exact text expected back, used for short and long texts alike.
struct Lookup {
  std::uint32_t rule;
  std::string text;
};

// One load of a RuleTextIndex: what is on disk, the two settings that steer loading, and what must
// come out on each stream and from each lookup.
struct IndexCase {
  const char* name;
  std::optional<std::string> file;  // no file at all when empty
  // With this off, the file is not needed: the cases expect no message and no error for a missing
  // or a bad one, and empty texts from lookups.
  bool explain;
  bool database_mode;
  std::string out;                     // console output of loading
  std::string err;                     // "@" stands for the file's path
  std::optional<InternalError> error;  // the internal error loading raises
  std::vector<Lookup> lookups;         // after a successful load
};

// The not-found text shows the rule in eight hex digits, 31154 as 000079b2. In TruncatedTexts,
// three entries need 4 + 12 + 96 = 112 bytes and one is cut off; the 111 left hold the count and
// (111 - 4) / 36 = 2 whole entries of 4 + 32 bytes. HugeCountRefusedBeforeAllocating has 36 bytes
// after its count, hence room for 1. Failing rows list no lookups.
const IndexCase kIndexCases[] = {
    {"NoTextsLoadsSilently",
     big_endian(0),
     true,
     false,
     "",
     "",
     {},
     {{31154, "No error for 000079b2           "}, {0, "No error for 00000000           "}}},
    {"ThirtyTwoCharactersShownWhole",
     rule_text_file({{31154, k32}}),
     true,
     false,
     "Loading 1 Error Strings...Done reading 1 strings.\n\n",
     "",
     {},
     {{31154, k32}}},
    {"TenCharactersEndAtTheNul",
     rule_text_file({{31155, "Ten chars!"}, {31156, std::string("ab\0cd", 5)}}),
     true,
     false,
     "Loading 2 Error Strings...Done reading 2 strings.\n\n",
     "",
     {},
     {{31155, "Ten chars!"}, {31156, "ab"}, {31155, "Ten chars!"}}},
    {"RuleZeroAndUnknownRulesGiveTheNotFoundText",
     rule_text_file({{31154, "Blank"}}),
     true,
     false,
     "Loading 1 Error Strings...Done reading 1 strings.\n\n",
     "",
     {},
     {{0, "No error for 00000000           "},
      {0xFFFFFFFF, "No error for ffffffff           "},
      {31154, "Blank"}}},
    {"NumbersAreBigEndian",
     rule_text_file({{0x12345678, "big"}, {0x78563412, "little"}}),
     true,
     false,
     "Loading 2 Error Strings...Done reading 2 strings.\n\n",
     "",
     {},
     {{0x12345678, "big"}, {0x78563412, "little"}}},
    {"DuplicatesGiveTheFirst",
     rule_text_file({{31154, "first"}, {31160, "other"}, {31154, "second"}}),
     true,
     false,
     "Loading 3 Error Strings...Done reading 3 strings.\n\n",
     "",
     {},
     {{31154, "first"}, {31160, "other"}}},
    {"BytesAfterTheTextsAreIgnored",
     rule_text_file({{31154, "kept"}}) + "trailing",
     true,
     false,
     "Loading 1 Error Strings...Done reading 1 strings.\n\n",
     "",
     {},
     {{31154, "kept"}}},
    {"DatabaseModeIsSilentAndNotFoundIsEmpty",
     rule_text_file({{31154, "Blank"}}),
     true,
     true,
     "",
     "",
     {},
     {{31154, "Blank"}, {31155, ""}, {0, ""}}},
    {"ExplainOffOpensNothing", std::nullopt, false, false, "", "", {}, {{31154, ""}, {0, ""}}},
    {"ExplainOffIgnoresABadFile", std::string("\x01", 1), false, true, "", "", {}, {{1, ""}}},
    {"MissingFile", std::nullopt, true, false, "", "Can't open: @\n", InternalError::kFinput, {}},
    {"MissingFileInDatabaseMode",
     std::nullopt,
     true,
     true,
     "",
     "Can't open: @\n",
     InternalError::kFinput,
     {}},
    {"TruncatedTexts",
     rule_text_file({{1, "a"}, {2, "b"}, {3, "c"}}).substr(0, 4 + 12 + 32 * 3 - 1),
     true,
     false,
     "",
     "Rule text file @ is truncated: 3 texts declared, room for 2\n",
     InternalError::kFinput,
     {}},
    {"HugeCountRefusedBeforeAllocating",
     big_endian(0xFFFFFFFF) + std::string(36, '\0'),
     true,
     true,
     "",
     "Rule text file @ is truncated: 4294967295 texts declared, room for 1\n",
     InternalError::kFinput,
     {}},
    {"NoRoomForTheCount",
     std::string("\0\0", 2),
     true,
     false,
     "",
     "Rule text file @ is truncated: it has no count of texts\n",
     InternalError::kFinput,
     {}},
};

// GoogleTest finds this overload through the namespace of IndexCase, so it must stay beside the
// type. Without it a failure would dump the raw bytes of the parameter.
void PrintTo(const IndexCase& c, std::ostream* os) {
  *os << c.name;
}

// The temporary path is known only at run time, so the table writes '@' for it. The search starts
// from the front again after each replacement; path must therefore hold no '@' itself, or the loop
// would not end.
std::string with_path(std::string text, const std::string& path) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, path);
  return text;
}

// Empty on purpose: it only gives the table a suite, in which each row runs and fails as a test of
// its own.
class RuleTextIndexCases : public testing::TestWithParam<IndexCase> {};

TEST_P(RuleTextIndexCases, LoadsAndLooksUp) {
  const IndexCase& c = GetParam();
  TempDir dir;
  // A row without file contents still gets a path, but no file is made there, so loading meets a
  // missing file.
  const std::string path = c.file ? dir.write("57204.bin", *c.file) : dir.file("57204.bin");
  RunSettings settings;
  settings.explain = c.explain;
  settings.database_mode = c.database_mode;
  // Separate streams for output and errors make a message sent to the wrong one fail the
  // comparison.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();

  // Declared outside the try block because the lookups below need it after loading has ended.
  RuleTextIndex index;
  std::optional<InternalError> raised;
  // The exception is kept rather than left to end the test, so that what was written before it can
  // still be compared. A row expecting success fails below if raised holds a code.
  try {
    index.load_rule_text_index(settings, Console{out, err, stdin}, path);
  } catch (const InternalErrorRaised& e) {
    raised = e.code;
  }
  // Both streams have to be read before fclose, which deletes a tmpfile along with its contents.
  EXPECT_EQ(read_stream(out), c.out);
  EXPECT_EQ(read_stream(err), with_path(c.err, path));
  EXPECT_EQ(raised, c.error);
  for (const Lookup& l : c.lookups) EXPECT_EQ(index.rule_text(l.rule), l.text) << l.rule;
  std::fclose(out);
  std::fclose(err);
}

// Row names become test names, so a new row needs a unique one made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(RuleTextIndex, RuleTextIndexCases, testing::ValuesIn(kIndexCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RuleTextIndex, CloseReleasesTheTexts) {
  TempDir dir;
  RunSettings settings;
  // Without explain no text would be loaded, and the empty results after close would prove
  // nothing.
  settings.explain = true;
  std::FILE* sink = std::tmpfile();
  RuleTextIndex index;
  index.load_rule_text_index(settings, Console{sink, sink, stdin},
                             dir.write("57204.bin", rule_text_file({{31154, "Blank"}})));
  EXPECT_EQ(index.rule_text(31154), "Blank");
  // After closing, even rule 1, which had no text in the file, gives an empty string instead of
  // the not-found text, just as an index loaded with explain off does.
  index.close();
  EXPECT_EQ(index.rule_text(31154), "");
  EXPECT_EQ(index.rule_text(1), "");
  std::fclose(sink);
}

// Contents of a long-text file and the lookups made on it. There are no settings or messages here,
// since open reports only by its result.
struct LongCase {
  const char* name;
  std::string content;
  std::vector<Lookup> lookups;
};

// Here the rule number is decimal, unlike the hex digits of the short not-found text.
std::string not_found(std::uint32_t rule) {
  return "Long Error Message not found for Rule " + std::to_string(rule);
}

// The first line of a file is passed over whatever it holds, so rows under test need a line before
// them.
const std::string kHeader = "Rule,Field,Severity,Type,Text\n";
// Long enough to show up a fixed line buffer of a few thousand bytes. It is defined before the
// table because the table copies it during start-up, and objects of one source file are
// initialised in order.
const std::string kLongText(5000, 'w');

// The text begins one character past the fourth comma and ends one before the line end, whatever
// those two characters are: xtextx gives text. 4294967297 is 2^32 + 1 and would become 1 if cut to
// 32 bits, so looking up rule 1 must find nothing.
const LongCase kLongCases[] = {
    {"TextBetweenTheQuotes",
     kHeader + "31154,RECID,99,Blank,\"This field must be completed.\"\n",
     {{31154, "This field must be completed."}}},
    {"CommasInsideTheQuotes",
     kHeader + "31240,INSTPROV,99,Code,\"A code, 4921, 4001 or XXXX.\"\n",
     {{31240, "A code, 4921, 4001 or XXXX."}}},
    {"HeaderNeverMatches",
     "31154,h,h,h,\"header\"\n31155,a,b,c,\"body\"\n",
     {{31154, not_found(31154)}, {31155, "body"}}},
    {"FewerThanFourCommasMatchNoRule",
     kHeader + "31156,a,b,\"three commas\"\n31156,a,b,c,\"four commas\"\n",
     {{31156, "four commas"}}},
    {"LinesNotBeginningWithADigitMatchNoRule",
     kHeader + " 31157,a,b,c,\"blank\"\nx31158,a,b,c,\"letter\"\n",
     {{31157, not_found(31157)}, {31158, not_found(31158)}}},
    {"TheLeadingNumberEndsAtANonDigit",
     kHeader + "31159abc,a,b,c,\"digits first\"\n",
     {{31159, "digits first"}}},
    {"NumbersBeyond32BitsMatchNoRule",
     kHeader + "4294967297,a,b,c,\"too big\"\n4294967295,a,b,c,\"largest\"\n",
     {{1, not_found(1)}, {4294967295u, "largest"}}},
    {"TheFirstLineOfARuleWins",
     kHeader + "31160,a,b,c,\"first\"\n31160,a,b,c,\"second\"\n",
     {{31160, "first"}}},
    {"CrLfReadAsLf",
     "Rule,Text\r\n31161,a,b,c,\"crlf\"\r\n31162,a,b,c,\"next\"\r\n",
     {{31161, "crlf"}, {31162, "next"}}},
    {"LastLineWithoutLineEnd", kHeader + "31163,a,b,c,\"end\"", {{31163, "end"}}},
    {"LongLinesReadWhole",
     kHeader + "31164,a,b,c,\"" + kLongText + "\"\n31165,a,b,c,\"after\"\n",
     {{31164, kLongText}, {31165, "after"}}},
    {"QuotesAreTheCharactersAroundTheText",
     kHeader + "1,a,b,c,\"\"\n2,a,b,c,\n3,a,b,c,xtextx\n4,a,b,c,\"\n",
     {{1, ""}, {2, ""}, {3, "text"}, {4, ""}}},  // 4: the end would lie before the start
    {"NotFound", kHeader + "31154,a,b,c,\"x\"\n", {{31999, not_found(31999)}, {0, not_found(0)}}},
    {"EmptyFile", "", {{31154, not_found(31154)}}},
};

void PrintTo(const LongCase& c, std::ostream* os) {
  *os << c.name;
}

class LongRuleTextCases : public testing::TestWithParam<LongCase> {};

TEST_P(LongRuleTextCases, LooksUp) {
  TempDir dir;
  LongRuleTexts texts;
  // Fatal on failure, because lookups on a file that did not open would only add misleading
  // failures.
  ASSERT_TRUE(texts.open(dir.write("57204rl.csv", GetParam().content)));
  for (const Lookup& l : GetParam().lookups) EXPECT_EQ(texts.long_rule_text(l.rule), l.text);
}

INSTANTIATE_TEST_SUITE_P(LongRuleTexts, LongRuleTextCases, testing::ValuesIn(kLongCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike the short texts, a missing file raises no error here; the caller learns of it from open
// or is_open.
TEST(LongRuleTexts, MissingFileDoesNotOpen) {
  TempDir dir;
  LongRuleTexts texts;
  EXPECT_FALSE(texts.open(dir.file("57204rl.csv")));
  EXPECT_FALSE(texts.is_open());
}

// The bundled files: every rule of the short texts has one line of long text, and the rule
// text file the build makes gives the bundled short texts.
TEST(BundledRuleTexts, EveryRuleHasBothTexts) {
  std::ifstream csv(ZEMO_DATA_DIR "/ruletexts.csv");
  std::vector<Lookup> shorts;
  for (std::string line; std::getline(csv, line);) {
    // Only the first comma splits the line. The rest is compared as it stands, so quoting in the
    // file would not be undone here.
    const std::size_t comma = line.find(',');
    ASSERT_NE(comma, std::string::npos) << line;
    shorts.push_back(
        {static_cast<std::uint32_t>(std::stoul(line.substr(0, comma))), line.substr(comma + 1)});
  }
  EXPECT_EQ(shorts.size(), 274u);  // the rules of the record layout
  std::set<std::uint32_t> distinct;
  // Together with the equal counts and the pairwise comparison below, this rules out a repeated
  // rule in either file.
  for (const Lookup& s : shorts) EXPECT_TRUE(distinct.insert(s.rule).second) << s.rule;

  std::ifstream long_file(ZEMO_DATA_DIR "/57204rl.csv");
  std::string line;
  std::getline(long_file, line);  // header
  std::vector<std::uint32_t> long_rules;
  while (std::getline(long_file, line)) {
    // stoul stops at the first character that is not a digit, so the whole line can be passed.
    long_rules.push_back(static_cast<std::uint32_t>(std::stoul(line)));
  }
  // Fatal, because the loop below indexes long_rules by positions in shorts.
  ASSERT_EQ(long_rules.size(), shorts.size());

  LongRuleTexts long_texts;
  ASSERT_TRUE(long_texts.open(ZEMO_DATA_DIR "/57204rl.csv"));
  RunSettings settings;
  settings.explain = true;
  std::FILE* sink = std::tmpfile();
  RuleTextIndex index;
  index.load_rule_text_index(settings, Console{sink, sink, stdin}, ZEMO_RULE_TEXT_FILE);
  EXPECT_EQ(read_stream(sink), "Loading 274 Error Strings...Done reading 274 strings.\n\n");
  for (std::size_t i = 0; i < shorts.size(); ++i) {
    const Lookup& s = shorts[i];
    // Position by position, so both files must list their rules in the same order, not merely hold
    // the same set.
    EXPECT_EQ(long_rules[i], s.rule);
    EXPECT_EQ(index.rule_text(s.rule), s.text);
    const std::string_view text = long_texts.long_rule_text(s.rule);
    // A missing long text comes back as a message and not as an empty string, so the emptiness
    // check alone would miss it.
    EXPECT_NE(text, not_found(s.rule));
    EXPECT_FALSE(text.empty()) << s.rule;
  }
  std::fclose(sink);
}

}  // namespace
}  // namespace zemo
