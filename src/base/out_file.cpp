#include "base/out_file.h"

#include <cstdarg>

namespace zemo {

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
}

bool OutFile::open(const std::string& path) {
  close();
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  owned_.reset(f);
  buffer_ = std::make_unique<char[]>(kBufferSize);
  std::setvbuf(f, buffer_.get(), _IOFBF, kBufferSize);
  stream_ = f;
  failed_ = false;
  return true;
}

void OutFile::borrow(std::FILE* stream) {
  close();
  stream_ = stream;
  failed_ = false;
}

void OutFile::print(const char* fmt, ...) {
  if (stream_ == nullptr) return;
  std::va_list args;
  va_start(args, fmt);
  if (std::vfprintf(stream_, fmt, args) < 0) failed_ = true;
  va_end(args);
}

void OutFile::write(std::string_view text) {
  if (stream_ == nullptr || text.empty()) return;
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) failed_ = true;
}

void OutFile::put(char c) {
  if (stream_ == nullptr) return;
  if (std::fputc(static_cast<unsigned char>(c), stream_) == EOF) failed_ = true;
}

void OutFile::fill(char c, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) put(c);
}

void OutFile::close() {
  if (stream_ == nullptr) return;
  if (owned_) {
    if (std::fclose(owned_.release()) != 0) failed_ = true;
  } else if (std::fflush(stream_) != 0) {
    failed_ = true;
  }
  stream_ = nullptr;
  buffer_.reset();
}

}  // namespace zemo
