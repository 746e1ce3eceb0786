#!/usr/bin/env bash
# zemo-batch's refusals and where it finds zemo-validate, then the index page's sorting in a
# real browser:
# - a bad command line (no files, a file named twice, a switch the batch sets itself, a
#   folder that holds something else, ...) is exit code 64 with a message, and makes nothing;
# - a batch folder that cannot be written is exit code 3 with a message, and runs nothing
#   (as a user without privileges, so that the folder's mode bites);
# - zemo-validate is found beside zemo-batch, else on PATH, else the batch says so (exit 3);
# - --store reaches every run, a file name made absolute;
# - in headless Chromium, a click on a column's header sorts the rows by it (numbers as
#   numbers), a second click the other way (skipped where Chromium is missing, unless
#   ZEMO_REQUIRE_BROWSER=1).
source "$(dirname "$0")/common.sh" "$@"

"$gen" --reference . --output clean.csv --records 30 >/dev/null || fail "zemo-gen"
mkdir full
echo "keep" >full/notes.txt

# ---- Refusals ---------------------------------------------------------------------------------
# Each case: the exit code, words of the message, then the arguments. The batch folder "new"
# must not be made.
cases=(
  "64|no data files given|--out new"
  "64|--jobs takes a number from 1 to 1024|--out new --jobs 0 clean.csv"
  "64|is named twice|--out new clean.csv ./clean.csv"
  "64|--summary is set by zemo-batch|--out new clean.csv -- -q --summary=mine.json"
  "64|--store is set by zemo-batch|--out new clean.csv -- --store x.db"
  "64|is not a switch|--out new clean.csv -- stray.csv"
  "64|holds no batch to resume|--out new --resume"
  "64|is not empty|--out full clean.csv"
  "64|has no readable 57204va.csv|--out new --reference full clean.csv"
  "64|unknown option|--out new --bogus clean.csv"
  "64|--out DIR is needed|clean.csv"
  "64|is not a batch manifest|--run-one full 1"
  "3|cannot read the folder|--index-only new"
)
for c in "${cases[@]}"; do
  IFS='|' read -r want message args <<<"$c"
  read -ra argv <<<"$args"
  "$batch" "${argv[@]}" >/dev/null 2>"$top/err"
  code=$?
  [ "$code" = "$want" ] || fail "$args: exit code $code, expected $want"
  grep -qF -- "$message" "$top/err" || fail "$args: no \"$message\" in: $(cat "$top/err")"
  [ -e new ] && fail "$args: the folder new was made"
  rm -rf new
done
[ "$(ls full)" = notes.txt ] && [ "$(cat full/notes.txt)" = keep ] || fail "the folder full was changed"

# ---- A batch folder that cannot be written ----------------------------------------------------
mkdir -p "$top/bin" locked/empty
cp "$bin" "$batch" "$top/bin/"
chmod 755 "$top" "$work" "$top/bin"
chmod 555 locked locked/empty
run_as=()
[ "$(id -u)" = 0 ] && run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
for dir in locked/out locked/empty; do
  "${run_as[@]}" "$top/bin/zemo-batch" --out "$dir" clean.csv >/dev/null 2>"$top/err"
  code=$?
  [ "$code" = 3 ] || fail "$dir not writable: exit code $code, expected 3: $(cat "$top/err")"
  grep -qE "cannot (make the folder|write in) $work/$dir: Permission denied; nothing was run" "$top/err" ||
    fail "$dir not writable: $(cat "$top/err")"
done
[ -z "$(ls -A locked/empty)" ] && [ ! -e locked/out ] || fail "something was written in locked/"
chmod 755 locked locked/empty

# ---- Where zemo-validate is found --------------------------------------------------------------
mkdir "$top/alone"
cp "$batch" "$top/alone/"
PATH="$top/alone:/usr/bin:/bin" "$top/alone/zemo-batch" --out alone clean.csv >/dev/null 2>"$top/err"
code=$?
[ "$code" = 3 ] || fail "no zemo-validate: exit code $code, expected 3"
grep -q "zemo-validate is neither beside zemo-batch nor on PATH" "$top/err" ||
  fail "no zemo-validate: $(cat "$top/err")"
rm -rf alone
PATH="$top/alone:$(dirname "$bin"):/usr/bin:/bin" "$top/alone/zemo-batch" --out alone clean.csv \
  >/dev/null 2>"$top/err"
code=$?
[ "$code" = 0 ] || fail "zemo-validate on PATH: exit code $code, expected 0: $(cat "$top/err")"

# ---- The store target ----------------------------------------------------------------------------
# Passed to each run as --store=TARGET: a file name made absolute (every run works in a folder
# of its own), a URI as it is. Whether the run takes it is zemo-validate's affair: the test
# looks for it in the run's arguments (information file) or in its refusal.
for store in "local.db|$work/local.db" "postgresql://zemo@localhost/returns|postgresql://zemo@localhost/returns"; do
  IFS='|' read -r given passed <<<"$store"
  rm -rf stored
  "$batch" --out stored --store "$given" clean.csv >/dev/null 2>&1
  grep -qF -- "--store=$passed" stored/clean.csv/stderr.txt stored/clean.csv/57204.INF 2>/dev/null ||
    fail "--store $given: the run was not given --store=$passed"
done

# ---- Sorting in the browser ---------------------------------------------------------------------
browser=$(command -v chromium || true)
if [ -z "$browser" ]; then
  [ "${ZEMO_REQUIRE_BROWSER:-0}" = 1 ] && fail "chromium is not installed"
  echo "chromium is not installed: the sorting is not checked"
  finish
fi
n=0
for sizes in "5 10" "40 25" "600 20" "12 50" "300 3"; do
  read -r records faulty <<<"$sizes"
  "$gen" --reference . --output "f$((++n)).csv" --records "$records" --faulty "$faulty" --seed "$n" \
    >/dev/null || fail "zemo-gen f$n.csv"
done
"$batch" --out sorted f1.csv f2.csv f3.csv f4.csv f5.csv clean.csv missing.csv -- -e0 2>/dev/null
cat >"$top/sort.html" <<EOF
<!DOCTYPE html><html><body>
<iframe id="index" src="file://$work/sorted/index.html" style="width:1200px;height:600px"></iframe>
<script>
document.getElementById("index").addEventListener("load", (event) => {
  const doc = event.target.contentDocument;
  const column = (i) => Array.from(doc.querySelectorAll("tbody tr"), (r) => r.cells[i].textContent);
  const click = (i) => doc.querySelectorAll("thead th")[i].querySelector("button").click();
  const seen = {};
  click(3); seen.errors_up = column(3);
  click(3); seen.errors_down = column(3);
  click(2); seen.records_up = column(2);
  click(0); seen.files_up = column(0);
  click(5);
  seen.verdicts_up = Array.from(doc.querySelectorAll("tbody .verdict"), (v) => v.textContent);
  document.body.setAttribute("data-seen", JSON.stringify(seen));
});
</script></body></html>
EOF
HOME=$top/home timeout 120 "$browser" --headless --no-sandbox --disable-gpu --no-first-run \
  --user-data-dir="$top/profile" --allow-file-access-from-files --virtual-time-budget=10000 \
  --dump-dom "file://$top/sort.html" >"$top/sorted-dom.html" 2>"$top/browser.log"
python3 - "$work/sorted/summary.csv" "$top/sorted-dom.html" <<'EOF' || fail "sorting in the browser"
import csv, html.parser, json, sys
rows = list(csv.DictReader(open(sys.argv[1], encoding="utf-8", newline="")))
class Body(html.parser.HTMLParser):
    seen = None
    def handle_starttag(self, tag, attrs):
        if tag == "body" and dict(attrs).get("data-seen"):
            Body.seen = json.loads(dict(attrs)["data-seen"])
Body().feed(open(sys.argv[2], encoding="utf-8").read())
if Body.seen is None:
    sys.exit("FAIL: the page was not sorted in the browser")
number = lambda v: int(v) if v else -1
rank = {"failed": 0, "not finished": 1, "errors": 2, "clean": 3}
want = {
    "errors_up": sorted((r["errors"] for r in rows), key=number),
    "errors_down": sorted((r["errors"] for r in rows), key=number, reverse=True),
    "records_up": sorted((r["records"] for r in rows), key=number),
    "files_up": sorted(r["file"].rsplit("/", 1)[1] for r in rows),  # all in one folder
    "verdicts_up": sorted((r["verdict"] for r in rows), key=rank.get),
}
# The counts must differ from their order as texts, or the check would not tell them apart.
if sorted(r["errors"] for r in rows) == want["errors_up"]:
    sys.exit("FAIL: the error counts sort the same as texts and as numbers")
bad = [k for k in want if Body.seen[k] != want[k]]
for k in bad:
    print("FAIL: %s: the page shows %r, expected %r" % (k, Body.seen[k], want[k]))
sys.exit(1 if bad else 0)
EOF
finish
