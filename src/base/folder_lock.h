// An exclusive advisory lock on a folder, so that two runs never share a working folder.
#pragma once

#include <string>

namespace zemo {

// An exclusive advisory lock (flock) on a folder, held while the object lives. The lock is on
// the folder itself, so no lock file is ever left behind.
class FolderLock {
 public:
  enum class Result { kLocked, kBusy, kUnavailable };

  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() { release(); }

  // kBusy when another process holds the lock; kUnavailable when the folder cannot be opened
  // to be locked (no read permission, say), in which case the run goes on without the lock.
  Result take(const std::string& folder);
  void release();

 private:
  int fd_ = -1;
};

}  // namespace zemo
