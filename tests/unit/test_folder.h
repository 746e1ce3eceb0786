// Helpers of the tests that write files: a fresh folder per test, the ways to make a write or
// an open fail on purpose (a write-protected file that even root may not write, a file size
// limit, a full disk), and looking at what a folder holds afterwards.
#pragma once

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdlib.h>  // mkdtemp
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zemo {

// A folder made afresh for one test and removed, with all it holds, at its end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = ::testing::TempDir() + "zemo_test_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  bool made() const { return !dir_.empty(); }
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// The names in folder (without "." and ".."), sorted.
inline std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The permission bits of the file at path (its links followed); 0 when it is missing.
inline mode_t mode_of(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Runs body on a thread of its own whose overrides of file permissions (those of root) are
// dropped, so that permission bits bind it as they bind any user. Capabilities belong to a
// thread, so the rest of the process keeps its own. False when they cannot be dropped.
inline bool run_bound_by_permissions(const std::function<void()>& body) {
  bool dropped = false;
  std::thread([&] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};  // 0: this thread
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) return;
    for (const unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      data[cap / 32].effective &= ~(1U << (cap % 32));
    }
    if (syscall(SYS_capset, &header, data) != 0) return;
    dropped = true;
    body();
  }).join();
  return dropped;
}

// While it lives, a write that would make a file longer than limit bytes fails with EFBIG
// (the signal such a write also raises is ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &old_limit_);
    old_action_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = old_limit_;
    lower.rlim_cur = limit;
    set_ = setrlimit(RLIMIT_FSIZE, &lower) == 0;
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_action_);
  }
  bool set() const { return set_; }

 private:
  rlimit old_limit_{};
  void (*old_action_)(int) = SIG_DFL;
  bool set_ = false;
};

// A test in a tiny file system of its own (a tmpfs of kTinyDiskSize bytes mounted on a fresh
// folder), so that a disk can be filled. Needs a process that may mount: the test is skipped,
// saying why, where it may not. The file system is unmounted at the end of every test.
class TinyDiskTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kTinyDiskSize = 64 * 1024;

  void SetUp() override {
    ASSERT_TRUE(folder_.made());
    if (geteuid() != 0) GTEST_SKIP() << "filling a disk needs a tmpfs, and mounting one root";
    const std::string options = "size=" + std::to_string(kTinyDiskSize);
    if (mount("tmpfs", folder_.dir().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      GTEST_SKIP() << "mounting a tmpfs failed (" << std::strerror(errno) << "): no disk to fill";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_ && umount(folder_.dir().c_str()) != 0) umount2(folder_.dir().c_str(), MNT_DETACH);
  }
  std::string path(const std::string& name) const { return folder_.path(name); }
  const std::string& dir() const { return folder_.dir(); }

  // Writes to a new file called name until the disk is full. True when it filled it.
  bool fill_disk(const std::string& name) {
    std::FILE* filler = std::fopen(path(name).c_str(), "w");
    if (filler == nullptr) return false;
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::string block(4096, 'f');
    int error = 0;
    for (std::size_t written = 0; error == 0 && written <= 2 * kTinyDiskSize;) {
      const std::size_t done = std::fwrite(block.data(), 1, block.size(), filler);
      written += done;
      if (done < block.size()) error = errno;
    }
    std::fclose(filler);
    return error == ENOSPC;
  }

 private:
  TempFolder folder_;
  bool mounted_ = false;
};

}  // namespace zemo
