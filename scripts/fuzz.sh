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

# A target's own exit status is the verdict: libFuzzer exits non-zero on a crash, a
# sanitizer report, a leak, a time-out, running out of memory, or a failed property
# check (the targets abort), and saves the input as build-fuzz/<target>-<kind>-<hash>.
targets=("$build_dir"/fuzz/*Fuzz)
if [ ! -x "${targets[0]}" ]; then
    echo "fuzz.sh: no fuzz targets were built in $build_dir/fuzz" >&2
    exit 1
fi

failed=()
for target in "${targets[@]}"; do
    name="$(basename "$target")"
    corpus="$root/fuzz/corpus/$name"
    log="$build_dir/$name.log"
    mkdir -p "$corpus"

    echo "== $name: replaying $(ls "$corpus" | wc -l) seeds"
    if ! "$target" -runs=0 -artifact_prefix="$build_dir/$name-" "$corpus" >"$log" 2>&1; then
        tail -n 60 "$log"
        failed+=("$name (seed replay)")
        continue
    fi

    if [ "$seconds" -gt 0 ]; then
        scratch="$(mktemp -d)"
        echo "== $name: fuzzing for ${seconds}s"
        outcome=0
        "$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
                  -artifact_prefix="$build_dir/$name-" "$scratch" "$corpus" >"$log" 2>&1 || outcome=$?
        rm -rf "$scratch"

        if [ "$outcome" -ne 0 ]; then
            tail -n 60 "$log"
            failed+=("$name (exit status $outcome)")
        else
            grep -E 'stat::number_of_executed_units|Done' "$log" || true
        fi
    fi
done

if [ "${#failed[@]}" -gt 0 ]; then
    echo "fuzz.sh: findings in: ${failed[*]}; inputs saved as $build_dir/<target>-*, logs as $build_dir/<target>.log" >&2
    exit 1
fi
echo "fuzz.sh: no findings."
