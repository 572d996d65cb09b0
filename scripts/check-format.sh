#!/usr/bin/env bash
# Fails when any of the project's C++ files differs from .clang-format, and names them.
# Usage: scripts/check-format.sh        (scripts/check-format.sh --fix rewrites them)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/common.sh"
cd "$root"

install_missing_packages clang-format-14 git

mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')

if [ "${1:-}" = "--fix" ]; then
    clang-format-14 -i "${sources[@]}"
    exit 0
fi

unformatted=()
for f in "${sources[@]}"; do
    clang-format-14 --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done

if [ "${#unformatted[@]}" -gt 0 ]; then
    echo "These files differ from .clang-format (scripts/check-format.sh --fix formats them):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "All ${#sources[@]} C++ files match .clang-format."
