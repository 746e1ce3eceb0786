#!/usr/bin/env bash
# Fails when a C++ source of src, tests, tools, fuzz or bench is not laid out as clang-format
# lays it out (.clang-format); names each file and line. `clang-format -i <file>` fixes one.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || bash scripts/install-deps.sh
mapfile -d '' files < <(git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
  'tools/*.cpp' 'tools/*.h' 'fuzz/*.cpp' 'fuzz/*.h' 'bench/*.cpp' 'bench/*.h')
clang-format --dry-run -Werror "${files[@]}"
echo "Formatting: ${#files[@]} files as clang-format lays them out"
