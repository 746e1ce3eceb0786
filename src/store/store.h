// The results store (--store): at the end of a run, the run, its counts per rule and every hit
// are appended to an SQLite file or a PostgreSQL database in one transaction, so that a store
// never holds part of a run. During the run the hits are spooled to an unlinked temporary
// file, so that memory stays flat whatever their number, and the data file's SHA-256 is
// computed on a thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/settings.h"

namespace zemo {

// The version of the store's tables this program writes: SQLite's PRAGMA user_version, and
// the one row of store_version in PostgreSQL. A store of a newer version is refused.
inline constexpr std::int64_t kStoreSchemaVersion = 1;

// ---- Targets --------------------------------------------------------------------------------

// True for a PostgreSQL connection URI ("postgresql://..." or "postgres://..."); any other
// target is the name of an SQLite file.
bool is_postgres_target(std::string_view target);

// The target as messages and records show it: the password of a PostgreSQL URI, in its user
// part or as a "password" parameter, becomes "***". Any other target is returned as it is.
std::string masked_store_target(std::string_view target);

// A command-line argument as the information file, the summary and the store list it: a
// PostgreSQL URI, alone or as the value of "--store=", with its password masked.
std::string masked_argument(std::string_view argument);

// ---- Texts ----------------------------------------------------------------------------------

// Appends bytes of the data file as UTF-8: a byte above 127 is the character of that Latin-1
// code, and a NUL byte (which no text column of PostgreSQL can hold) becomes U+FFFD.
void append_stored_text(std::string& out, std::string_view bytes);
// True when bytes are stored as they are (ASCII without NUL).
bool is_plain_stored_text(std::string_view bytes);
// Appends a text of the command line as UTF-8: kept when it is valid UTF-8, otherwise read as
// Latin-1 like the data file's bytes.
void append_argument_text(std::string& out, std::string_view text);

// ---- The hit spool --------------------------------------------------------------------------

struct SpooledHit {
  LineNumber line = 0;
  std::uint32_t field = 0;  // the field's number, 1 to 56
  std::uint32_t rule = 0;
  std::uint32_t severity = 0;
  std::string_view zusid;  // the record's ZUSID text, as read
  std::string_view value;  // the field's text, as read
};

// The hits of a run in file order, in an unlinked temporary file, written and read through a
// buffer of kBufferSize bytes. Nothing of it is left on disk however the run ends.
class HitSpool {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  HitSpool() = default;
  HitSpool(const HitSpool&) = delete;
  HitSpool& operator=(const HitSpool&) = delete;
  ~HitSpool();

  // Makes the temporary file in folder. Result: 0, or the errno of the failure.
  int open(const std::string& folder);
  bool is_open() const { return fd_ >= 0; }

  // Appends a hit; a failed write is remembered (error()) and the hits after it are dropped.
  void add(const SpooledHit& hit);
  HitCount count() const { return count_; }

  // Ends the writing and goes back to the first hit. Result: 0, or the errno of the first
  // failed write or of this step.
  int rewind();
  // The next hit in the order added; its texts stay valid until the next call. False at the
  // end, or when a read failed (read_error() then tells why).
  bool next(SpooledHit& hit);
  int read_error() const { return read_error_; }

 private:
  bool flush();
  bool fill(std::size_t needed);

  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;  // bytes of buffer_ in use: written and not flushed, or read ahead
  std::size_t at_ = 0;    // reading: the first byte of the next hit
  HitCount count_ = 0;
  HitCount read_ = 0;
  int write_error_ = 0;
  int read_error_ = 0;
  bool at_end_of_file_ = false;
};

// ---- The data file's digest -----------------------------------------------------------------

// The size and SHA-256 of a data file, read on a thread of its own through a descriptor of its
// own, while the run reads the file. Only a regular file is hashed: the bytes of a pipe, a
// FIFO or a device can be read once only, and the run takes them, so its size and digest
// stay unknown.
class DataFileDigest {
 public:
  struct Result {
    std::optional<std::uint64_t> size;
    std::optional<std::string> sha256;  // 64 lower-case hexadecimal digits
  };

  // Starts on the file open on reader_fd (the run's descriptor of the data file called name).
  void start(int reader_fd, const std::string& name);
  // Waits for the thread and gives what it found (nothing when start was never called or the
  // file could not be read whole).
  Result result();

 private:
  Result found_;
  std::jthread thread_;
};

// The SHA-256 of the bytes read from fd until its end, as 64 hexadecimal digits, and in bytes
// their number; nothing when a read failed or stop was asked for.
std::optional<std::string> sha256_of_descriptor(int fd, std::stop_token stop, std::uint64_t& bytes);

// ---- The store ------------------------------------------------------------------------------

struct StoredRuleCount {
  std::uint32_t rule = 0;
  std::uint32_t field = 0;  // the field's number, 1 to 56
  std::uint32_t severity = 0;
  HitCount hits = 0;
};

// One row of runs, and its rows of rule_counts.
struct StoredRun {
  std::int64_t started_at = 0;  // seconds since the epoch
  std::int64_t finished_at = 0;
  std::string data_file;
  std::optional<std::uint64_t> data_size;
  std::optional<std::string> data_sha256;
  std::string institution;   // the first record's INSTID, its first four characters
  std::string input_format;  // "comma", "tab" or "fixed"
  std::string arguments;     // a JSON array of the arguments after the program's name
  LineNumber records = 0;
  LineNumber records_with_errors = 0;
  HitCount errors = 0;
  HitCount warnings = 0;
  std::uint32_t checksum = 0;
  int exit_code = 0;
  std::optional<std::string> stopped;
  std::vector<StoredRuleCount> rule_counts;
};

// A time as the store keeps it: "YYYY-MM-DDTHH:MM:SSZ", in UTC.
std::string utc_timestamp(std::int64_t seconds);

// Appends run and every hit of spool (rewound here) to the store at target, in one
// transaction. Result: empty, or what went wrong, in words.
std::string store_run(std::string_view target, const StoredRun& run, HitSpool& spool);

// The two kinds of store behind store_run, given the spool rewound.
std::string store_run_sqlite(const std::string& path, const StoredRun& run, HitSpool& spool);
std::string store_run_postgres(const std::string& uri, const StoredRun& run, HitSpool& spool);

}  // namespace zemo
