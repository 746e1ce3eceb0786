// The store's own parts: texts as stored, the hit spool, the data file's digest, and whole
// runs appended to a real SQLite file, read back with the SQLite library.
#include "store/store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_files.h"
#include "test_folder.h"

namespace zemo {
namespace {

TEST(StoredText, ReadsBytesAsLatin1AndReplacesNul) {
  const struct {
    std::string_view bytes;
    std::string_view stored;
    bool plain;
  } kCases[] = {
      {"0001 Trainee", "0001 Trainee", true},
      {"", "", true},
      {"Caf\xe9", "Caf\xc3\xa9", false},
      {"\x80\xff", "\xc2\x80\xc3\xbf", false},
      {std::string_view("a\0b", 3),
       "a\xef\xbf\xbd"
       "b",
       false},
      {"tab\there", "tab\there", true},
  };
  for (const auto& c : kCases) {
    std::string out;
    append_stored_text(out, c.bytes);
    EXPECT_EQ(out, c.stored) << c.bytes;
    EXPECT_EQ(is_plain_stored_text(c.bytes), c.plain) << c.bytes;
  }
}

TEST(StoredText, KeepsArgumentsThatAreUtf8) {
  const struct {
    std::string_view text;
    std::string_view stored;
  } kCases[] = {
      {"data.csv", "data.csv"},
      {"d\xc3\xa9j\xc3\xa0.csv", "d\xc3\xa9j\xc3\xa0.csv"},  // already UTF-8
      {"d\xe9j\xe0.csv", "d\xc3\xa9j\xc3\xa0.csv"},          // Latin-1
      {"\xc3", "\xc3\x83"},                                  // a cut sequence
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},          // a surrogate is no UTF-8
  };
  for (const auto& c : kCases) {
    std::string out;
    append_argument_text(out, c.text);
    EXPECT_EQ(out, c.stored) << c.text;
  }
}

TEST(StoreTarget, MasksThePasswordOfAPostgresUri) {
  const struct {
    std::string_view target;
    bool postgres;
    std::string_view shown;
  } kCases[] = {
      {"results.db", false, "results.db"},
      {"postgresql:x.db", false, "postgresql:x.db"},
      {"postgresql://db.example/results", true, "postgresql://db.example/results"},
      {"postgresql://ann@db.example/results", true, "postgresql://ann@db.example/results"},
      {"postgresql://ann:s3cret@db.example:5433/results", true,
       "postgresql://ann:***@db.example:5433/results"},
      {"postgres://ann:@db/results", true, "postgres://ann:***@db/results"},
      // A password holding the characters that end a user part elsewhere is masked whole.
      {"postgresql://ann:a/b@c@db/results?sslmode=require", true,
       "postgresql://ann:***@db/results?sslmode=require"},
      {"postgresql:///results?host=/run/pg&password=s3cret&user=ann", true,
       "postgresql:///results?host=/run/pg&password=***&user=ann"},
      {"postgresql:///results?password=s3cret", true, "postgresql:///results?password=***"},
      {"postgresql://ann:pw@/results?password=pw2", true,
       "postgresql://ann:***@/results?password=***"},
      {"postgresql:///results?host=/x?y@z", true, "postgresql:///results?host=/x?y@z"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(is_postgres_target(c.target), c.postgres) << c.target;
    EXPECT_EQ(masked_store_target(c.target), c.shown) << c.target;
    EXPECT_EQ(masked_argument("--store=" + std::string(c.target)),
              "--store=" + std::string(c.shown))
        << c.target;
  }
  EXPECT_EQ(masked_argument("-e0"), "-e0");
  EXPECT_EQ(masked_argument("--json=postgresql://a:b@c/d"), "--json=postgresql://a:b@c/d");
}

TEST(UtcTimestamp, IsIso8601InUtc) {
  EXPECT_EQ(utc_timestamp(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utc_timestamp(1700000000), "2023-11-14T22:13:20Z");
}

TEST(HitSpool, GivesBackEveryHitInOrderAcrossItsBuffer) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  HitSpool spool;
  ASSERT_EQ(spool.open(folder.dir()), 0);
  // Nothing of the spool has a name in its folder.
  EXPECT_TRUE(folder_entries(folder.dir()).empty());
  // Enough hits, some with long values, to fill the buffer many times and split hits across
  // its end.
  std::vector<std::string> values;
  constexpr std::size_t kHits = 20000;
  for (std::size_t i = 0; i < kHits; ++i) {
    values.push_back(std::string(i % 97 == 0 ? 4000 : i % 13, static_cast<char>('a' + i % 26)));
    spool.add({i + 1, static_cast<std::uint32_t>(i % 56 + 1), static_cast<std::uint32_t>(i),
               i % 2 == 0 ? 99u : 9u, "Z" + std::to_string(i), values.back()});
  }
  EXPECT_EQ(spool.count(), kHits);
  // Read twice: a store that is tried again reads the same hits.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(spool.rewind(), 0);
    SpooledHit hit;
    std::size_t i = 0;
    for (; spool.next(hit); ++i) {
      ASSERT_LT(i, kHits);
      EXPECT_EQ(hit.line, i + 1);
      EXPECT_EQ(hit.field, i % 56 + 1);
      EXPECT_EQ(hit.rule, i);
      EXPECT_EQ(hit.severity, i % 2 == 0 ? 99u : 9u);
      EXPECT_EQ(hit.zusid, "Z" + std::to_string(i));
      ASSERT_EQ(hit.value, values[i]);
    }
    EXPECT_EQ(i, kHits);
    EXPECT_EQ(spool.read_error(), 0);
  }
}

TEST(HitSpool, ReportsAFailedWriteWhenRewound) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  HitSpool spool;
  EXPECT_NE(spool.open(folder.path("missing")), 0);
  ASSERT_EQ(spool.open(folder.dir()), 0);
  // Past a file size limit the spool's writes fail: the failure is kept for the store.
  FileSizeLimit limit(64 * 1024);
  ASSERT_TRUE(limit.set());
  const std::string value(1000, 'x');
  for (int i = 0; i < 1000; ++i) spool.add({1, 1, 1, 99, "Z", value});
  EXPECT_EQ(spool.rewind(), EFBIG);
}

TEST(Sha256, OfADescriptorMatchesKnownDigests) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  const struct {
    std::string text;
    std::string sha256;
  } kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : kCases) {
    const std::string path = folder.path("data");
    write_text(path, c.text);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::uint64_t bytes = 0;
    EXPECT_EQ(sha256_of_descriptor(fd, {}, bytes), c.sha256);
    EXPECT_EQ(bytes, c.text.size());
    ::close(fd);
  }
}

TEST(DataFileDigest, HashesARegularFileButNotAPipe) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string path = folder.path("data.csv");
  write_text(path, "abc");
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The run's own descriptor is read elsewhere: the digest reads through one of its own.
  char first = 0;
  ASSERT_EQ(::read(fd, &first, 1), 1);
  DataFileDigest digest;
  digest.start(fd, path);
  const DataFileDigest::Result found = digest.result();
  EXPECT_EQ(found.size, 3u);
  EXPECT_EQ(found.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  ::close(fd);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  DataFileDigest of_pipe;
  of_pipe.start(pipe_fds[0], "/dev/stdin");
  const DataFileDigest::Result none = of_pipe.result();
  EXPECT_FALSE(none.size);
  EXPECT_FALSE(none.sha256);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);

  DataFileDigest never_started;
  EXPECT_FALSE(never_started.result().sha256);
}

// ---- SQLite files ---------------------------------------------------------------------------

struct Db {
  explicit Db(const std::string& path) { sqlite3_open(path.c_str(), &db); }
  ~Db() { sqlite3_close(db); }
  std::vector<std::string> rows(const char* sql) const {
    std::vector<std::string> out;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
      out.push_back(std::string("error: ") + sqlite3_errmsg(db));
      return out;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        if (c > 0) row += '|';
        const auto* text = sqlite3_column_text(statement, c);
        row += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
      }
      out.push_back(row);
    }
    sqlite3_finalize(statement);
    return out;
  }
  sqlite3* db = nullptr;
};

StoredRun sample_run() {
  StoredRun run;
  run.started_at = 1700000000;
  run.finished_at = 1700000002;
  run.data_file = "data.csv";
  run.data_size = 120;
  run.institution =
      "00\xe9"
      "1";
  run.input_format = "comma";
  run.arguments = R"(["data.csv", "--store=s.db"])";
  run.records = 2;
  run.records_with_errors = 1;
  run.errors = 2;
  run.warnings = 0;
  run.checksum = 77;
  run.exit_code = 0;
  run.rule_counts = {{31242, 35, 99, 1}, {31310, 54, 99, 1}};
  return run;
}

// Appends run with hits to the SQLite store at path, through a writer opened in folder with
// lanes threads, as a run does. Result: the writer's.
std::string store_hits(const std::string& path, const std::string& folder, const StoredRun& run,
                       const std::vector<SpooledHit>& hits, std::size_t lanes = 2) {
  StoreWriter store;
  if (store.open(path, folder, lanes) != 0) return "not opened";
  for (const SpooledHit& hit : hits) store.add(hit);
  return store.finish(run);
}

TEST(SqliteStore, AppendsEachRunWithItsCountsAndHits) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string path = folder.path("store.db");
  for (int run_number = 1; run_number <= 2; ++run_number) {
    StoredRun run = sample_run();
    if (run_number == 2) run.stopped = "error maximum";
    EXPECT_EQ(store_hits(path, folder.dir(), run,
                         {{1, 35, 31242, 99, "1435750366640", "0001"},
                          {2, 54, 31310, 99, "0579939905938", std::string_view("Z\xe9\0", 3)}}),
              "");
  }
  // Nothing but the store is left: the scratch databases had no name once open.
  EXPECT_EQ(folder_entries(folder.dir()), std::vector<std::string>{"store.db"});
  const Db db(path);
  EXPECT_EQ(db.rows("PRAGMA user_version"), std::vector<std::string>{"1"});
  EXPECT_EQ(db.rows("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(db.rows("SELECT id, started_at, finished_at, data_file, data_size, data_sha256, "
                    "institution, input_format, arguments, records, records_with_errors, "
                    "errors, warnings, checksum, exit_code, stopped FROM runs ORDER BY id"),
            (std::vector<std::string>{
                "1|2023-11-14T22:13:20Z|2023-11-14T22:13:22Z|data.csv|120|NULL|00\xc3\xa9"
                "1|"
                "comma|[\"data.csv\", \"--store=s.db\"]|2|1|2|0|77|0|NULL",
                "2|2023-11-14T22:13:20Z|2023-11-14T22:13:22Z|data.csv|120|NULL|00\xc3\xa9"
                "1|"
                "comma|[\"data.csv\", \"--store=s.db\"]|2|1|2|0|77|0|error maximum"}));
  EXPECT_EQ(db.rows("SELECT run_id, rule, field, severity, hits FROM rule_counts "
                    "ORDER BY run_id, field"),
            (std::vector<std::string>{"1|31242|35|99|1", "1|31310|54|99|1", "2|31242|35|99|1",
                                      "2|31310|54|99|1"}));
  EXPECT_EQ(db.rows("SELECT run_id, line, zusid, field, rule, severity, value FROM hits "
                    "ORDER BY run_id, line"),
            (std::vector<std::string>{"1|1|1435750366640|35|31242|99|0001",
                                      "1|2|0579939905938|54|31310|99|Z\xc3\xa9\xef\xbf\xbd",
                                      "2|1|1435750366640|35|31242|99|0001",
                                      "2|2|0579939905938|54|31310|99|Z\xc3\xa9\xef\xbf\xbd"}));
}

TEST(SqliteStore, KeepsEveryHitOfManyBlocksOnceAndInAStoreWithAnIndexToo) {
  // Enough hits for many blocks of the spool, shared by the lanes; not a whole number of
  // inserts. A store that has an index on hits (made by hand, or by an earlier version)
  // takes them row by row, with the same result.
  constexpr std::uint64_t kHits = 50001;
  std::vector<std::string> values;
  values.reserve(kHits);
  std::vector<SpooledHit> hits;
  for (std::uint64_t i = 1; i <= kHits; ++i) {
    values.push_back(std::to_string(i) + std::string(i % 50, 'v'));
    hits.push_back({i, static_cast<std::uint32_t>(i % 56 + 1), 31157, 99, "Z", values.back()});
  }
  for (const auto& [indexed, lanes] :
       {std::pair{false, std::size_t{1}}, std::pair{false, std::size_t{2}},
        std::pair{true, std::size_t{2}}}) {
    TempFolder folder;
    ASSERT_TRUE(folder.made());
    const std::string path = folder.path("store.db");
    if (indexed) {
      EXPECT_EQ(store_hits(path, folder.dir(), sample_run(), {}), "");
      const Db db(path);
      ASSERT_EQ(sqlite3_exec(db.db, "CREATE INDEX hits_by_run ON hits (run_id)", nullptr, nullptr,
                             nullptr),
                SQLITE_OK);
    }
    EXPECT_EQ(store_hits(path, folder.dir(), sample_run(), hits, lanes), "");
    const Db db(path);
    EXPECT_EQ(db.rows("SELECT count(*), count(DISTINCT line), min(line), max(line), "
                      "sum(line % 56 + 1 = field) FROM hits"),
              std::vector<std::string>{"50001|50001|1|50001|50001"})
        << indexed << lanes;
    const std::vector<std::string> stored = db.rows("SELECT value FROM hits ORDER BY line");
    ASSERT_EQ(stored.size(), kHits);
    for (std::size_t i = 0; i < kHits; ++i) ASSERT_EQ(stored[i], values[i]) << i;
    EXPECT_EQ(db.rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  }
}

// Waits (up to 20 s) until the store's counter of runs is at least count: a writer numbers its
// run on a thread of its own.
bool counter_reaches(const std::string& path, int count) {
  for (int tries = 0; tries < 2000; ++tries) {
    const Db db(path);
    const std::vector<std::string> seq =
        db.rows("SELECT seq FROM sqlite_sequence WHERE name = 'runs'");
    if (!seq.empty() && seq[0].find("error") == std::string::npos && std::stoi(seq[0]) >= count)
      return true;
    ::usleep(10000);
  }
  return false;
}

TEST(SqliteStore, NumbersRunsAsTheyStartAndNeverAgain) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string path = folder.path("store.db");
  StoredRun first = sample_run();
  first.data_file = "first.csv";
  StoredRun second = sample_run();
  second.data_file = "second.csv";
  {
    StoreWriter started_first;
    ASSERT_EQ(started_first.open(path, folder.dir(), 2), 0);
    ASSERT_TRUE(counter_reaches(path, 1));
    StoreWriter started_second;
    ASSERT_EQ(started_second.open(path, folder.dir(), 2), 0);
    ASSERT_TRUE(counter_reaches(path, 2));
    // A run dropped before its end keeps its number and stores nothing.
    {
      StoreWriter dropped;
      ASSERT_EQ(dropped.open(path, folder.dir(), 2), 0);
      ASSERT_TRUE(counter_reaches(path, 3));
      dropped.add({1, 35, 31242, 99, "Z", "dropped"});
    }
    // The second to start ends first, and keeps the later number.
    started_second.add({1, 35, 31242, 99, "Z", "second"});
    EXPECT_EQ(started_second.finish(second), "");
    started_first.add({1, 35, 31242, 99, "Z", "first"});
    EXPECT_EQ(started_first.finish(first), "");
  }
  EXPECT_EQ(store_hits(path, folder.dir(), sample_run(), {{1, 35, 31242, 99, "Z", "later"}}), "");
  const Db db(path);
  EXPECT_EQ(
      db.rows("SELECT r.id, r.data_file, h.value FROM runs r JOIN hits h "
              "ON h.run_id = r.id ORDER BY r.id"),
      (std::vector<std::string>{"1|first.csv|first", "2|second.csv|second", "4|data.csv|later"}));
}

TEST(SqliteStore, AScratchDatabaseThatCannotGrowFailsTheStoreNotTheRun) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string path = folder.path("store.db");
  ASSERT_EQ(store_hits(path, folder.dir(), sample_run(), {}), "");
  // Room for the store's few pages, not for the hits: a lane gives up, the run goes on
  // handing over its hits without waiting for it, and the store is told of at the end.
  const std::string value(100, 'v');
  std::string failure;
  {
    FileSizeLimit limit(1024 * 1024);
    ASSERT_TRUE(limit.set());
    StoreWriter store;
    ASSERT_EQ(store.open(path, folder.dir(), 2), 0);
    for (std::uint64_t i = 1; i <= 60000; ++i) store.add({i, 35, 31242, 99, "Z", value});
    failure = store.finish(sample_run());
  }
  EXPECT_EQ(failure, "the hits could not be kept in a scratch database in " + folder.dir() +
                         ": disk I/O error");
  const Db db(path);
  EXPECT_EQ(db.rows("SELECT count(*) FROM runs"), std::vector<std::string>{"1"});
  EXPECT_EQ(db.rows("SELECT count(*) FROM hits"), std::vector<std::string>{"0"});
  EXPECT_EQ(db.rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST(SqliteStore, RefusesANewerStoreAndLeavesItAsItIs) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string path = folder.path("store.db");
  {
    const Db db(path);
    sqlite3_exec(db.db, "PRAGMA user_version = 2", nullptr, nullptr, nullptr);
  }
  const std::string before = read_file(path);
  const std::string failure =
      store_hits(path, folder.dir(), sample_run(), {{1, 35, 31242, 99, "1435750366640", "0001"}});
  EXPECT_NE(failure.find("schema version is 2, newer than this program's 1"), std::string::npos)
      << failure;
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(folder_entries(folder.dir()), std::vector<std::string>{"store.db"});
}

TEST(SqliteStore, NamesWhatWentWrongWithATargetThatCannotBeWritten) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  write_text(folder.path("text.db"), "not a database, but long enough to be read as one.....\n");
  ASSERT_EQ(::mkdir(folder.path("folder.db").c_str(), 0755), 0);
  const struct {
    std::string target;
    std::string says;
  } kCases[] = {
      {folder.path("missing/store.db"), "unable to open database file"},
      {folder.path("folder.db"), "unable to open database file"},
      {folder.path("text.db"), "file is not a database"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(store_hits(c.target, folder.dir(), sample_run(), {{1, 35, 31242, 99, "Z", "v"}}),
              c.says)
        << c.target;
  }
  // Without a folder for its scratch databases the writer does not start.
  StoreWriter store;
  EXPECT_EQ(store.open(folder.path("store.db"), folder.path("missing")), ENOENT);
}

TEST(SqliteStore, TakesNamesThatLookLikeUrisAsFileNames) {
  TempFolder folder;
  ASSERT_TRUE(folder.made());
  const std::string before = std::filesystem::current_path();
  ASSERT_EQ(::chdir(folder.dir().c_str()), 0);
  for (const std::string name : {":memory:", "file:store.db?mode=ro"}) {
    EXPECT_EQ(store_hits(name, folder.dir(), sample_run(), {}), "") << name;
    const Db db("./" + name);
    EXPECT_EQ(db.rows("SELECT count(*) FROM runs"), std::vector<std::string>{"1"}) << name;
  }
  ASSERT_EQ(::chdir(before.c_str()), 0);
}

}  // namespace
}  // namespace zemo
