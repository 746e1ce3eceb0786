#include "run/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run/versions.h"
#include "test_files.h"
#include "test_folder.h"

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

  // interrupt, when given, is the signal the run is asked to end by (run/signals.h).
  Result run(std::vector<const char*> args, const std::atomic<int>* interrupt = nullptr) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const Console console{out, err, stdin};
    const int code = run_program(static_cast<int>(args.size()), args.data(), console, interrupt);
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

// Records of 56 fields that break rules (the code lists are empty); institution 0001.
void write_records(const char* path, int count) {
  std::string record = "57204,0001";
  for (int f = 3; f <= 56; ++f) record += ",1";
  std::ofstream data(path);
  for (int i = 0; i < count; ++i) data << record << '\n';
}

// Lines of text that begin with an eight-digit line number: the hit lines of a report.
std::size_t count_hit_lines(const std::string& text) {
  std::size_t count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 8 && line.find_first_not_of("0123456789") == 8) ++count;
  }
  return count;
}

constexpr const char* kFull = "No space left on device";

// Every output file is checked: a write that fails ends the run with internal error 5 and a
// line naming the file and the reason (a symlink to /dev/full: writes fail, reads end at once).
// Only streams may be such links; a file written whole that leads to a device is refused
// before the run starts, with nothing written.
TEST_F(RunProgram, AFailedWriteOfAnOutputFileEndsTheRunWithInternalError5) {
  write_records("data.csv", 3);
  std::ofstream("57204rl.csv") << "Rule,Text\n";
  const std::vector<const char*> normal = {"zemo", "data.csv", "-q", "-c"};
  const std::vector<const char*> database = {"zemo", "data.csv", "-f3", "-orows.txt"};
  const struct {
    const char* full;  // the file made a symlink to /dev/full
    const std::vector<const char*>& args;
    int exit_code;
    const char* role;  // of a file written whole, which is refused
  } cases[] = {
      {"57204.err", normal, -1, nullptr},
      {"rows.txt", database, 5, nullptr},
      {"0001_018.ctl", normal, -1, "control file"},
      {"00000003.ERRORS", database, 5, "report file"},
      {"00000003.WARNINGS", database, 5, "report file"},
      {"00000003.SUMMARY", database, 5, "report file"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(c.full);  // an earlier case's run may have made it
    std::filesystem::remove("00000003.INF");
    ASSERT_EQ(symlink("/dev/full", c.full), 0);
    const Result r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.full;
    const std::string expected =
        c.role == nullptr ? "Writing " + std::string(c.full) + " failed: " + kFull + "\n"
                          : "Refused: the " + std::string(c.role) + " " + c.full +
                                " leads to a character device, not a regular file; nothing was "
                                "written.\n";
    EXPECT_NE(r.err.find(expected), std::string::npos) << c.full << ": " << r.err;
    if (c.exit_code == -1) {
      EXPECT_NE(r.err.find("zemo- Internal Error: #5\n"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find("#############    ### ######## 5      ####   #\n"), std::string::npos);
    }
    if (c.role == nullptr && c.exit_code == 5) {
      EXPECT_EQ(read_file("00000003.INF").rfind("[Flags]\nInternalError=IERR_FOUTPUT\n", 0), 0u)
          << c.full;
    }
    if (c.role != nullptr) {
      EXPECT_FALSE(std::filesystem::exists("00000003.INF")) << c.full << ": written after all";
    }
    ASSERT_EQ(unlink(c.full), 0);
  }
}

// An information file that stands as a folder is refused before the run starts, and the
// folder stays (it is never removed, empty or not).
TEST_F(RunProgram, AnInformationFileThatIsAFolderIsRefused) {
  write_records("data.csv", 1);
  std::ofstream("57204rl.csv") << "Rule,Text\n";
  ASSERT_EQ(mkdir("57204.INF", 0755), 0);
  ASSERT_EQ(mkdir("00000003.INF", 0755), 0);
  std::ofstream("00000003.INF/keep");
  const Result normal = run({"zemo", "data.csv", "-q"});
  EXPECT_EQ(normal.exit_code, -1);
  EXPECT_NE(normal.err.find("Refused: the information file 57204.INF is a folder, not a regular "
                            "file; nothing was written.\nzemo- Internal Error: #5\n"),
            std::string::npos)
      << normal.err;
  const Result database = run({"zemo", "data.csv", "-f3", "-orows.txt"});
  EXPECT_EQ(database.exit_code, 5);
  EXPECT_NE(database.err.find("Refused: the information file 00000003.INF is a folder"),
            std::string::npos)
      << database.err;
  EXPECT_TRUE(std::filesystem::is_directory("57204.INF"));
  EXPECT_TRUE(std::filesystem::exists("00000003.INF/keep"));
  EXPECT_FALSE(std::filesystem::exists("rows.txt"));  // stopped before any output file
  EXPECT_FALSE(std::filesystem::exists("57204.err"));
}

// A control file that is a symbolic link is rewritten at its target, in the target's folder,
// and the link stays a link; no temporary is left in either folder.
TEST_F(RunProgram, AControlFileLinkIsWrittenAtItsTarget) {
  write_records("data.csv", 2);
  ASSERT_EQ(mkdir("shared", 0755), 0);
  std::ofstream("shared/0001_018.ctl") << "[Contact]\nName=A. Officer\n";
  ASSERT_EQ(symlink("shared/0001_018.ctl", "0001_018.ctl"), 0);
  const Result r = run({"zemo", "data.csv", "-q", "-c"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink("0001_018.ctl"));
  const std::string control = read_file("shared/0001_018.ctl");
  EXPECT_NE(control.find("NumberOfRecords=2\n"), std::string::npos) << control;
  EXPECT_NE(control.find("Name=A. Officer\n"), std::string::npos) << control;
  for (const char* folder : {".", "shared"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().string().find(".zemo-tmp"), std::string::npos) << entry.path();
    }
  }
}

// A full disk stops the run at the record whose lines met it; everything written before
// that, in the other files too, is kept. Only INSTID is validated (one error a record) and
// there is no error limit, so the run would otherwise read every record.
TEST_F(RunProgram, AFullDiskStopsTheRunAtOnceAndKeepsWhatWasWritten) {
  std::ofstream("57204rl.csv") << "Rule,Text\n";
  constexpr unsigned kRecords = 2000;
  write_records("data.csv", kRecords);
  const Result r = run({"zemo", "data.csv", "-f3", "-o/dev/full", "-e0", "-n", "-i002"});
  EXPECT_EQ(r.exit_code, 5);
  const std::size_t at = r.err.find(" #############    ### ######## 5 ");
  ASSERT_GE(at, 8u) << r.err;
  const unsigned stopped_at = static_cast<unsigned>(std::stoul(r.err.substr(at - 8, 8)));
  EXPECT_GT(stopped_at, 0u);
  EXPECT_LT(stopped_at, kRecords / 2) << "the run went on after the rows file failed";
  const std::string errors = read_file("00000003.ERRORS");
  EXPECT_EQ(count_hit_lines(errors), stopped_at);
  EXPECT_EQ(errors.back(), '\n');
}

// A failed write met while an internal error or a data structure error ends the run is named,
// once, and the exit under way keeps its code; with -y the run goes on, so the failure ends it.
TEST_F(RunProgram, AFailedWriteDuringAnotherExitKeepsThatExitsCode) {
  std::ofstream("57204rl.csv") << "Rule,Text\n";
  std::ofstream("short.csv") << "57204,0001,x\n";  // too few fields: a data structure error
  write_records("good_then_short.csv", 1);
  std::ofstream("good_then_short.csv", std::ios::app) << "57204,0001,x\n";
  const struct {
    const char* full;
    std::vector<const char*> args;
    int exit_code;
  } cases[] = {
      {"57204.err", {"zemo", "short.csv", "-q"}, 0},
      {"57204.err", {"zemo", "short.csv", "-q", "-y"}, -1},
      // A row is written, then the data structure error of line 2 ends the run, and the close
      // of the full rows file fails.
      {"rows.txt", {"zemo", "good_then_short.csv", "-f3", "-orows.txt"}, 0},
      // A read error (internal error 4) and then the close of the full error file.
      {"57204.err", {"zemo", "/proc/self/mem", "-q"}, -1},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(c.full);  // an earlier case's run may have made it
    ASSERT_EQ(symlink("/dev/full", c.full), 0);
    const Result r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.full;
    const std::string line = "Writing " + std::string(c.full) + " failed: " + kFull + "\n";
    const std::size_t first = r.err.find(line);
    EXPECT_NE(first, std::string::npos) << c.full << ": " << r.err;
    EXPECT_EQ(r.err.find(line, first + 1), std::string::npos) << "named twice: " << r.err;
    ASSERT_EQ(unlink(c.full), 0);
  }
}

// The console is not an output file: a full console or a closed pipe changes nothing, and
// neither does the standard error stream that database mode writes its hit lines to.
TEST_F(RunProgram, ConsoleWriteFailuresDoNotChangeTheExitCode) {
  write_records("data.csv", 3);
  std::ofstream("57204rl.csv") << "Rule,Text\n";
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  const Console console{full, full, stdin};
  for (const std::vector<const char*>& args :
       {std::vector<const char*>{"zemo", "data.csv"},
        std::vector<const char*>{"zemo", "data.csv", "-f3", "-orows.txt"}}) {
    EXPECT_EQ(run_program(static_cast<int>(args.size()), args.data(), console), 0) << args.size();
  }
  std::fclose(full);
  EXPECT_GT(count_hit_lines(read_file("57204.err")), 0u);
  EXPECT_GT(count_hit_lines(read_file("00000003.ERRORS")), 0u);
}

// Reading /proc/self/mem from its start fails (nothing is mapped at address 0): a real read
// error of an opened data file.
TEST_F(RunProgram, ReadErrorOfTheDataFileIsAnInternalError) {
  const char* data = "/proc/self/mem";
  const Result normal = run({"zemo", data, "-q"});
  EXPECT_EQ(normal.exit_code, -1);
  EXPECT_NE(normal.err.find("Reading the data file /proc/self/mem failed: "), std::string::npos);
  EXPECT_NE(normal.err.find("zemo- Internal Error: #4\n"), std::string::npos) << normal.err;

  std::ofstream("57204rl.csv") << "Rule,Text\n";
  const Result database = run({"zemo", data, "-f3", "-orows.txt"});
  EXPECT_EQ(database.exit_code, 4);
  EXPECT_NE(database.err.find("00000001 #############    ### ######## 4      ####   #\n"),
            std::string::npos)
      << database.err;
  // The read of line 1 failed: the start-up keys are there, and the error beside them.
  EXPECT_EQ(read_file("00000003.INF").rfind("[Flags]\nInternalError=IERR_FINPUT\n\n[Main]\n", 0),
            0u);
}

// A directory opens but cannot be read: it is refused before any output file is replaced.
TEST_F(RunProgram, DataFileThatIsADirectoryIsRefusedBeforeTheOutputFiles) {
  ASSERT_EQ(mkdir("folder.csv", 0755), 0);
  std::ofstream("57204rl.csv") << "Rule,Text\n";
  for (const char* name : {"57204.err", "rows.txt"}) std::ofstream(name) << "earlier run\n";
  const Result normal = run({"zemo", "folder.csv", "-q"});
  const Result database = run({"zemo", "folder.csv", "-f3", "-orows.txt"});
  EXPECT_EQ(normal.exit_code, -1);
  EXPECT_EQ(database.exit_code, 4);
  for (const Result* r : {&normal, &database}) {
    EXPECT_NE(r->err.find("Reading the data file folder.csv failed: Is a directory\n"),
              std::string::npos)
        << r->err;
  }
  EXPECT_EQ(read_file("57204.err"), "earlier run\n");
  EXPECT_EQ(read_file("rows.txt"), "earlier run\n");
  EXPECT_EQ(read_file("00000003.INF"), "[Flags]\nInternalError=IERR_FINPUT\n\n");
}

// A run asked to end before it reads a record stops in good order: exit code 128 + the signal,
// its line on the error stream, the information file as written at the start, the control
// file untouched and no temporary file left. In database mode the report files of the run
// before stay.
TEST_F(RunProgram, AnInterruptBeforeTheFirstRecordEndsTheRunInGoodOrder) {
  write_records("data.csv", 3);
  std::ofstream("57204rl.csv") << "Rule,Text\n";
  const std::string control = "[Contact]\nName=A. Officer\n";
  std::ofstream("0001_018.ctl") << control;
  ASSERT_EQ(run({"zemo", "data.csv", "-f7", "-orows.txt"}).exit_code, 0);
  const std::string earlier_errors = read_file("00000007.ERRORS");
  ASSERT_FALSE(earlier_errors.empty());

  const std::atomic<int> sigint{SIGINT};
  const std::string interrupted =
      "\nInterrupted by SIGINT before line 00000001: the files written so far are closed; the "
      "information and control files keep their last complete version.\n";
  // The keys the start writes, without the totals of the end or a flag of an error.
  const std::string date = "[Main]\nDateWritten=" + std::string(kRulesDate) + "\n";
  const std::string rules = "RulesVersion=" + std::string(kRulesVersion) + "\n\n";
  const std::string version =
      "Version=" + std::string(kProgramVersionMajor) + "." + kProgramVersionMinor + "\n";
  const struct {
    std::vector<const char*> args;
    const char* info;
    std::string start_keys;
  } cases[] = {
      {{"zemo", "data.csv", "-q", "-c"}, "57204.INF", date + version + rules},
      {{"zemo", "data.csv", "-f7", "-orows.txt"}, "00000007.INF", date + rules},
  };
  for (const auto& c : cases) {
    const Result r = run(c.args, &sigint);
    EXPECT_EQ(r.exit_code, 130) << c.info;
    EXPECT_NE(r.err.find(interrupted), std::string::npos) << c.info << ": " << r.err;
    EXPECT_EQ(read_file(c.info), c.start_keys) << c.info;
    EXPECT_EQ(read_file("0001_018.ctl"), control);
    EXPECT_EQ(read_file("00000007.ERRORS"), earlier_errors) << c.info;
    for (const std::string& name : folder_entries(".")) {
      EXPECT_FALSE(name.ends_with(".zemo-tmp")) << c.info << ": " << name << " left";
    }
  }
}

// An allocation unit out of range is a refused switch: the run ends before it touches any file,
// so every file of the earlier runs, normal and database, stays byte for byte.
TEST_F(RunProgram, AnAllocationUnitOutOfRangeLeavesEveryFileAsItWas) {
  write_records("data.csv", 2);
  std::ofstream("57204rl.csv") << "Rule,Text\n";
  ASSERT_EQ(run({"zemo", "data.csv", "-q"}).exit_code, 0);
  ASSERT_EQ(run({"zemo", "data.csv", "-f3", "-orows.txt"}).exit_code, 0);
  const auto files = [] {
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      found.emplace_back(entry.path().filename().string(), read_file(entry.path().string()));
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  const auto before = files();
  for (const char* name :
       {"57204.err", "57204.INF", "00000003.INF", "00000003.ERRORS", "rows.txt"}) {
    ASSERT_TRUE(std::filesystem::exists(name)) << name;
  }
  const struct {
    std::vector<const char*> args;
    int exit_code;
    const char* err;
  } kCases[] = {
      {{"zemo", "data.csv", "-q", "-a0"},
       -1,
       "Allocation unit must be from 1 to 1073741823: 0\nzemo- Internal Error: #3\n"},
      {{"zemo", "-a-1", "data.csv", "-c"},
       -1,
       "Allocation unit must be from 1 to 1073741823: -1\nzemo- Internal Error: #3\n"},
      {{"zemo", "data.csv", "-f3", "-orows.txt", "-a0"},
       3,
       "00000000 #############    ### ######## 3      ####   #\n"},
      {{"zemo", "-a1073741824", "data.csv", "-f3", "-orows.txt"},
       3,
       "00000000 #############    ### ######## 3      ####   #\n"},
  };
  for (const auto& c : kCases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(files(), before) << c.err;
  }
}

// --help and --version write their text to the standard output and end the run with exit code
// 0 before it touches any file, wherever they stand and in either mode.
TEST_F(RunProgram, HelpAndVersionWriteOnlyTheirTextAndExitWithZero) {
  write_records("data.csv", 2);
  const std::vector<std::string> before = folder_entries(".");
  const std::string version = "ZEMO Record Validation Program " +
                              std::string(kProgramVersionMajor) + "." + kProgramVersionMinor +
                              "\nValidation Rules Version " + kRulesVersion +
                              "\nDate written: " + kRulesDate + "\n";
  const struct {
    std::vector<const char*> args;
    bool help;
  } kCases[] = {
      {{"zemo", "--help"}, true},
      {{"zemo", "data.csv", "-c", "--help", "-k"}, true},
      {{"zemo", "--unix-exit-codes", "data.csv", "--help"}, true},
      {{"zemo", "data.csv", "-f3", "-orows.txt", "--help"}, true},
      {{"zemo", "--version"}, false},
      {{"zemo", "data.csv", "-f3", "--unix-exit-codes", "--version"}, false},
  };
  for (const auto& c : kCases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.exit_code, 0) << c.args.back();
    EXPECT_EQ(r.err, "") << c.args.back();
    if (c.help) {
      EXPECT_TRUE(r.out.starts_with("Usage: zemo <filename> [switches] [options]\n")) << r.out;
      EXPECT_NE(r.out.find("\n  --unix-exit-codes "), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out, version);
    }
    EXPECT_EQ(folder_entries("."), before) << c.args.back();
  }
}

// --unix-exit-codes: 0 clean, 1 errors or a data structure error, 2 a bad command line or an
// internal error, in both modes; a signal keeps 128 + its number. Without it the codes stay.
TEST_F(RunProgram, UnixExitCodesInBothModes) {
  std::ofstream("57204rl.csv") << "Rule,Text\n";
  write_records("data.csv", 2);                    // breaks rules: errors
  std::ofstream("short.csv") << "57204,0001,x\n";  // a data structure error
  const std::atomic<int> sigint{SIGINT};
  const struct {
    std::vector<const char*> args;  // --unix-exit-codes is put right after the program
    int own;
    int unix_code;
    const std::atomic<int>* interrupt;
  } kCases[] = {
      {{"zemo", "data.csv", "-q", "-n"}, 1, 0, nullptr},  // -n alone validates no field
      {{"zemo", "data.csv", "-q"}, 0, 1, nullptr},
      {{"zemo", "short.csv", "-q"}, 0, 1, nullptr},
      {{"zemo", "data.csv", "-k"}, -1, 2, nullptr},
      {{"zemo", "data.csv", "--jsn"}, -1, 2, nullptr},
      {{"zemo", "missing.csv", "-q"}, -1, 2, nullptr},
      {{"zemo", "data.csv", "-q"}, 130, 130, &sigint},
      {{"zemo", "data.csv", "-f3", "-orows.txt", "-n"}, 1, 0, nullptr},
      {{"zemo", "data.csv", "-f3", "-orows.txt"}, 0, 1, nullptr},
      {{"zemo", "short.csv", "-f3", "-orows.txt"}, 0, 1, nullptr},
      {{"zemo", "data.csv", "-f3", "-orows.txt", "-k"}, 3, 2, nullptr},
      {{"zemo", "data.csv", "-f3", "-orows.txt", "--jsn"}, 3, 2, nullptr},
      {{"zemo", "data.csv", "-f3", "-orows.txt"}, 130, 130, &sigint},
  };
  for (const auto& c : kCases) {
    std::vector<const char*> with = c.args;
    with.insert(with.begin() + 1, "--unix-exit-codes");
    EXPECT_EQ(run(c.args, c.interrupt).exit_code, c.own) << c.args[1] << ' ' << c.args.back();
    EXPECT_EQ(run(with, c.interrupt).exit_code, c.unix_code) << c.args[1] << ' ' << c.args.back();
  }
  // Like -f, the option counts from where it stands: a bad switch before it keeps its code.
  EXPECT_EQ(run({"zemo", "data.csv", "-k", "--unix-exit-codes"}).exit_code, -1);
  EXPECT_EQ(run({"zemo", "data.csv", "-q", "-a0", "--unix-exit-codes"}).exit_code, 2);
}

// The information file lists a long option like any other argument. The database job's own
// ExitCode key keeps the program's convention.
TEST_F(RunProgram, TheInformationFileListsLongOptions) {
  std::ofstream("57204rl.csv") << "Rule,Text\n";
  write_records("data.csv", 1);
  ASSERT_EQ(run({"zemo", "data.csv", "--unix-exit-codes", "-q", "-n"}).exit_code, 0);
  const std::string info = read_file("57204.INF");
  // The file keeps its keys in an order of its own: each one is looked for alone.
  for (const char* line : {"\nArg000=zemo\n", "\nArg001=data.csv\n", "\nArg002=--unix-exit-codes\n",
                           "\nArg003=-q\n", "\nArg004=-n\n", "\nnArgs=5\n"}) {
    EXPECT_NE(info.find(line), std::string::npos) << line << info;
  }
  ASSERT_EQ(run({"zemo", "--unix-exit-codes", "data.csv", "-f3", "-orows.txt", "-n"}).exit_code, 0);
  const std::string job = read_file("00000003.INF");
  EXPECT_NE(job.find("\nArg001=--unix-exit-codes\n"), std::string::npos) << job;
  EXPECT_NE(job.find("\nExitCode=1\n"), std::string::npos) << job;
}

}  // namespace
}  // namespace zemo
