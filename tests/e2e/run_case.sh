#!/usr/bin/env bash
# Runs one whole-program case and compares every output byte.
#
# A case folder holds:
#   args            the arguments after the program name, one a line
# The reference files named after the case folder on the command line are put into the
# working folder first; before/ may replace them and setup.sh may remove them.
#   before/         files put into the working folder before the run (optional)
#   parent/         files put into the folder above it, which "../" reaches (optional)
#   setup.sh        run in the working folder before the program (optional)
#   stdin           the standard input (optional; empty otherwise)
#   large           (an empty file) the data is large: run_threaded.sh leaves it out of a
#                   ThreadSanitizer build
#   unprivileged    (an empty file) the program runs as a user without privileges, so that
#                   file permissions bite: as nobody when the runner is root (a copy of the
#                   binary in a folder nobody can reach, and both folders given to nobody
#                   with the modes setup.sh chose), as the runner's own user otherwise
#   expected/stdout, expected/stderr, expected/exit_code
#   expected/files/ every file the run creates or changes in the working folder
# Files of before/ that are not in expected/files must be left unchanged, and no other file
# may appear; a file made by setup.sh that the run replaces or changes must be in
# expected/files too. Time figures are normalised to N. With UPDATE=1 the expected files are written
# from this run instead (check them by hand before committing).
# For run_threaded.sh: ZEMO_E2E_ARGS_BEFORE holds arguments put before the case's own (one a
# line), and with ZEMO_E2E_KEEP=<folder> the outputs and the working folder are copied there
# instead of being compared.
set -u
bin=$1
case_dir=$(cd "$2" && pwd)
name=$(basename "$case_dir")
shift 2

top=$(mktemp -d)
# A case may take write or read permission away; give it back so that everything goes.
trap 'chmod -R u+rwX "$top" 2>/dev/null; rm -rf "$top"' EXIT
work=$top/work
mkdir -p "$work"
for ref in "$@"; do cp "$ref" "$work/"; done
[ -d "$case_dir/before" ] && cp -a "$case_dir/before/." "$work/"
[ -d "$case_dir/parent" ] && cp -a "$case_dir/parent/." "$top/"
if [ -f "$case_dir/setup.sh" ]; then
  (cd "$work" && bash "$case_dir/setup.sh") || { echo "$name: setup failed"; exit 1; }
fi
# Record what the working folder holds before the run, and each entry's kind, size and time
# of change, so that a file setup.sh made is known again only while the run leaves it alone.
fingerprint() {  # fingerprint <path relative to the working folder>
  (cd "$work" && stat -c '%F %s %y' -- "$1")
}
(cd "$work" && find . -type f -o -type l | sort) >"$top/listing.before"
while read -r f; do echo "$f $(fingerprint "$f")"; done <"$top/listing.before" >"$top/fingerprints"
# Folders and FIFOs are not compared, but none of them may vanish or change its kind.
(cd "$work" && find . -mindepth 1 \( -type d -o -type p \) -printf '%y %p\n' | sort) >"$top/others.before"
made_by_setup() {  # made_by_setup <./path>: setup.sh made it and the run did not touch it
  grep -qxF "$1 $(fingerprint "$1" 2>/dev/null)" "$top/fingerprints"
}

run_as=()
if [ -f "$case_dir/unprivileged" ] && [ "$(id -u)" = 0 ]; then
  mkdir -p "$top/bin"
  cp "$bin" "$top/bin/zemo-validate"
  chmod 755 "$top" "$top/bin"
  # Owned by nobody, the files keep the modes setup.sh chose, whatever the umask made them.
  chown -R nobody:nogroup "$top"
  bin=zemo-validate  # found on PATH by setpriv, so that it starts under that name
  run_as=(env "PATH=$top/bin:$PATH" setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

args=()
if [ -n "${ZEMO_E2E_ARGS_BEFORE:-}" ]; then
  mapfile -t args <<<"$ZEMO_E2E_ARGS_BEFORE"
fi
if [ -s "$case_dir/args" ]; then
  mapfile -t -O "${#args[@]}" args <"$case_dir/args"
fi
stdin=/dev/null
[ -f "$case_dir/stdin" ] && stdin=$case_dir/stdin

if [ ${#run_as[@]} -gt 0 ]; then
  (cd "$work" && exec "${run_as[@]}" "$bin" "${args[@]}") <"$stdin" >"$top/stdout" 2>"$top/stderr"
else
  (cd "$work" && exec -a zemo-validate "$bin" "${args[@]}") <"$stdin" >"$top/stdout" 2>"$top/stderr"
fi
echo $? >"$top/exit_code"

normalise() {
  sed -E -e 's/^[0-9]+ seconds elapsed\. [0-9]+ records\/second\.$/N seconds elapsed. N records\/second./' \
         -e 's/^(SecondsElapsed|SecondsPerRecord)=[0-9]+$/\1=N/' "$1"
}

if [ -n "${ZEMO_E2E_KEEP:-}" ]; then
  mkdir -p "$ZEMO_E2E_KEEP"
  cp "$top/stdout" "$top/stderr" "$top/exit_code" "$ZEMO_E2E_KEEP/"
  cp -a "$work" "$ZEMO_E2E_KEEP/work"
  exit 0
fi

fail=0
check() {  # check <actual> <expected> <label>
  if [ ! -f "$2" ]; then
    echo "$name: $3 was not expected"
    fail=1
  elif ! cmp -s <(normalise "$1") <(normalise "$2"); then
    echo "$name: $3 differs (expected first, actual second):"
    diff <(normalise "$2" | cat -A) <(normalise "$1" | cat -A) | head -n 40
    fail=1
  fi
}

if [ "${UPDATE:-0}" = 1 ]; then
  rm -rf "$case_dir/expected"
  mkdir -p "$case_dir/expected/files"
  for f in stdout stderr exit_code; do normalise "$top/$f" >"$case_dir/expected/$f"; done
  (cd "$work" && find . -type f | sort) | while read -r f; do
    b=$case_dir/before/${f#./}
    if [ -f "$b" ]; then
      cmp -s "$b" "$work/$f" && continue
    elif made_by_setup "$f"; then
      continue
    fi
    mkdir -p "$(dirname "$case_dir/expected/files/$f")"
    normalise "$work/$f" >"$case_dir/expected/files/$f"
  done
  echo "$name: expected files written"
  exit 0
fi

for f in stdout stderr exit_code; do check "$top/$f" "$case_dir/expected/$f" "$f"; done
while read -r f; do
  [ -L "$work/$f" ] && continue
  rel=${f#./}
  if [ -f "$case_dir/expected/files/$rel" ]; then
    check "$work/$rel" "$case_dir/expected/files/$rel" "file $rel"
  elif [ -f "$case_dir/before/$rel" ]; then
    cmp -s "$work/$rel" "$case_dir/before/$rel" || { echo "$name: $rel was changed"; fail=1; }
  elif ! made_by_setup "$f"; then
    if grep -qxF "$f" "$top/listing.before"; then
      echo "$name: $rel, made by setup.sh, was changed"
    else
      echo "$name: unexpected file $rel"
    fi
    fail=1
  fi
done < <(cd "$work" && find . -type f -o -type l | sort)
while read -r kind f; do
  [ "$(cd "$work" && find "$f" -maxdepth 0 -printf '%y' 2>/dev/null)" = "$kind" ] ||
    { echo "$name: ${f#./} (find type $kind) is gone or changed its kind"; fail=1; }
done <"$top/others.before"
if [ -d "$case_dir/expected/files" ]; then
  while read -r f; do
    [ -e "$work/$f" ] || { echo "$name: file ${f#./} is missing"; fail=1; }
  done < <(cd "$case_dir/expected/files" && find . -type f | sort)
fi

[ $fail = 0 ] && echo "$name: ok"
exit $fail
