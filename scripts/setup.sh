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

# A clang build (CC=clang CXX=clang++) needs clang, and its runtime for the sanitizers.
if [[ "${CXX:-}" == *clang* ]]; then
    packages+=(clang libclang-rt-14-dev)
fi

install_missing_packages "${packages[@]}"

# CMake keeps the compiler a build directory was first configured with, whatever CXX
# says later; a directory configured with another compiler than CXX names is configured
# afresh.
cache="$build_dir/CMakeCache.txt"
if [ -n "${CXX:-}" ] && [ -f "$cache" ]; then
    cached_cxx="$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")"
    if [ "$(realpath -q "$cached_cxx")" != "$(realpath "$(command -v "$CXX")")" ]; then
        echo "setup.sh: $build_dir was configured with $cached_cxx; configuring it afresh with $CXX"
        rm -rf "$cache" "$build_dir/CMakeFiles"
    fi
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true

cmake -S "$root" -B "$build_dir" "${launcher[@]}" "$@"
cmake --build "$build_dir" -j"$(nproc)"
