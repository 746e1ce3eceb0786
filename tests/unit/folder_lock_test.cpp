#include "base/folder_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_folder.h"

namespace zemo {
namespace {

using Result = FolderLock::Result;

// A flock lock belongs to the open file description: two locks of one process, each opening
// the folder itself, conflict as two runs do.
TEST(FolderLock, ASecondLockOnALockedFolderIsBusyUntilTheFirstIsReleased) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  FolderLock first;
  FolderLock second;
  ASSERT_EQ(first.take(folder.dir()), Result::kLocked);
  EXPECT_EQ(second.take(folder.dir()), Result::kBusy);
  EXPECT_EQ(second.take(folder.dir() + "/."), Result::kBusy);  // another name, the same folder
  first.release();
  EXPECT_EQ(second.take(folder.dir()), Result::kLocked);
  EXPECT_EQ(first.take(folder.dir()), Result::kBusy);
  second.release();
  first.release();  // releasing what is not held does nothing
}

TEST(FolderLock, TheEndOfTheLockAndATakeOfAnotherFolderRelease) {
  TempFolder one;
  TempFolder other;
  ASSERT_TRUE(one.made() && other.made());
  {
    FolderLock lock;
    ASSERT_EQ(lock.take(one.dir()), Result::kLocked);
  }
  FolderLock moving;
  ASSERT_EQ(moving.take(one.dir()), Result::kLocked);
  ASSERT_EQ(moving.take(other.dir()), Result::kLocked);
  FolderLock again;
  EXPECT_EQ(again.take(one.dir()), Result::kLocked);
  EXPECT_EQ(again.take(other.dir()), Result::kBusy);
}

// A folder that cannot be opened is not busy: the run goes on without the lock.
TEST(FolderLock, AFolderThatCannotBeOpenedIsUnavailable) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  write_text(folder.path("file"), "not a folder\n");
  FolderLock lock;
  EXPECT_EQ(lock.take(folder.path("missing")), Result::kUnavailable);
  EXPECT_EQ(lock.take(folder.path("file")), Result::kUnavailable);
  EXPECT_EQ(lock.take(""), Result::kUnavailable);

  const std::string unreadable = folder.path("unreadable");
  ASSERT_EQ(mkdir(unreadable.c_str(), 0300), 0);
  Result result = Result::kLocked;
  const bool bound = run_bound_by_permissions([&] { result = lock.take(unreadable); });
  chmod(unreadable.c_str(), 0700);  // so that the folder can be removed
  if (!bound) GTEST_SKIP() << "permission bits cannot be made to bind this process";
  EXPECT_EQ(result, Result::kUnavailable);
}

}  // namespace
}  // namespace zemo
