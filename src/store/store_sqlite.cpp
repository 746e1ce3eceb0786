// The SQLite store: one file, in write-ahead-log mode, shared by the runs of a batch. Each run
// is one IMMEDIATE transaction, taken when the run ends; a run that finds another writing
// waits for it (the busy timeout), so that concurrent runs all land, one after the other.
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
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

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS runs (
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
CREATE TABLE IF NOT EXISTS rule_counts (
  run_id INTEGER NOT NULL REFERENCES runs (id),
  rule INTEGER NOT NULL,
  field INTEGER NOT NULL,
  severity INTEGER NOT NULL,
  hits INTEGER NOT NULL,
  PRIMARY KEY (run_id, field, rule)
);
CREATE TABLE IF NOT EXISTS hits (
  run_id INTEGER NOT NULL REFERENCES runs (id),
  line INTEGER NOT NULL,
  zusid TEXT NOT NULL,
  field INTEGER NOT NULL,
  rule INTEGER NOT NULL,
  severity INTEGER NOT NULL,
  value TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS hits_by_run ON hits (run_id);
PRAGMA user_version = 1;
)sql";
static_assert(kStoreSchemaVersion == 1, "the schema text sets the version");

constexpr const char* kInsertRun =
    "INSERT INTO runs (started_at, finished_at, data_file, data_size, data_sha256, institution, "
    "input_format, arguments, records, records_with_errors, errors, warnings, checksum, "
    "exit_code, stopped) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertRuleCount =
    "INSERT INTO rule_counts (run_id, rule, field, severity, hits) VALUES (?, ?, ?, ?, ?)";

// A failure of a step, with what SQLite said.
struct StoreFailure {
  std::string what;
};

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
  // Runs a statement that returns no row, ready to be bound and run again.
  void run() {
    const int result = sqlite3_step(get());
    sqlite3_reset(get());
    if (result != SQLITE_DONE) fail();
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

std::int64_t schema_version(sqlite3* db) {
  return Statement(db, "PRAGMA user_version").integer();
}

void refuse_newer(std::int64_t version) {
  if (version > kStoreSchemaVersion) {
    throw StoreFailure{"the store's schema version is " + std::to_string(version) +
                       ", newer than this program's " + std::to_string(kStoreSchemaVersion) +
                       "; the store is left as it is"};
  }
}

// Write-ahead logging, so that readers never block the runs that write. Changing the mode
// takes the file for itself, and the busy handler does not wait for that: it is tried again.
void use_write_ahead_log(sqlite3* db) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    const int result = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (result == SQLITE_OK) return;
    const int primary = result & 0xFF;  // without the extended code
    if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
        std::chrono::steady_clock::now() >= give_up) {
      throw StoreFailure{sqlite3_errmsg(db)};
    }
    std::this_thread::sleep_for(kBusyRetryPause);
  }
}

void insert_run(sqlite3* db, const StoredRun& run) {
  Statement insert(db, kInsertRun);
  const std::string started = utc_timestamp(run.started_at);
  const std::string finished = utc_timestamp(run.finished_at);
  std::string data_file;
  append_argument_text(data_file, run.data_file);
  std::string institution;
  append_stored_text(institution, run.institution);
  insert.bind_text(1, started);
  insert.bind_text(2, finished);
  insert.bind_text(3, data_file);
  insert.bind_optional(4, run.data_size);
  insert.bind_optional(5, run.data_sha256);
  insert.bind_text(6, institution);
  insert.bind_text(7, run.input_format);
  insert.bind_text(8, run.arguments);
  insert.bind(9, static_cast<std::int64_t>(run.records));
  insert.bind(10, static_cast<std::int64_t>(run.records_with_errors));
  insert.bind(11, static_cast<std::int64_t>(run.errors));
  insert.bind(12, static_cast<std::int64_t>(run.warnings));
  insert.bind(13, run.checksum);
  insert.bind(14, run.exit_code);
  insert.bind_optional(15, run.stopped);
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
  std::string sql = "INSERT INTO hits (run_id, line, zusid, field, rule, severity, value) VALUES ";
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

void insert_hits(sqlite3* db, std::int64_t run_id, HitSpool& spool) {
  const auto unreadable = [](int error) {
    return StoreFailure{std::string("the hits kept in a temporary file cannot be read back: ") +
                        std::strerror(error)};
  };
  Statement many(db, hit_insert_text(kHitsPerInsert).c_str());
  HitBatch batch;
  SpooledHit hit;
  while (spool.next(hit)) {
    batch.add(hit);
    if (batch.size() == kHitsPerInsert) {
      batch.bind(many, run_id);
      many.run();
      batch.clear();
    }
  }
  if (spool.read_error() != 0) throw unreadable(spool.read_error());
  if (batch.size() > 0) {
    Statement rest(db, hit_insert_text(batch.size()).c_str());
    batch.bind(rest, run_id);
    rest.run();
  }
}

// A name SQLite takes as a file name whatever it holds: one beginning with "file:" would be a
// URI where URIs are on, and ":memory:" no file at all.
std::string file_name_for_sqlite(const std::string& path) {
  if (!path.empty() && path.front() != '/') return "./" + path;
  return path;
}

}  // namespace

std::string store_run_sqlite(const std::string& path, const StoredRun& run, HitSpool& spool) {
  sqlite3* opened = nullptr;
  const int open_result =
      sqlite3_open_v2(file_name_for_sqlite(path).c_str(), &opened,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  const std::unique_ptr<sqlite3, DatabaseClose> db(opened);
  if (open_result != SQLITE_OK) {
    return opened != nullptr ? sqlite3_errmsg(opened) : sqlite3_errstr(open_result);
  }
  try {
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    // A new store gets pages of 64 KB, which halve the time of appending a run's hits (fewer
    // pages to split, log and check-point); a store that is there keeps its own.
    execute(db.get(), "PRAGMA page_size = 65536");
    // A newer store is refused before anything of it changes, its journal mode included.
    refuse_newer(schema_version(db.get()));
    use_write_ahead_log(db.get());
    // In write-ahead-log mode a commit is atomic without a sync of its own, and the log is
    // synced at each checkpoint: a run killed at any point, or a machine that loses power,
    // leaves the store whole, without the runs whose commit had not reached the disk.
    execute(db.get(), "PRAGMA synchronous = NORMAL");
    // A small page cache keeps the run's memory flat: the hits are appended in order, so a
    // page that leaves the cache is seldom needed again.
    execute(db.get(), "PRAGMA cache_size = -512");
    execute(db.get(), "BEGIN IMMEDIATE");
    const std::int64_t version = schema_version(db.get());
    refuse_newer(version);
    if (version < kStoreSchemaVersion) execute(db.get(), kSchema);
    insert_run(db.get(), run);
    const std::int64_t run_id = sqlite3_last_insert_rowid(db.get());
    insert_rule_counts(db.get(), run_id, run);
    insert_hits(db.get(), run_id, spool);
    execute(db.get(), "COMMIT");
  } catch (const StoreFailure& failure) {
    // Closing the connection rolls back what it began.
    return failure.what;
  }
  return {};
}

}  // namespace zemo
