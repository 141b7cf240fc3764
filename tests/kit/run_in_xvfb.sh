#!/usr/bin/env bash
# Runs a test program on an X server of its own, with a screen of a given size, so that what the
# program reads of the display is known. Waits for the server to answer, never a fixed time.
# usage: run_in_xvfb.sh <width>x<height> <program> [arguments...]
set -u
screen=$1
shift
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }

display=":$((200 + RANDOM % 300))"
while [ -e "/tmp/.X11-unix/X${display#:}" ]; do display=":$((200 + RANDOM % 300))"; done

Xvfb "$display" -screen 0 "${screen}x24" -nolisten tcp >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null' EXIT

for _ in $(seq 200); do
    DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break
    kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start"; exit 1; }
    sleep 0.05
done

DISPLAY="$display" "$@"
