#!/usr/bin/env bash
# Installs what the build needs (on Debian 12, as root; only what is missing),
# then configures and builds. Usage: scripts/setup.sh [build-dir] [extra cmake args...]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/common.sh"
build_dir="${1:-$root/build}"
shift || true

packages=(
    build-essential cmake pkg-config git ccache
    juce-modules-source            # JUCE 7 modules and their CMake package
    libgtest-dev                   # GoogleTest
    libbenchmark-dev               # Google Benchmark, for bench/
    xvfb xauth x11-utils imagemagick fonts-dejavu-core   # a display for the GUI tests and screenshots
)

install_missing_packages "${packages[@]}"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true

cmake -S "$root" -B "$build_dir" "${launcher[@]}" "$@"
cmake --build "$build_dir" -j"$(nproc)"
