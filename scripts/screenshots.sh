#!/usr/bin/env bash
# Builds the program and draws its main window, the IR loader page and the PD-7
# emulator page, with a simulated Vornex III attached, into docs/screenshots/*.png
# (under Xvfb when there is no display).
# Usage: scripts/screenshots.sh [build-dir]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/common.sh"
build_dir="${1:-$root/build}"
out_dir="$root/docs/screenshots"

"$root/scripts/setup.sh" "$build_dir"

# A private home folder: the settings file the run writes goes there, and the user's
# own settings are neither read nor changed.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

mkdir -p "$out_dir"

# Builds one of the drawing programs and runs it (under Xvfb when there is no display);
# it writes its PNG files into the output folder.
draw() {
    local target="$1"
    cmake --build "$build_dir" --target "$target" -j"$(nproc)"
    run_with_display env HOME="$home" "$build_dir/tests/$target" "$out_dir"
}

draw vornex_screenshots
ls -l "$out_dir"/*.png

# The PD-7 emulator page: no control of the main window opens it, so its own program
# builds the page directly, as the tests do, and lets the simulated processor send it
# a display, rings, labels and a highlight to mirror.
draw vornex_pd7_screenshot
ls -l "$out_dir/pd7-emulator.png"

# The preset panel: its own program opens it from the main window with the "Preset
# Panel" button and waits until the connection panel's tick has filled it from the
# simulated processor's preset.
draw vornex_preset_screenshot
ls -l "$out_dir/preset-panel.png"
