#include "base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>  // NAME_MAX
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

namespace zemo {

namespace {

constexpr std::string_view kTemporaryEnd = ".zemo-tmp";
// Names tried for a temporary before giving up with EEXIST: only leftovers of killed runs that
// had the same process number, or other writers of this process, take the earlier ones.
constexpr unsigned kTemporaryTries = 1000;
// The longest link text read; a longer one is refused with ENAMETOOLONG.
constexpr std::size_t kMaxLinkText = 1 << 16;

// Everything of path up to and including its last '/' (empty for a bare name), so that the
// folder prefix plus another name is that name in the same folder.
std::string_view folder_prefix(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

std::string_view base_name(std::string_view path) {
  return path.substr(folder_prefix(path).size());
}

// The folder of path, to open or stat: "." for a bare name, "/" for one in the root.
std::string folder_of(std::string_view path) {
  const std::string_view prefix = folder_prefix(path);
  if (prefix.empty()) return ".";
  if (prefix.size() == 1) return "/";
  return std::string(prefix.substr(0, prefix.size() - 1));
}

// The text of the symbolic link at path. Result: 0 or an errno.
int read_link(const std::string& path, const struct stat& info, std::string& text) {
  // st_size is the text's length for most file systems, 0 for some (e.g. those of /proc).
  std::size_t size = static_cast<std::size_t>(info.st_size) + 1;
  if (size < 256) size = 256;
  for (; size <= kMaxLinkText; size *= 2) {
    text.resize(size);
    const ssize_t got = readlink(path.c_str(), text.data(), text.size());
    if (got < 0) return errno;
    if (static_cast<std::size_t>(got) < size) {  // not cut short by the buffer
      text.resize(static_cast<std::size_t>(got));
      return 0;
    }
  }
  return ENAMETOOLONG;
}

}  // namespace

const char* file_kind(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

namespace {

RewriteTarget not_regular(std::string path, const char* what, int error) {
  return {std::move(path), RewriteTarget::Status::kNotRegular, what, error};
}

RewriteTarget cannot_follow(int error) {
  return {{}, RewriteTarget::Status::kError, "", error};
}

// What a file of this mode is to a rewrite.
RewriteTarget classify(std::string path, mode_t mode) {
  if (S_ISREG(mode)) return {std::move(path), RewriteTarget::Status::kRegular, "", 0};
  return not_regular(std::move(path), file_kind(mode), S_ISDIR(mode) ? EISDIR : EINVAL);
}

// ".<base>.<pid>.<n>.zemo-tmp", the base cut short so that the whole fits in a folder entry.
std::string temporary_name(std::string_view base, pid_t pid, unsigned n) {
  std::string suffix = "." + std::to_string(pid) + "." + std::to_string(n);
  suffix += kTemporaryEnd;
  std::string name = ".";
  name += base.substr(0, NAME_MAX - name.size() - suffix.size());
  name += suffix;
  return name;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Writes all of text to fd, resuming after short writes and interrupted calls. Result: 0 or
// the errno of the failed write.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t done = ::write(fd, text.data(), text.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return EIO;  // a regular file that takes nothing would never finish
    text.remove_prefix(static_cast<std::size_t>(done));
  }
  return 0;
}

int sync_file(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Syncs the folder, so that a rename in it survives a power cut. A file system that cannot
// sync a folder (EINVAL) and a folder the user may not open for reading are passed over: the
// rename stands either way, only its surviving a power cut is less sure.
int sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int error = sync_file(fd);
  ::close(fd);
  if (error == EINVAL) error = 0;
  return error;
}

// Gives the file at fd the owner and group of old, or at least the group, as far as the user
// may; what the user may not give stays the user's, as it would for a copy of the file.
void keep_owner(int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) == 0) return;
  if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) return;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

RewriteTarget resolve_rewrite_target(const std::string& name) {
  if (name.empty()) return cannot_follow(ENOENT);
  std::string path = name;
  std::string link_text;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
      const int error = errno;
      if (error != ENOENT) return cannot_follow(error);
      // A new file needs its folder; one named with a final '/' would be a folder.
      if (path.back() == '/') return cannot_follow(EISDIR);
      struct stat folder {};
      if (stat(folder_of(path).c_str(), &folder) != 0) return cannot_follow(errno);
      if (!S_ISDIR(folder.st_mode)) return cannot_follow(ENOTDIR);
      return {std::move(path), RewriteTarget::Status::kMissing, "", 0};
    }
    if (!S_ISLNK(info.st_mode)) return classify(std::move(path), info.st_mode);
    if (links == kMaxLinks) return cannot_follow(ELOOP);
    if (const int error = read_link(path, info, link_text); error != 0) {
      return cannot_follow(error);
    }
    if (link_text.empty()) return cannot_follow(ENOENT);  // as the kernel treats it
    // A relative link leads on from the folder the link is in.
    path = link_text.front() == '/' ? link_text : std::string(folder_prefix(path)) + link_text;
  }
}

bool is_temporary_name(std::string_view file_name) {
  if (file_name.empty() || file_name.front() != '.' || !file_name.ends_with(kTemporaryEnd)) {
    return false;
  }
  file_name.remove_suffix(kTemporaryEnd.size());
  for (int number = 0; number < 2; ++number) {  // the counter, then the process number
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || !all_digits(file_name.substr(dot + 1))) return false;
    file_name = file_name.substr(0, dot);
  }
  return file_name.size() >= 2;  // the leading '.' and a base name
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      temporary_(std::exchange(other.temporary_, {})),
      target_(std::exchange(other.target_, {})) {}

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    temporary_ = std::exchange(other.temporary_, {});
    target_ = std::exchange(other.target_, {});
  }
  return *this;
}

int FileReplacement::begin(const std::string& name) {
  discard();
  RewriteTarget target = resolve_rewrite_target(name);
  if (target.error != 0) return target.error;

  struct stat old {};
  const bool replacing = target.status == RewriteTarget::Status::kRegular;
  if (replacing) {
    // Opening the old file for writing, without truncating it, asks the system exactly what
    // fopen("w") would: the permission bits, a read-only file system, a running program.
    const int fd =
        ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = fstat(fd, &old) != 0 ? errno : 0;
    ::close(fd);
    if (error != 0) return error;
    if (!S_ISREG(old.st_mode)) return EINVAL;  // replaced by something else meanwhile
  }

  const std::string prefix(folder_prefix(target.path));
  const std::string_view base = base_name(target.path);
  const pid_t pid = getpid();
  for (unsigned n = 0; n < kTemporaryTries && fd_ < 0; ++n) {
    std::string path = prefix + temporary_name(base, pid, n);
    // 0666 less the umask (or the folder's default access list), as fopen creates a file.
    fd_ = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temporary_ = std::move(path);
    } else if (errno != EEXIST) {
      return errno;
    }
  }
  if (fd_ < 0) return EEXIST;
  target_ = std::move(target.path);

  if (replacing) {
    // The owner first, where the user may give it (root, or a group of the user's own): a
    // change of owner clears the set-user and set-group bits that the mode then restores.
    struct stat made {};
    if (fstat(fd_, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) {
      keep_owner(fd_, old);
    }
    if (fchmod(fd_, old.st_mode & 07777) != 0) {
      const int error = errno;
      discard();
      return error;
    }
  }
  return 0;
}

int FileReplacement::commit() {
  if (fd_ < 0) return EBADF;
  int error = sync_file(fd_);
  // Linux closes the descriptor even when close reports EINTR.
  if (::close(fd_) != 0 && error == 0 && errno != EINTR) error = errno;
  fd_ = -1;
  if (error == 0 && std::rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
    target_.clear();
    return error;
  }
  temporary_.clear();
  return sync_folder(folder_of(std::exchange(target_, {})));
}

void FileReplacement::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  target_.clear();
}

int write_file_atomically(const std::string& name, std::string_view text) {
  FileReplacement replacement;
  if (const int error = replacement.begin(name); error != 0) return error;
  if (const int error = write_all(replacement.fd(), text); error != 0) return error;
  return replacement.commit();  // the destructor removes the temporary after a failed write
}

void remove_stale_temporaries(const std::string& folder) {
  const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return;
  const int fd = dirfd(dir.get());
  while (const dirent* entry = readdir(dir.get())) {
    if (!is_temporary_name(entry->d_name)) continue;
    struct stat info {};
    if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      unlinkat(fd, entry->d_name, 0);
    }
  }
}

bool is_stream_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode));
}

}  // namespace zemo
