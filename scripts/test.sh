#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite with CTest.
# Usage: scripts/test.sh [build-dir] [extra cmake args...]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$root/build}"
shift || true

"$root/scripts/setup.sh" "$build_dir" "$@"

ctest_cmd=(ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)")

if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "${ctest_cmd[@]}"
else
    "${ctest_cmd[@]}"
fi
