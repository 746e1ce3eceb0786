// Unit tests of the writer of the output files: every way of writing notices a failure, with
// its reason, at the write that meets it or at the close at the latest; a borrowed stream's
// failures are left to its owner.
#include "base/out_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>  // mkdtemp
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "test_files.h"
#include "test_folder.h"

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
  void SetUp() override { ASSERT_TRUE(folder_.made()); }
  std::string path(const std::string& name) const { return folder_.path(name); }
  std::vector<std::string> entries() const { return folder_entries(folder_.dir()); }

  TempFolder folder_;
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

// The text goes to a temporary while it is written; the old file stays until the close puts
// the whole new text in its place, with the old file's mode, through its link.
TEST_F(OutFileInFolder, AReplacingFileTakesTheOldOnesPlaceOnlyAtTheClose) {
  write_text(path("real.txt"), "old\n");
  ASSERT_EQ(chmod(path("real.txt").c_str(), 0604), 0);
  std::filesystem::create_symlink("real.txt", path("out.txt"));
  OutFile file;
  ASSERT_TRUE(file.open_replacing(path("out.txt")));
  for (const auto& w : kWrites) w.write(file, kBeyondBuffer);
  EXPECT_EQ(read_file(path("real.txt")), "old\n");
  const std::vector<std::string> writing = entries();
  ASSERT_EQ(writing.size(), 3U);
  EXPECT_TRUE(is_temporary_name(writing[0])) << writing[0];

  file.close();
  EXPECT_FALSE(file.failed());
  EXPECT_EQ(file.error(), 0);
  EXPECT_EQ(file.name(), path("out.txt"));
  EXPECT_EQ(read_file(path("real.txt")).size(), std::size(kWrites) * kBeyondBuffer);
  EXPECT_EQ(mode_of(path("real.txt")), 0604U);
  EXPECT_TRUE(std::filesystem::is_symlink(path("out.txt")));
  EXPECT_EQ(entries(), (std::vector<std::string>{"out.txt", "real.txt"}));
}

// An interrupted run discards what it wrote, and a writer destroyed before its close has not
// finished: the old file stays in both cases. A plain file is closed with what it was given.
TEST_F(OutFileInFolder, ADiscardedReplacingFileLeavesTheOldOne) {
  const struct {
    const char* label;
    std::function<void(std::unique_ptr<OutFile>&)> end;
  } kEnds[] = {
      {"discard", [](std::unique_ptr<OutFile>& f) { f->discard(); }},
      {"destroyed unclosed", [](std::unique_ptr<OutFile>& f) { f.reset(); }},
  };
  for (const auto& e : kEnds) {
    SCOPED_TRACE(e.label);
    write_text(path("old.txt"), "old\n");
    auto file = std::make_unique<OutFile>();
    ASSERT_TRUE(file->open_replacing(path("old.txt")));
    file->write(std::string(kBeyondBuffer, 'n'));
    file->write("and some buffered");
    e.end(file);
    EXPECT_EQ(read_file(path("old.txt")), "old\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"old.txt"});
  }
  OutFile plain;
  ASSERT_TRUE(plain.open(path("plain.txt")));
  plain.write("kept");
  plain.discard();
  EXPECT_FALSE(plain.is_open());
  EXPECT_EQ(read_file(path("plain.txt")), "kept");
}

// What may not be rewritten is refused at the open, with its reason and nothing created; a
// plain open still writes to a device.
TEST_F(OutFileInFolder, AReplacingOpenRefusesWhatIsNotARegularFile) {
  ASSERT_TRUE(std::filesystem::create_directory(path("sub")));
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  const struct {
    std::string name;
    int error;
  } kCases[] = {{path("sub"), EISDIR}, {path("fifo"), EINVAL}, {"/dev/null", EINVAL}};
  const std::vector<std::string> before = entries();
  for (const auto& c : kCases) {
    OutFile file;
    errno = 0;
    EXPECT_FALSE(file.open_replacing(c.name)) << c.name;
    EXPECT_EQ(errno, c.error) << c.name;
    EXPECT_FALSE(file.is_open());
    EXPECT_FALSE(file.failed());
    file.close();
  }
  EXPECT_EQ(entries(), before);
  EXPECT_TRUE(folder_entries(path("sub")).empty());

  OutFile device;
  ASSERT_TRUE(device.open("/dev/null"));
  device.write(std::string(kBeyondBuffer, 'd'));
  device.close();
  EXPECT_FALSE(device.failed());
}

TEST_F(OutFileInFolder, AReplacingOpenRefusesAWriteProtectedFileWithEACCES) {
  write_text(path("old.txt"), "old\n");
  ASSERT_EQ(chmod(path("old.txt").c_str(), 0444), 0);
  bool bound = false;  // whether permission bits bind the thread at all
  bool opened = true;
  int error = 0;
  const bool ran = run_bound_by_permissions([&] {
    const int fd = open(path("old.txt").c_str(), O_WRONLY | O_CLOEXEC);
    bound = fd < 0 && errno == EACCES;
    if (fd >= 0) close(fd);
    if (!bound) return;
    OutFile file;
    opened = file.open_replacing(path("old.txt"));
    error = errno;
  });
  if (!ran || !bound) GTEST_SKIP() << "permission bits do not bind this process";
  EXPECT_FALSE(opened);
  EXPECT_EQ(error, EACCES);
  EXPECT_EQ(read_file(path("old.txt")), "old\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"old.txt"});
}

// A write that fails where it is met, or in the close's flush: either way the failure is
// recorded and the old file stays, with no temporary left.
TEST_F(OutFileInFolder, AFailedWriteOfAReplacingFileLeavesTheOldOne) {
  const struct {
    const char* label;
    std::size_t size;
  } kCases[] = {{"at the write", kBeyondBuffer}, {"at the close", 5000}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    write_text(path("old.txt"), "old\n");
    OutFile file;
    {
      const FileSizeLimit limit(4096);
      ASSERT_TRUE(limit.set());
      ASSERT_TRUE(file.open_replacing(path("old.txt")));
      file.write(std::string(c.size, 'n'));
      file.close();
    }
    EXPECT_TRUE(file.failed());
    EXPECT_EQ(file.error(), EFBIG);
    EXPECT_EQ(read_file(path("old.txt")), "old\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"old.txt"});
  }
}

// Something else took the target's place while the file was written: the close's rename fails.
TEST_F(OutFileInFolder, AFailedRenameAtTheCloseIsRecorded) {
  OutFile file;
  ASSERT_TRUE(file.open_replacing(path("out.txt")));
  file.write("new");
  ASSERT_TRUE(std::filesystem::create_directory(path("out.txt")));
  write_text(path("out.txt/inner.txt"), "inner\n");
  file.close();
  EXPECT_TRUE(file.failed());
  EXPECT_EQ(file.error(), EISDIR);
  EXPECT_EQ(entries(), std::vector<std::string>{"out.txt"});
  EXPECT_EQ(read_file(path("out.txt/inner.txt")), "inner\n");
}

using OutFileOnAFullDisk = TinyDiskTest;

TEST_F(OutFileOnAFullDisk, AReplacingFileLeavesTheOldOneAndRecordsENOSPC) {
  write_text(path("old.txt"), "old bytes\n");
  ASSERT_TRUE(fill_disk("filler"));
  OutFile file;
  ASSERT_TRUE(file.open_replacing(path("old.txt")));
  file.write(std::string(kBeyondBuffer, 'n'));
  file.close();
  EXPECT_TRUE(file.failed());
  EXPECT_EQ(file.error(), ENOSPC);
  EXPECT_EQ(read_file(path("old.txt")), "old bytes\n");
  EXPECT_EQ(folder_entries(dir()), (std::vector<std::string>{"filler", "old.txt"}));
}

}  // namespace
}  // namespace zemo
