#!/usr/bin/env bash
# Checks the man pages against their programs:
#   bash tests/docs/man_pages.sh <page> <program> [<page> <program> ...]
# Each page must format without a single warning (groff -ww), and name every switch, long
# option and command that its program's --help shows. Exit code 77 (skipped) without groff.
set -u
command -v groff >/dev/null || { echo "groff is not installed: skipped"; exit 77; }
fail=0
while [ $# -ge 2 ]; do
  page=$1 program=$2
  shift 2
  name=$(basename "$page" .1)
  warnings=$(groff -ww -z -man "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$name: groff warns:"
    echo "$warnings" | sed 's/^/  /'
    fail=1
  fi
  # The page as text, each paragraph on one line, so that no name is broken or hyphenated.
  text=$(groff -man -Tascii -P-cbou -rLL=4000n "$page" 2>/dev/null)
  help=$("$program" --help 2>&1) || { echo "$name: $program --help failed"; fail=1; continue; }
  # Switches and options: the first word of an indented line that starts with '-', up to a
  # '<' or '=' (-a<n> is -a, --json=FILE is --json). Commands: the word after the program's
  # name on a usage line, where it is a plain word.
  mapfile -t names < <(
    { printf '%s\n' "$help" | sed -n 's/^[[:space:]]\{1,\}\(-[^[:space:]<=]*\).*/\1/p'
      printf '%s\n' "$help" | sed -n 's/^\(Usage:\)\{0,1\}[[:space:]]*[^[:space:]]*'"$name"' \([a-z][a-z-]*\).*/\2/p'
      echo --help
    } | sort -u)
  if [ ${#names[@]} -lt 2 ]; then
    echo "$name: no switch, option or command found in the --help output"
    fail=1
  fi
  for n in "${names[@]}"; do
    pattern=$(printf '%s' "$n" | sed 's/[][\.*^$|+?(){}]/\\&/g')
    if ! printf '%s\n' "$text" | grep -qE "(^|[^[:alnum:]-])$pattern"; then
      echo "$name: '$n' is in --help but not in the page"
      fail=1
    fi
  done
  [ $fail = 0 ] && echo "$name: ${#names[@]} names checked, no groff warning"
done
exit $fail
