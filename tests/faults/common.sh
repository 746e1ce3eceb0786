# Shared set-up of the fault scripts, sourced with the script's arguments:
#   <zemo-validate> <zemo-gen> <reference files...>
# It gives a fresh working folder $work (removed at the end) holding the reference files, and
#   fail <message>        marks the script failed and says why
#   finish                ends the script: 0 when nothing failed, 1 otherwise
#   snapshot <file>       writes what the working folder holds (names, kinds, bytes) to file
#   wait_for <test...>    runs the test every 10 ms until it succeeds (at most 20 s)
#   control_of <file>     the control file that the first record of a data file names
#   locked                true while some process holds the lock on the working folder (read
#                         from /proc/locks, so that looking never takes the lock itself)
set -u
bin=$1
gen=$2
shift 2
top=$(mktemp -d)
trap 'chmod -R u+rwX "$top" 2>/dev/null; rm -rf "$top"' EXIT
work=$top/work
mkdir -p "$work"
for ref in "$@"; do cp "$ref" "$work/"; done
cd "$work" || exit 1
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
finish() {
  [ "$failed" = 0 ] && echo "ok"
  exit "$failed"
}
snapshot() {
  find . -mindepth 1 -printf '%y %p %s\n' | sort >"$1"
  find . -type f -print0 | sort -z | xargs -0 -r md5sum >>"$1"
}
wait_for() {
  local i
  for ((i = 0; i < 2000; i++)); do
    "$@" && return 0
    sleep 0.01
  done
  return 1
}
control_of() {
  echo "$(head -n 1 "$1" | cut -d, -f2)_018.ctl"
}
locked() {
  grep -qE "FLOCK +ADVISORY +WRITE +[0-9]+ +[0-9a-f]+:[0-9a-f]+:$(stat -c %i .) " /proc/locks
}
