/*
 * Checks the column heading that write_error_header produces, by writing it to real files in a
 * fresh temporary directory and comparing the whole content read back. One parameterised body runs
 * over the layouts of a normal run, each case changing default settings, and a separate test
 * covers database mode with three outputs open. In both, the outputs are closed before they are
 * read, and the directory is removed at the end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>

#include "report/report.h"
#include "test_files.h"

namespace zemo {
namespace {

// The set function receives default settings and changes just what the case is about. error_file
// is the complete expected content, so an empty string means that no heading is written.
struct HeaderCase {
  const char* name;
  std::function<void(RunSettings&)> set;
  std::string error_file;
};

const std::string kWords = "Record   ID               Fld Abbrev   Error  Sev. ";

class ErrorHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ErrorHeader, FirstCaseThatAppliesDecides) {
  // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
  // buffer; afterwards dir holds the real directory name.
  std::string dir = ::testing::TempDir() + "zemo-header-XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  RunSettings settings;
  GetParam().set(settings);
  Report report;
  ASSERT_TRUE(report.error_file.open(dir + "/err.txt"));
  write_error_header(settings, report);
  report.error_file.close();
  EXPECT_EQ(read_file(dir + "/err.txt"), GetParam().error_file);
  std::system(("rm -rf '" + dir + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ErrorHeader,
    ::testing::Values(HeaderCase{"Plain", [](RunSettings&) {}, "\n\n" + kWords + " Data\n"},
                      HeaderCase{"HundredColumns", [](RunSettings& s) { s.hundred_columns = true; },
                                 "\n\n" + kWords + std::string(96, ' ') + "Data\n"},
                      HeaderCase{"Explain", [](RunSettings& s) { s.explain = true; },
                                 "\n\n" + kWords + "Error Text                        Data\n"},
                      HeaderCase{"ExplainHundredColumns",
                                 [](RunSettings& s) {
                                   s.explain = true;
                                   s.hundred_columns = true;
                                 },
                                 "\n\n" + kWords + "Error Text                       " +
                                     std::string(96, ' ') + "Data\n"},
                      HeaderCase{"RawHasNone",
                                 [](RunSettings& s) {
                                   // Raw output is combined with a setting that widens the heading
                                   // elsewhere, to show that raw output wins and leaves the file
                                   // empty.
                                   s.raw_output = true;
                                   s.hundred_columns = true;
                                 },
                                 ""},
                      HeaderCase{"FixedLength",
                                 [](RunSettings& s) { s.output_format = OutputFormat::kFixed; },
                                 "Record   ID               Fld Abbrev   Error  Sev. Data" +
                                     std::string(36, ' ') + " English Text of Rule" +
                                     std::string(480, ' ') + "\n"},
                      HeaderCase{"CommaSeparated",
                                 [](RunSettings& s) { s.output_format = OutputFormat::kComma; },
                                 "Record,ID,Fld,Abbrev,Error,Sev.,Data,English Text of Rule\n"}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(ErrorHeaderDatabase, GoesToErrorsAndWarningsOnly) {
  std::string dir = ::testing::TempDir() + "zemo-header-XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  RunSettings settings;
  settings.database_mode = true;
  Report report;
  // The normal error file is opened too, so that its emptiness below shows that nothing was
  // written to an available output.
  ASSERT_TRUE(report.error_file.open(dir + "/err.txt"));
  ASSERT_TRUE(report.errors.open(dir + "/errors.txt"));
  ASSERT_TRUE(report.warnings.open(dir + "/warnings.txt"));
  write_error_header(settings, report);
  report.error_file.close();
  report.errors.close();
  report.warnings.close();
  // Database mode heads the number column with Rule where the other layouts have Error, and
  // includes the Error Text column although explain is not set here.
  const std::string header =
      "\n\nRecord   ID               Fld Abbrev   Rule   Sev. Error Text                       "
      "Data\n";
  EXPECT_EQ(read_file(dir + "/errors.txt"), header);
  EXPECT_EQ(read_file(dir + "/warnings.txt"), header);
  EXPECT_EQ(read_file(dir + "/err.txt"), "");
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace zemo
