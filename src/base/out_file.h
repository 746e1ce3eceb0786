// The one writer type for every output file of a run (error file, report files, rows file).
// It buffers with a large buffer and remembers the first failed write, flush or close of a
// file it owns, with its reason, so that noticing a failed write is one place to change. A file
// the run rewrites can be written through a temporary that replaces it only once it is whole.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/atomic_file.h"

namespace zemo {

class OutFile {
 public:
  OutFile() = default;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  // A moved-from writer is closed and holds nothing; assigning over an open writer ends it as
  // the destructor does.
  OutFile(OutFile&& other) noexcept;
  OutFile& operator=(OutFile&& other) noexcept;
  // Closes the file; one opened by open_replacing and never closed is discarded, as its text
  // may not be whole.
  ~OutFile();

  // Opens path for writing, truncating an old file at once: for streams (the error file, the
  // rows file), which may be FIFOs or devices such as /dev/stdout. False when it cannot be
  // opened, with errno saying why.
  bool open(const std::string& path);
  // Opens a temporary in place of the file called path (see base/atomic_file.h), which close()
  // renames over it once everything is written and synced; until then, and after any failure,
  // the old file stays whole. False, with errno saying why, for a target a rewrite refuses (a
  // folder: EISDIR, a FIFO or device: EINVAL, a write-protected file: EACCES, ...).
  bool open_replacing(const std::string& path);
  // Writes to a stream the caller owns (the standard error stream in database mode). Its
  // failures are the owner's affair and are not recorded.
  void borrow(std::FILE* stream);

  bool is_open() const { return stream_ != nullptr; }
  // True once a write, flush or close of the owned file failed; stays true after close.
  bool failed() const { return failed_; }
  // The errno of the first failure, 0 when none failed.
  int error() const { return error_; }
  // The path given to open or open_replacing (empty for a borrowed stream); kept after close.
  const std::string& name() const { return name_; }

  __attribute__((format(printf, 2, 3))) void print(const char* fmt, ...);
  void write(std::string_view text);
  void put(char c);
  // Writes count copies of c.
  void fill(char c, std::size_t count);
  // Flushes and, for an owned file, closes it. A file opened by open_replacing is then synced
  // and renamed over its target, and the folder synced; a failure at any step (or earlier) is
  // recorded, and the temporary is then removed with the old file left as it was.
  void close();
  // Closes a file opened by open_replacing and removes its temporary without renaming it, so
  // that the old file stays as it was (a run that was interrupted). Any other file is closed as
  // by close().
  void discard();

 private:
  // Closes what is open and starts anew on the file called name: no failure recorded yet.
  void start(std::string_view name, bool borrowed);
  // Records errno as the reason of the first failure of an owned file.
  void note_failure();
  // Makes f the owned stream, with the big buffer.
  void adopt(std::FILE* f);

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
  // Active while a file opened by open_replacing is open. The stream writes through a
  // duplicate of its descriptor, so that closing the stream leaves the temporary to it.
  FileReplacement replacement_;
};

}  // namespace zemo
