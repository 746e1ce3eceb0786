#include "record/line_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zemo {

namespace {

constexpr std::size_t kReadBufferSize = LineReader::kBufferSize;

// Where the characters of one line go: at most dest.size() of them are kept, the rest only
// marks the line as overlong.
class LineSink {
 public:
  explicit LineSink(std::span<char> dest) : dest_(dest) {}

  void append(const char* text, std::size_t count) {
    const std::size_t room = dest_.size() - stored_;
    const std::size_t taken = std::min(count, room);
    if (taken > 0) {
      std::memcpy(dest_.data() + stored_, text, taken);
      stored_ += taken;
    }
    if (count > taken) {
      overlong_ = true;
    }
  }

  std::size_t stored() const { return stored_; }
  bool overlong() const { return overlong_; }

 private:
  std::span<char> dest_;
  std::size_t stored_ = 0;
  bool overlong_ = false;
};

}  // namespace

LineReader::LineReader(KernelForm form)
    : form_(kernel_form_runs(form) ? form : KernelForm::kPortable) {}

LineReader::~LineReader() {
  close();
}

bool LineReader::open(const std::string& path) {
  close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  if (!buffer_) {
    buffer_ = std::make_unique_for_overwrite<char[]>(kReadBufferSize);  // filled by read()
  }
  struct stat info {};
  regular_ = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  fd_ = fd;
  begin_ = 0;
  end_ = 0;
  eof_ = false;
  error_ = 0;
  return true;
}

void LineReader::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool LineReader::restart_at(std::uint64_t offset) {
  if (fd_ < 0) return false;
  if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
  begin_ = 0;
  end_ = 0;
  eof_ = false;
  return true;
}

bool LineReader::line_ready() const {
  if (regular_ || fd_ < 0 || eof_ || error_ != 0) return true;
  if (std::memchr(buffer_.get() + begin_, '\n', end_ - begin_) != nullptr) return true;
  pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
  return poll(&ready, 1, 0) != 0;
}

bool LineReader::refill() {
  if (eof_ || error_ != 0) {
    return false;
  }
  begin_ = 0;
  end_ = 0;
  return read_at_end();
}

bool LineReader::read_at_end() {
  for (;;) {
    const ssize_t count = ::read(fd_, buffer_.get() + end_, kReadBufferSize - end_);
    if (count > 0) {
      end_ += static_cast<std::size_t>(count);
      return true;
    }
    if (count == 0) {
      eof_ = true;
      return false;
    }
    if (errno != EINTR) {
      error_ = errno;
      return false;
    }
  }
}

bool LineReader::fill_more() {
  if (eof_ || error_ != 0) return false;
  if (begin_ == end_) return refill();
  if (begin_ > 0) {
    // Move what is left to the front, so that the room after it is the whole rest.
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == kReadBufferSize) return false;
  return read_at_end();
}

LineReader::Status LineReader::peek(std::span<char> dest, Line& line) {
  line = Line{};
  if (fd_ < 0) error_ = EBADF;
  if (error_ != 0) return Status::kError;
  // A pipe may deliver a line in pieces: read until the buffer holds its end.
  const char* found = nullptr;
  // Of a line longer than the buffer, next() gives the first dest.size() characters and marks
  // it overlong; the rest only tells whether a line feed ends it. So the rest is dropped as it
  // is read, all but two characters, so that the line stays longer than dest even when a CR
  // before its line feed is taken off.
  const std::size_t keep = dest.size() + 2;
  for (;;) {
    found = static_cast<const char*>(std::memchr(buffer_.get() + begin_, '\n', end_ - begin_));
    if (found != nullptr) break;
    if (fill_more()) continue;
    if (eof_ || error_ != 0 || keep >= kReadBufferSize) break;
    end_ = begin_ + keep;  // the buffer is full and fill_more moved the line to its front
  }
  if (error_ != 0) return Status::kError;
  if (begin_ == end_) return Status::kEnd;
  const char* chunk = buffer_.get() + begin_;
  std::size_t count = found != nullptr ? static_cast<std::size_t>(found - chunk) : end_ - begin_;
  // Text mode, as next(): a CR right before the line feed is not part of the line.
  if (found != nullptr && count > 0 && chunk[count - 1] == '\r') --count;
  const bool whole = found != nullptr || eof_;
  line.had_line_feed = found != nullptr;
  line.overlong = count > dest.size() || !whole;
  const std::size_t kept = std::min(count, dest.size());
  std::memcpy(dest.data(), chunk, kept);
  line.length = static_cast<std::uint32_t>(kept);
  return Status::kLine;
}

namespace {

// Collects a whole line, however long.
class StringSink {
 public:
  explicit StringSink(std::string& text) : text_(text) { text_.clear(); }
  void append(const char* text, std::size_t count) { text_.append(text, count); }
  std::size_t stored() const { return text_.size(); }
  bool overlong() const { return false; }

 private:
  std::string& text_;
};

}  // namespace

LineReader::Status LineReader::next(std::span<char> dest, Line& line) {
  return next(dest, line, nullptr);
}

LineReader::Status LineReader::next(std::span<char> dest, Line& line, RawLineSink* raw) {
  switch (form_) {
    case KernelForm::kPortable:
      break;
    case KernelForm::kSse2:
#if defined(ZEMO_SSE2_KERNELS)
      return next_with<Sse2Kernels>(dest, line, raw);
#else
      break;
#endif
    case KernelForm::kAvx2:
#if defined(ZEMO_AVX2_KERNELS)
      return next_avx2(dest, line, raw);
#else
      break;
#endif
  }
  return next_with<PortableKernels>(dest, line, raw);
}

#if defined(ZEMO_AVX2_KERNELS)
LineReader::Status LineReader::next_avx2(std::span<char> dest, Line& line, RawLineSink* raw) {
  return next_with<Avx2Kernels>(dest, line, raw);
}
#endif

template <typename Kernels>
inline LineReader::Status LineReader::next_with(std::span<char> dest, Line& line,
                                                RawLineSink* raw) {
  // Most lines lie whole in the buffer, within dest's room: found and copied in one pass. A
  // refill that fails leaves the buffer empty, and read_line tells why.
  if (error_ == 0 && fd_ >= 0 && (begin_ < end_ || refill())) {
    const char* chunk = buffer_.get() + begin_;
    const std::size_t limit = std::min(end_ - begin_, dest.size());
    std::size_t count = Kernels::copy_to_line_feed(chunk, limit, dest.data());
    if (count < limit) {
      if (raw != nullptr) raw->append_raw(chunk, count + 1);
      begin_ += count + 1;
      // Text mode: a CR right before the line feed is not part of the line.
      if (count > 0 && chunk[count - 1] == '\r') dest[--count] = '\0';
      line = Line{};
      line.length = static_cast<std::uint32_t>(count);
      line.had_line_feed = true;
      return Status::kLine;
    }
  }
  return next_as_it_comes(dest, line, raw);
}

LineReader::Status LineReader::next_as_it_comes(std::span<char> dest, Line& line,
                                                RawLineSink* raw) {
  LineSink sink(dest);
  return read_line(sink, line, raw);
}

LineReader::Status LineReader::next_whole(std::string& text, Line& line) {
  StringSink sink(text);
  return read_line(sink, line, nullptr);
}

template <typename Sink>
inline LineReader::Status LineReader::read_line(Sink& sink, Line& line, RawLineSink* raw) {
  line = Line{};
  if (fd_ < 0) {
    error_ = EBADF;
  }
  if (error_ != 0) {
    return Status::kError;
  }
  bool any_byte = false;
  // A CR that ended one buffer fill: dropped when the next fill begins with the line feed,
  // kept otherwise.
  bool pending_cr = false;
  for (;;) {
    if (begin_ == end_ && !refill()) {
      if (error_ != 0) {
        return Status::kError;
      }
      break;  // end of file
    }
    any_byte = true;
    const char* chunk = buffer_.get() + begin_;
    const std::size_t available = end_ - begin_;
    const void* found = std::memchr(chunk, '\n', available);
    const std::size_t count =
        found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - chunk)
                         : available;
    if (raw != nullptr) raw->append_raw(chunk, found != nullptr ? count + 1 : count);
    if (pending_cr && !(found != nullptr && count == 0)) {
      sink.append("\r", 1);
    }
    pending_cr = false;
    if (found != nullptr) {
      // Text mode: a CR right before the line feed is not part of the line.
      const bool cr_before_lf = count > 0 && chunk[count - 1] == '\r';
      sink.append(chunk, cr_before_lf ? count - 1 : count);
      begin_ += count + 1;
      line.had_line_feed = true;
      break;
    }
    const bool ends_with_cr = count > 0 && chunk[count - 1] == '\r';
    sink.append(chunk, ends_with_cr ? count - 1 : count);
    pending_cr = ends_with_cr;
    begin_ = end_;
  }
  if (pending_cr) {
    sink.append("\r", 1);  // a lone CR at the end of the file stays
  }
  if (!any_byte) {
    return Status::kEnd;
  }
  line.length = static_cast<std::uint32_t>(sink.stored());
  line.overlong = sink.overlong();
  return Status::kLine;
}

}  // namespace zemo
