#!/usr/bin/env bash
# A run ended by a signal, in both modes: its data comes through a FIFO, so that the signal
# lands while the run waits for the next record, and the record after it is what the run
# reads the signal before. The run says so, exits with 128 + the signal's number, leaves the
# control file, the earlier report files, summary and report page as they were, the information file as written at
# the start, the error file with the lines of the records before, and no temporary file. A
# second signal ends a run at once.
source "$(dirname "$0")/common.sh" "$@"

"$gen" --records 100 --faulty 10 --output "$top/data.csv" --reference . >/dev/null || fail "zemo-gen"
head -n 40 "$top/data.csv" >"$top/first.csv"
tail -n 60 "$top/data.csv" >"$top/rest.csv"
control=$(control_of "$top/data.csv")
printf '[Contact]\nName=A. Officer\nEmail=office@example.ac.uk\n' >"$control"
cp "$control" "$top/control.before"

# True while the run's main thread waits in a read (system call 0): after its set-up, the only
# read that waits is the one of the FIFO.
waiting_in_read() {
  [ "$(cut -d' ' -f1 "/proc/$run/syscall" 2>/dev/null)" = 0 ]
}
# True once the run has taken every signal sent to it: none is pending for the process any more
# (the watcher has read it; it notes it right after).
signal_taken() {
  [ "$(awk '/^ShdPnd:/ {print $2}' "/proc/$run/status" 2>/dev/null)" = 0000000000000000 ]
}
# send <signal>: sends it and waits until the run has taken it.
send() {
  kill -s "$1" "$run"
  wait_for signal_taken || fail "the run did not take SIG$1"
  sleep 0.05
}
# start_run <switches...>: the run on the FIFO, fed its first 40 records; returns once they are
# read and the run waits for the next one, so that a signal sent then lands before line 41.
start_run() {
  rm -f data.fifo
  mkfifo data.fifo
  exec 3<>data.fifo
  "$bin" data.fifo "$@" >"$top/out" 2>"$top/err" 3>&- &
  run=$!
  cat "$top/first.csv" >&3
  wait_for grep -qs '^\[Main\]' "$info" || fail "$*: no information file at the start"
  wait_for waiting_in_read || fail "$*: the run does not wait for its data"
  # Once more after a pause: the first sample may have caught the read that took the records.
  sleep 0.2
  wait_for waiting_in_read || fail "$*: the run does not wait for its data"
}

for signal in INT TERM HUP; do
  number=$(kill -l "$signal")
  rm -f 57204.INF 57204.err
  info=57204.INF
  start_run -c -q -e0
  send "$signal"
  cat "$top/rest.csv" >&3  # the next record is where the run sees the signal
  exec 3>&-
  wait "$run"
  code=$?
  [ "$code" = $((128 + number)) ] || fail "SIG$signal: exit code $code, expected $((128 + number))"
  grep -q "^Interrupted by SIG$signal before line 00000041: " "$top/err" ||
    fail "SIG$signal: no interruption line: $(cat "$top/err")"
  cmp -s "$control" "$top/control.before" || fail "SIG$signal: the control file was changed"
  grep -q NumberOfRecords 57204.INF && fail "SIG$signal: the information file has end-of-run totals"
  grep -qx "RulesVersion=1.1" 57204.INF || fail "SIG$signal: the information file is not the start one"
  # The error file holds the hits of the 40 records read, as a run on them alone writes them.
  mv 57204.err "$top/interrupted.err"
  cp "$top/first.csv" data.fifo.csv
  "$bin" data.fifo.csv -q -e0 >/dev/null 2>&1
  rm -f data.fifo.csv
  cmp -s 57204.err "$top/interrupted.err" || fail "SIG$signal: the error file is not that of the 40 records"
  rm -f 57204.INF
  [ -z "$(find . -name '*.zemo-tmp')" ] || fail "SIG$signal: a temporary file is left"
done

# Database mode: the report files of the earlier run stay whole, so do its summary and report
# page, and no temporary is left.
whole=(00000042.ERRORS 00000042.WARNINGS 00000042.SUMMARY summary.json report.html)
"$bin" -f42 -orows.txt "$top/data.csv" --summary=summary.json --html=report.html 2>/dev/null
for f in "${whole[@]}"; do cp "$f" "$top/$f"; done
info=00000042.INF
start_run -f42 -orows.txt --summary=summary.json --html=report.html
send INT
cat "$top/rest.csv" >&3
exec 3>&-
wait "$run"
code=$?
[ "$code" = 130 ] || fail "database mode: exit code $code, expected 130"
for f in "${whole[@]}"; do
  cmp -s "$f" "$top/$f" || fail "database mode: $f was changed"
done
[ "$(wc -l <rows.txt)" = 40 ] || fail "database mode: $(wc -l <rows.txt) rows, expected the 40 read"
[ -z "$(find . -name '*.zemo-tmp')" ] || fail "database mode: a temporary file is left"

# A second signal ends the run at once, while it still waits for its next record.
info=57204.INF
start_run -q
send INT
kill -s INT "$run"
wait "$run"
code=$?
exec 3>&-
[ "$code" = 130 ] || fail "second signal: exit status $code, expected 130 (killed by SIGINT)"
finish
