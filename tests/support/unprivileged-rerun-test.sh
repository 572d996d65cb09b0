#!/usr/bin/env bash
# Checks the rerun of a test as an unprivileged user (UnprivilegedRerun.h) from a build
# that only root can reach, as a checkout in root's home is: the tests that rerun
# themselves pass when the test binary lies in a folder that the other user cannot
# enter, and run from a working folder in it; with TMPDIR in such a folder, where the
# other user's temporary folder cannot be reached, the test fails and says so, naming
# TMPDIR. Only root reruns a test as another user; anyone else is skipped.
# Usage: unprivileged-rerun-test.sh APP_TESTS BUILD_TREE FOLDER
#        (the test's files go under FOLDER)
set -uo pipefail

if [ "$(id -u)" != 0 ]; then
    echo "not running as root, so no test reruns itself as another user: skipped"
    exit 77
fi

binary="$1"
build_tree="$2"
mkdir -p "$3"
# mktemp makes the folder for its owner only: root.
work="$(mktemp -d -p "$3")"
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Only the binary is copied. A library that it loaded from the build tree would stay
# where the other user reaches it, so the copy would pass where a build that only root
# can reach fails.
from_build_tree="$(ldd "$binary" | grep -F " $build_tree/")"
if [ -n "$from_build_tree" ]; then
    echo "app_tests loads libraries from the build tree, which the rerun cannot reach there:" >&2
    echo "$from_build_tree" >&2
    exit 1
fi

mkdir "$work/bin" "$work/cwd" "$work/tmp"
cp "$binary" "$work/bin/app_tests"
tests=(IRFolderScan.SkipsFilesThatCannotBeOpened IRSettings.FileThatCannotBeMovedAsideIsNeitherReadNorOverwritten
    UnprivilegedRerun.TakesNoDescriptorOrVariableOfRoot UnprivilegedRerun.TakesNoControllingTerminalOfRoot
    UnprivilegedRerun.TakesNoDescriptorAboveLoweredLimitWithoutCloseRange)

# Unless the other user is really kept out of the copy, nothing below is checked.
if setpriv --reuid 65534 --regid 65534 --clear-groups test -e "$work/bin/app_tests"; then
    echo "user 65534 reaches $work/bin/app_tests, so this test would check nothing" >&2
    exit 1
fi

# Each test in a run of its own, as CTest runs them; GoogleTest's variables are this
# script's caller's, not the run's.
run_test() {
    local test="$1"
    shift
    (
        for variable in $(compgen -e | grep '^GTEST_'); do
            unset "$variable"
        done
        cd "$work/cwd" && env "$@" "$work/bin/app_tests" --gtest_filter="$test" 2>&1
    )
}

echo "The tests pass from a build that only root can reach"
# TMPDIR is left unset, so that the runs' temporary folders are in /tmp, which every
# user may pass through.
for test in "${tests[@]}"; do
    output="$(run_test "$test" -u TMPDIR)"
    status=$?
    if [ "$status" != 0 ] || [[ "$output" != *"[       OK ] $test"* ]] || [[ "$output" == *"[  SKIPPED ]"* ]]; then
        fail "$test did not pass from $work/bin (status $status):"
        echo "$output" >&2
    fi
done

echo "With TMPDIR where the other user cannot reach it, the test fails and names TMPDIR"
test="${tests[1]}"
output="$(run_test "$test" TMPDIR="$work/tmp")"
status=$?
if [ "$status" = 0 ] || [[ "$output" != *"[  FAILED  ] $test"* ]] \
    || [[ "$output" != *"65534 cannot reach"*"TMPDIR"* ]]; then
    fail "with TMPDIR=$work/tmp, $test ended with status $status and did not say that user 65534 cannot reach TMPDIR:"
    echo "$output" >&2
fi

[ "$failures" = 0 ] || exit 1
echo "All passed"
