#!/usr/bin/env bash
# Builds the optimised build if needed and runs the benchmarks: Google Benchmark's own
# tables, then the figures side by side with their yardsticks and ratios. About a
# minute once built; the idle probes open two windows for 10 s each (under xvfb-run
# when there is no display). Benchmarks are not tests: CI never runs this.
#
# Usage: scripts/bench.sh [build-dir] [vornex_bench options]
#   e.g. scripts/bench.sh --idle_seconds=30
#        scripts/bench.sh build --benchmark_filter=Upload --idle_seconds=0
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$root/build"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    build_dir="$1"
    shift
fi

# First time: install what is missing, configure and build, as the other commands do.
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    "$root/scripts/setup.sh" "$build_dir"
fi

# Figures from a Debug or sanitizer build say nothing about the program.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt"; }
case "$(cache_value CMAKE_BUILD_TYPE)" in
    Release | RelWithDebInfo | MinSizeRel) ;;
    *)
        echo "bench.sh: $build_dir is a '$(cache_value CMAKE_BUILD_TYPE)' build; use an optimised one (scripts/setup.sh makes RelWithDebInfo)." >&2
        exit 1
        ;;
esac
if [ -n "$(cache_value VORNEX_SANITIZE)" ]; then
    echo "bench.sh: $build_dir is a sanitizer build; use one without VORNEX_SANITIZE." >&2
    exit 1
fi

if ! cmake --build "$build_dir" -j"$(nproc)" --target vornex_bench vornex_idle_probe vornex_quit_probe; then
    echo "bench.sh: could not build the benchmarks (Google Benchmark is Debian's libbenchmark-dev; scripts/setup.sh installs it)." >&2
    exit 1
fi

bench="$build_dir/bench/vornex_bench"
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$bench" "$@"
fi
exec "$bench" "$@"
