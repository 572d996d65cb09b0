#!/usr/bin/env bash
# Checks run-on-own-display.sh, the GUI tests' launcher: that the command's ending comes
# back from the launcher; that the launcher's X server ends with the launcher even when
# the launcher is killed outright; and that with no display to be had the launcher
# fails, and says why, rather than run the command.
# A signal that ends the command ends the launcher too. An exit status that names no
# signal (up to 128; 160 and 161, since bash names no signal 32 or 33, which the C
# library keeps for itself; 193 and up) comes back as the command gave it. One from
# 129 to 192 that names a signal (128 plus its number) is taken for that signal, since
# the launcher cannot tell the two apart: it comes back as the signal (134 as SIGABRT),
# unless the signal would stop the launcher rather than end it (147 to 150: SIGSTOP,
# SIGTSTP, SIGTTIN, SIGTTOU) or by default leaves it running (such as 145, SIGCHLD);
# then it comes back as the exit status.
# Usage: display-launcher-test.sh LAUNCHER FOLDER   (the test's files go under FOLDER)
set -uo pipefail

if ! command -v Xvfb >/dev/null; then
    echo "Xvfb is not installed: skipped"
    exit 77
fi

launcher="$1"
mkdir -p "$2"
work="$(mktemp -d -p "$2")"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Pids from /proc, since procps may not be installed. A process counts as ended once it
# is a zombie too: here the process that inherits orphans may never reap them.
state_of() {
    local pid comm state
    read -r pid comm state _ 2>/dev/null <"/proc/$1/stat" && echo "$state"
}
ended() {
    local state
    state="$(state_of "$1")" || return 0
    [ "$state" = Z ]
}
child_named() {
    local stat pid comm state ppid
    for stat in /proc/[0-9]*/stat; do
        read -r pid comm state ppid _ 2>/dev/null <"$stat" || continue
        if [ "$comm" = "($2)" ] && [ "$ppid" = "$1" ]; then
            echo "$pid"
        fi
    done
}

launcher_pid=""
command_pid=""
server_pid=""
clean_up() {
    local pid
    for pid in $launcher_pid $command_pid $server_pid; do
        ended "$pid" || kill -9 "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap clean_up EXIT

# A command that the launcher passes SIGSEGV on from would leave a core file otherwise.
ulimit -c 0

echo "The command's exit status or signal comes back unchanged"
# Perl tells an exit status from a signal, which $? in bash does not (an exit status of
# 134 reads as SIGABRT there), and sees a launcher that stopped itself, which a test
# would otherwise wait on for good.
ending_of() {
    perl -MPOSIX -e '
        my $pid = fork() // die "fork: $!";
        exec { $ARGV[0] } @ARGV or POSIX::_exit(127) if $pid == 0;
        waitpid($pid, WUNTRACED);
        my $s = ${^CHILD_ERROR_NATIVE};
        if (WIFSTOPPED($s)) {
            print "stopped by signal ", WSTOPSIG($s);
            kill "KILL", $pid;
            waitpid($pid, 0);
        } else {
            print WIFSIGNALED($s) ? "signal " . WTERMSIG($s) : "status " . WEXITSTATUS($s);
        }' "$@"
}
# 147 names SIGSTOP, which would stop the launcher: it comes back as an exit status.
# 160 and 161 name no signal in bash.
while read -r kind number command; do
    ending="$(ending_of "$launcher" --temp-dir "$work" sh -c "$command" </dev/null)"
    [ "$ending" = "$kind $number" ] || fail "'$command' came back as $ending, not $kind $number"
done <<'EOF'
status 3 exit 3
status 200 exit 200
status 147 exit 147
status 160 exit 160
status 161 exit 161
signal 6 kill -ABRT $$
signal 11 kill -SEGV $$
EOF

echo "The launcher's server ends when the launcher is killed outright"
# The command says it runs, then waits until this test closes its input.
coproc LAUNCHED { exec "$launcher" --temp-dir "$work" sh -c 'echo "$$"; exec cat >/dev/null'; }
launcher_pid="$LAUNCHED_PID"
read -r command_pid <&"${LAUNCHED[0]}"
server_pid="$(child_named "$launcher_pid" Xvfb)"
if [ -z "$command_pid" ] || [ -z "$server_pid" ]; then
    fail "the launcher did not run its command on a server of its own"
else
    kill -9 "$launcher_pid"
    wait "$launcher_pid"
    deadline=$((SECONDS + 30))
    while ! ended "$server_pid" && [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.01
    done
    ended "$server_pid" || fail "the server runs on after its launcher was killed"

    # The launcher had no time to remove its folder; the folder is where it was told.
    left=("$work"/tmp.*)
    if [ "${#left[@]}" != 1 ] || [ "$(stat -c %a "${left[0]}")" != 700 ]; then
        fail "the launcher's cookie was not in a folder of its own under $work, for its owner only"
    fi
fi

echo "With no Xvfb and no DISPLAY the launcher fails, and runs nothing"
# An empty folder as PATH leaves the launcher no Xvfb; so "$BASH" runs it, and the
# command is named by its full path.
mkdir "$work/empty"
message="$(env -u DISPLAY PATH="$work/empty" "$BASH" "$launcher" --temp-dir "$work" \
    /bin/sh -c ': >"$1"' sh "$work/ran" 2>&1)"
status=$?
[ "$status" != 0 ] || fail "the launcher succeeded without a display"
[ ! -e "$work/ran" ] || fail "the launcher ran its command without a display"
[[ "$message" == *"no X display"*"install Xvfb or set DISPLAY"* ]] ||
    fail "the launcher said '$message', not that there is no X display"

echo "With no Xvfb but a DISPLAY the launcher runs the command on that display"
DISPLAY=:97 PATH="$work/empty" "$BASH" "$launcher" --temp-dir "$work" \
    /bin/sh -c 'echo "$DISPLAY" >"$1"' sh "$work/ran"
status=$?
[ "$status" = 0 ] && [ "$(cat "$work/ran" 2>/dev/null)" = :97 ] ||
    fail "the launcher did not run its command on DISPLAY, as it should without Xvfb"

[ "$failures" = 0 ] || exit 1
echo "All passed"
