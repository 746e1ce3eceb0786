#!/usr/bin/env bash
# Builds the program and validates the bundled sample in data/. The run happens in out/sample/
# (a copy of data/), where the error file and the information file are left.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" >/dev/null
rm -rf out/sample
mkdir -p out/sample
cp -a data/. out/sample/
cp build/release/57204.bin out/sample/
cd out/sample
set +e
"$root/build/release/zemo-validate" sample.csv -c
code=$?
set -e
echo
case $code in
  1) echo "Validation finished: the file is clean (exit code 1)." ;;
  0) echo "Validation finished: the file has errors (exit code 0)." ;;
  *) echo "Validation failed with exit code $code."; exit 1 ;;
esac
echo "Error file: out/sample/57204.err; run information: out/sample/57204.INF"
