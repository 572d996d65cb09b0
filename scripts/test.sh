#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite with CTest.
# Usage: scripts/test.sh [build-dir] [extra cmake args...]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/common.sh"
build_dir="${1:-$root/build}"
shift || true

"$root/scripts/setup.sh" "$build_dir" "$@"

# Each GUI test starts an X server of its own (tests/support/run-on-own-display.sh), so
# the suite needs no display from outside.
ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"
