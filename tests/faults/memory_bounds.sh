#!/usr/bin/env bash
# Peak memory of whole runs, read from the kernel's account of the finished process: under
# 8 MB with one thread, at most 4 MB more for each further thread, and flat in the number of
# records (a file four times as long costs less than 1 MB more). The records are 10% faulty,
# so that hits flow to every output. A sanitizer build keeps shadow memory of its own and
# skips this (exit 77).
source "$(dirname "$0")/common.sh" "$@"
if ldd "$bin" 2>/dev/null | grep -qE 'lib(asan|tsan|ubsan)'; then
  echo "a sanitizer build: skipped"
  exit 77
fi
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: skipped"; exit 77; }

"$gen" --records 200000 --faulty 10 --output "$top/long.csv" --reference . >/dev/null || fail "zemo-gen"
head -n 50000 "$top/long.csv" >"$top/short.csv"

# peak_kb <args...>: the peak resident set of the run, in kilobytes.
peak_kb() {
  /usr/bin/time -f %M -o "$top/peak" "$bin" "$@" >/dev/null 2>&1
  tail -n 1 "$top/peak"
}

for threads in 1 4 8; do
  limit=$((8 * 1024 + (threads - 1) * 4 * 1024))
  for file in short long; do
    kb=$(peak_kb "$top/$file.csv" -q -e0 --json=hits.jsonl --summary=summary.json \
      --store="$top/store.db" --threads=$threads)
    eval "peak_$file=$kb"
    [ "$kb" -lt "$limit" ] || fail "$threads threads, $file file: peak $kb KB, limit $limit KB"
  done
  [ $((peak_long - peak_short)) -lt 1024 ] ||
    fail "$threads threads: $peak_short KB for 50,000 records, $peak_long KB for 200,000"
  echo "$threads threads: $peak_short KB for 50,000 records, $peak_long KB for 200,000"
done
finish
