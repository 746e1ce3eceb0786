// Every rule of the rule table is reachable: the coverage fixture, one record per rule, run
// end to end with warnings written, reports each rule of the table and no other.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "report/rule_table.h"
#include "run/run.h"
#include "test_files.h"

namespace zemo {
namespace {

namespace fs = std::filesystem;

TEST(RuleCoverage, FixtureReportsEveryRuleOfTheTable) {
  const fs::path source(ZEMO_SOURCE_DIR);
  std::string dir = ::testing::TempDir() + "zemo-coverage-XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  // The fixture has reference files of its own, so that edits of the bundled sample's codes
  // cannot hide a rule.
  for (const char* name : {"57204va.csv", "postcode.csv", "vurncode.csv", "data.csv"}) {
    fs::copy_file(source / "tests/fixtures/rule_coverage" / name, fs::path(dir) / name);
  }

  const fs::path start = fs::current_path();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const char* args[] = {"zemo-validate", "data.csv", "-w0", "-e0", "-q"};
  const int code = run_program(5, args, Console{out, err, stdin});
  const std::string errors = read_file("57204.err");
  std::fclose(out);
  std::fclose(err);
  ASSERT_EQ(chdir(start.c_str()), 0);
  fs::remove_all(dir);
  EXPECT_EQ(code, 0);

  // Error lines: "%08lu %-16s %03u %-8s %06u ..."; the rule number stands in columns 40-45.
  std::set<std::uint32_t> reported;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 45 || line.find_first_not_of("0123456789") != 8) continue;
    reported.insert(static_cast<std::uint32_t>(std::stoul(line.substr(39, 6))));
  }
  std::set<std::uint32_t> declared;
  for (const DeclaredRule& rule : declared_rules()) declared.insert(rule.rule);
  EXPECT_EQ(reported, declared);
}

}  // namespace
}  // namespace zemo
