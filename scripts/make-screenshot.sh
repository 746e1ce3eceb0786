#!/usr/bin/env bash
# Builds the program, validates the bundled sample with --html in out/screenshot/ (a copy of
# data/) and makes docs/report.png: the top of its report page, 1280 pixels wide, drawn by
# headless Chromium.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" >/dev/null
rm -rf out/screenshot
mkdir -p out/screenshot docs
cp -a data/. out/screenshot/
cp build/release/57204.bin out/screenshot/
cd out/screenshot
set +e
"$root/build/release/zemo-validate" sample.csv --html=report.html -q >/dev/null
code=$?
set -e
if [ ! -s report.html ]; then
  echo "No report page was written (exit code $code)." >&2
  exit 1
fi
mkdir -p "$root/out/screenshot/profile"
# As root Chromium runs only without its sandbox.
HOME="$root/out/screenshot/profile" chromium --headless --no-sandbox --disable-gpu \
  --hide-scrollbars --no-first-run --user-data-dir="$root/out/screenshot/profile" \
  --window-size=1280,1800 --screenshot="$root/docs/report.png" \
  "file://$root/out/screenshot/report.html" 2>/dev/null
file "$root/docs/report.png"
echo "Page: out/screenshot/report.html ($(stat -c %s report.html) bytes); picture: docs/report.png"
