#!/usr/bin/env bash
# Builds and runs every test (unit and whole-program) in one preset: release by default, or
# the preset named as the first argument (debug, portable, asan, tsan). It prints each step,
# then ctest's summary and, for each failed test, its name and output; everything the build
# and ctest print goes to the log it names (out/tests-<preset>.log). Exits non-zero when the
# build or any test fails.
set -euo pipefail
preset=${1:-release}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mkdir -p out
log=out/tests-$preset.log
: >"$log"
step() { printf '==> %s\n' "$*"; }
# failed <what>: the end of the log, then the exit.
failed() {
  echo "$1 failed; the end of $log:" >&2
  tail -n 40 "$log" | cut -c1-300 >&2
  exit 1
}

step "Installing the Debian packages the tests need, where missing"
bash scripts/install-deps.sh >>"$log" 2>&1 || failed "Installing"
step "Configuring the $preset preset (log: $log)"
cmake --preset "$preset" >>"$log" 2>&1 || failed "Configuring"
step "Building the $preset preset"
cmake --build --preset "$preset" -j"$(nproc)" >>"$log" 2>&1 || failed "Building"
step "Running the tests of the $preset preset"
status=0
ctest --preset "$preset" -j"$(nproc)" >>"$log" 2>&1 || status=$?

build_dir=$(sed -n 's/^-- Build files have been written to: //p' "$log" | tail -n 1)
# ctest's closing lines: the count, the total time, the tests skipped or failed.
sed -n '/tests passed, .* tests failed out of/,$p' "$log" |
  grep -v -e '^Errors while running CTest' -e '^Output from these tests are in' \
    -e '^Use "--rerun-failed' || true
failed_list=$build_dir/Testing/Temporary/LastTestsFailed.log
if [ "$status" -ne 0 ] && [ -s "$failed_list" ]; then
  # Each failed test's output, from the full record ctest keeps of the run.
  while IFS=: read -r _ name; do
    echo
    echo "---- $name"
    awk -v name="$name" '
      /^[0-9]+\/[0-9]+ Testing: / { sub(/^[0-9]+\/[0-9]+ Testing: /, ""); block = ($0 == name); out = 0; next }
      block && /^Output:$/ { getline; out = 1; next }
      block && out && /^<end of output>$/ { exit }
      block && out { print }
    ' "$build_dir/Testing/Temporary/LastTest.log" >"$log.part"
    head -n 60 "$log.part" | cut -c1-300
    lines=$(wc -l <"$log.part")
    [ "$lines" -le 60 ] || echo "... $((lines - 60)) more lines in $build_dir/Testing/Temporary/LastTest.log"
  done <"$failed_list"
  rm -f "$log.part"
fi
echo
echo "Full log: $log"
exit "$status"
