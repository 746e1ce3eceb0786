# Shared set-up of the batch scripts, sourced with the script's arguments:
#   <zemo-validate> <zemo-gen> <reference files...>
# On top of tests/faults/common.sh (a working folder $work holding the reference files, fail,
# finish, wait_for) it gives
#   $batch                zemo-batch, built beside zemo-validate
#   single <file> <dir> <switches...>
#                         validates the file alone in a new folder dir (zemo-validate
#                         --unix-exit-codes, --summary=summary.json) and appends the line that
#                         check_index.py expects of a finished batch run of it to
#                         $top/expected: the file as the batch names it ($as when set), the
#                         summary or -, the exit code
#   expect_unfinished <file>
#                         appends the line of a run that did not finish
#   check_index <dir> <label>
#                         compares the batch's summary.csv and index.html with $top/expected
#   check_store <db> <label>
#                         compares the runs of an SQLite store (file, records, errors,
#                         warnings) with the single runs of $top/expected that left a summary:
#                         one run each, and none of a run that did not finish
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../faults/common.sh" "$@"
batch=$(dirname "$bin")/zemo-batch
[ -x "$batch" ] || {
  echo "FAIL: no zemo-batch beside $bin"
  exit 1
}
if ! command -v parallel >/dev/null; then
  echo "SKIP: GNU parallel is not installed"
  exit 77
fi
references=("$@")

single() {
  local file=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  for ref in "${references[@]}"; do ln -sf "$ref" "$dir/"; done
  local code
  (cd "$dir" && "$bin" --unix-exit-codes "$file" -q --summary=summary.json "$@" >/dev/null 2>&1)
  code=$?
  local summary=-
  [ -s "$dir/summary.json" ] && summary=$dir/summary.json
  printf '%s\t%s\t%s\tdone\n' "${as:-$file}" "$summary" "$code" >>"$top/expected"
}
expect_unfinished() {
  printf '%s\t-\t-\tunfinished\n' "$1" >>"$top/expected"
}
check_index() {
  python3 "$here/check_index.py" "$1" "$top/expected" || fail "$2: the index does not agree with single runs"
}
check_store() {
  command -v sqlite3 >/dev/null || { fail "$2: sqlite3 is not installed"; return; }
  local expected got
  expected=$(awk -F'\t' '$4 == "done" && $2 != "-" { print $1 "\t" $2 }' "$top/expected" |
    while IFS=$'\t' read -r file summary; do
      printf '%s\t%s\n' "$file" "$(jq -r '[.records, .errors, .warnings] | @tsv' "$summary")"
    done | sort)
  got=$(sqlite3 -batch -noheader -separator $'\t' "$1" \
    'SELECT data_file, records, errors, warnings FROM runs' | sort)
  [ "$got" = "$expected" ] || fail "$2: the store holds '$got', the single runs say '$expected'"
}
