#!/usr/bin/env bash
# Soak check: a long run with errors in every record. zemo-validate validates a generated file
# of 10,000,000 records, all of them faulty (zemo-gen --faulty 100), with no error limit (-e0),
# and the check passes when
#   - its peak resident memory stays flat: within 10% of a run on the first 1,000,000 records
#     of the same file, and
#   - its error file is complete: the hit lines in 57204.err are as many as the errors and
#     warnings the program reports, and every record was read.
#
# Usage: bench/soak.sh [--records N] [--baseline N]
#   --records N   records of the long run (default 10000000)
#   --baseline N  records of the run it is compared with (default 1000000)
#
# Installs what is missing (scripts/install-deps.sh, then time), builds the release preset and
# works in a temporary folder made by mktemp (it honours TMPDIR), removed at the end. The long
# run needs about 7 GB there (1.8 GB of data, 5 GB of error file) and takes about two minutes.
# Exit status 0 when both conditions hold, 1 otherwise.
set -euo pipefail

records=10000000
baseline=1000000
usage() { sed -n '10,12p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
  case "$1" in
    --records | --baseline)
      [ $# -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]*$ ]] || { usage >&2; exit 2; }
      if [ "$1" = --records ]; then records=$2; else baseline=$2; fi
      shift
      ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
  shift
done
[ "$baseline" -lt "$records" ] || { echo "bench/soak.sh: --baseline must be below --records" >&2; exit 2; }

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
if ! dpkg -s time >/dev/null 2>&1; then
  echo "Installing: time"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq time
fi
timer=/usr/bin/time
[ -x "$timer" ] || { echo "bench/soak.sh: $timer is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "Building the release preset ..."
if ! { cmake --preset release && cmake --build --preset release -j"$(nproc)"; } >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" >&2
  echo "bench/soak.sh: the build failed" >&2
  exit 1
fi
validator=$root/build/release/zemo-validate
generator=$root/build/release/zemo-gen

# About 180 bytes of data and 520 bytes of error lines a record (six hits), for the long run.
need_kb=$((records * 700 / 1024))
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kb" -lt "$need_kb" ]; then
  echo "bench/soak.sh: $work has $((free_kb / 1024)) MB free, the long run needs about $((need_kb / 1024)) MB" >&2
  exit 1
fi

cp data/57204va.csv data/postcode.csv data/vurncode.csv "$work/"
cd "$work"
echo "Generating $records faulty records ..."
start=$(date +%s.%N)
"$generator" --records "$records" --output all.csv --faulty 100 --reference "$root/data"
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" -v b="$(stat -c %s all.csv)" \
  'BEGIN { printf "  %d bytes in %.1f s\n", b, e - s }'
head -n "$baseline" all.csv >first.csv

# soak_run FILE RECORDS: validates FILE with -e0 -q and checks the error file it leaves.
# Prints one line of figures; sets peak_kb and complete (1 when the error file is complete).
soak_run() {
  local file=$1 expected=$2 status=0
  rm -f 57204.err 57204.INF
  "$timer" -f '%M %e' -o time.txt "$validator" "$file" -e0 -q >console.txt 2>stderr.txt || status=$?
  if [ "$status" -gt 1 ]; then
    cat stderr.txt >&2
    echo "bench/soak.sh: zemo-validate ended with exit code $status" >&2
    exit 1
  fi
  read -r peak_kb seconds <time.txt
  local lines errors warnings hit_lines
  lines=$(sed -n 's/^Complete\. \([0-9]*\) lines from .*/\1/p' console.txt)
  errors=$(sed -n 's/^\([0-9]*\) Errors in 57204\.err$/\1/p' console.txt)
  warnings=$(sed -n 's/^\([0-9]*\) Warnings in 57204\.err$/\1/p' console.txt)
  # A hit line begins with the line number in eight or more digits and a blank.
  hit_lines=$(grep -c -E '^[0-9]{8,} ' 57204.err || true)
  complete=0
  [ "$lines" = "$expected" ] && [ "$hit_lines" -eq $((errors + warnings)) ] && complete=1
  printf '  %9d records: %6.1f s, peak %6d KB, %d lines read, %d errors + %d warnings reported, %d hit lines in 57204.err (%d bytes)\n' \
    "$expected" "$seconds" "$peak_kb" "$lines" "$errors" "$warnings" "$hit_lines" "$(stat -c %s 57204.err)"
}

echo "Validating with -e0 -q ..."
soak_run first.csv "$baseline"
baseline_kb=$peak_kb
baseline_complete=$complete
soak_run all.csv "$records"
long_kb=$peak_kb
long_complete=$complete

flat=0
[ "$long_kb" -le $((baseline_kb + baseline_kb / 10)) ] && flat=1
verdict() { [ "$1" = 1 ] && echo met || echo "NOT met"; }
echo
echo "Summary ($(date +%F), $(nproc) CPUs)"
awk -v b="$baseline_kb" -v l="$long_kb" -v v="$(verdict $flat)" \
  'BEGIN { printf "  peak memory flat (within 10%%)       %d KB and %d KB (%+.1f%%)  %s\n", b, l, (l - b) * 100 / b, v }'
both_complete=0
[ "$baseline_complete" = 1 ] && [ "$long_complete" = 1 ] && both_complete=1
echo "  error file complete (hits = lines)   $(verdict $both_complete)"
[ "$flat" = 1 ] && [ "$both_complete" = 1 ]
