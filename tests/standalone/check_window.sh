#!/usr/bin/env bash
# Starts the standalone program on the current display (run_in_xvfb.sh gives it a screen of its
# own) and waits for its window, titled with the product's name, to appear. The limit is a generous
# ceiling for a busy machine, never a measure. With a third argument, the program starts from a
# settings file whose stored state (JUCE's base-64 text) is that text, as a damaged file would hold it.
# usage: check_window.sh <program> <name> [stored-state]
set -u
program=$1
name=$2
if [ -z "${DISPLAY:-}" ]; then
    echo "no display: skipped"
    exit 77
fi

home=$(mktemp -d)
if [ $# -ge 3 ]; then
    mkdir -p "$home/.config"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="filterState" val="%s"/>\n</PROPERTIES>\n' \
        "$3" >"$home/.config/$name.settings"
fi
HOME="$home" "$program" >"$home/log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$home"' EXIT

for _ in $(seq 1 600); do
    if xwininfo -root -tree 2>/dev/null | grep -qF "\"$name\": (\"$name\" \"$name\")"; then
        kill -0 "$pid" 2>/dev/null || { echo "the program ended after showing its window"; exit 1; }
        echo "the window \"$name\" is on screen"
        exit 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the program exited early:"
        cat "$home/log"
        exit 1
    fi
    sleep 0.1
done
echo "no window \"$name\" after 60 s"
exit 1
