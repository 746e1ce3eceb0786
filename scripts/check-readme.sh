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
#   examples     run after the package blocks, one after another, with the package's programs,
#                in a folder holding the files a run reads, data.csv and two files in
#                incoming/ (copies of the sample) and data/ (the package's shared folder, the
#                default of zemo-gen); /usr/share/zemo-validate is that of the package's root.
#                A command may end with a verdict (an exit code for errors found): what the
#                blocks must leave is checked afterwards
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
for name in clone package examples "error lines"; do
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

step "The examples:"
examples=$top/examples
share=$package_root/usr/share/zemo-validate
mkdir -p "$examples/incoming"
cp "$share"/{57204va.csv,postcode.csv,vurncode.csv,57204.bin,57204rl.csv,sample.csv} "$examples/"
cp "$share/sample.csv" "$examples/data.csv"
cp "$share/sample.csv" "$examples/incoming/first.csv"
cp "$share/sample.csv" "$examples/incoming/second.csv"
ln -s "$share" "$examples/data"
blocks examples | sed -e 's#/usr/share/zemo-validate#$ZEMO_ROOT/usr/share/zemo-validate#g' \
  >"$top/examples.sh"
sed 's/^/    /' "$top/examples.sh"
(export ZEMO_ROOT=$package_root PATH=$package_root/usr/bin:$PATH
  cd "$examples" && set -u && source "$top/examples.sh") >"$top/examples.log" 2>&1 || true
# What the examples leave: each command's outputs.
left_out=()
for f in hits.jsonl summary.json report.html valid.csv invalid.csv results.db rows.txt \
  hits.txt clean.csv mixed.txt exported.csv returns/2027-01/index.html \
  returns/2027-01/summary.csv; do
  [ -s "$examples/$f" ] || left_out+=("$f")
done
[ "$(wc -l <"$examples/clean.csv")" = 1000000 ] || left_out+=("clean.csv's 1000000 records")
[ "$(sqlite3 "$examples/results.db" 'SELECT count(*) FROM runs' 2>/dev/null)" = 1 ] ||
  left_out+=("the run in results.db")
[ "$(grep -c '/incoming/' "$examples/returns/2027-01/summary.csv")" = 2 ] ||
  left_out+=("the batch's two rows")
if [ ${#left_out[@]} -gt 0 ]; then
  tail -n 40 "$top/examples.log"
  printf 'The examples did not leave: %s\n' "${left_out[*]}"
  exit 1
fi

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
echo "README.md: the quick starts and the examples run, the error lines shown are the sample's"
