// Buffered reader of a text file's lines. It delivers what a C runtime reading in text mode
// delivers (a CR LF pair arrives as one LF; a lone CR stays), but a physical line is always one
// line: a line longer than the room given is cut to it, the rest up to the line end is skipped,
// and the line is marked as overlong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "kernels/kernels.h"

namespace zemo {

class LineReader {
 public:
  enum class Status { kLine, kEnd, kError };

  struct Line {
    std::uint32_t length = 0;    // characters stored, without the line feed
    bool had_line_feed = false;  // the line ended with a line feed (not at end of file)
    bool overlong = false;       // the line had more characters than the room given
  };

  // Takes the bytes of a line exactly as they are in the file, its CR and line feed included,
  // in one or more pieces, for an output that copies lines whole.
  class RawLineSink {
   public:
    virtual void append_raw(const char* bytes, std::size_t count) = 0;

   protected:
    ~RawLineSink() = default;
  };

  // One read fills at most this much; lines are found in it with memchr. Small enough that
  // the kernel's copy and the scan after it stay in the core's own cache.
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // form: the kernel that copies each line (kernels/kernels.h), the machine's fastest unless a
  // test compares them; every form reads the same lines.
  explicit LineReader(KernelForm form = machine_kernel_form());
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // Opens path for reading. False when it cannot be opened.
  bool open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  void close();

  // Reads the next line into dest, at most dest.size() characters, and describes it in line.
  // kEnd at the end of the file, kError when a read failed (errno tells why). Up to
  // kLineCopyBlock bytes of dest after the line's characters may become NUL.
  Status next(std::span<char> dest, Line& line);
  // next(), and every byte the line takes in the file goes to raw as well, unless it is null.
  Status next(std::span<char> dest, Line& line, RawLineSink* raw);

  // Reads the next line whole, however long, into text (replacing its content); never
  // overlong. For the small reference files, where a row must never be cut.
  Status next_whole(std::string& text, Line& line);

  // Reads the next line as next() would, into dest, but leaves it to be read again: the
  // reader's buffer is filled further (never past its size) until it holds the line end or the
  // end of the file. Of a line longer than the buffer only what next() gives of it is kept (the
  // characters that fit dest, and that it is overlong), while the rest is read to find its
  // end: read such a line with next() and a room no larger than dest, not with next_whole().
  // kEnd at the end of the file, kError when a read failed (errno tells why; the failure stays
  // for next()).
  Status peek(std::span<char> dest, Line& line);

  // Whether next() can deliver its line without waiting: always for a regular file; for a
  // pipe, FIFO or device when the buffer holds a line end, the reader is at the end or failed,
  // or a read would return at once.
  bool line_ready() const;

  // Whether the file is a regular file, which can be read at any position.
  bool is_regular_file() const { return regular_; }
  // The file descriptor, for reads at a position (pread) that leave the reader as it is; -1
  // when closed.
  int descriptor() const { return fd_; }
  // Goes on from byte offset of a regular file: what was buffered is dropped and next()
  // reads the line that begins there. False (errno saying why) when the file cannot seek.
  bool restart_at(std::uint64_t offset);

  // The errno of the failed read, 0 when none failed.
  int error() const { return error_; }

 private:
  bool refill();
  // Reads more after what the buffer holds; false at the end of the file, on an error or when
  // the buffer is full.
  bool fill_more();
  // One read into the room after end_ (EINTR retried); false at the end of the file or on an
  // error.
  bool read_at_end();
  // Inlined into each next(), so that the record loop reads a line without a call of its own.
  template <typename Sink>
  [[gnu::always_inline]] inline Status read_line(Sink& sink, Line& line, RawLineSink* raw);

  // next() with the kernels of one form; the AVX2 form's is compiled for its instructions.
  template <typename Kernels>
  [[gnu::always_inline]] inline Status next_with(std::span<char> dest, Line& line,
                                                 RawLineSink* raw);
#if defined(ZEMO_AVX2_KERNELS)
  [[ZEMO_AVX2_TARGET]] Status next_avx2(std::span<char> dest, Line& line, RawLineSink* raw);
#endif

  // next() for a line across the buffer's end, longer than dest, or in the buffer's last
  // bytes: read as it comes. Out of line, so that the common case costs no more than its copy.
  [[gnu::noinline]] Status next_as_it_comes(std::span<char> dest, Line& line, RawLineSink* raw);

  KernelForm form_;  // of the copy of each line: one that runs here
  int fd_ = -1;
  bool regular_ = false;  // the file is a regular file: its reads never wait for a writer
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  int error_ = 0;
};

}  // namespace zemo
