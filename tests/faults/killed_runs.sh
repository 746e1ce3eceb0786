#!/usr/bin/env bash
# SIGKILL at many points of a -c run: afterwards the control file is always the old one or the
# whole new one, and the information file is missing (the run deletes an earlier run's at its
# start), the one written at the start or the whole one of the end; never anything else. The
# next run removes the temporary files a killed run left and ends as if nothing had happened.
source "$(dirname "$0")/common.sh" "$@"
tries=${ZEMO_KILL_TRIES:-60}

"$gen" --records 3000 --output data.csv --reference . >/dev/null || fail "zemo-gen"
control=$(control_of data.csv)
printf '[Contact]\nName=A. Officer\nEmail=office@example.ac.uk\nTelephone=0113 000 0000\n' >"$top/control.old"
printf '[Main]\nNumberOfRecords=7\n\n' >"$top/info.old"
normalise() { sed -E 's/^(SecondsElapsed|SecondsPerRecord)=[0-9]+$/\1=N/' "$1"; }

# The versions a whole run writes: at the end, and at the start (seen while the run waits for
# its data on a FIFO).
cp "$top/control.old" "$control"
"$bin" data.csv -c -q >/dev/null 2>&1
normalise 57204.INF >"$top/info.end"
cp "$control" "$top/control.new"
rm 57204.INF
mkfifo start.csv
exec 3<>start.csv
"$bin" start.csv -q >/dev/null 2>&1 3>&- &
run=$!
wait_for test -s 57204.INF || fail "no information file at the start"
cp 57204.INF "$top/info.start"
head -n 1 data.csv >&3
exec 3>&-
wait "$run"
rm -f start.csv
cmp -s "$top/control.new" "$top/control.old" && fail "the whole run did not change the control file"

# How long a whole run takes, so that the kills spread over all of it.
started=$(date +%s%N)
"$bin" data.csv -c -q >/dev/null 2>&1
span=$((($(date +%s%N) - started) / 1000))  # microseconds
[ "$span" -gt 0 ] || span=1000

seen_new_control=0
for ((i = 0; i < tries; i++)); do
  cp "$top/control.old" "$control"
  cp "$top/info.old" 57204.INF
  "$bin" data.csv -c -q >/dev/null 2>&1 &
  run=$!
  delay=$((span * i / tries + RANDOM % 300))
  sleep "$(printf '0.%06d' "$delay")"
  kill -9 "$run" 2>/dev/null
  wait "$run" 2>/dev/null
  if ! cmp -s "$control" "$top/control.old"; then
    if cmp -s "$control" "$top/control.new"; then
      seen_new_control=1
    else
      fail "kill after ${delay} us: the control file is neither the old nor the new one"
    fi
  fi
  if [ -e 57204.INF ]; then
    normalise 57204.INF >"$top/info.now"
    cmp -s "$top/info.now" "$top/info.old" || cmp -s "$top/info.now" "$top/info.start" ||
      cmp -s "$top/info.now" "$top/info.end" ||
      fail "kill after ${delay} us: the information file is none of its versions: $(cat 57204.INF)"
  fi
done
[ "$seen_new_control" = 1 ] || echo "note: no kill came after the control file was written"

# A run after the kills clears their temporary files and writes what a run alone writes.
cp "$top/control.old" "$control"
"$bin" data.csv -c -q >/dev/null 2>&1
[ -z "$(find . -name '*.zemo-tmp')" ] || fail "temporary files are left: $(find . -name '*.zemo-tmp')"
cmp -s "$control" "$top/control.new" || fail "the run after the kills wrote another control file"
finish
