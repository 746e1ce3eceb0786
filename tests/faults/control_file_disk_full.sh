#!/usr/bin/env bash
# The control file on a full file system: a small tmpfs that the test mounts (root only, where
# mounting is allowed; otherwise the test is skipped, exit code 77). With one page free, the
# information file can still be rewritten, but the control file's new text needs two pages:
# the run reports the failed write as internal error 5 and the control file keeps its bytes.
source "$(dirname "$0")/common.sh" "$@"

if [ "$(id -u)" != 0 ]; then
  echo "skipped: mounting a tmpfs needs root"
  exit 77
fi
mkdir "$top/small"
if ! mount -t tmpfs -o size=2m tmpfs "$top/small" 2>"$top/mount.err"; then
  echo "skipped: cannot mount a tmpfs here: $(cat "$top/mount.err")"
  exit 77
fi
trap 'cd /; umount "$top/small"; chmod -R u+rwX "$top" 2>/dev/null; rm -rf "$top"' EXIT
cp -- * "$top/small/"
cd "$top/small" || exit 1
"$gen" --records 20 --output data.csv --reference . >/dev/null || fail "zemo-gen"
control=$(control_of data.csv)

# Contacts a person typed, filling nearly one page: the run's keys push it past it.
notes=""
{
  echo "[Contact]"
  echo "Name=A. Officer"
  echo "Email=office@example.ac.uk"
  for ((i = 0; ${#notes} < 3900; i++)); do notes+="note $i of the returns office; "; done
  echo "Notes=$notes"
} >"$control"
"$bin" data.csv -c -q >/dev/null 2>&1  # the outputs are in place
cp "$control" "$top/control.before"
[ "$(stat -c %s "$control")" -gt 4096 ] || fail "the control file fits one page"

free=$(df --output=avail -B4096 . | tail -n 1)
head -c $(((free - 1) * 4096)) /dev/zero >filler 2>/dev/null
"$bin" data.csv -c -q >"$top/out" 2>"$top/err"
code=$?
[ "$code" = 255 ] || fail "exit code $code, expected 255: $(cat "$top/err")"
grep -qx "Writing $control failed: No space left on device" "$top/err" ||
  fail "no write failure on the error stream: $(cat "$top/err")"
cmp -s "$control" "$top/control.before" || fail "the control file lost its bytes"
grep -qx "NumberOfRecords=20" 57204.INF || fail "the information file is not complete"
[ -z "$(find . -name '*.zemo-tmp')" ] || fail "a temporary file is left"
finish
