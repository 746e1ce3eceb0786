#!/usr/bin/env bash
# Two runs in one folder: while a run holds the folder (it waits for its data on a FIFO), a
# second run there, in either mode, is refused at once and writes nothing; the first run then
# finishes as if alone.
source "$(dirname "$0")/common.sh" "$@"

"$gen" --records 200 --output "$top/data.csv" --reference . >/dev/null || fail "zemo-gen"
cp "$top/data.csv" other.csv
control=$(control_of other.csv)
mkfifo slow.csv
exec 3<>slow.csv  # a writer from the start, so that the run's open does not wait
"$bin" slow.csv -q -c >"$top/out1" 2>"$top/err1" 3>&- &
first=$!
wait_for locked || fail "the first run did not take the lock"

snapshot "$top/before"
folder=$(pwd)
for args in "other.csv -q" "-f7 -orows.txt other.csv"; do
  # shellcheck disable=SC2086
  "$bin" $args >"$top/out2" 2>"$top/err2"
  code=$?
  expected=255
  [[ $args == -f* ]] && expected=5
  [ "$code" = "$expected" ] || fail "second run ($args): exit code $code, expected $expected"
  grep -qxF "Refused: another run is working in the folder $folder; nothing was written." \
    "$top/err2" || fail "second run ($args): no refusal on the error stream: $(cat "$top/err2")"
  snapshot "$top/after"
  cmp -s "$top/before" "$top/after" || fail "second run ($args) changed the folder: $(diff "$top/before" "$top/after")"
done

cat "$top/data.csv" >&3
exec 3>&-
wait "$first"
code=$?
[ "$code" = 1 ] || fail "first run: exit code $code, expected 1 (clean): $(cat "$top/err1")"
grep -qx "NumberOfRecords=200" 57204.INF || fail "first run: information file incomplete"
grep -qx "NumberOfRecords=200" "$control" || fail "first run: control file not updated"
finish
