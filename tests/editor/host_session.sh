# shellcheck shell=bash
# The pieces the host scripts share, sourced by them: a scratch folder, the programs they start
# (ended when the script ends, last started first), a failure that shows what the programs said,
# waits on conditions, JACK's dummy server, jalv.gtk3 with the LV2 plug-in, finding a window and the
# face in it.
# A script without a display or xwininfo to find its window with is skipped; one that opens no
# window sets no_windows=1 before sourcing this.

if [ -z "${no_windows:-}" ]; then
    [ -n "${DISPLAY:-}" ] || { echo "no display: skipped"; exit 77; }
    command -v xwininfo >/dev/null || { echo "xwininfo is missing: skipped"; exit 77; }
fi

work=$(mktemp -d)
started=()
cleanup() {
    local i
    for ((i = ${#started[@]} - 1; i >= 0; --i)); do
        kill "${started[i]}" 2>/dev/null && wait "${started[i]}" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Remembers a program started in the background, to end it with the script.
keep() { started+=("$1"); }

# Ends a program started in the background and waits for it.
stop() {
    kill "$1" 2>/dev/null && wait "$1" 2>/dev/null
    forget "$1"
}

# Forgets a program that has ended and been waited for: its process id may be another's by now.
forget() {
    local i
    for i in "${!started[@]}"; do
        [ "${started[i]}" = "$1" ] && unset 'started[i]'
    done
    started=("${started[@]}")
}

fail() {
    echo "FAILED: $*"
    echo "--- what the program said:"
    cat "$work/log" 2>/dev/null
    exit 1
}

# Runs a check every tenth of a second until it holds or the seconds run out. The limits are
# generous ceilings for a busy machine, never a measure.
wait_until() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}

# Skips the test unless each program is installed.
need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool is missing: skipped"; exit 77; }
    done
}

# The name of a test's JACK server: the test's own, the same on every run in this build folder. A
# server that dies without cleaning up keeps its slot in JACK's registry of servers, which has eight,
# until a server of the same name starts and takes it back; a name made afresh for each run would
# fill the registry for good. The build folder keeps runs in other folders off this test's server.
# usage: jack_server_name <test-name>
jack_server_name() {
    echo "vorl-$1-$(pwd -P | cksum | cut -d ' ' -f 1)"
}

# Starts a JACK server of this script's own on the dummy backend, which the JACK tools and
# jalv.gtk3 started afterwards use, named after the test (by default the script's name). It is
# ended with the script by a signal it cleans up on, and waited for.
# usage: start_jack [test-name]
# shellcheck disable=SC2120 # the name is optional
start_jack() {
    need jackd jack_wait
    export JACK_NO_AUDIO_RESERVATION=1
    # A JACK program never starts a server of its own when this one is not there.
    export JACK_NO_START_SERVER=1
    JACK_DEFAULT_SERVER=$(jack_server_name "${1:-$(basename "$0" .sh)}")
    export JACK_DEFAULT_SERVER
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jack.log" 2>&1 &
    keep $!
    jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 60 >/dev/null 2>&1 || fail "JACK's dummy server did not start"
}

# Starts a program in the background, ended with the script; its log is the one fail shows. Sets pid.
# usage: start_program <program> [arguments...]
start_program() {
    "$@" >"$work/log" 2>&1 &
    pid=$!
    keep "$pid"
}

# Starts jalv.gtk3 with the LV2 plug-in of a bundle. Sets pid.
# usage: start_jalv <bundle> <uri> [jalv options...]
start_jalv() {
    need jalv.gtk3
    local bundle=$1 uri=$2
    shift 2
    LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)" start_program jalv.gtk3 "$@" "$uri"
}

# Waits until the program $pid shows a viewable window whose line in xwininfo's tree holds the
# title, and sets window to its id.
window=""
window_is_shown() {
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
    window=$(xwininfo -root -tree 2>/dev/null | grep -F "$1" | awk '{ print $1; exit }')
    [ -n "$window" ] && xwininfo -id "$window" 2>/dev/null | grep -q "Map State: IsViewable"
}
wait_for_window() {
    wait_until 60 window_is_shown "$1" || fail "no window $1 after 60 s"
}

# Waits until the window shows the face in the vice at a UI scale, keeping the probe's screenshot,
# and sets design_x and design_y to where the design's top left corner sits in the window. The probe
# waits for the face itself: the window maps before the editor has painted.
# usage: wait_for_face <probe> <screenshot.png> <ui-scale>
wait_for_face() {
    local sighting status
    sighting=$("$1" face "$window" "$2" "$3" 60)
    status=$?
    echo "$sighting"
    [ $status -eq 0 ] || fail "the window does not show the face in the vice at a UI scale of $3"
    # shellcheck disable=SC2034 # read by the scripts that source this one
    read -r design_x design_y < <(sed -n 's/.*design at (\([0-9]*\), \([0-9]*\)).*/\1 \2/p' <<<"$sighting")
}

# Starts the standalone program, or jalv.gtk3 with the LV2 plug-in on JACK's dummy backend, and sets
# title to what its window's line in xwininfo's tree holds. Sets pid.
# usage: start_host standalone <program> | start_host lv2 <bundle> <uri>
title=""
# shellcheck disable=SC2034 # title is read by the scripts that source this one
start_host() {
    case $1 in
        standalone)
            HOME="$work" start_program "$2"
            title='"Vorl": ("Vorl" "Vorl")'
            ;;
        lv2)
            start_jack
            start_jalv "$2" "$3"
            title='"Vorl": ("jalv.gtk3"'
            ;;
        *)
            echo "unknown host $1"
            exit 2
            ;;
    esac
}
