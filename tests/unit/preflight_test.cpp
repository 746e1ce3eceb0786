#include "run/preflight.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "base/errors.h"
#include "test_files.h"
#include "test_folder.h"

namespace zemo {
namespace {

// The checks of a run about to write its outputs, in a fresh working folder holding the data
// file "data.csv" (its first record of institution 0001). The whole-program cases cover the
// outputs named as an input or another output; these name the same file in other ways.
class CheckBeforeOutputs : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.made());
    start_ = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(folder_.dir().c_str()), 0);
    write_text("data.csv", kData);
  }
  void TearDown() override { ASSERT_EQ(chdir(start_.c_str()), 0); }

  static constexpr const char* kData = "57204,0001,x\n";

  struct Outcome {
    bool refused;
    std::string err;
  };

  // Database mode with job 9 when rows names its rows file; normal mode otherwise, with -c
  // when control_update is set.
  static Outcome check(const std::string& rows, bool control_update) {
    zemo::Run run;
    std::FILE* err = std::tmpfile();
    run.console = Console{stdout, err, stdin};
    run.settings.data_file_name = "data.csv";
    if (!rows.empty()) {
      run.settings.database_mode = true;
      run.settings.job_number = 9;
      run.settings.rows_file_name = rows;
      run.info_file_name = "00000009.INF";
    } else {
      run.settings.control_update = control_update;
      run.info_file_name = "57204.INF";
      EXPECT_TRUE(run.data_file.open("data.csv"));
    }
    bool refused = false;
    try {
      check_before_outputs(run);
      EXPECT_TRUE(run.outputs_ours);
    } catch (const RunExit&) {
      refused = true;
      EXPECT_FALSE(run.outputs_ours);
    }
    Outcome outcome{refused, read_stream(err)};
    std::fclose(err);
    return outcome;
  }

 private:
  TempFolder folder_;
  std::string start_;
};

TEST_F(CheckBeforeOutputs, OneFileUnderTwoNamesIsRefused) {
  const struct {
    const char* name;
    std::function<void()> setup;
    std::string rows;  // database mode when set
    bool control_update;
    const char* refusal;  // the line written, or nullptr when the run may go on
  } cases[] = {
      // Two outputs that are not there yet, the same entry of the same folder.
      {"RowsFileThroughDotSlash", [] {}, "./00000009.ERRORS", false,
       "the rows file ./00000009.ERRORS is the report file 00000009.ERRORS"},
      {"RowsFileThroughAnotherFolder", [] { mkdir("sub", 0755); }, "sub/../00000009.SUMMARY", false,
       "the rows file sub/../00000009.SUMMARY is the report file 00000009.SUMMARY"},
      {"RowsFileOfTheSameNameInAnotherFolder", [] { mkdir("sub", 0755); }, "sub/00000009.ERRORS",
       false, nullptr},
      // Links to the data file.
      {"ErrorFileIsAHardLink", [] { link("data.csv", "57204.err"); }, "", false,
       "the error file 57204.err is the data file data.csv"},
      {"InformationFileIsAHardLink", [] { link("data.csv", "57204.INF"); }, "", false,
       "the information file 57204.INF is the data file data.csv"},
      {"ControlFileIsAHardLink", [] { link("data.csv", "0001_018.ctl"); }, "", true,
       "the control file 0001_018.ctl is the data file data.csv"},
      {"ControlFileIsASymlink", [] { symlink("data.csv", "0001_018.ctl"); }, "", true,
       "the control file 0001_018.ctl is the data file data.csv"},
      {"RowsFileIsAHardLink", [] { link("data.csv", "rows.txt"); }, "rows.txt", false,
       "the rows file rows.txt is the data file data.csv"},
      {"RowsFileIsASymlink", [] { symlink("./data.csv", "rows.txt"); }, "rows.txt", false,
       "the rows file rows.txt is the data file data.csv"},
      {"ReportFileIsASymlink", [] { symlink("data.csv", "00000009.WARNINGS"); }, "rows.txt", false,
       "the report file 00000009.WARNINGS is the data file data.csv"},
      // The information file is deleted and written anew by its name: a link there goes, and
      // the file it led to stays.
      {"InformationFileIsASymlink", [] { symlink("data.csv", "57204.INF"); }, "", false, nullptr},
  };
  for (const auto& c : cases) {
    for (const std::string& name : folder_entries(".")) {
      if (name != "data.csv") std::filesystem::remove_all(name);
    }
    c.setup();
    const Outcome outcome = check(c.rows, c.control_update);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(outcome.refused) << c.name << ": " << outcome.err;
      EXPECT_EQ(outcome.err, "") << c.name;
    } else {
      EXPECT_TRUE(outcome.refused) << c.name;
      EXPECT_EQ(
          outcome.err.rfind("Refused: " + std::string(c.refusal) + "; nothing was written.\n", 0),
          0u)
          << c.name << ": " << outcome.err;
    }
    EXPECT_EQ(read_file("data.csv"), kData) << c.name;
  }
}

}  // namespace
}  // namespace zemo
