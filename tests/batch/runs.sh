#!/usr/bin/env bash
# Whole batches through GNU parallel, each read back (summary.csv with python's csv module,
# index.html with its html.parser) and compared with single zemo-validate runs of the same
# files with the same switches:
# - twelve files, four at a time: clean and faulty ones, one with a data structure error, a
#   folder and a missing file (failed runs), two files called same.csv in different folders,
#   one whose name holds blanks and quotes; the folder names are those a second batch of the
#   same list gets;
# - a batch stopped by SIGINT to its process group while one run waits for its data (a FIFO)
#   and two have not started: the finished runs are in the index, the others are not finished;
#   --resume runs those three alone and the index agrees with the single runs;
# - both batches store their runs (--store): the store holds each finished run once, with the
#   single runs' counts, and nothing of a run that was stopped;
# - runs made elsewhere: a prepared manifest whose runs are made one by one with --run-one, in
#   any order, and --index-only before and after the last one;
# - a run that crashes is a failed run with its exit code.
source "$(dirname "$0")/common.sh" "$@"

switches=(-e20)
gen_file() {
  local name=$1
  shift
  "$gen" --reference . --output "$name" "$@" >/dev/null || fail "zemo-gen $name"
}
mkdir -p a b
gen_file clean1.csv --records 120 --seed 1
gen_file clean2.csv --records 80 --seed 2 --format csv-quoted
gen_file clean3.csv --records 60 --seed 3 --format csv-mixed
gen_file faulty1.csv --records 200 --faulty 10 --seed 4
gen_file faulty2.csv --records 90 --faulty 50 --seed 5
gen_file faulty3.csv --records 300 --faulty 3 --seed 6
gen_file a/same.csv --records 70 --seed 7
gen_file b/same.csv --records 70 --faulty 20 --seed 8
odd="it's a \"quoted\" file, too.csv"
gen_file "$odd" --records 50 --faulty 10 --seed 9
{
  head -n 5 clean1.csv
  echo "57204,0001,short"
  tail -n 5 clean1.csv
} >structure.csv
mkdir folder.csv
files=(clean1.csv faulty1.csv a/same.csv "$odd" folder.csv clean2.csv faulty2.csv b/same.csv
  missing.csv structure.csv clean3.csv faulty3.csv)

# ---- Twelve files, four at a time -------------------------------------------------------------
: >"$top/expected"
n=0
for f in "${files[@]}"; do
  single "$work/$f" "$top/single/$((++n))" "${switches[@]}"
done
"$batch" --out out1 --jobs 4 --store "$top/one.db" "${files[@]}" -- "${switches[@]}" 2>"$top/err1"
code=$?
[ "$code" = 2 ] || fail "batch: exit code $code, expected 2 (two runs failed): $(cat "$top/err1")"
check_index out1 batch
check_store "$top/one.db" batch
grep -q "12 files: 4 clean, 6 with errors, 2 failed, 0 not finished" "$top/err1" ||
  fail "batch: no closing line: $(tail -n 2 "$top/err1")"
[ "$(tail -n +2 out1/joblog.txt | wc -l)" = 12 ] || fail "batch: the job log has not every run"
# The same list gives the same folder names, and the two same.csv files have folders of their own.
"$batch" --out again --prepare --store "$top/one.db" "${files[@]}" -- "${switches[@]}" 2>/dev/null ||
  fail "prepare: exit code $?"
cmp -s out1/manifest.txt again/manifest.txt || fail "a second batch of the list gets other folder names"
[ "$(grep -c '^file same\.csv-[0-9a-f]\{8\} ' out1/manifest.txt)" = 2 ] ||
  fail "the same.csv files do not get hashed folder names: $(grep same out1/manifest.txt)"

# ---- Stopped in the middle, then resumed --------------------------------------------------------
# One run at a time: clean1 and faulty1 finish, the FIFO's run waits for data (the test holds
# it open), faulty2 and clean2 have not started when the batch's process group gets SIGINT.
: >"$top/expected"
mkfifo slow.csv
exec 3<>slow.csv
stopped=(clean1.csv faulty1.csv slow.csv faulty2.csv clean2.csv)
setsid "$batch" --out out2 --jobs 1 --store "$top/two.db" "${stopped[@]}" -- "${switches[@]}" 2>"$top/err2" &
pid=$!
folder_of() { awk -v f="$work/$1" '$1 == "file" && $3 == f { print $2 }' out2/manifest.txt; }
wait_for test -s out2/manifest.txt || fail "interrupted batch: no manifest"
wait_for test -e "out2/$(folder_of faulty1.csv)/run.json" || fail "interrupted batch: faulty1 did not finish"
wait_for test -e "out2/$(folder_of slow.csv)/stdout.txt" || fail "interrupted batch: the FIFO's run did not start"
sleep 0.2
kill -INT -- "-$pid"
wait "$pid"
code=$?
exec 3>&-
[ "$code" = 130 ] || fail "interrupted batch: exit code $code, expected 130: $(cat "$top/err2")"
grep -q "stopped by SIGINT" "$top/err2" || fail "interrupted batch: it does not say it was stopped"
pgrep -f -- "$work/slow.csv" >/dev/null && fail "interrupted batch: a run is left running"
single "$work/clean1.csv" "$top/single/s1" "${switches[@]}"
single "$work/faulty1.csv" "$top/single/s2" "${switches[@]}"
for f in slow.csv faulty2.csv clean2.csv; do expect_unfinished "$work/$f"; done
check_index out2 "interrupted batch"
check_store "$top/two.db" "interrupted batch"
before=$(stat -c '%i %Y' "out2/$(folder_of clean1.csv)/run.json" "out2/$(folder_of faulty1.csv)/run.json")

: >"$top/expected"
for f in clean1.csv faulty1.csv; do single "$work/$f" "$top/single/r-$f" "${switches[@]}"; done
# The FIFO's data is faulty3's; the single run reads it from a regular file.
as=$work/slow.csv single "$work/faulty3.csv" "$top/single/r-slow" "${switches[@]}"
for f in faulty2.csv clean2.csv; do single "$work/$f" "$top/single/r-$f" "${switches[@]}"; done
cat faulty3.csv >slow.csv &
feeder=$!
"$batch" --out out2 --resume 2>"$top/err3"
code=$?
kill "$feeder" 2>/dev/null
wait "$feeder" 2>/dev/null
[ "$code" = 1 ] || fail "resumed batch: exit code $code, expected 1 (errors): $(cat "$top/err3")"
check_index out2 "resumed batch"
check_store "$top/two.db" "resumed batch"
after=$(stat -c '%i %Y' "out2/$(folder_of clean1.csv)/run.json" "out2/$(folder_of faulty1.csv)/run.json")
[ "$before" = "$after" ] || fail "resumed batch: the runs that had finished ran again"

# ---- A run that crashes -------------------------------------------------------------------------
# zemo-validate ends by SIGSEGV while it waits for its data: a failed run with its exit code,
# the others finish.
mkfifo crash.csv
exec 3<>crash.csv
# A sanitizer build would take the signal itself and exit with a code of its own (66 under
# ThreadSanitizer): its handler is off here, so that every build dies by the signal.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0" \
  TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}handle_segv=0" \
  "$batch" --out out4 --jobs 2 crash.csv clean1.csv 2>"$top/err4" &
pid=$!
wait_for pgrep -f -- "$work/crash.csv -q" >/dev/null || fail "crash: the run did not start"
kill -SEGV "$(pgrep -f -- "$work/crash.csv -q")"
wait "$pid"
code=$?
exec 3>&-
[ "$code" = 2 ] || fail "crash: exit code $code, expected 2: $(cat "$top/err4")"
tr -d '\r' <out4/summary.csv >"$top/crash.csv"
grep -qE "^$work/crash\.csv,,,,,failed,139,zemo-validate ended by SIGSEGV,\$" "$top/crash.csv" ||
  fail "crash: $(cat "$top/crash.csv")"
grep -qE "^$work/clean1\.csv,.*,clean,0," "$top/crash.csv" || fail "crash: the other run: $(cat "$top/crash.csv")"

# ---- Runs made elsewhere ------------------------------------------------------------------------
: >"$top/expected"
made=(faulty2.csv "$odd" missing.csv)
"$batch" --out out3 --prepare "${made[@]}" 2>/dev/null || fail "prepare: exit code $?"
"$batch" --run-one out3 3 2>/dev/null || fail "run-one 3: exit code $?"
"$batch" --run-one out3 1 2>/dev/null || fail "run-one 1: exit code $?"
single "$work/faulty2.csv" "$top/single/e1"
expect_unfinished "$work/$odd"
single "$work/missing.csv" "$top/single/e3"
"$batch" --index-only out3 2>/dev/null
code=$?
[ "$code" = 2 ] || fail "index-only with a run not made: exit code $code, expected 2"
check_index out3 "index-only, a run not made"
"$batch" --run-one out3 2 2>/dev/null || fail "run-one 2: exit code $?"
: >"$top/expected"
single "$work/faulty2.csv" "$top/single/e1"
single "$work/$odd" "$top/single/e2"
single "$work/missing.csv" "$top/single/e3"
"$batch" --index-only out3 2>/dev/null
code=$?
[ "$code" = 2 ] || fail "index-only: exit code $code, expected 2 (missing.csv failed)"
check_index out3 "index-only"
finish
