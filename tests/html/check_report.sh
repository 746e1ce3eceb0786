#!/usr/bin/env bash
# The report page in a real browser (headless Chromium):
# - the bundled sample's page is drawn at a desktop's and a phone's width (screenshots that are
#   PNG files of the window's size with more than a few colours), holds the verdict and the
#   counts that the information file and the summary report, and is no wider than the window
#   at 360 and 1280 pixels (wide tables scroll inside their own box);
# - a data file whose fields hold markup gives a page whose document has no script and no
#   image element, and shows that markup as text.
# Usage: check_report.sh <zemo-validate> <reference files...>
# Exit code 77 (skipped) when Chromium is not installed, unless ZEMO_REQUIRE_BROWSER=1 (as in
# .ci/run, which installs it): then a missing browser fails the test.
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)
sample=$here/../../data/sample.csv
browser=$(command -v chromium || true)
if [ -z "$browser" ]; then
  if [ "${ZEMO_REQUIRE_BROWSER:-0}" = 1 ]; then
    echo "FAIL: chromium is not installed"
    exit 1
  fi
  echo "SKIP: chromium is not installed"
  exit 77
fi
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
work=$top/work
mkdir -p "$work" "$top/home"
for ref in "$@"; do cp "$ref" "$work/"; done
cp "$sample" "$work/sample.csv"
cd "$work" || exit 1
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# Chromium with a profile of its own in the temporary folder; as root it needs --no-sandbox.
browse() {
  HOME=$top/home timeout 120 "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars \
    --no-first-run --user-data-dir="$top/profile" "$@" 2>>"$top/browser.log"
}
# The value of key in section [Main] of the information file.
info_value() {
  tr -d '\r' <57204.INF | awk -F= -v key="$1" '/^\[/ { main = ($0 == "[Main]") } main && $1 == key { print $2 }'
}
# A top-level number of the summary.
summary_value() {
  sed -n "s/^  \"$1\": \([0-9]*\),\$/\1/p" summary.json
}
# A count as the page writes it: 1,234,567.
grouped() {
  echo "$1" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta'
}
plural() {
  if [ "$1" = 1 ]; then echo "$(grouped "$1") $2"; else echo "$(grouped "$1") $2s"; fi
}
# A screenshot: a PNG file of the window's size, not blank.
check_screenshot() {
  local png=$1 width=$2 height=$3
  [ -s "$png" ] || {
    fail "no screenshot $png: $(tail -n 3 "$top/browser.log")"
    return
  }
  file "$png" | grep -q "PNG image data, $width x $height" || fail "$png: $(file "$png")"
  if [ -x /usr/bin/python3 ]; then
    local colours
    colours=$(/usr/bin/python3 "$here/png_colours.py" "$png" | cut -d' ' -f1)
    [ "${colours:-0}" -gt 16 ] || fail "$png looks blank: ${colours:-no} colours"
  else
    [ "$(stat -c %s "$png")" -gt 30000 ] || fail "$png looks blank: $(stat -c %s "$png") bytes"
  fi
}
# Widths of the page in frames of 360 and 1280 pixels, as "scroll/client" pairs: a page that
# overflows its window scrolls sideways as a whole.
check_widths() {
  cat >"$top/widths.html" <<EOF
<!DOCTYPE html><html><body>
<iframe id="narrow" src="file://$work/$1" style="width:360px;height:640px;border:0"></iframe>
<iframe id="wide" src="file://$work/$1" style="width:1280px;height:800px;border:0"></iframe>
<script>
let left = 2;
for (const frame of document.querySelectorAll("iframe")) {
  frame.addEventListener("load", () => {
    const root = frame.contentDocument.documentElement;
    document.body.setAttribute("data-" + frame.id, root.scrollWidth + "/" + root.clientWidth);
    if (--left === 0) document.body.setAttribute("data-done", "yes");
  });
}
</script></body></html>
EOF
  local body
  body=$(browse --allow-file-access-from-files --virtual-time-budget=10000 --dump-dom \
    "file://$top/widths.html" | grep -o '<body[^>]*>')
  [[ $body == *data-done=\"yes\"* ]] || fail "the widths were not measured: $body"
  local frame pair
  for frame in narrow wide; do
    pair=$(echo "$body" | sed -n "s/.*data-$frame=\"\([0-9]*\/[0-9]*\)\".*/\1/p")
    if [ -z "$pair" ] || [ "${pair%/*}" != "${pair#*/}" ]; then
      fail "$1 is wider than the $frame window (scroll/client width: ${pair:-none})"
    fi
  done
}

# ---- The sample ------------------------------------------------------------------------------
# With -w0 every warning goes to the error file, so that the information file counts the same
# warnings as the page.
"$bin" sample.csv --html=report.html --summary=summary.json -w0 -q >"$top/out" 2>"$top/err"
code=$?
[ "$code" = 0 ] || fail "sample: exit code $code, expected 0 (errors found): $(cat "$top/err")"
if [ ! -s report.html ] || [ ! -s 57204.INF ]; then
  echo "FAIL: sample: no report.html or no 57204.INF: $(cat "$top/err")"
  exit 1
fi
errors=$(info_value NumberOfErrors)
warnings=$(info_value NumberOfWarnings)
records=$(info_value NumberOfRecords)
if [ -z "$errors" ] || [ -z "$warnings" ] || [ -z "$records" ]; then
  fail "sample: counts missing from 57204.INF"
fi
[ "$(summary_value errors)" = "$errors" ] || fail "summary errors $(summary_value errors), information file $errors"
[ "$(summary_value warnings)" = "$warnings" ] || fail "summary warnings $(summary_value warnings), information file $warnings"
with_errors=$(summary_value records_with_errors)

browse --screenshot="$top/desktop.png" --window-size=1280,2000 "file://$work/report.html" >/dev/null
check_screenshot "$top/desktop.png" 1280 2000
browse --screenshot="$top/phone.png" --window-size=390,2000 "file://$work/report.html" >/dev/null
check_screenshot "$top/phone.png" 390 2000
browse --dump-dom "file://$work/report.html" >"$top/dom.html"
grep -q '</html>' "$top/dom.html" || fail "sample: no document dumped: $(tail -n 3 "$top/browser.log")"
if [ "$errors" = 0 ]; then
  word="Clean"
  line="$(plural "$records" record) checked, no errors, $(plural "$warnings" warning)."
else
  word=$(plural "$errors" error)
  line="$(plural "$errors" error) and $(plural "$warnings" warning) in $(grouped "$with_errors") of $(plural "$records" record)."
fi
for expected in "class=\"verdict-word\">$word<" "class=\"verdict-line\">$line<" \
  "data-errors=\"$errors\"" "data-warnings=\"$warnings\"" "data-records=\"$records\""; do
  grep -qF -- "$expected" "$top/dom.html" || fail "sample: the page lacks $expected"
done
grep -qiE '<script|<img|<link|<iframe' "$top/dom.html" && fail "sample: the page has a script, image, link or frame"
check_widths report.html

# ---- Markup in the data ----------------------------------------------------------------------
# The second sample line with markup in ZUSID, SOCKARV and EMPSIZE, each of which then has a
# hit that shows its value. A quote opens a quoted stretch, so the one inside each text is
# closed by a second at the field's end, which the reader removes.
{
  head -n 1 sample.csv
  sed -n 2p sample.csv | awk -F, -v OFS=, '{
    $3 = "<script>x\"><img src=x onerror=alert(1)>\""
    $11 = "y\"><img src=x onerror=alert(1)>\""
    $12 = "<script>alert(1)</script>"
    print
  }'
} >"<script>hostile.csv"
"$bin" "<script>hostile.csv" "--html=<img>.html" -q >"$top/out" 2>"$top/err"
code=$?
[ "$code" = 0 ] || fail "markup: exit code $code, expected 0 (errors found): $(cat "$top/err")"
[ -s "<img>.html" ] || fail "markup: no page written"
cp "<img>.html" hostile.html
browse --dump-dom "file://$work/hostile.html" >"$top/hostile-dom.html"
grep -q '</html>' "$top/hostile-dom.html" || fail "markup: no document dumped"
grep -qi '<script' "$top/hostile-dom.html" && fail "markup: the document has a script element"
grep -qi '<img' "$top/hostile-dom.html" && fail "markup: the document has an image element"
for shown in '&lt;script&gt;alert(1)&lt;/script&gt;' 'y"&gt;&lt;img src=x onerror=alert(1)&gt;' \
  '&lt;script&gt;hostile.csv' '--html=&lt;img&gt;.html'; do
  grep -qF -- "$shown" "$top/hostile-dom.html" || fail "markup: the page does not show $shown as text"
done

[ "$failed" = 0 ] && echo "ok"
exit "$failed"
