#!/usr/bin/env bash
# What the report formats say agrees with the classic files, read back with a real JSON
# parser (jq), in every input format and in database mode:
# - every line of the JSON Lines file and the summary parse;
# - the hits are the error file's lines of a -w0 run of the same file (line, ZUSID, field,
#   name, rule, severity), in the same order;
# - the summary's counts are the information file's and the hits' own;
# - the valid and invalid files give back the data file: the invalid one holds exactly the
#   lines with an error or a data structure error, both in file order.
source "$(dirname "$0")/../faults/common.sh"
command -v jq >/dev/null || { echo "jq is not installed"; exit 77; }

"$gen" --records 400 --faulty 25 --seed 9 --reference . --output data.csv >/dev/null
"$gen" --records 300 --faulty 25 --seed 9 --reference . --format fixed --output data.txt >/dev/null
tr ',' '\t' <data.csv >data.tsv
# A data structure error and a quote inside a field, run with -y.
{ head -n 10 data.csv; echo "57204,0001,short"; sed -n '11,20p' data.csv | sed '3s/,[^,]*,/,"a, quoted ""text""",/'; } >odd.csv

reports=(--json=hits.jsonl --summary=summary.json --valid=valid.out --invalid=invalid.out)

# The hits of the error file's plain layout, as tab-separated columns.
error_file_hits() {  # error_file_hits <error file>
  grep -E '^[0-9]{8} .{16} [0-9]{3} ' "$1" |
    awk '{ printf "%d\t%s\t%d\t%s\t%d\t%d\n", substr($0, 1, 8), substr($0, 10, 16),
             substr($0, 27, 3), substr($0, 31, 8), substr($0, 40, 6), substr($0, 47, 4) }' |
    sed 's/ *\t/\t/g'
}

check_case() {  # check_case <label> <data file> <switches...>
  local label=$1 data=$2
  shift 2
  rm -f hits.jsonl summary.json valid.out invalid.out 57204.err 57204.INF 000000*
  "$bin" "$data" -q -w0 "$@" "${reports[@]}" >/dev/null 2>../stderr.txt
  jq -e . hits.jsonl >/dev/null || fail "$label: the JSON Lines file does not parse"
  jq -e . summary.json >/dev/null || fail "$label: the summary does not parse"

  local errors_file=57204.err info=57204.INF
  if [[ " $* " == *" -f"* ]]; then errors_file=../database_hits.txt; info=00000007.INF; fi
  if [ "$errors_file" = 57204.err ]; then
    error_file_hits 57204.err >../expected_hits.txt
  else
    # Database mode writes each hit to the standard error stream: job, line, ZUSID, field,
    # name, rule and severity in fixed columns.
    grep -E '^[0-9]{22}' ../stderr.txt |
      awk '{ printf "%d\t%s\t%d\t%s\t%d\t%d\n", substr($0, 12, 11), substr($0, 23, 16),
             substr($0, 39, 3), substr($0, 42, 8), substr($0, 50, 6), substr($0, 56, 4) }' |
      sed 's/ *\t/\t/g' >../expected_hits.txt
  fi
  jq -r 'select(.kind != "structure") | [.line, .zusid, .field, .name, .rule, .severity] | @tsv' \
    hits.jsonl >../json_hits.txt
  cmp -s ../expected_hits.txt ../json_hits.txt ||
    fail "$label: the hits differ from the error file's: $(diff ../expected_hits.txt ../json_hits.txt | head -5)"

  local records errors warnings
  records=$(sed -n 's/^NumberOfRecords=//p' "$info")
  errors=$(sed -n 's/^NumberOfErrors=//p' "$info")
  [ "$(jq .records summary.json)" = "$records" ] || fail "$label: records differ from $info"
  [ "$(jq .errors summary.json)" = "$errors" ] || fail "$label: errors differ from $info"
  if [ "$errors_file" = 57204.err ]; then
    # With -w0 the information file counts every warning.
    warnings=$(sed -n 's/^NumberOfWarnings=//p' "$info")
    [ "$(jq .warnings summary.json)" = "$warnings" ] || fail "$label: warnings differ from $info"
  fi
  [ "$(jq -s '[.[] | select(.kind == "warning")] | length' hits.jsonl)" = "$(jq .warnings summary.json)" ] ||
    fail "$label: the summary's warnings are not the hits'"
  [ "$(jq -s '[.[] | select(.kind == "error")] | length' hits.jsonl)" = "$(jq .errors summary.json)" ] ||
    fail "$label: the summary's errors are not the hits'"
  [ "$(jq '[.rules[].hits] | add // 0' summary.json)" = "$(jq '.errors + .warnings' summary.json)" ] ||
    fail "$label: the rules' hits do not add up"
  [ "$(jq '[.fields[] | .errors + .warnings] | add // 0' summary.json)" = "$(jq '.errors + .warnings' summary.json)" ] ||
    fail "$label: the fields' hits do not add up"

  # The lines with an error or a data structure error, from the JSON Lines file.
  jq -r 'select(.kind != "warning") | .line' hits.jsonl | sort -nu >../invalid_lines.txt
  [ "$(wc -l <../invalid_lines.txt)" = "$(jq .records_with_errors summary.json)" ] ||
    fail "$label: records_with_errors is not the number of lines with an error"
  awk 'NR == FNR { bad[$1] = 1; next } { print > (FNR in bad ? "../want_invalid" : "../want_valid") }' \
    ../invalid_lines.txt "$data"
  touch ../want_valid ../want_invalid
  cmp -s ../want_valid valid.out || fail "$label: the valid file is not the lines without an error"
  cmp -s ../want_invalid invalid.out || fail "$label: the invalid file is not the lines with an error"
  rm -f ../want_valid ../want_invalid
}

check_case "comma-separated" data.csv
check_case "tab-separated" data.tsv -tt
check_case "fixed-length" data.txt -tf
check_case "data structure error allowed" odd.csv -y
cp data.csv data7.csv
check_case "database mode" data7.csv -f7 -orows.txt
finish
