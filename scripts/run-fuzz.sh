#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every fuzz target for a bounded time: seconds-per-target (default 60), two targets
# at a time (FUZZ_PARALLEL to change). Fails when a target finds anything.
#
#   bash scripts/run-fuzz.sh [seconds-per-target]
#
# The seed inputs are made afresh from the e2e cases and the bundled files
# (build/fuzz/seeds/<target>); what the fuzzer adds stays in build/fuzz/corpus/<target> for the
# next run. A failing input is left in build/fuzz/artifacts/<target>/: keep it in
# fuzz/regressions/<target>/ with the fix, so the regression test replays it in every build.
set -euo pipefail
seconds=${1:-60}
parallel=${FUZZ_PARALLEL:-2}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
case $seconds in '' | *[!0-9]*) echo "usage: bash scripts/run-fuzz.sh [seconds-per-target]" >&2; exit 2 ;; esac

bash scripts/install-deps.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" >/dev/null

out=$root/build/fuzz
rm -rf "$out/seeds" "$out/artifacts" "$out/logs"
mkdir -p "$out/corpus" "$out/artifacts" "$out/logs"
"$out/fuzz/zemo-fuzz-seeds" "$out/seeds"
# The run target writes and removes many small files: a memory-backed folder keeps it fast.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Longest input of each target: room for over-long data lines and whole reference files, and
# for a command line of some dozens of arguments, one of them a name past its limit.
declare -A max_len=(
  [line_prep]=16384 [record_forms]=8192 [run]=16384 [ini]=4096
  [code_lists]=16384 [rule_text_index]=16384 [long_rule_texts]=32768 [switches]=4096
)

# An input slower than the timeout is a failure; one slower than libFuzzer's default report
# threshold (10 s) but within it is not, as a busy machine can stall any input that long.
run_target() {
  local target=$1
  mkdir -p "$out/corpus/$target" "$out/artifacts/$target"
  "$out/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
    -timeout=60 -report_slow_units=60 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$target/" \
    "$out/corpus/$target" "$out/seeds/$target" >"$out/logs/$target.log" 2>&1
}

targets=(line_prep record_forms run ini code_lists rule_text_index long_rule_texts switches)
echo "Fuzzing ${#targets[@]} targets for ${seconds} s each, $parallel at a time"
declare -A pid_of=()
failed=()
finish() {  # finish <target>: reports how the target's run ended
  local target=$1 status=0
  wait "${pid_of[$target]}" || status=$?
  local runs
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$out/logs/$target.log" | grep -Eo '[0-9]+$' || true)
  if [ "$status" -eq 0 ] && [ -z "$(ls -A "$out/artifacts/$target")" ]; then
    echo "  $target: ${runs:-?} inputs, nothing found"
  else
    echo "  $target: FAILED (exit $status); log: $out/logs/$target.log"
    grep -E 'check failed|ERROR: |SUMMARY: |runtime error' "$out/logs/$target.log" | head -n 5 | sed 's/^/    /'
    failed+=("$target")
  fi
}
running=()
for target in "${targets[@]}"; do
  run_target "$target" &
  pid_of[$target]=$!
  running+=("$target")
  if [ ${#running[@]} -ge "$parallel" ]; then
    finish "${running[0]}"
    running=("${running[@]:1}")
  fi
done
for target in "${running[@]}"; do finish "$target"; done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing found problems in: ${failed[*]}"
  for target in "${failed[@]}"; do
    for f in "$out/artifacts/$target"/*; do [ -e "$f" ] && echo "  input: $f"; done
  done
  echo "Keep each input in fuzz/regressions/<target>/ with its fix."
  exit 1
fi
echo "Fuzzing finished in $SECONDS s (build included): no target found anything."
