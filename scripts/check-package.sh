#!/usr/bin/env bash
# Builds the Debian package from the release build and checks it as a user would meet it:
# - lintian finds no error in it (its warnings are printed);
# - apt could install it here: its declared dependencies resolve (apt-get --simulate);
# - unpacked into a temporary root (dpkg-deb -x), the packaged zemo-validate validates the
#   packaged sample from a working folder whose name holds a blank, with --reference naming
#   the packaged folder, and writes the same error file as the build's own program does in a
#   folder holding the bundled files; database mode runs the same way; zemo-gen's clean
#   records are clean to the packaged program;
# - the packaged man pages format without a warning, the completion is valid bash.
# Run after the release preset is built (bash scripts/run-tests.sh release).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
cd "$build"
step() { printf '==> %s\n' "$*"; }

step "Packaging (cpack -G DEB in build/release)"
rm -f zemo-validate_*.deb
cpack -G DEB >cpack.log 2>&1 || { tail -n 30 cpack.log; exit 1; }
deb=$(ls zemo-validate_*.deb)
echo "$deb: $(dpkg-deb -f "$deb" Depends)"

step "lintian $deb"
lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || { echo "lintian found errors"; exit 1; }

step "Dependencies: apt-get install --simulate ./$deb"
apt-get install --simulate -qq "./$deb" >apt-simulate.log 2>&1 ||
  { cat apt-simulate.log; exit 1; }

top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
step "Unpacking into $top/root (dpkg-deb -x)"
dpkg-deb -x "$deb" "$top/root"
usr=$top/root/usr
share=$usr/share/zemo-validate
fail=0
# check <what> <condition...>
check() {
  local what=$1
  shift
  if "$@"; then echo "  ok: $what"; else echo "  FAILED: $what"; fail=1; fi
}

step "Running the packaged sample with --reference"
work="$top/a working folder"
mkdir "$work" "$top/classic"
code=0
(cd "$work" && "$usr/bin/zemo-validate" "$share/sample.csv" -x -q "--reference=$share" \
  >stdout 2>stderr) || code=$?
check "exit code 0 (the sample has errors), got $code" test "$code" = 0
check "nothing on the error stream but the banner" test "$(wc -l <"$work/stderr")" = 4
# The same run in a folder that holds the bundled files, by the build's program.
cp "$root"/data/{57204va,postcode,vurncode,57204rl,sample}.csv "$build/57204.bin" "$top/classic/"
(cd "$top/classic" && "$build/zemo-validate" sample.csv -x -q >stdout 2>stderr) || true
check "the error file is the one of a classic run" cmp -s "$work/57204.err" "$top/classic/57204.err"
check "the working folder holds only the outputs" \
  test "$(cd "$work" && ls | tr '\n' ' ')" = "57204.INF 57204.err stderr stdout "
code=0
(cd "$work" && "$usr/bin/zemo-validate" -f42 -orows.txt "$share/sample.csv" \
  "--reference=$share" 2>hits.txt) || code=$?
check "database mode: exit code 0, got $code" test "$code" = 0
check "database mode: the summary has the long rule texts" \
  grep -q 'This field must be completed.' "$work/00000042.SUMMARY"
code=0
"$usr/bin/zemo-gen" --records 50 --output "$work/clean.csv" --reference "$share" || code=$?
check "zemo-gen writes records with the packaged files (exit $code)" test "$code" = 0
code=0
(cd "$work" && "$usr/bin/zemo-validate" clean.csv -q -w0 "--reference=$share" >/dev/null 2>&1) ||
  code=$?
check "zemo-gen's records are clean (exit code 1), got $code" test "$code" = 1

step "Man pages and completion of the package"
for page in "$usr"/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | groff -ww -z -man 2>&1)
  check "$(basename "$page"): no groff warning${warnings:+: $warnings}" test -z "$warnings"
done
for program in "$usr"/bin/*; do
  name=$(basename "$program")
  check "$name has a man page" test -f "$usr/share/man/man1/$name.1.gz"
done
for completion in "$usr"/share/bash-completion/completions/*; do
  check "completion $(basename "$completion") is valid bash" bash -n "$completion"
done

[ $fail = 0 ] || { echo "The package check failed."; exit 1; }
echo "Package $build/$deb: checked"
