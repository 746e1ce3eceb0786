// zemo-gen: the same seed gives the same bytes, every format reads back as the same 56 fields,
// clean files have no hit when validated, a faulty share breaks rules of every field in
// exactly that share of records, mixed CSV quotes a share of the fields, and bad command
// lines are refused.
#include "gen.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "record/field_table.h"
#include "report/rule_table.h"
#include "rules_test_support.h"
#include "run/run.h"
#include "test_files.h"

namespace zemo {
namespace {

namespace fs = std::filesystem;

const fs::path kDataDir(ZEMO_DATA_DIR);
constexpr const char* kReferenceFiles[] = {"57204va.csv", "postcode.csv", "vurncode.csv"};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What a validation run with warnings written reported: the line numbers, rules and field
// numbers of its hits.
struct Hits {
  int exit_code = -1;
  std::set<std::uint32_t> lines, rules, fields;
};

class GenTool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "zemo-gen-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  struct Result {
    int code;
    std::string out, err;
  };

  // Runs the tool with the bundled reference files unless the words name others.
  Result run(std::vector<std::string> words, bool bundled_reference = true) {
    if (bundled_reference) words.insert(words.end(), {"--reference", kDataDir.string()});
    std::vector<const char*> args{"zemo-gen"};
    for (const std::string& w : words) args.push_back(w.c_str());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int code = run_gen(args, out, err);
    Result r{code, read_stream(out), read_stream(err)};
    std::fclose(out);
    std::fclose(err);
    return r;
  }

  // The file the tool writes for words, which must succeed.
  std::string generate(std::vector<std::string> words) {
    const std::string file = path("generated.txt");
    words.insert(words.end(), {"--output", file});
    const Result r = run(words);
    EXPECT_EQ(r.code, kGenOk) << r.err;
    return read_file(file);
  }

  // Validates data with the reference files of reference_dir, the whole program in a folder
  // of its own, every warning written and no error limit.
  Hits validate(const std::string& data, const std::string& switch_for_format,
                const fs::path& reference_dir = kDataDir) {
    const fs::path run_dir = dir_ / "run";
    fs::create_directory(run_dir);
    for (const char* name : kReferenceFiles) {
      fs::copy_file(reference_dir / name, run_dir / name, fs::copy_options::overwrite_existing);
    }
    std::ofstream(run_dir / "data.txt", std::ios::binary) << data;
    const fs::path start = fs::current_path();
    Hits hits;
    EXPECT_EQ(chdir(run_dir.c_str()), 0);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::vector<const char*> args = {"zemo-validate", "data.txt", "-w0", "-e0", "-q"};
    if (!switch_for_format.empty()) args.push_back(switch_for_format.c_str());
    hits.exit_code =
        run_program(static_cast<int>(args.size()), args.data(), Console{out, err, stdin});
    const std::string errors = read_file("57204.err");
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(chdir(start.c_str()), 0);
    fs::remove_all(run_dir);
    // Hit lines: "%08lu %-16s %03u %-8s %06u ...": line, ZUSID, field number, name, rule.
    for (const std::string& line : lines_of(errors)) {
      if (line.size() < 45 || line.find_first_not_of("0123456789") != 8) continue;
      hits.lines.insert(static_cast<std::uint32_t>(std::stoul(line.substr(0, 8))));
      hits.fields.insert(static_cast<std::uint32_t>(std::stoul(line.substr(26, 3))));
      hits.rules.insert(static_cast<std::uint32_t>(std::stoul(line.substr(39, 6))));
    }
    return hits;
  }

  fs::path dir_;
};

struct FormatCase {
  const char* format;
  const char* validate_switch;  // the input mode zemo-validate reads it with
};
constexpr FormatCase kFormats[] = {
    {"csv", ""}, {"csv-quoted", ""}, {"fixed", "-tf"}, {"csv-mixed", ""}};

constexpr std::size_t kMakedoIndex = field_index_of("MAKEDO");
constexpr std::size_t kJobtitleIndex = field_index_of("JOBTITLE");

// The fields of a CSV line as written, quotes kept: a comma between double quotes belongs to
// its field.
std::vector<std::string> raw_fields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool in_quotes = false;
  for (const char c : line) {
    if (c == '"') in_quotes = !in_quotes;
    if (c == ',' && !in_quotes) {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

bool is_quoted(const std::string& field) {
  return field.size() >= 2 && field.front() == '"' && field.back() == '"';
}

TEST_F(GenTool, TheSameSeedGivesTheSameBytes) {
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.format);
    const std::vector<std::string> words = {"--records", "300", "--format", c.format,
                                            "--faulty",  "10",  "--seed",   "7"};
    const std::string first = generate(words);
    EXPECT_EQ(lines_of(first).size(), 300u);
    EXPECT_EQ(generate(words), first);
    std::vector<std::string> to_stdout = words;
    to_stdout.insert(to_stdout.end(), {"--output", "-"});
    EXPECT_EQ(run(to_stdout).out, first);
    std::vector<std::string> other_seed = words;
    other_seed.back() = "8";
    EXPECT_NE(generate(other_seed), first);
  }
  EXPECT_EQ(generate({"--records", "0"}), "");
}

// Every line of every format is read as 56 fields by the library's own split; quoted, mixed
// and plain CSV give the same fields, but for the commas that mixed CSV puts in free texts,
// and so does a fixed-length file of clean records.
TEST_F(GenTool, EveryFormatReadsBackAsTheSameFields) {
  const auto fields_of = [](const Record& record) {
    std::vector<std::string> fields;
    for (std::size_t f = 0; f < kFieldCount; ++f) fields.emplace_back(record.field_text(f));
    return fields;
  };
  for (const char* faulty : {"0", "10"}) {
    SCOPED_TRACE(faulty);
    const std::vector<std::string> words = {"--records", "400", "--faulty", faulty};
    const std::vector<std::string> csv = lines_of(generate(words));
    std::vector<std::string> quoted_words = words;
    quoted_words.insert(quoted_words.end(), {"--format", "csv-quoted"});
    const std::vector<std::string> quoted = lines_of(generate(quoted_words));
    std::vector<std::string> mixed_words = words;
    mixed_words.insert(mixed_words.end(), {"--format", "csv-mixed"});
    const std::vector<std::string> mixed = lines_of(generate(mixed_words));
    std::vector<std::string> fixed_words = words;
    fixed_words.insert(fixed_words.end(), {"--format", "fixed"});
    const std::vector<std::string> fixed = lines_of(generate(fixed_words));
    ASSERT_EQ(csv.size(), 400u);
    ASSERT_EQ(quoted.size(), csv.size());
    ASSERT_EQ(mixed.size(), csv.size());
    ASSERT_EQ(fixed.size(), csv.size());
    for (std::size_t i = 0; i < csv.size(); ++i) {
      const Record plain = testing::comma_record(csv[i]);
      ASSERT_EQ(plain.field_count, 56) << csv[i];
      const Record unquoted = testing::comma_record(quoted[i]);
      ASSERT_EQ(unquoted.field_count, 56) << quoted[i];
      EXPECT_EQ(fields_of(unquoted), fields_of(plain)) << quoted[i];
      const Record mixed_record = testing::comma_record(mixed[i]);
      ASSERT_EQ(mixed_record.field_count, 56) << mixed[i];
      std::vector<std::string> mixed_fields = fields_of(mixed_record);
      for (const std::size_t f : {kMakedoIndex, kJobtitleIndex}) std::erase(mixed_fields[f], ',');
      EXPECT_EQ(mixed_fields, fields_of(plain)) << mixed[i];
      ASSERT_EQ(fixed[i].size(), 221u) << fixed[i];
      ASSERT_EQ(testing::fixed_record(fixed[i]).field_count, 56) << fixed[i];
      // Faulty records may differ in a fixed-length file: a value longer than its field
      // cannot be written there.
      if (std::string(faulty) == "0") {
        EXPECT_EQ(fields_of(testing::fixed_record(fixed[i])), fields_of(plain)) << fixed[i];
      }
    }
  }
}

TEST_F(GenTool, CleanFilesHaveNoHitAtAll) {
  for (const FormatCase& c : kFormats) {
    SCOPED_TRACE(c.format);
    const Hits hits = validate(generate({"--records", "3000", "--format", c.format, "--seed", "5"}),
                               c.validate_switch);
    EXPECT_EQ(hits.exit_code, 1);
    EXPECT_TRUE(hits.lines.empty());
  }
}

// Clean records take their codes from the reference files given: with files that lack the
// codes of the templates, the records still validate clean with those files.
TEST_F(GenTool, CleanRecordsUseTheCodesOfTheReferenceFilesGiven) {
  const fs::path reference = dir_ / "reference";
  fs::create_directory(reference);
  const std::set<std::string> dropped = {"INSTID,0001,", "SIC,4771,", "POSTCODE,LS2,"};
  for (const char* name : kReferenceFiles) {
    std::ofstream copy(reference / name, std::ios::binary);
    for (const std::string& row : lines_of(read_file((kDataDir / name).string()))) {
      const bool drop = std::any_of(dropped.begin(), dropped.end(), [&](const std::string& start) {
        return row.starts_with(start);
      });
      if (!drop) copy << row << '\n';
    }
  }
  const std::string file = path("generated.txt");
  const Result r =
      run({"--records", "2000", "--output", file, "--reference", reference.string()}, false);
  ASSERT_EQ(r.code, kGenOk) << r.err;
  const std::string data = read_file(file);
  for (const std::string& line : lines_of(data)) {
    const Record record = testing::comma_record(line);
    ASSERT_NE(record.field_text(1), "0001") << line;
    ASSERT_NE(record.field_text(7), "4771") << line;
    ASSERT_FALSE(record.field_text(8).starts_with("LS2 ")) << line;
  }
  const Hits hits = validate(data, "", reference);
  EXPECT_EQ(hits.exit_code, 1);
  EXPECT_TRUE(hits.lines.empty());
}

// A faulty share of 10% makes every tenth record break one rule or more, over every field
// and, in CSV and mixed CSV, over every rule; a fixed-length field of 60 characters cannot
// hold the over-long texts of the two text-length rules.
TEST_F(GenTool, FaultyRecordsAreTheShareGivenAndBreakManyRules) {
  struct Case {
    FormatCase format;
    std::set<std::uint32_t> rules_not_reached;
  };
  const Case cases[] = {{kFormats[0], {}}, {kFormats[2], {31118, 31171}}, {kFormats[3], {}}};
  std::set<std::uint32_t> declared;
  for (const DeclaredRule& rule : declared_rules()) declared.insert(rule.rule);
  constexpr std::uint32_t kRecords = 6000;
  std::set<std::uint32_t> every_tenth;
  for (std::uint32_t line = 10; line <= kRecords; line += 10) every_tenth.insert(line);
  std::set<std::uint32_t> every_field;
  for (std::uint32_t field = 1; field <= kFieldCount; ++field) every_field.insert(field);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.format);
    const Hits hits = validate(generate({"--records", std::to_string(kRecords), "--format",
                                         c.format.format, "--faulty", "10"}),
                               c.format.validate_switch);
    EXPECT_EQ(hits.exit_code, 0);
    EXPECT_EQ(hits.lines, every_tenth);
    EXPECT_EQ(hits.fields, every_field);
    std::set<std::uint32_t> expected;
    for (const std::uint32_t rule : declared) {
      if (!c.rules_not_reached.contains(rule)) expected.insert(rule);
    }
    EXPECT_EQ(hits.rules, expected);
  }
}

// Mixed CSV quotes about a third of the fields and three in four of the free texts, but
// neither all nor none of the fields of any line; commas appear in quoted free texts only,
// before a blank.
TEST_F(GenTool, MixedCsvQuotesASeededShareOfTheFields) {
  const std::vector<std::string> lines =
      lines_of(generate({"--records", "2000", "--format", "csv-mixed", "--faulty", "10"}));
  ASSERT_EQ(lines.size(), 2000u);
  std::size_t fields = 0, quoted = 0, free_texts = 0, quoted_free_texts = 0, with_comma = 0;
  for (const std::string& line : lines) {
    const std::vector<std::string> raw = raw_fields(line);
    ASSERT_EQ(raw.size(), kFieldCount) << line;
    const auto quoted_here =
        static_cast<std::size_t>(std::count_if(raw.begin(), raw.end(), is_quoted));
    EXPECT_GT(quoted_here, 0u) << line;
    EXPECT_LT(quoted_here, kFieldCount) << line;
    fields += raw.size();
    quoted += quoted_here;
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      const bool free_text = f == kMakedoIndex || f == kJobtitleIndex;
      free_texts += free_text ? 1 : 0;
      quoted_free_texts += free_text && is_quoted(raw[f]) ? 1 : 0;
      if (raw[f].find(',') == std::string::npos) continue;
      ++with_comma;
      EXPECT_TRUE(free_text && is_quoted(raw[f])) << f << ": " << raw[f];
      EXPECT_NE(raw[f].find(", "), std::string::npos) << raw[f];
    }
  }
  EXPECT_GT(quoted, fields * 30 / 100);
  EXPECT_LT(quoted, fields * 40 / 100);
  EXPECT_GT(quoted_free_texts, free_texts * 70 / 100);
  EXPECT_LT(quoted_free_texts, free_texts * 80 / 100);
  EXPECT_GT(with_comma, 0u);
}

TEST(GenQuoting, AQuotedFieldDoublesItsQuotes) {
  struct Case {
    std::string text, field;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"Audit, and tax advice", R"("Audit, and tax advice")"},
      {R"(the "best" shop)", R"("the ""best"" shop")"},
      {R"(")", R"("""")"},
  };
  for (const Case& c : cases) {
    std::string line = "57204,";
    append_csv_quoted(line, c.text);
    EXPECT_EQ(line, "57204," + c.field);
  }
}

TEST_F(GenTool, ASharePlacesItsFaultyRecordsEvenly) {
  struct Case {
    const char* percent;
    std::set<std::uint32_t> faulty_lines;
  };
  const Case cases[] = {
      {"0", {}},
      {"25", {4, 8, 12, 16, 20}},
      {"12.5", {8, 16}},
      {"100", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(validate(generate({"--records", "20", "--faulty", c.percent}), "").lines,
              c.faulty_lines);
  }
}

TEST_F(GenTool, BadCommandLinesAreRefused) {
  const std::string out = path("out.csv");
  struct Case {
    std::vector<std::string> words;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {{}, kGenUsage, "zemo-gen: --records is required\n"},
      {{"--records", "10"}, kGenUsage, "zemo-gen: --output is required\n"},
      {{"--records"}, kGenUsage, "zemo-gen: --records needs a value\n"},
      {{"--records", "-5", "--output", out},
       kGenUsage,
       "zemo-gen: --records needs a whole number from 0 to 1000000000000, not \"-5\"\n"},
      {{"--records", "1e3", "--output", out},
       kGenUsage,
       "zemo-gen: --records needs a whole number from 0 to 1000000000000, not \"1e3\"\n"},
      {{"--records", "1", "--output", out, "--seed", "x"},
       kGenUsage,
       "zemo-gen: --seed needs a whole number from 0 to 18446744073709551615, not \"x\"\n"},
      {{"--records", "1", "--output", out, "--format", "tab"},
       kGenUsage,
       "zemo-gen: --format must be csv, csv-quoted, csv-mixed or fixed, not \"tab\"\n"},
      {{"--records", "1", "--output", out, "--faulty", "100.01"},
       kGenUsage,
       "zemo-gen: --faulty needs a percentage from 0 to 100 (at most two decimals), not "
       "\"100.01\"\n"},
      {{"--records", "1", "--output", out, "--faulty", "2.125"},
       kGenUsage,
       "zemo-gen: --faulty needs a percentage from 0 to 100 (at most two decimals), not "
       "\"2.125\"\n"},
      {{"--records", "1", "--output", out, "--colour", "red"},
       kGenUsage,
       "zemo-gen: unknown option \"--colour\"\n"},
      {{"--records", "1", "--output", out, "--reference", path("nowhere")},
       kGenFailed,
       "zemo-gen: cannot open the reference file " + path("nowhere") +
           "/57204va.csv: No such file or directory\n"},
      {{"--records", "1", "--output", path("nowhere/out.csv"), "--reference", kDataDir.string()},
       kGenFailed,
       "zemo-gen: cannot open " + path("nowhere/out.csv") +
           " for writing: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Result r = run(c.words, false);
    EXPECT_EQ(r.code, c.code);
    EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
    EXPECT_EQ(r.err.find("Usage: zemo-gen") != std::string::npos, c.code == kGenUsage) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(GenTool, AFailedWriteIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const Result r = run({"--records", "100000", "--output", "/dev/full"});
  EXPECT_EQ(r.code, kGenFailed);
  EXPECT_EQ(r.err, "zemo-gen: writing /dev/full failed: No space left on device\n");
  EXPECT_TRUE(fs::exists("/dev/full"));
}

}  // namespace
}  // namespace zemo
