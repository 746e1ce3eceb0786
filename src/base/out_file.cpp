#include "base/out_file.h"

#include <cerrno>
#include <cstdarg>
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
      error_(other.error_) {}

OutFile& OutFile::operator=(OutFile&& other) noexcept {
  if (this != &other) {
    close();
    owned_ = std::move(other.owned_);
    buffer_ = std::move(other.buffer_);
    stream_ = std::exchange(other.stream_, nullptr);
    name_ = std::move(other.name_);
    borrowed_ = other.borrowed_;
    failed_ = other.failed_;
    error_ = other.error_;
  }
  return *this;
}

bool OutFile::open(const std::string& path) {
  close();
  name_ = path;
  borrowed_ = false;
  failed_ = false;
  error_ = 0;
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  owned_.reset(f);
  buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);  // the stream's own buffer
  std::setvbuf(f, buffer_.get(), _IOFBF, kBufferSize);
  stream_ = f;
  return true;
}

void OutFile::borrow(std::FILE* stream) {
  close();
  name_.clear();
  stream_ = stream;
  borrowed_ = true;
  failed_ = false;
  error_ = 0;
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
}

}  // namespace zemo
