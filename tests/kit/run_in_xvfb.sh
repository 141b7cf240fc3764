#!/usr/bin/env bash
# Runs a test program on an X server of its own, with a screen of a given size, so that what the
# program reads of the display is known. The server takes a display number from a high range where
# no default lands (a program without DISPLAY opens :0), found free, and the next one when another
# server takes it first. It is stopped only once the program and everything it started have ended.
# Waits for conditions, never a fixed time.
# usage: run_in_xvfb.sh <width>x<height> <program> [arguments...]
set -u
screen=$1
shift
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }

ready=$(mktemp)
server=""
stop_server() {
    [ -n "$server" ] || return 0
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    server=""
}
trap 'stop_server; rm -f "$ready"' EXIT

# Starts Xvfb on a display number and waits until it takes connections, when it writes the number
# to the descriptor it is given; fails when the server ends first (the number was taken). The server
# never resets: a reset, when the last client leaves, drops a client that connects just then (jalv
# died with "Cannot open display" after a script's xwininfo had left) and clears root properties.
start_server() {
    : >"$ready"
    Xvfb ":$1" -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$ready" >/dev/null 2>&1 &
    server=$!
    for _ in $(seq 1200); do
        [ -s "$ready" ] && return 0
        kill -0 "$server" 2>/dev/null || { wait "$server" 2>/dev/null; server=""; return 1; }
        sleep 0.05
    done
    stop_server
    return 1
}

# Numbers from 100 up, starting at a place that differs from one run to the next, so that tests
# started together seldom try the same one.
display=""
first=$((100 + RANDOM % 800))
for ((n = first; n < first + 200; ++n)); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    if start_server "$n"; then
        display=":$n"
        break
    fi
done
[ -n "$display" ] || { echo "Xvfb found no free display from :$first on"; exit 1; }
DISPLAY="$display" xdpyinfo >/dev/null 2>&1 || { echo "Xvfb does not answer on $display"; exit 1; }

# The program in a process group of its own, so that the server outlives everything it started.
# Stopped from outside (ctest's timeout, ^C), the script takes that whole group with it.
program=""
# shellcheck disable=SC2317 # run by the trap below
stop_program() {
    [ -n "$program" ] && kill -TERM -- "-$program" 2>/dev/null
    exit 1
}
trap stop_program INT TERM
set -m
DISPLAY="$display" "$@" &
program=$!
wait "$program"
status=$?
set +m
for _ in $(seq 1200); do
    pgrep -g "$program" >/dev/null || break
    sleep 0.05
done
# What the test left running would outlive its screen and hold whatever it holds: ended here, and
# the test fails for it.
if pgrep -g "$program" >/dev/null; then
    echo "programs the test started still run a minute after it ended:"
    pgrep -a -g "$program"
    kill -KILL -- "-$program" 2>/dev/null
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
