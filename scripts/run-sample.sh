#!/usr/bin/env bash
# Builds what the bundled sample needs (the program and the rule-text file, not the tests) and
# validates data/sample.csv. The run happens in out/sample/ (a copy of data/ with 57204.bin),
# where the error file, the information file and the control file are left. Each step says
# what it does; the configure and build output goes to out/sample-build.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
started=$SECONDS
log=out/sample-build.log
step() { printf '==> %s\n' "$*"; }
# failed <what>: the end of the log, then the exit.
failed() {
  echo "$1 failed; the end of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
}

step "Installing: the Debian packages the build needs, where missing (cmake, g++, make, GoogleTest)"
bash scripts/install-deps.sh --build
mkdir -p out
: >"$log"
step "Configuring: the release build in build/release (log: $log)"
cmake --preset release >>"$log" 2>&1 || failed "Configuring"
step "Building: zemo-validate and the rule-text file 57204.bin"
cmake --build --preset release -j"$(nproc)" --target zemo_sample >>"$log" 2>&1 ||
  failed "Building"
step "Running: zemo-validate sample.csv -c, in out/sample/"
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
echo "Outputs in out/sample/: 57204.err (the error lines), 57204.INF (the run's record), and the"
echo "control file $(ls ./*_018.ctl 2>/dev/null | sed 's|^\./||' | head -n 1) (-c). Done in $((SECONDS - started)) s."
echo "Reading 57204.err: each line is one rule hit: line number, student ID (ZUSID), field number"
echo "and name, rule number, severity (0099 an error, 0009 a warning) and the value in <>."
