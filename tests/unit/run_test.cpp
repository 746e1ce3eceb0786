#include "run/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_files.h"

namespace zemo {
namespace {

// Runs each test in a fresh working folder; the program reads and writes relative names.
class RunProgram : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "zemo-run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    start_ = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // Empty reference files: every code list is empty.
    for (const char* name : {"57204va.csv", "postcode.csv", "vurncode.csv"}) {
      std::ofstream{name};
    }
    // A rule-text file without texts, for database mode (which always explains).
    std::ofstream("57204.bin", std::ios::binary).write("\0\0\0\0", 4);
  }
  void TearDown() override {
    // Leave the folder before removing it, so later tests in this process have a working folder.
    ASSERT_EQ(chdir(start_.c_str()), 0);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  struct Result {
    int exit_code;
    std::string out, err;
  };

  Result run(std::vector<const char*> args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const Console console{out, err, stdin};
    const int code = run_program(static_cast<int>(args.size()), args.data(), console);
    Result r{code, read_stream(out), read_stream(err)};
    std::fclose(out);
    std::fclose(err);
    return r;
  }

  std::string dir_;
  std::string start_;
};

TEST_F(RunProgram, NoArgumentsAtAllShowsTheUsageWithAnEmptyName) {
  const Result r = run({});
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_NE(r.err.find("Usage:  <filename> [switches]\n"), std::string::npos) << r.err;
}

TEST_F(RunProgram, WholeRunsRepeatInOneProcessWithTheSameResult) {
  {
    std::ofstream data("data.csv");
    data << "57204,0001,x\n\n";  // one short line, one empty line: both data structure errors
  }
  const Result first = run({"zemo", "data.csv", "-y", "-q"});
  const std::string first_errors = read_file("57204.err");
  const Result second = run({"zemo", "data.csv", "-y", "-q"});
  EXPECT_EQ(first.exit_code, 0);  // the short record breaks rules of its first fields
  EXPECT_EQ(second.exit_code, first.exit_code);
  // The elapsed time may differ by a second between the runs; the rest is the same.
  const auto timeless = [](std::string text) {
    const std::size_t at = text.find(" seconds elapsed.");
    if (at != std::string::npos)
      text.erase(text.rfind('\n', at) + 1, text.find('\n', at) - text.rfind('\n', at));
    return text;
  };
  EXPECT_EQ(timeless(second.out), timeless(first.out));
  EXPECT_EQ(second.err, first.err);
  EXPECT_EQ(read_file("57204.err"), first_errors);
  EXPECT_NE(first_errors.find("Only 3 fields in Line 00000001"), std::string::npos);
  EXPECT_NE(first_errors.find("Zero length line(ln= 00000002) in Data File."), std::string::npos);
}

TEST_F(RunProgram, ReadErrorOfTheDataFileIsAnInternalError) {
  ASSERT_EQ(mkdir("folder.csv", 0755), 0);
  const Result normal = run({"zemo", "folder.csv", "-q"});
  EXPECT_EQ(normal.exit_code, -1);
  EXPECT_NE(normal.err.find("Reading the data file folder.csv failed: "), std::string::npos);
  EXPECT_NE(normal.err.find("zemo- Internal Error: #4\n"), std::string::npos) << normal.err;

  std::ofstream("57204rl.csv") << "Rule,Text\n";
  const Result database = run({"zemo", "folder.csv", "-f3", "-orows.txt"});
  EXPECT_EQ(database.exit_code, 4);
  EXPECT_NE(database.err.find("00000001 #############    ### ######## 4      ####   #\n"),
            std::string::npos)
      << database.err;
  // The read of line 1 failed: the start-up keys are there, and the error beside them.
  EXPECT_EQ(read_file("00000003.INF").rfind("[Flags]\nInternalError=IERR_FINPUT\n\n[Main]\n", 0),
            0u);
}

}  // namespace
}  // namespace zemo
