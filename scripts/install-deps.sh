#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing; packages
# named as arguments are installed too (the fuzz stage adds clang and its fuzzer runtime).
# Chromium, file, python3 and a font draw and check the HTML report (tests/html/); GNU time
# reads the peak memory of whole runs (tests/faults/memory_bounds.sh, bench/run); groff checks
# the man pages, bash-completion runs the completion's test; dpkg-dev (dpkg-shlibdeps) finds
# the package's dependencies and lintian checks the package (scripts/check-package.sh).
# zemo-batch runs its batches on GNU parallel and reads the runs' summaries with
# nlohmann-json3-dev. The results store is SQLite (libsqlite3-dev; the sqlite3 client reads
# it back in tests/faults/store.sh), the data file's digest is libcrypto's SHA-256
# (libssl-dev), found with pkg-config; the PostgreSQL store is libpq's (libpq-dev), tested
# against a server of Debian's postgresql.
#
#   bash scripts/install-deps.sh [package...]           everything
#   bash scripts/install-deps.sh --build [package...]   only what configuring and building needs
set -euo pipefail
build=(cmake g++ make libgtest-dev libgmock-dev nlohmann-json3-dev libsqlite3-dev libssl-dev
  pkg-config libpq-dev)
if [ "${1:-}" = --build ]; then
  shift
  packages=("${build[@]}" "$@")
else
  packages=("${build[@]}" libbenchmark-dev clang-format jq chromium file python3
    fonts-dejavu-core time groff bash-completion dpkg-dev lintian parallel
    sqlite3 postgresql "$@")
fi
# One query for all of them: a package that is not installed has another status, or none.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$2 == "installed" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
