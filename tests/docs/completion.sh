#!/usr/bin/env bash
# The bash completion of the programs (docs/completion/zemo.bash), run by bash-completion's own
# functions as the shell would call it:
#   bash tests/docs/completion.sh <zemo-validate>
# Exit code 77 (skipped) where bash-completion is not installed.
set -u
completion=$(cd "$(dirname "$0")/../../docs/completion" && pwd)/zemo.bash
program=$1
library=/usr/share/bash-completion/bash_completion
[ -r "$library" ] || { echo "bash-completion is not installed: skipped"; exit 77; }
# shellcheck disable=SC1090
source "$library"
# shellcheck disable=SC1090
source "$completion"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir "ref dir" refs
touch rows.csv

fail=0
# expect <expected words, one line each, sorted> <words as the shell splits them (an '=' is a
# word of its own)...>: the last word is the one being completed.
expect() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  local function_name
  function_name=$(complete -p "$(basename "$1")" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  "$function_name" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort)
  if [ "$got" != "$expected" ]; then
    echo "completing '$*': expected"
    printf '%s\n' "$expected" | sed 's/^/  /'
    echo "got"
    printf '%s\n' "$got" | sed 's/^/  /'
    fail=1
  fi
}

complete -F _zemo_validate "$(basename "$program")" 2>/dev/null
expect "--reference=" "$program" --ref
expect $'--help\n--html=' "$program" data.csv --h
expect $'ref dir\nrefs' "$program" --reference = re
expect $'ref dir\nrefs' "$program" data.csv --reference r
expect $'ref dir\nrefs\nrows.csv' "$program" --json = r
expect "" "$program" --threads ""
expect $'-tc\n-tf\n-tt' "$program" -t
expect $'csv-mixed\ncsv-quoted' zemo-gen --format csv-
expect "--reference" zemo-gen --records 5 --ref
expect $'--help\nbuild\nprint' zemo-ruletexts ""
expect "--jobs" zemo-batch --out batch --j
expect $'--reference\n--resume\n--run-one' zemo-batch --out batch --r
expect $'ref dir\nrefs' zemo-batch --reference r
expect $'ref dir\nrefs\nrows.csv' zemo-batch --out batch r
expect "" zemo-batch --jobs ""
expect $'ref dir\nrefs\nrows.csv' zemo-ruletexts build r
[ $fail = 0 ] && echo "completion: ok"
exit $fail
