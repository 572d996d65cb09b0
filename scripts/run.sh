#!/usr/bin/env bash
# Sets everything up, builds, and starts the program.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" "$root/build"

app="$(find "$root/build" -type f -name 'Vornex III Mini Utility' -perm -u+x | head -n 1)"
if [ -z "$app" ]; then
    echo "The build did not produce the program 'Vornex III Mini Utility'." >&2
    exit 1
fi

if [ -z "${DISPLAY:-}" ]; then
    echo "No display: starting the program under xvfb-run."
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$app"
fi
exec "$app"
