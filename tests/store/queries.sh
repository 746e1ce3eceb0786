#!/usr/bin/env bash
# The example queries of README.md ("Example queries"), run against a store that known runs
# filled: an SQLite file read with sqlite3, or, with ZEMO_STORE_POSTGRES set to the folder of
# the tests' server (tests/faults/postgres_server.sh, ctest fixture "postgres"), a PostgreSQL
# database read with psql.
#   bash tests/store/queries.sh <zemo-validate> <zemo-gen> <reference files...>
# Three files, each run twice with other contents: x.csv goes from faulty to clean, y.csv from
# clean to faulty, z.csv from a few faulty records to many; each file's records are of an
# institution of their own.
source "$(dirname "$0")/../faults/common.sh" "$@"
command -v jq >/dev/null || { echo "jq is not installed: skipped"; exit 77; }
readme=$(cd "$(dirname "$0")/../.." && pwd)/README.md
pg=${ZEMO_STORE_POSTGRES:-}
if [ -z "$pg" ]; then
  command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed: skipped"; exit 77; }
  store=$top/results.db
  q() { sqlite3 -batch -noheader -separator $'\t' "$store" "$1"; }
  year_start="strftime('%Y-01-01T00:00:00Z', 'now')"
else
  createdb -h "$pg" -U postgres store_queries 2>/dev/null
  store="postgresql:///store_queries?host=$pg&user=postgres"
  q() { psql -X -q -A -t -F $'\t' -v ON_ERROR_STOP=1 -d "$store" -c "$1"; }
  # Each writes the start of the year in its own way (the README says so).
  year_start="date_trunc('year', now())"
fi

# query <name>: the SQL block after "<!-- query: name -->" in the README.
query() {
  awk -v mark="<!-- query: $1 -->" '
    $0 == mark { wanted = 1; next }
    wanted && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }
  ' "$readme"
}

# run <file> <seed> <faulty percent>: the file made anew, then validated into the store.
sums=()
run() {
  "$gen" --records 300 --seed "$2" --faulty "$3" --reference . --output "$1" >/dev/null ||
    fail "zemo-gen $1"
  local summary=$top/summary$((${#sums[@]} + 1)).json
  "$bin" "$1" -q -e0 --summary="$summary" --store="$store" >/dev/null 2>"$top/err"
  [ $? -le 1 ] || fail "the run of $1: $(cat "$top/err")"
  sums+=("$summary")
}
run x.csv 1 20
run y.csv 2 0
run z.csv 3 5
run x.csv 1 0
run y.csv 2 20
run z.csv 3 20
errors() { jq .errors "${sums[$1]}"; }
institution() { head -n 1 "$1" | cut -d, -f2; }

for name in "errors rose" "top rules" "not clean"; do
  [ -n "$(query "$name")" ] || fail "README.md has no query '$name'"
done

# Files whose error count rose: y.csv and z.csv, the larger rise first.
y_row=$(printf 'y.csv\t%s\t%s' "$(errors 1)" "$(errors 4)")
z_row=$(printf 'z.csv\t%s\t%s' "$(errors 2)" "$(errors 5)")
if [ $(($(errors 4) - $(errors 1))) -ge $(($(errors 5) - $(errors 2))) ]; then
  expected=$(printf '%s\n%s' "$y_row" "$z_row")
else
  expected=$(printf '%s\n%s' "$z_row" "$y_row")
fi
got=$(q "$(query "errors rose")")
[ "$got" = "$expected" ] || fail "errors rose: got '$got', expected '$expected'"
[ "$(errors 4)" -gt "$(errors 1)" ] && [ "$(errors 5)" -gt "$(errors 2)" ] ||
  fail "the runs do not make the error counts rise as this script means them to"

# The ten rules broken most this year: every run is of this year, so the sums of the
# summaries' rules over all six runs.
expected=$(jq -rs '[.[].rules[]] | group_by([.rule, .field])
  | map({rule: .[0].rule, field: .[0].field, hits: (map(.hits) | add), runs: length})
  | sort_by(-.hits, .rule, .field) | .[:10][] | [.rule, .field, .hits, .runs] | @tsv' "${sums[@]}")
sql=$(query "top rules" | sed "s/strftime('%Y-01-01T00:00:00Z', 'now')/$year_start/")
got=$(q "$sql")
[ "$got" = "$expected" ] || fail "top rules: got '$got', expected '$expected'"
[ "$(printf '%s\n' "$got" | wc -l)" = 10 ] || fail "top rules: not ten rows"

# Institutions not yet clean: those of y.csv and z.csv, whose latest runs found errors.
got=$(q "$(query "not clean")" | cut -f1-3)
expected=$(printf '%s\t%s\t%s\n' "$(institution y.csv)" y.csv "$(errors 4)" \
  "$(institution z.csv)" z.csv "$(errors 5)" | sort)
[ "$got" = "$expected" ] || fail "not clean: got '$got', expected '$expected'"
[ "$(institution x.csv)" != "$(institution y.csv)" ] || fail "x.csv and y.csv share an institution"
finish
