#!/usr/bin/env bash
# The editor as a user sees it in a host: starts the standalone program, or jalv.gtk3 with the LV2
# plug-in on JACK's dummy backend, on the current display (run_in_xvfb.sh gives it a screen of its
# own), waits for its window, keeps a screenshot, checks that the window shows the face in the vice
# at the given UI scale, then closes the window as a user would: the program must end cleanly.
# usage: check_host_face.sh <probe> <screenshot.png> <ui-scale> standalone <program>
#        check_host_face.sh <probe> <screenshot.png> <ui-scale> lv2 <bundle> <uri>
set -u
probe=$1
screenshot=$2
scale=$3
host=$4
shift 4

# shellcheck source-path=SCRIPTDIR source=host_session.sh
source "$(dirname "$0")/host_session.sh"

case $host in
    standalone)
        HOME="$work" start_program "$1"
        title='"Vorl": ("Vorl" "Vorl")'
        ;;
    lv2)
        start_jack editor_face_in_jalv
        start_jalv "$1" "$2"
        title='"Vorl": ("jalv.gtk3"'
        ;;
    *)
        echo "unknown host $host"
        exit 2
        ;;
esac

wait_for_window "$title"
geometry=$(xwininfo -id "$window")
width=$(awk '/^  Width:/ { print $2 }' <<<"$geometry")
height=$(awk '/^  Height:/ { print $2 }' <<<"$geometry")
echo "window $window: $width x $height"

wait_for_face "$probe" "$screenshot" "$scale"

if [ "$host" = standalone ]; then
    # The window's frame on the left, right and bottom; the title bar and the mute notice sit above
    # the content, whose top is where the face match put the design, to a pixel or two.
    read -r left right bottom < <("$probe" frame "$window")
    content_width=$((width - left - right))
    content_height=$((height - bottom - design_y))
    expected_width=$(awk -v s="$scale" 'BEGIN { printf "%d", 600 * s + 0.5 }')
    expected_height=$(awk -v s="$scale" 'BEGIN { printf "%d", 450 * s + 0.5 }')
    echo "the editor's content: $content_width x $content_height (frame $left, $right, $bottom)"
    [ "$content_width" -eq "$expected_width" ] || fail "the editor's content is not $expected_width pixels wide"
    difference=$((content_height - expected_height))
    [ ${difference#-} -le 2 ] || fail "the editor's content is not $expected_height pixels high"

    # JUCE draws this window's title bar itself, and on a bare X server it has no window manager's
    # close protocol to answer: click its close button, the last of the title bar's buttons, which
    # are as high as the title bar (26 pixels) less an eighth, with a quarter button's gap after.
    "$probe" click "$window" $((width - right - 23 / 4 - 23 / 2)) $((left + 26 / 2)) || fail "could not click the close button"
else
    "$probe" close "$window" || fail "could not ask the window to close"
fi
program_ended() { ! kill -0 "$pid" 2>/dev/null; }
wait_until 60 program_ended || fail "the program is still running 60 s after its window was closed"
wait "$pid"
status=$?
forget "$pid"
[ $status -eq 0 ] || fail "the program ended with status $status after its window was closed"
echo "the window closed and the program ended cleanly"
