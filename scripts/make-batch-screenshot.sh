#!/usr/bin/env bash
# Builds the programs, validates a batch of generated files with zemo-batch in
# out/batch-screenshot/ (clean and faulty files, two of the same name in different folders, one
# whose name holds blanks and quotes, a missing one) and makes docs/batch-index.png: its index
# page, 1280 pixels wide, drawn by headless Chromium.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" >/dev/null
work=$root/out/batch-screenshot
rm -rf "$work"
mkdir -p "$work/returns/north" "$work/returns/south" docs
cp data/57204va.csv data/postcode.csv data/vurncode.csv "$work/"
cd "$work"
gen=$root/build/release/zemo-gen
"$gen" --reference . --records 1200 --seed 11 --output returns/0001-main.csv >/dev/null
"$gen" --reference . --records 860 --faulty 4 --seed 12 --output returns/0002-main.csv >/dev/null
"$gen" --reference . --records 310 --seed 13 --output returns/north/campus.csv >/dev/null
"$gen" --reference . --records 95 --faulty 30 --seed 14 --output returns/south/campus.csv >/dev/null
"$gen" --reference . --records 2400 --faulty 0.5 --seed 15 \
  --output "returns/0005 \"late\" resubmission.csv" >/dev/null
set +e
"$root/build/release/zemo-batch" --out 2027-01 returns/0001-main.csv returns/0002-main.csv \
  returns/north/campus.csv returns/south/campus.csv "returns/0005 \"late\" resubmission.csv" \
  returns/0006-main.csv -- -e0
code=$?
set -e
echo "zemo-batch exit code: $code"
mkdir -p "$work/profile"
# As root Chromium runs only without its sandbox.
HOME="$work/profile" chromium --headless --no-sandbox --disable-gpu --hide-scrollbars \
  --no-first-run --user-data-dir="$work/profile" --window-size=1280,460 \
  --screenshot="$root/docs/batch-index.png" "file://$work/2027-01/index.html" 2>/dev/null
file "$root/docs/batch-index.png"
