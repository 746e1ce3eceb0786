#!/usr/bin/env bash
# The files of the report formats (--json, --summary, --html, --valid, --invalid) meet a full
# disk, or are named after a file the run reads or writes already: each, in turn.
# - A full disk (/dev/full) ends the run with internal error 5 and the line naming the file;
#   the classic files are complete all the same.
# - A name that is the data file, a reference file, the error file or another report file,
#   or a folder, is refused before anything is written: every file stays as it was.
source "$(dirname "$0")/common.sh"

"$gen" --records 40 --faulty 20 --seed 5 --reference . --output data.csv >/dev/null ||
  fail "zemo-gen failed"
all=(--json=hits.jsonl --summary=summary.json --html=report.html --valid=valid.csv
  --invalid=invalid.csv)

# A reference run: what the classic files hold when nothing fails.
mkdir ../clean
cp ./* ../clean/
(cd ../clean && "$bin" data.csv -q >/dev/null 2>&1)

for option in json summary html valid invalid; do
  rm -f 57204.err 57204.INF hits.jsonl summary.json report.html valid.csv invalid.csv
  args=()
  for a in "${all[@]}"; do [[ $a == --$option=* ]] || args+=("$a"); done
  "$bin" data.csv -q "${args[@]}" "--$option=/dev/full" >../out.txt 2>../err.txt
  code=$?
  [ "$code" = 255 ] || fail "--$option=/dev/full: exit code $code, not 255"
  grep -qxF "Writing /dev/full failed: No space left on device" ../err.txt ||
    fail "--$option=/dev/full: no line naming the failed file: $(cat ../err.txt)"
  cmp -s 57204.err ../clean/57204.err || fail "--$option=/dev/full: the error file is not complete"
  # The summary says why the run ended, unless it is the file that failed.
  if [ "$option" != summary ]; then
    jq -e '.stopped.reason == "internal error" and .exit_code == 255' summary.json >/dev/null ||
      fail "--$option=/dev/full: the summary does not say the run ended with internal error 5"
  fi
done

rm -f 57204.err 57204.INF hits.jsonl summary.json report.html valid.csv invalid.csv
mkdir folder
echo "an old error file" >57204.err
for option in json summary html valid invalid; do
  for name in data.csv postcode.csv 57204.err other.out folder; do
    args=("--$option=$name")
    # "other.out" is also given to another report format.
    if [ "$name" = other.out ]; then
      [ "$option" = json ] && args+=(--summary=other.out) || args+=(--json=other.out)
    fi
    snapshot ../before.txt
    "$bin" data.csv -q "${args[@]}" >../out.txt 2>../err.txt
    code=$?
    snapshot ../after.txt
    [ "$code" = 255 ] || fail "--$option=$name: exit code $code, not 255"
    grep -q "^Refused: the .*; nothing was written\.$" ../err.txt ||
      fail "--$option=$name: no refusal: $(cat ../err.txt)"
    cmp -s ../before.txt ../after.txt || fail "--$option=$name: a file was changed"
  done
done
finish
