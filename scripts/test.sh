#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite with CTest.
# Usage: scripts/test.sh [build-dir] [extra cmake args...]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/common.sh"
build_dir="${1:-$root/build}"
shift || true

"$root/scripts/setup.sh" "$build_dir" "$@"

run_with_display ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"
