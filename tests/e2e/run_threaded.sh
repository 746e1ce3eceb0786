#!/usr/bin/env bash
# Runs one whole-program case with workers and with one thread, and compares every output
# byte of the two runs: the console, the exit code and every file of the working folder.
#   run_threaded.sh <program> <case folder> <threads> <block size> <reference files...>
# Both runs get --threads and --block-size before the case's own arguments; the figure of
# --threads, the one argument that differs, and the time figures are normalised. A case
# without arguments (the usage text) has nothing to share out and is skipped (exit 77), and so is
# a case marked large (a file of a million lines) in a ThreadSanitizer build, which takes
# minutes a run there; the other builds run it.
set -u
bin=$1
case_dir=$2
threads=$3
block=$4
shift 4
name=$(basename "$case_dir")
[ -s "$case_dir/args" ] || { echo "$name: no arguments, skipped"; exit 77; }
if [ -f "$case_dir/large" ] && ldd "$bin" 2>/dev/null | grep -q libtsan; then
  echo "$name: a large case in a ThreadSanitizer build, skipped"
  exit 77
fi

top=$(mktemp -d)
trap 'chmod -R u+rwX "$top" 2>/dev/null; rm -rf "$top"' EXIT
here=$(dirname "$0")
for run in one many; do
  count=1
  [ $run = many ] && count=$threads
  ZEMO_E2E_KEEP=$top/$run ZEMO_E2E_ARGS_BEFORE=$(printf -- '--threads=%s\n--block-size=%s' "$count" "$block") \
    bash "$here/run_case.sh" "$bin" "$case_dir" "$@" >/dev/null ||
    { echo "$name: the $run-thread run could not be set up"; exit 1; }
done

normalise() {
  sed -E -e 's/--threads=[0-9]+/--threads=T/g' \
         -e 's/^[0-9]+ seconds elapsed\. [0-9]+ records\/second\.$/N seconds elapsed. N records\/second./' \
         -e 's/^(SecondsElapsed|SecondsPerRecord)=[0-9]+$/\1=N/' "$1"
}

fail=0
list() { (cd "$1" && find . \( -type f -o -type l -o -type p \) -printf '%y %p\n' | sort); }
if ! diff <(list "$top/one") <(list "$top/many") >"$top/listing.diff"; then
  echo "$name: the runs leave different files (one thread first):"
  cat "$top/listing.diff"
  fail=1
fi
while read -r kind f; do
  [ "$kind" = f ] || continue
  [ -f "$top/many/$f" ] || continue
  cmp -s "$top/one/$f" "$top/many/$f" && continue  # the same bytes, needing no normalising
  if ! cmp -s <(normalise "$top/one/$f") <(normalise "$top/many/$f"); then
    echo "$name: ${f#./} differs (one thread first, $threads threads second):"
    diff <(normalise "$top/one/$f" | cat -A) <(normalise "$top/many/$f" | cat -A) | head -n 40
    fail=1
  fi
done < <(list "$top/one")
[ $fail = 0 ] && echo "$name: ok with $threads threads, blocks of $block bytes"
exit $fail
