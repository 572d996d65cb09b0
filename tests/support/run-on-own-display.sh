#!/usr/bin/env bash
# Runs a command on an X server of its own: a private Xvfb, started for the command and
# stopped after it. CTest runs each GUI test through this, so tests that run at once
# never share a display:
# - the X keyboard focus belongs to one window of the display at a time, and a JUCE
#   component takes the keyboard focus only while its window holds it: another test's
#   window that takes the X focus while a test moves its focus leaves the move undone,
#   and JUCE may never report that the focus has gone;
# - a server of its own, started with -noreset, never resets under a test: by default
#   an X server resets when its last client disconnects and drops a connection that is
#   still being set up meanwhile, so that XOpenDisplay fails in a test that connects
#   just as another test on the same server ends.
# Without Xvfb the command runs on the present display; with neither, the script fails
# and says why rather than run it, since every GUI test would crash on its first window.
# The server's cookie and log are kept in a folder of their own, made under the folder
# that --temp-dir names (the system's temporary folder by default) and removed at the
# end. CTest names one in the build tree, where the folder of a test that its time-out
# killed, which runs no clean-up, does no harm.
# Usage: run-on-own-display.sh [--temp-dir DIR] command [args...]
set -euo pipefail

temp_parent="${TMPDIR:-/tmp}"
if [ "${1:-}" = "--temp-dir" ]; then
    temp_parent="$2"
    shift 2
fi

if ! command -v Xvfb >/dev/null; then
    if [ -z "${DISPLAY:-}" ]; then
        echo "run-on-own-display.sh: no X display to run the command on: install Xvfb or set DISPLAY" >&2
        exit 1
    fi
    exec "$@"
fi

# mktemp makes the folder readable by its owner only, as the cookie in it must be.
mkdir -p "$temp_parent"
dir="$(mktemp -d -p "$temp_parent")"
xvfb_pid=""

stop_server() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap stop_server EXIT
trap 'exit 143' TERM INT HUP

# The server reads its cookie when it starts, before it has chosen a display number; the
# clients' authority file names the display once it is known.
cookie="$(mcookie)"
touch "$dir/server-auth" "$dir/Xauthority"
xauth -q -f "$dir/server-auth" add :0 . "$cookie"

# Xvfb picks a free display number itself and writes it to the pipe once it accepts
# connections; if it fails to start, the pipe closes without a number. Nothing here draws
# with OpenGL, and without GLX the server starts in a third of the time.
# The kernel kills the server as soon as this script ends, however it ends: a script
# killed outright runs no trap, and a server started with -noreset would run on for good.
# setpriv asks for that before it starts the server; the shell it runs starts the server
# only if this script is still its parent, that is, has not ended in the meantime.
mkfifo "$dir/display"
setpriv --pdeathsig KILL sh -c '[ "$PPID" = "$1" ] && shift && exec "$@"' sh "$$" \
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -extension GLX -auth "$dir/server-auth" \
    3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb_pid=$!

number=""
read -r number <"$dir/display" || true

if [ -z "$number" ]; then
    echo "run-on-own-display.sh: Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
fi

xauth -q -f "$dir/Xauthority" add ":$number" . "$cookie"

status=0
DISPLAY=":$number" XAUTHORITY="$dir/Xauthority" "$@" || status=$?

# A command ended by a signal ends this script by the same signal once the server is
# stopped, so that CTest reports a crash or an abort as such. Any other status is passed
# on as the exit status: one that names no signal (193 and up; 160 and 161, since bash
# names no signal 32 or 33, which the C library keeps for itself: kill -l prints nothing
# for them), and one that names a signal that would stop this script rather than end
# it, or that it ignores.
if [ "$status" -gt 128 ] && signal="$(kill -l "$((status - 128))" 2>/dev/null)" && [ -n "$signal" ]; then
    case "$signal" in
        STOP | TSTP | TTIN | TTOU) ;;
        *)
            stop_server
            trap - EXIT TERM INT HUP
            kill -s "$signal" $$
            ;;
    esac
fi

exit "$status"
