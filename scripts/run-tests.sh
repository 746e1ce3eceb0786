#!/usr/bin/env bash
# Builds and runs every test (unit and whole-program) in one preset: release by default, or
# the preset named as the first argument (debug, asan).
set -euo pipefail
preset=${1:-release}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
ctest --preset "$preset" -j"$(nproc)"
