#!/usr/bin/env bash
# Whole runs into a results store (--store), read back with the store's own client: an SQLite
# file read with sqlite3, or, with ZEMO_STORE_POSTGRES set to the folder of the tests' server
# (postgres_server.sh, ctest fixture "postgres"), a PostgreSQL database read with psql:
# - the run's row and rule counts are the summary's, and its hits are the JSON Lines hits, in
#   file order; the data file's size and SHA-256 are its own, and unknown for a pipe;
# - 16 runs at once, each in its own folder, all land in one store;
# - a run killed with SIGKILL while it writes the store leaves it whole and without that run,
#   and the next run lands;
# - a store of a newer schema version is refused and left as it is;
# - a store that cannot be written is internal error 5, with every other output complete;
# - a password in a PostgreSQL URI is shown nowhere: not in messages, files or the store.
source "$(dirname "$0")/common.sh" "$@"
command -v jq >/dev/null || { echo "jq is not installed: skipped"; exit 77; }
pg=${ZEMO_STORE_POSTGRES:-}

# Each kind of store gives:
#   store_of NAME         the target of a store of that name, new for each name
#   q TARGET SQL          the rows of a query, tab-separated
#   store_is_whole TARGET the store is undamaged
#   set_schema_version TARGET N, store_bytes TARGET (a digest of all it holds)
#   writing TARGET        true once a run is writing its hits to the store
#   unwritable            targets that cannot be written
if [ -z "$pg" ]; then
  command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed: skipped"; exit 77; }
  store_of() { echo "$top/$1.db"; }
  q() { sqlite3 -batch -noheader -separator $'\t' "$1" "$2"; }
  store_is_whole() { [ "$(q "$1" 'PRAGMA integrity_check')" = ok ]; }
  set_schema_version() { q "$1" "PRAGMA user_version = $2"; }
  store_bytes() { cat "$1" "$1-wal" 2>/dev/null | md5sum; }
  # The hits reach the store's log once the run has begun its transaction.
  # A run writes its hits to the store at its end, in one transaction: its log then grows past
  # the few pages of numbering the run at its start.
  writing() { [ "$(stat -c %s "$1-wal" 2>/dev/null || echo 0)" -gt 1048576 ]; }
  # A missing folder, a folder, a file that is not a database.
  mkdir "$top/folder.db"
  echo "not a database, but long enough to be taken for one by its size" >"$top/text.db"
  unwritable=("$top/missing/store.db" "$top/folder.db" "$top/text.db")
else
  command -v psql >/dev/null || { echo "psql is not installed"; exit 1; }
  [ -S "$pg/.s.PGSQL.5432" ] || { echo "no PostgreSQL server in $pg"; exit 1; }
  admin=(-h "$pg" -U postgres)
  store_of() {
    createdb "${admin[@]}" "store_$1" 2>/dev/null
    echo "postgresql:///store_$1?host=$pg&user=postgres"
  }
  q() { psql -X -q -A -t -F $'\t' -v ON_ERROR_STOP=1 -d "$1" -c "$2"; }
  database_of() { local db=${1#postgresql:///}; echo "${db%%\?*}"; }
  store_is_whole() { q "$1" 'SELECT 1' >/dev/null; }
  set_schema_version() { q "$1" "UPDATE store_version SET version = $2"; }
  # pg_dump marks its output with a random key of its own (\restrict), left out.
  store_bytes() { pg_dump "${admin[@]}" -d "$(database_of "$1")" | grep -v '^\\\(un\)\{0,1\}restrict' | md5sum; }
  writing() {
    [ "$(q "$1" "SELECT count(*) FROM pg_stat_activity
                 WHERE application_name = 'zemo-validate' AND query LIKE 'COPY hits%'")" != 0 ]
  }
  # A database that is not there, a server that is not there, and a database where the user
  # may not make tables.
  createuser "${admin[@]}" reader 2>/dev/null
  store_of locked >/dev/null
  unwritable=("postgresql:///nosuchdb?host=$pg&user=postgres"
    "postgresql:///store_locked?host=$top/nothing&user=postgres"
    "postgresql:///store_locked?host=$pg&user=reader")
fi

"$gen" --records 600 --faulty 20 --seed 5 --reference . --output data.csv >/dev/null || fail "zemo-gen"
# A value with a Latin-1 byte and a quote (stored as UTF-8), and a NUL byte in a line (a data
# structure error, passed over with -y).
{
  head -n 20 data.csv
  sed -n 21p data.csv | awk -F, -v OFS=, '{ $10 = "Caf\351 \"x\""; print }'
  sed -n 22p data.csv | awk -F, -v OFS=, '{ $8 = "ab"; print }' | sed 's/ab/a\x00b/'
  sed -n '23,$p' data.csv
} >odd.csv

# ---- A run's row, counts and hits ---------------------------------------------------------
check_counts() {  # check_counts <label> <data file> <switches...>
  local label=$1 data=$2 store
  shift 2
  store=$(store_of "counts_$label")
  rm -f summary.json hits.jsonl
  "$bin" "$data" -q --summary=summary.json --json=hits.jsonl --store="$store" "$@" >/dev/null 2>"$top/err"
  local code=$?
  local run
  run=$(q "$store" 'SELECT max(id) FROM runs')
  [ "$run" = 1 ] || { fail "$label: runs holds '$run', not one run"; return; }
  local row expected
  row=$(q "$store" "SELECT records, records_with_errors, errors, warnings, checksum, exit_code,
                           coalesce(stopped, 'null'), data_file, input_format, arguments FROM runs")
  expected=$(jq -r '[.records, .records_with_errors, .errors, .warnings, .checksum, .exit_code,
                     (.stopped.reason // "null"), .data_file, .input_format,
                     ("[" + ([.arguments[] | tojson] | join(", ")) + "]")] | @tsv' summary.json)
  [ "$row" = "$expected" ] || fail "$label: the run's row is '$row', the summary says '$expected'"
  [ "$(jq .exit_code summary.json)" = $((code & 255)) ] || fail "$label: exit code $code"
  row=$(q "$store" 'SELECT rule, field, severity, hits FROM rule_counts ORDER BY field, rule')
  expected=$(jq -r '.rules | sort_by(.field, .rule)[] | [.rule, .field, .severity, .hits] | @tsv' summary.json)
  [ "$row" = "$expected" ] || fail "$label: rule_counts differ from the summary's rules"
  # Every hit, in file order, with its texts: the JSON Lines hits.
  q "$store" 'SELECT line, zusid, field, rule, severity, value FROM hits ORDER BY line, field' >"$top/stored"
  jq -r 'select(.kind != "structure") | [.line, .zusid, .field, .rule, .severity, .value] | @tsv' \
    hits.jsonl >"$top/json"
  cmp -s "$top/stored" "$top/json" || fail "$label: the stored hits differ from the JSON Lines hits"
  [ -s "$top/json" ] || fail "$label: no hits to compare"
  local institution
  institution=$(head -n 1 data.csv | cut -d, -f2 | cut -c1-4)  # every file begins with its line
  [ "$(q "$store" 'SELECT institution FROM runs')" = "$institution" ] || fail "$label: institution"
  if [ -f "$data" ]; then
    expected="$(stat -c %s "$data")	$(sha256sum "$data" | cut -d' ' -f1)"
  else
    expected="null	null"
  fi
  row=$(q "$store" "SELECT coalesce(CAST(data_size AS text), 'null'), coalesce(data_sha256, 'null') FROM runs")
  [ "$row" = "$expected" ] || fail "$label: size and digest '$row', not '$expected'"
}
check_counts whole data.csv -w0
check_counts threads data.csv --threads=4 --block-size=2000
check_counts maximum data.csv -e25
check_counts odd odd.csv -y
check_counts database data.csv -f7 -orows.txt
check_counts pipe <(cat data.csv) --threads=1
[ "$(q "$(store_of counts_maximum)" 'SELECT stopped FROM runs')" = "error maximum" ] ||
  fail "the run at the error maximum is not stored as stopped there"
[ "$(q "$(store_of counts_odd)" "SELECT count(*) FROM hits WHERE value LIKE 'Café%'")" = 1 ] ||
  fail "a Latin-1 value is not stored as UTF-8"

# ---- 16 runs at once into one store --------------------------------------------------------
shared=$(store_of shared)
pids=()
for i in $(seq 1 16); do
  mkdir "$top/batch$i"
  cp 57204va.csv postcode.csv vurncode.csv data.csv "$top/batch$i/"
  (cd "$top/batch$i" && exec "$bin" data.csv -q --store="$shared" >/dev/null 2>err) &
  pids+=($!)
done
for i in $(seq 1 16); do
  wait "${pids[$((i - 1))]}"
  code=$?
  [ "$code" = 0 ] || fail "batch run $i: exit code $code: $(cat "$top/batch$i/err")"
done
# Every run with all its hits: as many as its errors and warnings.
all_hits_landed() {
  [ "$(q "$1" 'SELECT count(*) FROM runs r WHERE errors + warnings > 0 AND
                 errors + warnings = (SELECT count(*) FROM hits h WHERE h.run_id = r.id)')" = "$2" ] &&
    [ "$(q "$1" 'SELECT CASE WHEN (SELECT count(*) FROM hits) = (SELECT sum(errors + warnings) FROM runs)
                 THEN 1 ELSE 0 END')" = 1 ]
}
[ "$(q "$shared" 'SELECT count(*), count(DISTINCT arguments) FROM runs')" = "16	1" ] ||
  fail "16 runs at once: the store holds $(q "$shared" 'SELECT count(*) FROM runs') runs"
all_hits_landed "$shared" 16 || fail "16 runs at once: not every hit landed"
store_is_whole "$shared" || fail "16 runs at once: the store is damaged"
[ "$(q "$shared" 'SELECT count(*) FROM hits WHERE run_id NOT IN (SELECT id FROM runs)')" = 0 ] ||
  fail "16 runs at once: hits without their run"

# ---- SIGKILL while the store is written ----------------------------------------------------
# A kill can come before, during or after the run's transaction: the store is whole each time,
# and holds each run whole or not at all. At least one kill must come while the run writes,
# and that run must be missing.
"$gen" --records 300000 --faulty 10 --seed 3 --reference . --output big.csv >/dev/null || fail "zemo-gen"
killed=$(store_of killed)
"$bin" data.csv -q --store="$killed" >/dev/null 2>&1
killed_while_writing=0
for attempt in 1 2 3 4 5 6; do
  runs_before=$(q "$killed" 'SELECT count(*) FROM runs')
  "$bin" big.csv -q -e0 --store="$killed" >/dev/null 2>&1 &
  run=$!
  wait_for eval "writing '$killed' || ! kill -0 $run 2>/dev/null"
  caught=0
  writing "$killed" && caught=1
  sleep "0.0$((attempt % 3))"
  kill -9 "$run" 2>/dev/null
  wait "$run" 2>/dev/null
  store_is_whole "$killed" || fail "killed run $attempt: the store is damaged"
  runs_after=$(q "$killed" 'SELECT count(*) FROM runs')
  all_hits_landed "$killed" "$runs_after" || fail "killed run $attempt: a run landed without all its hits"
  [ "$caught" = 1 ] && [ "$runs_after" = "$runs_before" ] && killed_while_writing=$((killed_while_writing + 1))
done
echo "$killed_while_writing of 6 runs killed while they wrote the store"
[ "$killed_while_writing" -gt 0 ] || fail "no run was killed while it wrote the store"
runs_before=$(q "$killed" 'SELECT count(*) FROM runs')
"$bin" data.csv -q --store="$killed" >/dev/null 2>&1 || fail "the run after the killed ones failed"
[ "$(q "$killed" 'SELECT count(*) FROM runs')" = $((runs_before + 1)) ] || fail "the run after the killed ones is missing"

# ---- A store of a newer schema version -----------------------------------------------------
newer=$(store_of newer)
"$bin" data.csv -q --store="$newer" >/dev/null 2>&1
set_schema_version "$newer" 2
before=$(store_bytes "$newer")
"$bin" data.csv -q -f3 -orows.txt --store="$newer" >/dev/null 2>"$top/err"
code=$?
[ "$code" = 5 ] || fail "a newer store: exit code $code, not internal error 5"
grep -qF "Storing the run in $newer failed: the store's schema version is 2, newer than this program's 1" "$top/err" ||
  fail "a newer store: no clear message: $(cat "$top/err")"
[ "$(store_bytes "$newer")" = "$before" ] || fail "a newer store was changed"

# ---- A store that cannot be written --------------------------------------------------------
"$bin" data.csv -q --summary=summary.json --json=hits.jsonl >/dev/null 2>&1
for f in 57204.err summary.json hits.jsonl; do cp "$f" "$top/plain.$f"; done
for target in "${unwritable[@]}"; do
  rm -f 57204.err 57204.INF summary.json hits.jsonl
  "$bin" data.csv -q --summary=summary.json --json=hits.jsonl --store="$target" >/dev/null 2>"$top/err"
  code=$?
  [ "$code" = 255 ] || fail "$target: exit code $code, not that of an internal error"
  grep -qF "Storing the run in $target failed: " "$top/err" || fail "$target: no message naming the store"
  grep -q -- "- Internal Error: #5$" "$top/err" || fail "$target: not internal error 5"
  cmp -s 57204.err "$top/plain.57204.err" || fail "$target: the error file is not complete"
  cmp -s hits.jsonl "$top/plain.hits.jsonl" || fail "$target: the JSON Lines file is not complete"
  jq -e '.records == 600' summary.json >/dev/null || fail "$target: the summary is not complete"
  grep -q '^NumberOfRecords=600' 57204.INF || fail "$target: the information file is not complete"
done
# Without a folder for the temporary file of the hits, the run ends at its start, before the
# store is touched.
spooled=$(store_of spooled)
TMPDIR=$top/nothing "$bin" data.csv -q --store="$spooled" >/dev/null 2>"$top/err"
code=$?
[ "$code" = 255 ] || fail "no folder for the hits: exit code $code"
grep -qF "Can't open a temporary file in $top/nothing for the store " "$top/err" ||
  fail "no folder for the hits: $(cat "$top/err")"
[ "$(q "$spooled" 'SELECT count(*) FROM runs' 2>/dev/null || echo 0)" = 0 ] ||
  fail "no folder for the hits: the run was stored"
# In database mode the exit code is the error's number.
"$bin" data.csv -q -f4 -orows.txt --store="${unwritable[0]}" >/dev/null 2>"$top/err"
code=$?
[ "$code" = 5 ] || fail "database mode, a store that cannot be written: exit code $code"
grep -q '^InternalError=IERR_FOUTPUT' 00000004.INF || fail "database mode: no IERR_FOUTPUT"

# ---- A password in a PostgreSQL URI ---------------------------------------------------------
if [ -n "$pg" ]; then
  # The server lets its user in without a password: the run lands, and the password it was
  # given must show nowhere.
  secret=s3cret-Pass
  store_of secret >/dev/null
  rm -f 57204.err 57204.INF summary.json report.html
  for target in "postgresql://postgres:$secret@/store_secret?host=$pg" \
    "postgres:///store_secret?host=$pg&user=postgres&password=$secret"; do
    "$bin" data.csv -q --summary=summary.json --html=report.html --store "$target" >"$top/out" 2>"$top/err" ||
      true
    grep -rqF -- "$secret" . "$top/out" "$top/err" && fail "$target: the password is shown"
    grep -qF '***' 57204.INF || fail "$target: the information file does not show the store masked"
  done
  [ "$(q "$(store_of secret)" "SELECT count(*) FROM runs WHERE arguments::text LIKE '%***%'
                                AND arguments::text NOT LIKE '%$secret%'")" = 2 ] ||
    fail "the runs of a URI with a password are not stored, or not masked"
  "$bin" data.csv -q --store="postgresql://postgres:$secret@/nosuchdb?host=$pg" >"$top/out" 2>"$top/err"
  grep -qF "Storing the run in postgresql://postgres:***@/nosuchdb?host=$pg failed: " "$top/err" ||
    fail "a failed store with a password: $(cat "$top/err")"
  grep -qF -- "$secret" "$top/out" "$top/err" 57204.INF && fail "a failed store shows its password"
fi
finish
