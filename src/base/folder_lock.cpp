/*
 * Holds a folder's flock through an open descriptor, with fd_ at -1 whenever no lock is held.
 */
#include "base/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace zemo {

FolderLock::Result FolderLock::take(const std::string& folder) {
  // Any earlier lock goes first, so a failed take leaves none held.
  release();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Result::kUnavailable;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Read before close, which may change errno.
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? Result::kBusy : Result::kUnavailable;
  }
  fd_ = fd;
  return Result::kLocked;
}

void FolderLock::release() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the only descriptor of the open folder releases the lock
    fd_ = -1;
  }
}

}  // namespace zemo
