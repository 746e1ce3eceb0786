// The results store (--store): at the end of a run, the run, its counts per rule and every hit
// are appended to an SQLite file or a PostgreSQL database in one transaction, so that a store
// never holds part of a run. During the run the hits wait on disk, in unlinked temporary
// files, so that memory stays flat whatever their number, and the data file's SHA-256 is
// computed on a thread of its own.
//
// For PostgreSQL the hits wait in a spool file and are copied in at the end. For SQLite a
// thread numbers the run in the store when it starts and writes the hits, as they come, to a
// private scratch database with the store's own table of hits; the run's transaction then
// copies them over as whole records, which takes the store's one writer for a small part of
// the time that inserting them one by one would.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/settings.h"

struct sqlite3;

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

// Blocks of spooled hits on their way from the run to a writer on another thread. A few blocks
// go round: the run fills one while the writer empties another, and waits only when the
// writer is that far behind. A writer that gave up takes nothing more: the blocks sent then
// go straight back.
class HitBlockChannel {
 public:
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t used = 0;
  };

  HitBlockChannel(std::size_t block_bytes, std::size_t blocks);

  // The run's side: a free block to fill (waiting for one), a full one to send, and the end.
  std::unique_ptr<char[]> take_free();
  void send(Block block);
  void close();
  // The writer's side: the next full block (false at the end, once every block sent has
  // been received), a block given back when emptied, and giving up.
  bool receive(Block& block);
  void give_back(std::unique_ptr<char[]> bytes);
  void abandon();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<char[]>> free_;
  std::deque<Block> full_;
  bool closed_ = false;
  bool abandoned_ = false;
};

// The hits of a run in file order, in an unlinked temporary file, written and read through a
// buffer of kBufferSize bytes; or, streamed, sent a buffer at a time through a channel.
// Nothing of it is left on disk however the run ends.
class HitSpool {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  HitSpool() = default;
  HitSpool(const HitSpool&) = delete;
  HitSpool& operator=(const HitSpool&) = delete;
  ~HitSpool();

  // Makes the temporary file in folder. Result: 0, or the errno of the failure.
  int open(const std::string& folder);
  // Sends the hits through channel, whose blocks are kBufferSize bytes, instead of to a file.
  void stream_into(HitBlockChannel& channel);
  bool is_open() const { return fd_ >= 0 || channel_ != nullptr; }

  // Appends a hit; a failed write is remembered (error()) and the hits after it are dropped.
  void add(const SpooledHit& hit);
  HitCount count() const { return count_; }

  // Ends the writing and goes back to the first hit. Result: 0, or the errno of the first
  // failed write or of this step. A streamed spool sends its last block and closes the channel.
  int rewind();
  // The next hit in the order added; its texts stay valid until the next call. False at the
  // end, or when a read failed (read_error() then tells why).
  bool next(SpooledHit& hit);
  int read_error() const { return read_error_; }

 private:
  bool flush();
  bool fill(std::size_t needed);

  int fd_ = -1;
  HitBlockChannel* channel_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;  // bytes of buffer_ in use: written and not flushed, or read ahead
  std::size_t at_ = 0;    // reading: the first byte of the next hit
  HitCount count_ = 0;
  HitCount read_ = 0;
  int write_error_ = 0;
  int read_error_ = 0;
  bool at_end_of_file_ = false;
};

// Takes the first hit of bytes, a block a spool sent, into hit (its texts point into bytes).
// False when bytes are used up or end inside a hit.
bool take_spooled_hit(std::string_view& bytes, SpooledHit& hit);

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

// The SQLite store's writer of one run. open makes the private scratch databases (in folder,
// unlinked at once) and starts the threads: one numbers the run in the store, in a short
// transaction of its own, and then the lanes write the hits spool streams to them. finish
// waits for the threads and appends the run: its row with that number, its counts and its hits
// copied from the scratch databases. A writer dropped before finish leaves only the number,
// never used.
class SqliteRunWriter {
 public:
  SqliteRunWriter();
  SqliteRunWriter(const SqliteRunWriter&) = delete;
  SqliteRunWriter& operator=(const SqliteRunWriter&) = delete;
  ~SqliteRunWriter();

  // With lanes scratch databases, each written by a thread of its own (one keeps up with a run
  // on one thread, two with one on every core). Result: 0, or the errno of a scratch database
  // that could not be made.
  int open(const std::string& path, const std::string& folder, std::size_t lanes, HitSpool& spool);
  // Result: empty, or what went wrong, in words. The spool must have been rewound, which
  // sends its last hits.
  std::string finish(const StoredRun& run);

 private:
  struct Close {
    void operator()(sqlite3* db) const;
  };
  struct BusyWait;
  // A scratch database and the thread that writes it. What went wrong there (empty while
  // nothing did) is read once the thread has ended.
  struct Lane {
    std::unique_ptr<sqlite3, Close> db;
    std::string failure;
    std::jthread thread;
  };
  void number_run();
  void take_hits(std::size_t lane);

  std::string path_;
  std::string folder_;  // of the scratch databases
  std::unique_ptr<BusyWait> busy_;
  std::optional<HitBlockChannel> channel_;
  // The run's number, set by lane 0 before it tells the others.
  std::mutex number_mutex_;
  std::condition_variable number_known_;
  bool number_taken_ = false;
  bool number_failed_ = false;
  std::int64_t run_id_ = 0;
  std::vector<Lane> lanes_;
};

// One run on its way to a store: opened when the run starts, given its hits in file order,
// and written by finish, in one transaction. A writer dropped before finish stores nothing.
class StoreWriter {
 public:
  StoreWriter() = default;
  StoreWriter(const StoreWriter&) = delete;
  StoreWriter& operator=(const StoreWriter&) = delete;

  // Makes the temporary files in folder and, for SQLite, starts the writer's threads (lanes of
  // them, see SqliteRunWriter). Result: 0, or the errno of a temporary file that could not be
  // made.
  int open(std::string_view target, const std::string& folder, std::size_t lanes = 1);
  bool is_open() const { return spool_.is_open(); }
  void add(const SpooledHit& hit) { spool_.add(hit); }
  // Appends run and every hit added to the store. Result: empty, or what went wrong, in words.
  std::string finish(const StoredRun& run);

 private:
  std::string target_;
  HitSpool spool_;
  // Declared after the spool that streams into it, so that it ends first.
  std::unique_ptr<SqliteRunWriter> sqlite_;
};

// ---- Shared by the two kinds of store ------------------------------------------------------

// A failure of a step of writing a store, with what the database said.
struct StoreFailure {
  std::string what;
};

// Throws StoreFailure, saying the store is left as it is, for a schema version newer than
// kStoreSchemaVersion.
void refuse_newer(std::int64_t version);

// Appends run and every hit of spool (rewound here) to the PostgreSQL store at uri, in one
// transaction. Result: empty, or what went wrong, in words.
std::string store_run_postgres(const std::string& uri, const StoredRun& run, HitSpool& spool);

// The SQLite store's side of StoreWriter. open makes the scratch database in folder (result: 0
// or an errno) and starts the thread that numbers the run and takes the hits from spool;
// finish waits for it and appends the run.
std::unique_ptr<SqliteRunWriter> make_sqlite_run_writer();
int open_sqlite_run_writer(SqliteRunWriter& writer, const std::string& path,
                           const std::string& folder, HitSpool& spool);
std::string finish_sqlite_run_writer(SqliteRunWriter& writer, const StoredRun& run,
                                     HitSpool& spool);

}  // namespace zemo
