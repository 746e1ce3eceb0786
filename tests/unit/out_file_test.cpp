// Unit tests of the writer of the output files: every way of writing notices a failure, with
// its reason, at the write that meets it or at the close at the latest; a borrowed stream's
// failures are left to its owner.
#include "base/out_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>  // mkdtemp

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "test_files.h"

namespace zemo {
namespace {

// More than the writer's buffer holds, so that the write itself reaches the file.
constexpr std::size_t kBeyondBuffer = 200000;

const struct {
  const char* name;
  std::function<void(OutFile&, std::size_t)> write;  // writes that many bytes
} kWrites[] = {
    {"print", [](OutFile& f, std::size_t n) { f.print("%*s", static_cast<int>(n), ""); }},
    {"write", [](OutFile& f, std::size_t n) { f.write(std::string(n, 'w')); }},
    {"put",
     [](OutFile& f, std::size_t n) {
       for (std::size_t i = 0; i < n; ++i) f.put('p');
     }},
    {"fill", [](OutFile& f, std::size_t n) { f.fill('$', n); }},
};

TEST(OutFile, AFailedWriteIsNoticedWhereItIsMetWithItsReason) {
  for (const auto& w : kWrites) {
    OutFile file;
    ASSERT_TRUE(file.open("/dev/full"));
    w.write(file, kBeyondBuffer);
    EXPECT_TRUE(file.failed()) << w.name;
    EXPECT_EQ(file.error(), ENOSPC) << w.name;
    file.close();
    EXPECT_TRUE(file.failed()) << w.name;
    EXPECT_EQ(file.name(), "/dev/full") << w.name;
  }
}

// A few bytes stay in the buffer until the close, which then fails.
TEST(OutFile, AFailedCloseIsNoticed) {
  for (const auto& w : kWrites) {
    OutFile file;
    ASSERT_TRUE(file.open("/dev/full"));
    w.write(file, 10);
    file.close();
    EXPECT_TRUE(file.failed()) << w.name;
    EXPECT_EQ(file.error(), ENOSPC) << w.name;
  }
}

TEST(OutFile, WritesThatSucceedAreAllInTheFile) {
  std::string pattern = testing::TempDir() + "out_file_test_XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string path = pattern + "/out.txt";
  OutFile file;
  ASSERT_TRUE(file.open(path));
  for (const auto& w : kWrites) w.write(file, kBeyondBuffer);
  file.close();
  EXPECT_FALSE(file.failed());
  EXPECT_EQ(file.error(), 0);
  EXPECT_EQ(read_file(path).size(), std::size(kWrites) * kBeyondBuffer);
  // Opening again starts afresh, and a file that cannot be created is refused.
  EXPECT_FALSE(file.open(pattern + "/missing/out.txt"));
  std::filesystem::remove_all(pattern);
}

// Each test in a fresh temporary folder, removed afterwards.
class OutFileInFolder : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "out_file_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// The file moves with the writer: the moved-from writer holds nothing, so that closing it
// after the new owner closed the file touches nothing.
TEST_F(OutFileInFolder, AMovedWriterHandsItsFileOver) {
  OutFile first;
  ASSERT_TRUE(first.open(path("a.txt")));
  first.write("a");
  OutFile second(std::move(first));
  EXPECT_FALSE(first.is_open());
  ASSERT_TRUE(second.is_open());
  second.write("b");
  second.close();
  first.close();
  EXPECT_EQ(read_file(path("a.txt")), "ab");

  // Assigning over an open writer closes its file first.
  OutFile third;
  ASSERT_TRUE(third.open(path("c.txt")));
  third.write("c");
  ASSERT_TRUE(first.open(path("d.txt")));
  third = std::move(first);
  EXPECT_EQ(read_file(path("c.txt")), "c");
  EXPECT_FALSE(first.is_open());
  EXPECT_EQ(third.name(), path("d.txt"));
}

TEST(OutFile, ABorrowedStreamsFailuresAreLeftToItsOwner) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  OutFile file;
  file.borrow(full);
  for (const auto& w : kWrites) w.write(file, kBeyondBuffer);
  file.close();
  EXPECT_FALSE(file.failed());
  EXPECT_TRUE(file.name().empty());
  std::fclose(full);
}

}  // namespace
}  // namespace zemo
