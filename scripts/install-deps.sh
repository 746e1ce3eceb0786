#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing; packages
# named as arguments are installed too (the fuzz stage adds clang and its fuzzer runtime).
# Chromium, file, python3 and a font draw and check the HTML report (tests/html/); GNU time
# reads the peak memory of whole runs (tests/faults/memory_bounds.sh, bench/run). The results
# store is SQLite (libsqlite3-dev; the sqlite3 client reads it back in tests/faults/store.sh),
# the data file's digest is libcrypto's SHA-256 (libssl-dev), found with pkg-config; the
# PostgreSQL store is libpq's (libpq-dev), tested against a server of Debian's postgresql.
set -euo pipefail
packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev clang-format jq
  libsqlite3-dev sqlite3 libssl-dev pkg-config libpq-dev postgresql
  chromium file python3 fonts-dejavu-core time "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
