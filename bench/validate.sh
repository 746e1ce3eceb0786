#!/usr/bin/env bash
# Times full validation with default switches on a generated file of clean comma-separated
# records, with the bundled reference files. Usage: bench/validate.sh [records] (default
# 1000000). Builds the release preset first. Prints each run's wall time and records/second.
set -euo pipefail
records=${1:-1000000}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp data/57204va.csv data/postcode.csv data/vurncode.csv "$work/"
# The sample's first record is clean.
line=$(head -n 1 data/sample.csv)
awk -v n="$records" -v l="$line" 'BEGIN { for (i = 0; i < n; i++) print l }' >"$work/data.csv"
echo "records: $records, bytes: $(stat -c %s "$work/data.csv")"
cd "$work"
for run in 1 2 3 4 5; do
  start=$(date +%s.%N)
  "$root/build/release/zemo-validate" data.csv >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v n="$records" -v r="$run" \
    'BEGIN { t = e - s; printf "run %d: %.3f s, %.0f records/s\n", r, t, n / t }'
done
grep -q "^0 Errors" <("$root/build/release/zemo-validate" data.csv -q 2>/dev/null | tail -n 2) ||
  echo "note: the generated file is not clean"
