#!/usr/bin/env bash
# Times the record loop alone (-z -q: read, check, split, no validation) on a generated file of
# fixed-length records. Usage: bench/loop.sh [records] (default 1000000). Builds the release
# preset first.
set -euo pipefail
records=${1:-1000000}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
line=$(head -n 1 data/sample.csv | awk -F, '{
  split("5 4 13 1 2 1 60 4 8 60 5 1 1 6 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 5 4 2 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", w, " ")
  for (i = 1; i <= NF; i++) printf "%-*.*s", w[i], w[i], $i
}')
awk -v n="$records" -v l="$line" 'BEGIN { for (i = 0; i < n; i++) print l }' >"$work/data.txt"
echo "records: $records, bytes: $(stat -c %s "$work/data.txt")"
cd "$work"
for run in 1 2 3; do
  start=$(date +%s.%N)
  "$root/build/release/zemo-validate" data.txt -tf -z -q >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v n="$records" -v r="$run" \
    'BEGIN { t = e - s; printf "run %d: %.3f s, %.0f records/s\n", r, t, n / t }'
done
