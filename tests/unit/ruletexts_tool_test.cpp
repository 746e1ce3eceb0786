/*
 * Runs the zemo-ruletexts command in-process through run_ruletexts and compares its exit code,
 * both output streams and the file it leaves. The fixture gives every test a fresh folder and a
 * run helper that turns words into an argument list and captures the streams. Tests cover build
 * followed by print, the exact bytes written, CSV quoting, refused input, wrong command lines and
 * unreadable files. One test also loads a built file through RuleTextIndex, so that the writer and
 * the program's reader are held to the same format.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "refdata/rule_texts.h"
#include "ruletexts.h"
#include "test_files.h"

namespace zemo {
namespace {

// Compared whole, and expected on the error stream for a wrong command line but on standard output
// for --help.
const char* const kUsageText =
    "Usage: zemo-ruletexts build <rules.csv> <out.bin>\n"
    "       zemo-ruletexts print <file.bin>\n";

// Runs the tool in a fresh folder of its own.
class RuleTextsTool : public testing::Test {
 protected:
  // Done here and not in a constructor so that ASSERT can be used; a fatal failure in SetUp keeps
  // the test body from running.
  void SetUp() override {
    std::string pattern = testing::TempDir() + "zemo-ruletexts-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // The file is closed by the end of the first statement, so the tool sees all of its bytes. An
  // existing file of that name is replaced.
  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }

  // Everything a caller of the command could observe, except for files.
  struct Result {
    int code;
    std::string out, err;
  };

  // Words leave out the program name, which is put in front as in a real argument list. The
  // pointers refer into words, which outlives the call.
  Result run(const std::vector<std::string>& words) {
    std::vector<const char*> args{"zemo-ruletexts"};
    for (const std::string& w : words) args.push_back(w.c_str());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int code = run_ruletexts(args, out, err);
    // Read while the streams are still open, as closing a tmpfile discards it.
    Result r{code, read_stream(out), read_stream(err)};
    std::fclose(out);
    std::fclose(err);
    return r;
  }

  std::filesystem::path dir_;
};

// The rows are out of numeric order and include a full 32-byte text, an empty text, rule 0 and the
// largest 32-bit number. Getting the same CSV back shows that order is kept and that neither an
// empty text nor rule 0 is taken for an unused entry.
TEST_F(RuleTextsTool, BuildThenPrintGivesTheInputBack) {
  const std::string csv =
      "31154,RECID must be completed\n"
      "31376,ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\n"
      "7,\n"
      "0,rule zero\n"
      "4294967295,largest rule number\n";
  const Result built = run({"build", write("rules.csv", csv), path("57204.bin")});
  EXPECT_EQ(built.code, kRuleTextsOk);
  EXPECT_EQ(built.err, "");
  EXPECT_EQ(built.out, "");
  const Result printed = run({"print", path("57204.bin")});
  EXPECT_EQ(printed.code, kRuleTextsOk);
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(printed.out, csv);
}

TEST_F(RuleTextsTool, WritesTheRuleTextFileFormat) {
  ASSERT_EQ(run({"build", write("rules.csv", "31154,Blank\n258,ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\n"),
                 path("57204.bin")})
                .code,
            kRuleTextsOk);
  // The length 12 is given because the literal begins with a NUL, which would otherwise end it at
  // once. 31154 is 0x79B2 and 258 is 0x0102. Blank has 5 bytes and gets 27 NULs, while the second
  // text fills its 32 bytes and gets none.
  const std::string expected = std::string(
                                   "\0\0\0\2"
                                   "\0\0\x79\xb2"
                                   "\0\0\1\2",
                                   12) +
                               "Blank" + std::string(27, '\0') + "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  EXPECT_EQ(read_file(path("57204.bin")), expected);
}

TEST_F(RuleTextsTool, QuotedTextsAndCrLf) {
  const std::string csv =
      "1,\"Code, or XXXX\"\r\n"
      "2,\"say \"\"X\"\"\"\r\n"
      "3,\"plain\"\r\n"
      "4,\"" +
      std::string(30, 'q') + "\"\"\"\"\"\r\n";  // 32 characters once unquoted
  ASSERT_EQ(run({"build", write("rules.csv", csv), path("57204.bin")}).code, kRuleTextsOk);
  EXPECT_EQ(run({"print", path("57204.bin")}).out,
            "1,\"Code, or XXXX\"\n2,\"say \"\"X\"\"\"\n3,plain\n4,\"" + std::string(30, 'q') +
                "\"\"\"\"\"\n");

  // Looking the texts up directly shows that they are stored unquoted, which print alone could
  // not, since it quotes them again.
  RunSettings settings;
  settings.explain = true;
  std::FILE* sink = std::tmpfile();
  RuleTextIndex index;
  index.load_rule_text_index(settings, Console{sink, sink, stdin}, path("57204.bin"));
  EXPECT_EQ(index.rule_text(1), "Code, or XXXX");
  EXPECT_EQ(index.rule_text(2), "say \"X\"");
  EXPECT_EQ(index.rule_text(4), std::string(30, 'q') + "\"\"");
  std::fclose(sink);
}

// No rules is valid input: the file is just a count of zero, four NUL bytes, and printing it gives
// nothing.
TEST_F(RuleTextsTool, EmptyInputGivesAnEmptyFile) {
  ASSERT_EQ(run({"build", write("rules.csv", ""), path("57204.bin")}).code, kRuleTextsOk);
  EXPECT_EQ(read_file(path("57204.bin")), std::string(4, '\0'));
  EXPECT_EQ(run({"print", path("57204.bin")}).out, "");
}

// A CSV input that build must turn down, with the reasons expected in line order.
struct Refusal {
  const char* name;
  std::string csv;
  std::vector<std::string> reasons;  // "line N: why", one per refused line
};

const Refusal kRefusals[] = {
    {"TextOver32",
     "1,ok\n2," + std::string(33, 't') + "\n",
     {"line 2: the text has 33 characters, more than 32"}},
    {"QuotedTextOver32",
     "1,\"" + std::string(32, 't') + "\"\"\"\n",
     {"line 1: the text has 33 characters, more than 32"}},
    {"DuplicateRule",
     "31154,a\n31155,b\n31154,c\n",
     {"line 3: rule 31154 was already given on line 1"}},
    {"NonNumericRule",
     "31154,a\nRule,Text\n",
     {"line 2: the rule number \"Rule\" is not a decimal number"}},
    {"SignedRule", "+31154,a\n", {"line 1: the rule number \"+31154\" is not a decimal number"}},
    {"BlankBeforeRule",
     " 31154,a\n",
     {"line 1: the rule number \" 31154\" is not a decimal number"}},
    {"EmptyRule", ",a\n", {"line 1: the rule number \"\" is not a decimal number"}},
    {"RuleTooLarge",
     "4294967296,a\n",
     {"line 1: the rule number 4294967296 is larger than 4294967295"}},
    {"NoComma", "31154 a\n", {"line 1: no comma after the rule number"}},
    {"EmptyLine", "1,a\n\n2,b\n", {"line 2: no comma after the rule number"}},
    {"UnclosedQuote", "1,\"open\n", {"line 1: the quoted text has no closing quote"}},
    {"AfterClosingQuote", "1,\"a\" b\n", {"line 1: characters follow the closing quote"}},
    {"StrayQuote",
     "1,say \"x\"\n",
     {"line 1: a double quote in a text not enclosed in double quotes"}},
    {"StrayComma", "1,a,b\n", {"line 1: a comma in a text not enclosed in double quotes"}},
    {"NulInText", std::string("1,a\0b\n", 6), {"line 1: the text holds a NUL byte"}},
    {"EveryRefusedLineNamed",
     "x,a\n1,a\n1,b\n2," + std::string(40, 'l'),
     {"line 1: the rule number \"x\" is not a decimal number",
      "line 3: rule 1 was already given on line 2",
      "line 4: the text has 40 characters, more than 32"}},
};

void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.name;
}

// Takes its parameter through WithParamInterface because RuleTextsTool already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class RuleTextsRefusals : public RuleTextsTool, public testing::WithParamInterface<Refusal> {};

TEST_P(RuleTextsRefusals, NameTheLineAndWriteNothing) {
  const std::string csv = write("rules.csv", GetParam().csv);
  const Result r = run({"build", csv, path("57204.bin")});
  std::string expected;
  for (const std::string& reason : GetParam().reasons) {
    // Messages name the input by the path given on the command line, hence csv and not the bare
    // file name.
    expected += "zemo-ruletexts: " + csv + " " + reason + "\n";
  }
  // One closing message follows the reasons, however many lines were refused.
  expected += "zemo-ruletexts: " + path("57204.bin") + " not written\n";
  EXPECT_EQ(r.code, kRuleTextsRefused);
  // Comparing the whole stream also catches an extra message, such as one for a line that should
  // have passed.
  EXPECT_EQ(r.err, expected);
  // One bad line is enough to prevent the output: not even the good rows may reach the disk.
  EXPECT_FALSE(std::filesystem::exists(path("57204.bin")));
}

INSTANTIATE_TEST_SUITE_P(RuleTextsTool, RuleTextsRefusals, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RuleTextsTool, BadCommandLinesShowTheUsage) {
  // Too few words, too many, an unknown command, a command in capitals, and --help with a word
  // after it. None of the named files exist, so getting the usage alone shows that the words are
  // judged before any file is opened.
  const std::vector<std::vector<std::string>> command_lines = {{},
                                                               {"build"},
                                                               {"build", "a.csv"},
                                                               {"build", "a.csv", "b.bin", "c"},
                                                               {"print"},
                                                               {"print", "a.bin", "b"},
                                                               {"show", "a.bin"},
                                                               {"BUILD", "a.csv", "b.bin"},
                                                               {"--help", "a.bin"}};
  for (const auto& words : command_lines) {
    const Result r = run(words);
    // The word count tells which command line failed, though several share the same count.
    EXPECT_EQ(r.code, kRuleTextsUsage) << words.size();
    EXPECT_EQ(r.err, kUsageText);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(RuleTextsTool, HelpShowsTheUsageOnTheStandardOutput) {
  const Result r = run({"--help"});
  EXPECT_EQ(r.code, kRuleTextsOk);
  EXPECT_EQ(r.out, kUsageText);
  EXPECT_EQ(r.err, "");
}

TEST_F(RuleTextsTool, FilesThatCannotBeRead) {
  // Build has to stop at its input: the reason is the system's text for a missing file, and no
  // output file may appear.
  const Result build = run({"build", path("missing.csv"), path("57204.bin")});
  EXPECT_EQ(build.code, kRuleTextsRefused);
  EXPECT_EQ(build.err,
            "zemo-ruletexts: cannot open " + path("missing.csv") + ": No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(path("57204.bin")));

  const Result print = run({"print", path("missing.bin")});
  EXPECT_EQ(print.code, kRuleTextsRefused);
  EXPECT_EQ(print.err,
            "zemo-ruletexts: cannot open " + path("missing.bin") + ": No such file or directory\n");
}

TEST_F(RuleTextsTool, PrintRefusesTruncatedFiles) {
  // Three bytes are too few for the 4-byte count. The second file declares 2 texts, which need 4 +
  // 8 + 64 = 76 bytes, but has 44: the count, 8 bytes for two numbers and a single 32-byte text.
  const struct {
    std::string bytes;
    std::string why;
  } cases[] = {
      {std::string("\0\0\0", 3), "is truncated: it has no count of texts"},
      {std::string("\0\0\0\2", 4) + std::string(8 + 32, 'x'),
       "is truncated: 2 texts declared, room for 1"},
  };
  for (const auto& c : cases) {
    const std::string bin = write("57204.bin", c.bytes);
    const Result r = run({"print", bin});
    EXPECT_EQ(r.code, kRuleTextsRefused);
    EXPECT_EQ(r.err, "zemo-ruletexts: " + bin + " " + c.why + "\n");
    // The size is checked before printing starts, so the one text that does fit is not shown
    // either.
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace zemo
