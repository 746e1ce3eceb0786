// The one writer type for every output file of a run (error file, report files, rows file).
// It buffers with a large buffer and remembers the first failed write, flush or close of a
// file it owns, with its reason, so that noticing a failed write is one place to change.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace zemo {

class OutFile {
 public:
  OutFile() = default;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  // A moved-from writer is closed and holds nothing; assigning over an open writer closes it.
  OutFile(OutFile&& other) noexcept;
  OutFile& operator=(OutFile&& other) noexcept;
  ~OutFile() { close(); }

  // Opens path for writing, replacing an old file. False when it cannot be opened.
  bool open(const std::string& path);
  // Writes to a stream the caller owns (the standard error stream in database mode). Its
  // failures are the owner's affair and are not recorded.
  void borrow(std::FILE* stream);

  bool is_open() const { return stream_ != nullptr; }
  // True once a write, flush or close of the owned file failed; stays true after close.
  bool failed() const { return failed_; }
  // The errno of the first failure, 0 when none failed.
  int error() const { return error_; }
  // The path given to open (empty for a borrowed stream); kept after close.
  const std::string& name() const { return name_; }

  __attribute__((format(printf, 2, 3))) void print(const char* fmt, ...);
  void write(std::string_view text);
  void put(char c);
  // Writes count copies of c.
  void fill(char c, std::size_t count);
  // Flushes and, for an owned file, closes it.
  void close();

 private:
  // Records errno as the reason of the first failure of an owned file.
  void note_failure();

  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> owned_;
  std::unique_ptr<char[]> buffer_;
  std::FILE* stream_ = nullptr;
  std::string name_;
  bool borrowed_ = false;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace zemo
