#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer),
# replays the seed corpora in fuzz/corpus/, then fuzzes each target for a bounded time.
# Usage: scripts/fuzz.sh [seconds-per-target]   (default 30; 0 = replay the corpora only)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/common.sh"
seconds="${1:-30}"
build_dir="$root/build-fuzz"

install_missing_packages clang libclang-rt-14-dev

CC=clang CXX=clang++ "$root/scripts/setup.sh" "$build_dir" \
    -DVORNEX_FUZZ=ON -DVORNEX_SANITIZE=address,undefined -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORNEX_WARNINGS_AS_ERRORS=ON

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
for target in "$build_dir"/fuzz/*Fuzz; do
    name="$(basename "$target")"
    corpus="$root/fuzz/corpus/$name"
    mkdir -p "$corpus"
    echo "== $name: replaying $(ls "$corpus" | wc -l) seeds"
    "$target" -runs=0 "$corpus" || { status=1; continue; }

    if [ "$seconds" -gt 0 ]; then
        scratch="$(mktemp -d)"
        echo "== $name: fuzzing for ${seconds}s"
        "$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
                  -artifact_prefix="$build_dir/$name-" "$scratch" "$corpus" 2>&1 \
            | grep -E 'stat::number_of_executed_units|ERROR|check failed|SUMMARY|Done' || true
        [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
        rm -rf "$scratch"
    fi
done
exit $status
