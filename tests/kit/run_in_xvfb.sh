#!/usr/bin/env bash
# Runs a test program on an X server of its own, with a screen of a given size, so that what the
# program reads of the display is known. The server picks a free display number itself, so that
# tests started together never share one; waits for the server to answer, never a fixed time.
# usage: run_in_xvfb.sh <width>x<height> <program> [arguments...]
set -u
screen=$1
shift
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }

number=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$number" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$number"' EXIT

# The server writes its display number once it takes connections.
for _ in $(seq 600); do
    [ -s "$number" ] && break
    kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start"; exit 1; }
    sleep 0.05
done
[ -s "$number" ] || { echo "Xvfb gave no display number"; exit 1; }
display=":$(head -n 1 "$number")"
DISPLAY="$display" xdpyinfo >/dev/null 2>&1 || { echo "Xvfb does not answer on $display"; exit 1; }

DISPLAY="$display" "$@"
