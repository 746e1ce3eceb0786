#!/usr/bin/env bash
# Runs the commands of README.md's quick starts, so that the page stays true. A code block
# after a line "<!-- checked: NAME -->" is run (or compared) as follows:
#   clone        run by bash, as a newcomer would, in a fresh clone of the committed HEAD
#                (git clone of this repository), the blocks one after another in the clone's
#                folder; the time of scripts/run-sample.sh there is printed
#   package      run in that clone after the clone blocks, except that "sudo apt install
#                ./X.deb" unpacks X.deb into a temporary root (dpkg-deb -x) after checking
#                that apt could install it (--simulate), and /usr/share/zemo-validate and the
#                programs are those of that root; HOME is a temporary folder
#   error lines  each line (its trailing blanks aside) is a line of the error file of
#                "zemo-validate sample.csv -w0" run on the bundled sample
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
readme=$root/README.md
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
step() { printf '==> %s\n' "$*"; }

# blocks <name>: the code blocks marked with that name, one after another.
blocks() {
  awk -v mark="<!-- checked: $1 -->" '
    $0 == mark { wanted = 1; next }
    wanted && /^```/ { if (inside) { inside = 0; wanted = 0 } else { inside = 1 }; next }
    inside { print }
  ' "$readme"
}
for name in clone package "error lines"; do
  [ -n "$(blocks "$name")" ] || { echo "README.md has no block marked '$name'"; exit 1; }
done

step "A fresh clone of HEAD in $top/zemo-validate"
git clone -q "$root" "$top/zemo-validate"
cd "$top/zemo-validate"
blocks clone >"$top/clone.sh"
step "The clone quick start:"
sed 's/^/    /' "$top/clone.sh"
started=$(date +%s%N)
(set -euo pipefail; source "$top/clone.sh") >"$top/clone.log" 2>&1 ||
  { tail -n 40 "$top/clone.log"; echo "The clone quick start failed."; exit 1; }
tenths=$((($(date +%s%N) - started) / 100000000))
sed -n 's/.*Done in \([0-9]*\) s\./scripts\/run-sample.sh on a fresh clone: \1 s/p' "$top/clone.log"
echo "The clone quick start took $((tenths / 10)).$((tenths % 10)) s in all"
grep -q 'Validation finished: the file has errors (exit code 0).' "$top/clone.log" ||
  { cat "$top/clone.log"; echo "run-sample.sh did not report the sample's errors"; exit 1; }

step "The package quick start:"
package_root=$top/package-root
mkdir -p "$package_root" "$top/home"
blocks package | sed -E \
  -e 's#^sudo apt install (\./[^ ]+\.deb)$#apt-get install --simulate -qq "\1" >/dev/null \&\& dpkg-deb -x "\1" "$ZEMO_ROOT"#' \
  -e 's#/usr/share/zemo-validate#$ZEMO_ROOT/usr/share/zemo-validate#g' >"$top/package.sh"
sed 's/^/    /' "$top/package.sh"
(export ZEMO_ROOT=$package_root HOME=$top/home PATH=$package_root/usr/bin:$PATH
  set -euo pipefail; source "$top/package.sh") >"$top/package.log" 2>&1 ||
  { tail -n 40 "$top/package.log"; echo "The package quick start failed."; exit 1; }
[ -s "$top/home/zemo-try/57204.err" ] ||
  { cat "$top/package.log"; echo "The package quick start wrote no error file"; exit 1; }

step "The error lines shown"
work=$top/error-lines
mkdir "$work"
cp "$root"/data/{57204va,postcode,vurncode,sample}.csv "$work/"
(cd "$work" && "$top/zemo-validate/build/release/zemo-validate" sample.csv -w0 -q >/dev/null 2>&1) ||
  true
sed 's/ *$//' "$work/57204.err" >"$work/lines"
missing=0
while IFS= read -r line; do
  line=${line%"${line##*[! ]}"}
  grep -qxF -- "$line" "$work/lines" || { echo "  not in the error file: $line"; missing=1; }
done < <(blocks "error lines")
[ $missing = 0 ] || exit 1
echo "README.md: the quick starts run, the error lines shown are the sample's"
