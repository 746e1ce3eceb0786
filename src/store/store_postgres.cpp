// The PostgreSQL store, for runs on many machines: the same tables as the SQLite store, and
// each run one transaction. The hits go in with COPY FROM STDIN inside that transaction, which
// carries data only; every other value is a bound parameter.
//
// libpq is loaded when a run stores to PostgreSQL, not linked: linked, it and the 28 libraries
// it brings would double the memory of every run.
#include <dlfcn.h>
#include <libpq-fe.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "store/store.h"

namespace zemo {

namespace {

// The tables, made once under an advisory lock, so that runs that find an empty database at
// the same time make them once. store_version holds the schema version, as PRAGMA
// user_version does for SQLite.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS runs (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  started_at timestamptz NOT NULL,
  finished_at timestamptz NOT NULL,
  data_file text NOT NULL,
  data_size bigint,
  data_sha256 text,
  institution text NOT NULL,
  input_format text NOT NULL,
  arguments jsonb NOT NULL,
  records bigint NOT NULL,
  records_with_errors bigint NOT NULL,
  errors bigint NOT NULL,
  warnings bigint NOT NULL,
  checksum bigint NOT NULL,
  exit_code integer NOT NULL,
  stopped text
);
CREATE TABLE IF NOT EXISTS rule_counts (
  run_id bigint NOT NULL REFERENCES runs (id),
  rule integer NOT NULL,
  field integer NOT NULL,
  severity integer NOT NULL,
  hits bigint NOT NULL,
  PRIMARY KEY (run_id, field, rule)
);
CREATE TABLE IF NOT EXISTS hits (
  run_id bigint NOT NULL REFERENCES runs (id),
  line bigint NOT NULL,
  zusid text NOT NULL,
  field integer NOT NULL,
  rule integer NOT NULL,
  severity integer NOT NULL,
  value text NOT NULL
);
CREATE INDEX IF NOT EXISTS hits_by_run ON hits (run_id);
)sql";

// The advisory lock that makes the tables once: "zemo" in ASCII.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(2053467503)";

constexpr const char* kInsertRun =
    "INSERT INTO runs (started_at, finished_at, data_file, data_size, data_sha256, institution, "
    "input_format, arguments, records, records_with_errors, errors, warnings, checksum, "
    "exit_code, stopped) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, "
    "$15) RETURNING id";
constexpr const char* kInsertRuleCount =
    "INSERT INTO rule_counts (run_id, rule, field, severity, hits) VALUES ($1, $2, $3, $4, $5)";
constexpr const char* kCopyHits =
    "COPY hits (run_id, line, zusid, field, rule, severity, value) FROM STDIN";
// COPY data goes to the server in pieces of about this many bytes.
constexpr std::size_t kCopyPieceBytes = 64 * 1024;

// Seconds to wait for a server to answer, unless the URI sets connect_timeout.
constexpr const char* kConnectTimeout = "30";
// libpq's shared library, by the name of its interface version.
constexpr const char* kLibPq = "libpq.so.5";

// The functions of libpq the store calls, found in the library once it is loaded.
class LibPq {
 public:
  LibPq() {
    // Never unloaded (RTLD_NODELETE): libpq's own libraries (TLS, GSSAPI) leave handlers and
    // thread-local destructors behind them, and a process that unmapped them crashed at its
    // exit now and then (found by the leak checker, which stops every thread there).
    handle_.reset(dlopen(kLibPq, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    if (!handle_) {
      const char* reason = dlerror();
      throw StoreFailure{std::string("cannot load ") + kLibPq + ", the PostgreSQL client library" +
                         (reason != nullptr ? std::string(": ") + reason : std::string())};
    }
    find(connectdb_params, "PQconnectdbParams");
    find(status, "PQstatus");
    find(error_message, "PQerrorMessage");
    find(finish, "PQfinish");
    find(exec, "PQexec");
    find(exec_params, "PQexecParams");
    find(result_status, "PQresultStatus");
    find(result_error_field, "PQresultErrorField");
    find(get_value, "PQgetvalue");
    find(clear, "PQclear");
    find(put_copy_data, "PQputCopyData");
    find(put_copy_end, "PQputCopyEnd");
    find(get_result, "PQgetResult");
  }

  decltype(&::PQconnectdbParams) connectdb_params = nullptr;
  decltype(&::PQstatus) status = nullptr;
  decltype(&::PQerrorMessage) error_message = nullptr;
  decltype(&::PQfinish) finish = nullptr;
  decltype(&::PQexec) exec = nullptr;
  decltype(&::PQexecParams) exec_params = nullptr;
  decltype(&::PQresultStatus) result_status = nullptr;
  decltype(&::PQresultErrorField) result_error_field = nullptr;
  decltype(&::PQgetvalue) get_value = nullptr;
  decltype(&::PQclear) clear = nullptr;
  decltype(&::PQputCopyData) put_copy_data = nullptr;
  decltype(&::PQputCopyEnd) put_copy_end = nullptr;
  decltype(&::PQgetResult) get_result = nullptr;

 private:
  template <typename Function>
  void find(Function& function, const char* name) {
    void* found = dlsym(handle_.get(), name);
    if (found == nullptr) throw StoreFailure{std::string(kLibPq) + " has no " + name};
    function = reinterpret_cast<Function>(found);
  }

  struct Unload {
    void operator()(void* handle) const { dlclose(handle); }
  };
  std::unique_ptr<void, Unload> handle_;
};

class ResultClear {
 public:
  explicit ResultClear(const LibPq* pq = nullptr) : pq_(pq) {}
  void operator()(PGresult* result) const { pq_->clear(result); }

 private:
  const LibPq* pq_;
};
using Result = std::unique_ptr<PGresult, ResultClear>;

// What went wrong, in one line: the server's primary message when there is one.
std::string first_line(const char* text) {
  std::string line = text != nullptr ? text : "";
  if (const std::size_t end = line.find('\n'); end != std::string::npos) line.resize(end);
  if (line.rfind("ERROR:  ", 0) == 0) line.erase(0, 8);
  return line.empty() ? std::string("the server gave no reason") : line;
}

// Parameters as libpq takes them: texts, or null.
class Parameters {
 public:
  void add(std::string text) { values_.emplace_back(std::move(text)); }
  void add(std::int64_t value) { values_.emplace_back(std::to_string(value)); }
  void add_null() { values_.emplace_back(std::nullopt); }
  template <typename T>
  void add_optional(const std::optional<T>& value) {
    if (!value) {
      add_null();
    } else if constexpr (std::is_same_v<T, std::string>) {
      add(*value);
    } else {
      add(static_cast<std::int64_t>(*value));
    }
  }
  std::vector<const char*> pointers() const {
    std::vector<const char*> out;
    for (const auto& value : values_) out.push_back(value ? value->c_str() : nullptr);
    return out;
  }
  int size() const { return static_cast<int>(values_.size()); }

 private:
  std::vector<std::optional<std::string>> values_;
};

class Connection {
 public:
  Connection(const LibPq& pq, const std::string& uri)
      : pq(pq), connection_(nullptr, ConnectionClose{&pq}) {
    // The URI is the database name, expanded. A later keyword overrides an earlier one: a
    // server that does not answer is given up after kConnectTimeout unless the URI says
    // otherwise, the name the server lists the run under is ours unless the URI gives one, and
    // the texts are always UTF-8.
    const char* keywords[] = {"connect_timeout", "dbname", "fallback_application_name",
                              "client_encoding", nullptr};
    const char* values[] = {kConnectTimeout, uri.c_str(), "zemo-validate", "UTF8", nullptr};
    connection_.reset(pq.connectdb_params(keywords, values, 1));
    if (!connection_) throw StoreFailure{"out of memory"};
    if (pq.status(get()) != CONNECTION_OK) {
      throw StoreFailure{first_line(pq.error_message(get()))};
    }
  }

  PGconn* get() const { return connection_.get(); }
  // What went wrong with the connection, in one line.
  std::string failure() const { return first_line(pq.error_message(get())); }

  // Runs a statement without parameters.
  void execute(const char* sql) { checked(pq.exec(get(), sql), PGRES_COMMAND_OK); }
  Result query(const char* sql) { return checked(pq.exec(get(), sql), PGRES_TUPLES_OK); }
  Result query(const char* sql, const Parameters& parameters, ExecStatusType expected) {
    const std::vector<const char*> values = parameters.pointers();
    return checked(
        pq.exec_params(get(), sql, parameters.size(), nullptr, values.data(), nullptr, nullptr, 0),
        expected);
  }
  Result checked(PGresult* raw, ExecStatusType expected) {
    Result result(raw, ResultClear(&pq));
    if (!result || pq.result_status(result.get()) != expected) {
      const char* primary =
          result ? pq.result_error_field(result.get(), PG_DIAG_MESSAGE_PRIMARY) : nullptr;
      throw StoreFailure{primary != nullptr ? std::string(primary) : failure()};
    }
    return result;
  }
  std::string value(const Result& result) const { return pq.get_value(result.get(), 0, 0); }

  const LibPq& pq;

 private:
  struct ConnectionClose {
    const LibPq* pq;
    void operator()(PGconn* connection) const { pq->finish(connection); }
  };
  std::unique_ptr<PGconn, ConnectionClose> connection_;
};

// The schema version of the store: 0 when it has no tables of ours yet.
std::int64_t schema_version(Connection& db) {
  if (db.value(db.query("SELECT to_regclass('store_version') IS NOT NULL")) != "t") return 0;
  return std::stoll(db.value(db.query("SELECT coalesce(max(version), 0) FROM store_version")));
}

// Makes the tables when the store has none, in a transaction of its own.
void make_tables(Connection& db) {
  db.execute("BEGIN");
  db.query(kSchemaLock);
  db.execute("CREATE TABLE IF NOT EXISTS store_version (version integer NOT NULL)");
  const std::int64_t version = schema_version(db);
  refuse_newer(version);
  if (version < kStoreSchemaVersion) {
    db.execute(kSchema);
    db.execute("DELETE FROM store_version");
    Parameters parameters;
    parameters.add(kStoreSchemaVersion);
    db.query("INSERT INTO store_version (version) VALUES ($1)", parameters, PGRES_COMMAND_OK);
  }
  db.execute("COMMIT");
}

std::string insert_run(Connection& db, const StoredRun& run) {
  Parameters p;
  p.add(utc_timestamp(run.started_at));
  p.add(utc_timestamp(run.finished_at));
  std::string data_file;
  append_argument_text(data_file, run.data_file);
  p.add(data_file);
  p.add_optional(run.data_size);
  p.add_optional(run.data_sha256);
  std::string institution;
  append_stored_text(institution, run.institution);
  p.add(institution);
  p.add(run.input_format);
  p.add(run.arguments);
  p.add(static_cast<std::int64_t>(run.records));
  p.add(static_cast<std::int64_t>(run.records_with_errors));
  p.add(static_cast<std::int64_t>(run.errors));
  p.add(static_cast<std::int64_t>(run.warnings));
  p.add(static_cast<std::int64_t>(run.checksum));
  p.add(static_cast<std::int64_t>(run.exit_code));
  p.add_optional(run.stopped);
  return db.value(db.query(kInsertRun, p, PGRES_TUPLES_OK));
}

void insert_rule_counts(Connection& db, const std::string& run_id, const StoredRun& run) {
  for (const StoredRuleCount& count : run.rule_counts) {
    Parameters p;
    p.add(run_id);
    p.add(static_cast<std::int64_t>(count.rule));
    p.add(static_cast<std::int64_t>(count.field));
    p.add(static_cast<std::int64_t>(count.severity));
    p.add(static_cast<std::int64_t>(count.hits));
    db.query(kInsertRuleCount, p, PGRES_COMMAND_OK);
  }
}

// Appends a text as a column of COPY's text format: UTF-8, with the backslash and the
// characters that end a column or a row escaped.
void append_copy_text(std::string& out, std::string_view bytes, std::string& made) {
  std::string_view text = bytes;
  if (!is_plain_stored_text(bytes)) {
    made.clear();
    append_stored_text(made, bytes);
    text = made;
  }
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

void copy_hits(Connection& db, const std::string& run_id, HitSpool& spool) {
  const auto unreadable = [](int error) {
    return StoreFailure{std::string("the hits kept in a temporary file cannot be read back: ") +
                        std::strerror(error)};
  };
  const LibPq& pq = db.pq;
  db.checked(pq.exec(db.get(), kCopyHits), PGRES_COPY_IN);
  std::string piece;
  piece.reserve(kCopyPieceBytes + 16 * 1024);
  std::string made;
  const auto send = [&] {
    if (pq.put_copy_data(db.get(), piece.data(), static_cast<int>(piece.size())) != 1) {
      throw StoreFailure{db.failure()};
    }
    piece.clear();
  };
  SpooledHit hit;
  while (spool.next(hit)) {
    piece += run_id;
    piece += '\t';
    piece += std::to_string(hit.line);
    piece += '\t';
    append_copy_text(piece, hit.zusid, made);
    piece += '\t';
    piece += std::to_string(hit.field);
    piece += '\t';
    piece += std::to_string(hit.rule);
    piece += '\t';
    piece += std::to_string(hit.severity);
    piece += '\t';
    append_copy_text(piece, hit.value, made);
    piece += '\n';
    if (piece.size() >= kCopyPieceBytes) send();
  }
  if (spool.read_error() != 0) {
    // Ends the COPY with an error, so that nothing of it stays.
    pq.put_copy_end(db.get(), "the spooled hits could not be read");
    throw unreadable(spool.read_error());
  }
  if (!piece.empty()) send();
  if (pq.put_copy_end(db.get(), nullptr) != 1) throw StoreFailure{db.failure()};
  db.checked(pq.get_result(db.get()), PGRES_COMMAND_OK);
  // The COPY's results end with a null one.
  while (PGresult* rest = pq.get_result(db.get())) pq.clear(rest);
}

}  // namespace

std::string store_run_postgres(const std::string& uri, const StoredRun& run, HitSpool& spool) {
  try {
    const LibPq pq;
    Connection db(pq, uri);
    // A newer store is refused before anything of it changes.
    const std::int64_t version = schema_version(db);
    refuse_newer(version);
    if (version < kStoreSchemaVersion) make_tables(db);
    // A connection that ends before COMMIT, however it ends, leaves nothing of the run.
    db.execute("BEGIN");
    refuse_newer(schema_version(db));
    const std::string run_id = insert_run(db, run);
    insert_rule_counts(db, run_id, run);
    copy_hits(db, run_id, spool);
    db.execute("COMMIT");
  } catch (const StoreFailure& failure) {
    return failure.what;
  }
  return {};
}

}  // namespace zemo
