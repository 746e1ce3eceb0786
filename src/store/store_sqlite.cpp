// The SQLite store: one file, in write-ahead-log mode, shared by the runs of a batch. A run
// takes its number in the store when it starts, in a short IMMEDIATE transaction that only
// advances the counter of runs. While it validates, two threads write its hits to private
// scratch databases, unlinked as soon as they are open, with the store's own table of hits.
// Its one transaction at the end adds its row, its counts and its hits, copied from the
// scratch databases as whole records (the tables are alike, so SQLite moves each record as
// it is). A run that finds another writing waits for it (the busy timeout), so that
// concurrent runs all land, one after the other; none holds the store while it validates.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "store/store.h"

namespace zemo {

namespace {

// How long a run waits for the runs writing before it: many runs that end at once queue for
// the one writer, each holding it for the time of its own hits.
constexpr int kBusyTimeoutMs = 10 * 60 * 1000;
constexpr auto kBusyRetryPause = std::chrono::milliseconds(20);

// The columns of hits, in the store and in a run's scratch database alike: a copy between two
// tables of the same columns moves whole records.
constexpr const char* kHitsColumns = R"sql((
  run_id INTEGER NOT NULL REFERENCES runs (id),
  line INTEGER NOT NULL,
  zusid TEXT NOT NULL,
  field INTEGER NOT NULL,
  rule INTEGER NOT NULL,
  severity INTEGER NOT NULL,
  value TEXT NOT NULL
))sql";

// The store's tables, "@" standing for the name of the schema they are made in. hits has no
// index: with one, SQLite would add a run's hits one by one, not copy them, and appending a
// run would take several times as long.
constexpr const char* kStoreTables = R"sql(
CREATE TABLE IF NOT EXISTS @runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  started_at TEXT NOT NULL,
  finished_at TEXT NOT NULL,
  data_file TEXT NOT NULL,
  data_size INTEGER,
  data_sha256 TEXT,
  institution TEXT NOT NULL,
  input_format TEXT NOT NULL,
  arguments TEXT NOT NULL,
  records INTEGER NOT NULL,
  records_with_errors INTEGER NOT NULL,
  errors INTEGER NOT NULL,
  warnings INTEGER NOT NULL,
  checksum INTEGER NOT NULL,
  exit_code INTEGER NOT NULL,
  stopped TEXT
);
CREATE TABLE IF NOT EXISTS @rule_counts (
  run_id INTEGER NOT NULL REFERENCES runs (id),
  rule INTEGER NOT NULL,
  field INTEGER NOT NULL,
  severity INTEGER NOT NULL,
  hits INTEGER NOT NULL,
  PRIMARY KEY (run_id, field, rule)
);
CREATE TABLE IF NOT EXISTS @hits )sql";
constexpr const char* kStoreVersion = "PRAGMA @user_version = 1";
static_assert(kStoreSchemaVersion == 1, "the schema text sets the version");

constexpr const char* kInsertRun =
    "INSERT INTO store.runs (id, started_at, finished_at, data_file, data_size, data_sha256, "
    "institution, input_format, arguments, records, records_with_errors, errors, warnings, "
    "checksum, exit_code, stopped) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertRuleCount =
    "INSERT INTO store.rule_counts (run_id, rule, field, severity, hits) VALUES (?, ?, ?, ?, ?)";

// The store is the main database of the connection that numbers a run, and attached as
// "store" to the one that appends it.
constexpr std::string_view kNumbering = "main";
constexpr std::string_view kAppending = "store";

// sql with each "@" made the schema's name and a dot.
std::string in_schema(std::string_view schema, std::string_view sql) {
  std::string out;
  for (const char c : sql) {
    if (c == '@') {
      out += schema;
      out += '.';
    } else {
      out += c;
    }
  }
  return out;
}

struct DatabaseClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) fail();
    statement_.reset(statement);
  }

  void bind(int at, std::int64_t value) { check(sqlite3_bind_int64(get(), at, value)); }
  void bind_text(int at, std::string_view text) {
    // The text outlives the step that reads it: bound in place.
    check(sqlite3_bind_text(get(), at, text.data(), static_cast<int>(text.size()), SQLITE_STATIC));
  }
  void bind_null(int at) { check(sqlite3_bind_null(get(), at)); }
  template <typename T>
  void bind_optional(int at, const std::optional<T>& value) {
    if (!value) {
      bind_null(at);
    } else if constexpr (std::is_same_v<T, std::string>) {
      bind_text(at, *value);
    } else {
      bind(at, static_cast<std::int64_t>(*value));
    }
  }
  // Runs a statement once; the result is SQLite's.
  int step() {
    const int result = sqlite3_step(get());
    sqlite3_reset(get());
    return result;
  }
  // Runs a statement that returns no row, ready to be bound and run again.
  void run() {
    if (step() != SQLITE_DONE) fail();
  }
  // Runs a statement that returns one integer.
  std::int64_t integer() {
    const int result = sqlite3_step(get());
    if (result != SQLITE_ROW) fail();
    const std::int64_t value = sqlite3_column_int64(get(), 0);
    sqlite3_reset(get());
    return value;
  }

 private:
  sqlite3_stmt* get() const { return statement_.get(); }
  void check(int result) const {
    if (result != SQLITE_OK) fail();
  }
  [[noreturn]] void fail() const { throw StoreFailure{sqlite3_errmsg(db_)}; }

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, StatementFinalize> statement_;
};

void execute(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw StoreFailure{sqlite3_errmsg(db)};
  }
}

std::int64_t schema_version(sqlite3* db, std::string_view schema) {
  return Statement(db, in_schema(schema, "PRAGMA @user_version").c_str()).integer();
}

// Gives the store its tables when it has none: a new store, or one made again since the run
// took its number.
void make_tables_if_missing(sqlite3* db, std::string_view schema) {
  const std::int64_t version = schema_version(db, schema);
  refuse_newer(version);
  if (version >= kStoreSchemaVersion) return;
  execute(db, in_schema(schema, std::string(kStoreTables) + kHitsColumns).c_str());
  execute(db, in_schema(schema, kStoreVersion).c_str());
}

// Write-ahead logging, so that readers never block the runs that write. Changing the mode
// takes the file for itself, and the busy handler does not wait for that: it is tried again.
void use_write_ahead_log(sqlite3* db, const std::atomic<bool>& stop) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    const int result = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK) return;
    const int primary = result & 0xFF;  // without the extended code
    if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || stop.load() ||
        std::chrono::steady_clock::now() >= give_up) {
      throw StoreFailure{sqlite3_errmsg(db)};
    }
    std::this_thread::sleep_for(kBusyRetryPause);
  }
}

// What a connection that writes the store sets for it, in schema.
void use_writer_settings(sqlite3* db, std::string_view schema) {
  // In write-ahead-log mode a commit is atomic without a sync of its own, and the log is
  // synced at each checkpoint: a run killed at any point, or a machine that loses power,
  // leaves the store whole, without the runs whose commit had not reached the disk.
  execute(db, in_schema(schema, "PRAGMA @synchronous = NORMAL").c_str());
  // A small page cache keeps the run's memory flat: the hits are appended in order, so a
  // page that leaves the cache is seldom needed again.
  execute(db, in_schema(schema, "PRAGMA @cache_size = -512").c_str());
}

// A name SQLite takes as a file name whatever it holds: one beginning with "file:" would be a
// URI where URIs are on, and ":memory:" no file at all.
std::string file_name_for_sqlite(const std::string& path) {
  if (!path.empty() && path.front() != '/') return "./" + path;
  return path;
}

// The run's number: one more than any run the store has held or numbered, kept as the
// counter of runs (sqlite_sequence), which AUTOINCREMENT never goes below. In the numbering
// connection, inside its transaction.
std::int64_t take_run_number(sqlite3* db) {
  const std::int64_t counted =
      Statement(db, "SELECT coalesce(max(seq), 0) FROM sqlite_sequence WHERE name = 'runs'")
          .integer();
  const std::int64_t held = Statement(db, "SELECT coalesce(max(id), 0) FROM runs").integer();
  const std::int64_t number = std::max(counted, held) + 1;
  Statement update(db, "UPDATE sqlite_sequence SET seq = ? WHERE name = 'runs'");
  update.bind(1, number);
  update.run();
  if (sqlite3_changes(db) == 0) {
    Statement insert(db, "INSERT INTO sqlite_sequence (name, seq) VALUES ('runs', ?)");
    insert.bind(1, number);
    insert.run();
  }
  return number;
}

void insert_run(sqlite3* db, std::int64_t run_id, const StoredRun& run) {
  Statement insert(db, kInsertRun);
  const std::string started = utc_timestamp(run.started_at);
  const std::string finished = utc_timestamp(run.finished_at);
  std::string data_file;
  append_argument_text(data_file, run.data_file);
  std::string institution;
  append_stored_text(institution, run.institution);
  insert.bind(1, run_id);
  insert.bind_text(2, started);
  insert.bind_text(3, finished);
  insert.bind_text(4, data_file);
  insert.bind_optional(5, run.data_size);
  insert.bind_optional(6, run.data_sha256);
  insert.bind_text(7, institution);
  insert.bind_text(8, run.input_format);
  insert.bind_text(9, run.arguments);
  insert.bind(10, static_cast<std::int64_t>(run.records));
  insert.bind(11, static_cast<std::int64_t>(run.records_with_errors));
  insert.bind(12, static_cast<std::int64_t>(run.errors));
  insert.bind(13, static_cast<std::int64_t>(run.warnings));
  insert.bind(14, run.checksum);
  insert.bind(15, run.exit_code);
  insert.bind_optional(16, run.stopped);
  insert.run();
}

void insert_rule_counts(sqlite3* db, std::int64_t run_id, const StoredRun& run) {
  Statement insert(db, kInsertRuleCount);
  for (const StoredRuleCount& count : run.rule_counts) {
    insert.bind(1, run_id);
    insert.bind(2, count.rule);
    insert.bind(3, count.field);
    insert.bind(4, count.severity);
    insert.bind(5, static_cast<std::int64_t>(count.hits));
    insert.run();
  }
}

// Rows of hits go in kHitsPerInsert at a time, which spares most of a statement's own work
// per row.
constexpr std::size_t kHitsPerInsert = 64;
constexpr int kHitColumns = 7;

std::string hit_insert_text(std::size_t rows) {
  std::string sql = "INSERT INTO main.hits VALUES ";
  for (std::size_t row = 0; row < rows; ++row)
    sql += row == 0 ? "(?,?,?,?,?,?,?)" : ",(?,?,?,?,?,?,?)";
  return sql;
}

// The hits of one insert: their numbers, and their texts made UTF-8 in one text.
class HitBatch {
 public:
  HitBatch() { texts_.reserve(kHitsPerInsert * 64); }

  void add(const SpooledHit& hit) {
    Row& row = rows_[size_++];
    row.hit = hit;
    row.zusid = append(hit.zusid);
    row.value = append(hit.value);
  }
  std::size_t size() const { return size_; }
  // Binds the rows to insert, whose statement has room for exactly size() rows.
  void bind(Statement& insert, std::int64_t run_id) const {
    for (std::size_t r = 0; r < size_; ++r) {
      const Row& row = rows_[r];
      const int at = static_cast<int>(r) * kHitColumns;
      insert.bind(at + 1, run_id);
      insert.bind(at + 2, static_cast<std::int64_t>(row.hit.line));
      insert.bind_text(at + 3, text(row.zusid));
      insert.bind(at + 4, row.hit.field);
      insert.bind(at + 5, row.hit.rule);
      insert.bind(at + 6, row.hit.severity);
      insert.bind_text(at + 7, text(row.value));
    }
  }
  void clear() {
    size_ = 0;
    texts_.clear();
  }

 private:
  struct Span {
    std::size_t at = 0;
    std::size_t size = 0;
  };
  struct Row {
    SpooledHit hit;
    Span zusid;
    Span value;
  };
  Span append(std::string_view bytes) {
    const std::size_t at = texts_.size();
    if (is_plain_stored_text(bytes)) {
      texts_ += bytes;
    } else {
      append_stored_text(texts_, bytes);
    }
    return {at, texts_.size() - at};
  }
  std::string_view text(Span span) const { return {texts_.data() + span.at, span.size}; }

  std::array<Row, kHitsPerInsert> rows_{};
  std::size_t size_ = 0;
  std::string texts_;
};

// A scratch database's page cache: its hits are appended, and read once, in order, so a few
// pages do (here for main, and for each lane as lane 0's connection sees it). Its pages are
// SQLite's default size: a connection's first read takes room for 20 pages at once, and
// copying from pages of 4 KB takes no longer than from pages of 64 KB.
constexpr const char* kScratchCache = "PRAGMA cache_size = -256";

// A scratch database takes the hits as they come. It needs no journal, no sync and no lock
// for others: nobody else can open it, and a run that fails throws it away.
void make_scratch_table(sqlite3* db) {
  execute(db, "PRAGMA journal_mode = OFF");
  execute(db, "PRAGMA synchronous = OFF");
  execute(db, kScratchCache);
  execute(db, (std::string("CREATE TABLE hits ") + kHitsColumns).c_str());
}

// Opens a new scratch database in folder under a name made there. Result: 0, or an errno.
int open_scratch(const std::string& folder, std::string& name, sqlite3*& db) {
  name = folder + "/zemo-store-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    name.clear();
    return error;
  }
  const int result = sqlite3_open_v2(
      name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  ::close(fd);
  if (result != SQLITE_OK) {
    ::unlink(name.c_str());
    name.clear();
    return result == SQLITE_NOMEM ? ENOMEM : EIO;
  }
  sqlite3_extended_result_codes(db, 1);
  return 0;
}

std::string lane_schema(std::size_t lane) {
  return lane == 0 ? "main" : "lane" + std::to_string(lane);
}

}  // namespace

// Waits for the store's writer: up to kBusyTimeoutMs for each lock, and not at all once the
// run that waits has been dropped.
struct SqliteRunWriter::BusyWait {
  std::atomic<bool> stop{false};
  std::chrono::steady_clock::time_point give_up;

  static int wait(void* context, int tries) {
    auto& busy = *static_cast<BusyWait*>(context);
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0) busy.give_up = now + std::chrono::milliseconds(kBusyTimeoutMs);
    if (busy.stop.load() || now >= busy.give_up) return 0;
    std::this_thread::sleep_for(tries < 10 ? std::chrono::milliseconds(1) : kBusyRetryPause);
    return 1;
  }
};

void SqliteRunWriter::Close::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

SqliteRunWriter::SqliteRunWriter() : busy_(std::make_unique<BusyWait>()) {}

SqliteRunWriter::~SqliteRunWriter() {
  busy_->stop = true;
  if (channel_) channel_->abandon();
  {
    const std::lock_guard lock(number_mutex_);
    number_failed_ = true;
  }
  number_known_.notify_all();
  for (Lane& lane : lanes_) {
    if (lane.thread.joinable()) lane.thread.join();
  }
}

int SqliteRunWriter::open(const std::string& path, const std::string& folder, std::size_t lanes,
                          HitSpool& spool) {
  path_ = path;
  folder_ = folder;
  const std::size_t count = std::max<std::size_t>(lanes, 1);
  lanes_.resize(count);
  // Blocks going round: one for the run to fill, one for each lane, and one waiting.
  channel_.emplace(HitSpool::kBufferSize, count + 2);
  // Each scratch database is opened by its name, lane 0's connection (which appends the run at
  // the end) attaches the others, and then the names are unlinked: nothing of them is left on
  // disk however the run ends.
  std::vector<std::string> names(count);
  int error = 0;
  for (std::size_t lane = 0; lane < count && error == 0; ++lane) {
    sqlite3* db = nullptr;
    error = open_scratch(folder, names[lane], db);
    lanes_[lane].db.reset(db);
  }
  for (std::size_t lane = 1; lane < count && error == 0; ++lane) {
    try {
      Statement attach(lanes_[0].db.get(), ("ATTACH ? AS " + lane_schema(lane)).c_str());
      attach.bind_text(1, names[lane]);
      attach.run();
      execute(lanes_[0].db.get(),
              in_schema(lane_schema(lane), "PRAGMA @cache_size = -256").c_str());
    } catch (const StoreFailure&) {
      error = EIO;
    }
  }
  for (const std::string& name : names) {
    if (!name.empty()) ::unlink(name.c_str());
  }
  if (error != 0) {
    lanes_.clear();
    return error;
  }
  sqlite3_busy_handler(lanes_[0].db.get(), BusyWait::wait, busy_.get());
  spool.stream_into(*channel_);
  for (std::size_t lane = 0; lane < count; ++lane) {
    lanes_[lane].thread = std::jthread([this, lane] { take_hits(lane); });
  }
  return 0;
}

void SqliteRunWriter::number_run() {
  sqlite3* opened = nullptr;
  const int open_result =
      sqlite3_open_v2(file_name_for_sqlite(path_).c_str(), &opened,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  const std::unique_ptr<sqlite3, Close> db(opened);
  if (open_result != SQLITE_OK) {
    throw StoreFailure{opened != nullptr ? sqlite3_errmsg(opened) : sqlite3_errstr(open_result)};
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_handler(db.get(), BusyWait::wait, busy_.get());
  // A new store gets pages of 64 KB, which halve the time of appending a run's hits (fewer
  // pages to split, log and check-point); a store that is there keeps its own.
  execute(db.get(), "PRAGMA page_size = 65536");
  // A newer store is refused before anything of it changes, its journal mode included.
  refuse_newer(schema_version(db.get(), kNumbering));
  use_write_ahead_log(db.get(), busy_->stop);
  use_writer_settings(db.get(), kNumbering);
  execute(db.get(), "BEGIN IMMEDIATE");
  make_tables_if_missing(db.get(), kNumbering);
  run_id_ = take_run_number(db.get());
  execute(db.get(), "COMMIT");
}

// Each lane's thread: lane 0 numbers the run first; then every lane writes the blocks it
// takes to its scratch database, until the run has sent its last.
void SqliteRunWriter::take_hits(std::size_t lane_number) {
  Lane& lane = lanes_[lane_number];
  sqlite3* db = lane.db.get();
  bool numbered = false;
  try {
    if (lane_number == 0) {
      try {
        number_run();
      } catch (...) {
        {
          const std::lock_guard lock(number_mutex_);
          number_failed_ = true;
        }
        number_known_.notify_all();
        throw;
      }
      {
        const std::lock_guard lock(number_mutex_);
        number_taken_ = true;
      }
      number_known_.notify_all();
    }
    {
      std::unique_lock lock(number_mutex_);
      number_known_.wait(lock, [&] { return number_taken_ || number_failed_; });
      // Lane 0 tells why.
      if (!number_taken_) throw StoreFailure{"the run could not be numbered in the store"};
    }
    numbered = true;
    make_scratch_table(db);
    execute(db, "BEGIN");
    Statement many(db, hit_insert_text(kHitsPerInsert).c_str());
    HitBatch batch;
    SpooledHit hit;
    HitBlockChannel::Block block;
    while (channel_->receive(block)) {
      std::string_view bytes(block.bytes.get(), block.used);
      while (take_spooled_hit(bytes, hit)) {
        batch.add(hit);
        if (batch.size() == kHitsPerInsert) {
          batch.bind(many, run_id_);
          many.run();
          batch.clear();
        }
      }
      channel_->give_back(std::move(block.bytes));
    }
    if (batch.size() > 0) {
      Statement rest(db, hit_insert_text(batch.size()).c_str());
      batch.bind(rest, run_id_);
      rest.run();
    }
    execute(db, "COMMIT");
  } catch (const StoreFailure& failure) {
    // A failure of the store itself is told as it is; one of a scratch database says where.
    lane.failure = numbered ? "the hits could not be kept in a scratch database in " + folder_ +
                                  ": " + failure.what
                            : failure.what;
  } catch (const std::bad_alloc&) {
    // On a thread of its own, the failure is the store's, told at the run's end.
    lane.failure = "out of memory";
  }
  // The run goes on without waiting for lanes that have given up.
  if (!lane.failure.empty()) channel_->abandon();
  // The other lanes' connections end here, so that lane 0's can read their hits.
  if (lane_number != 0) lane.db.reset();
}

std::string SqliteRunWriter::finish(const StoredRun& run) {
  // The spool has sent its last block and closed the channel: the lanes end with every hit.
  for (Lane& lane : lanes_) {
    if (lane.thread.joinable()) lane.thread.join();
  }
  if (lanes_.empty()) return "the run's scratch databases could not be made";
  // The first lane's failure tells why: lane 0 numbers the run, and the others stop when that
  // fails.
  for (const Lane& lane : lanes_) {
    if (lane.failure.empty()) continue;
    std::string failure = lane.failure;
    lanes_.clear();
    return failure;
  }
  sqlite3* db = lanes_[0].db.get();
  try {
    {
      // Bound in place: the name outlives the step.
      const std::string name = file_name_for_sqlite(path_);
      Statement attach(db, "ATTACH ? AS store");
      attach.bind_text(1, name);
      const int result = attach.step();
      // Opening the store failed: said as opening it would ("unable to open database file").
      if (result != SQLITE_DONE) throw StoreFailure{sqlite3_errstr(result & 0xFF)};
    }
    use_writer_settings(db, kAppending);
    execute(db, "BEGIN IMMEDIATE");
    make_tables_if_missing(db, kAppending);
    insert_run(db, run_id_, run);
    insert_rule_counts(db, run_id_, run);
    for (std::size_t lane = 0; lane < lanes_.size(); ++lane) {
      const std::string copy =
          "INSERT INTO store.hits SELECT * FROM " + lane_schema(lane) + ".hits";
      execute(db, copy.c_str());
    }
    execute(db, "COMMIT");
  } catch (const StoreFailure& failure) {
    // Closing the connection rolls back what it began, and lets the store go at once.
    lanes_.clear();
    return failure.what;
  }
  // Closing the connection lets the store go; the last to close it writes its log back.
  lanes_.clear();
  return {};
}

}  // namespace zemo
