#include "base/out_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <utility>

namespace zemo {

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
}

OutFile::OutFile(OutFile&& other) noexcept
    : owned_(std::move(other.owned_)),
      buffer_(std::move(other.buffer_)),
      stream_(std::exchange(other.stream_, nullptr)),
      name_(std::move(other.name_)),
      borrowed_(other.borrowed_),
      failed_(other.failed_),
      error_(other.error_),
      replacement_(std::move(other.replacement_)) {}

// discard() closes any file but one opened by open_replacing, whose temporary it removes.
OutFile::~OutFile() {
  discard();
}

OutFile& OutFile::operator=(OutFile&& other) noexcept {
  if (this != &other) {
    discard();  // as the destructor
    owned_ = std::move(other.owned_);
    buffer_ = std::move(other.buffer_);
    stream_ = std::exchange(other.stream_, nullptr);
    name_ = std::move(other.name_);
    borrowed_ = other.borrowed_;
    failed_ = other.failed_;
    error_ = other.error_;
    replacement_ = std::move(other.replacement_);
  }
  return *this;
}

void OutFile::start(std::string_view name, bool borrowed) {
  close();
  name_ = name;
  borrowed_ = borrowed;
  failed_ = false;
  error_ = 0;
}

bool OutFile::open(const std::string& path) {
  start(path, false);
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  adopt(f);
  return true;
}

bool OutFile::open_replacing(const std::string& path) {
  start(path, false);
  if (const int error = replacement_.begin(path); error != 0) {
    errno = error;
    return false;
  }
  const int fd = fcntl(replacement_.fd(), F_DUPFD_CLOEXEC, 0);
  std::FILE* f = fd < 0 ? nullptr : fdopen(fd, "w");
  if (f == nullptr) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    replacement_.discard();
    errno = error;
    return false;
  }
  adopt(f);
  return true;
}

void OutFile::adopt(std::FILE* f) {
  owned_.reset(f);
  buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);  // the stream's own buffer
  std::setvbuf(f, buffer_.get(), _IOFBF, kBufferSize);
  stream_ = f;
}

void OutFile::borrow(std::FILE* stream) {
  start({}, true);
  stream_ = stream;
}

void OutFile::note_failure() {
  if (failed_ || borrowed_) return;
  failed_ = true;
  // A stream error without an errno of its own (it cannot happen with the C library's own
  // writes, which set errno) still needs a reason.
  error_ = errno != 0 ? errno : EIO;
}

void OutFile::print(const char* fmt, ...) {
  if (stream_ == nullptr) return;
  std::va_list args;
  va_start(args, fmt);
  if (std::vfprintf(stream_, fmt, args) < 0) note_failure();
  va_end(args);
}

void OutFile::write(std::string_view text) {
  if (stream_ == nullptr || text.empty()) return;
#if defined(__GLIBC__)
  // A text that fits the room left in a fully buffered stream's buffer is copied there, as the
  // library's own putc_unlocked stores a character: the same bytes at the same place, with the
  // buffer flushed when and as it would be, for a fraction of a library call per error line.
  // Line-buffered and unbuffered streams leave no such room, so their writes take the call.
  if (static_cast<std::size_t>(stream_->_IO_write_end - stream_->_IO_write_ptr) >= text.size()) {
    std::memcpy(stream_->_IO_write_ptr, text.data(), text.size());
    stream_->_IO_write_ptr += text.size();
    return;
  }
  // The stream belongs to this one thread: the library's lock on it is not needed.
  if (fwrite_unlocked(text.data(), 1, text.size(), stream_) != text.size()) note_failure();
#else
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) note_failure();
#endif
}

void OutFile::put(char c) {
  if (stream_ == nullptr) return;
  if (std::fputc(static_cast<unsigned char>(c), stream_) == EOF) note_failure();
}

void OutFile::fill(char c, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) put(c);
}

void OutFile::close() {
  if (stream_ == nullptr) return;
  // A failure the write calls did not return (the stream's error mark) still counts.
  if (std::ferror(stream_) != 0) {
    errno = EIO;
    note_failure();
  }
  if (owned_) {
    errno = 0;
    if (std::fclose(owned_.release()) != 0) note_failure();
  } else if (std::fflush(stream_) != 0) {
    note_failure();
  }
  stream_ = nullptr;
  buffer_.reset();
  if (!replacement_.active()) return;
  // Only a whole text takes the old file's place.
  if (failed_) {
    replacement_.discard();
  } else if (const int error = replacement_.commit(); error != 0) {
    errno = error;
    note_failure();
  }
}

void OutFile::discard() {
  if (!replacement_.active()) {
    close();
    return;
  }
  // What the stream still holds is thrown away with the temporary: its failures do not matter.
  if (owned_) std::fclose(owned_.release());
  stream_ = nullptr;
  buffer_.reset();
  replacement_.discard();
}

}  // namespace zemo
