#!/usr/bin/env bash
# A csv-mixed file, some fields in double quotes and some quoted free texts with a comma, gives
# the hits of the csv file of the same seed and options, warnings included: none when it is
# clean, the same lines, fields, rules and severities when a tenth is faulty. Only the data
# column may differ, by the comma of a free text. The counts of the information files agree
# too (its checksum does not: the commas count in it). Without its quotes and those commas
# the csv-mixed file is the csv file.
source "$(dirname "$0")/../faults/common.sh"

# The hit lines of a run on a data file, trailing blanks cut.
hits_of() {  # hits_of <data file>
  rm -f 57204.err 57204.INF
  "$bin" "$1" -q -e0 -w0 >/dev/null 2>&1
  echo "exit code $?"
  [ -f 57204.err ] && [ -f 57204.INF ] || fail "the run on $1 wrote no error or information file"
  grep -E '^[0-9]{8} ' 57204.err | sed 's/ *$//'
  grep -E '^Number(OfRecords|OfErrors|OfWarnings)=' 57204.INF | sort
}

for faulty in 0 10; do
  for format in csv csv-mixed; do
    "$gen" --records 2000 --seed 11 --faulty "$faulty" --format "$format" --reference . \
      --output "$format.txt" >/dev/null || fail "zemo-gen --format $format --faulty $faulty failed"
  done
  grep -q '"' csv-mixed.txt || fail "faulty $faulty: the csv-mixed file has no quoted field"
  # The records are those of csv: the values of csv hold neither quotes nor commas.
  sed 's/"//g; s/, / /g' csv-mixed.txt | cmp -s csv.txt - ||
    fail "faulty $faulty: without its quotes and commas the csv-mixed file is not the csv file"
  grep -qE ',"[^",]*, [^"]*",' csv-mixed.txt ||
    fail "faulty $faulty: no quoted field of the csv-mixed file holds a comma"
  hits_of csv.txt >../csv_hits.txt
  hits_of csv-mixed.txt >../mixed_hits.txt
  hit_count=$(grep -cE '^[0-9]{8} ' ../csv_hits.txt)
  if [ "$faulty" = 0 ]; then
    [ "$hit_count" = 0 ] || fail "the clean csv file has $hit_count hits"
  else
    [ "$hit_count" -gt 0 ] || fail "the faulty csv file has no hit"
  fi
  # The free texts of the csv file hold no comma: with the commas taken out of the data
  # column the hits must be the same.
  sed -E 's/^(.{50}.*), /\1 /' ../mixed_hits.txt >../mixed_hits_without_commas.txt
  cmp -s ../csv_hits.txt ../mixed_hits_without_commas.txt ||
    fail "faulty $faulty: csv-mixed gives other hits than csv:" \
      "$(diff ../csv_hits.txt ../mixed_hits_without_commas.txt | head -5)"
done
finish
