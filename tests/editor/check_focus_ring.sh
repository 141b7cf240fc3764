#!/usr/bin/env bash
# The logo's focus ring with a real pointer and keyboard: jalv.gtk3 shows the LV2 plug-in on JACK's
# dummy backend (run_in_xvfb.sh gives it a screen of its own), xdotool clicks the wood beside the
# vice and drags the dial, and the badge must show no ring; Tab brings the ring, and a click on the
# wood takes it away again. Screenshots in the given folder.
# usage: check_focus_ring.sh <probe> <folder> <bundle> <uri> <logo x,y,w,h> <knob x,y,w,h>
set -u
probe=$1
shots=$2
bundle=$3
uri=$4
IFS=, read -r logo_x logo_y logo_w logo_h <<<"$5"
IFS=, read -r knob_x knob_y knob_w knob_h <<<"$6"

# shellcheck source-path=SCRIPTDIR source=host_session.sh
source "$(dirname "$0")/host_session.sh"
need xdotool
mkdir -p "$shots"

# The editor opens at 1.5 times its design on this screen.
at() { awk -v v="$1" -v o="$2" 'BEGIN { printf "%d", o + v * 1.5 }'; }

start_jack
start_jalv "$bundle" "$uri"
wait_for_window '"Vorl": ("jalv.gtk3"'
wait_for_face "$probe" "$shots/opened.png" 1.5

badge="$(at "$logo_x" "$design_x") $(at "$logo_y" "$design_y") $(at "$logo_w" 0) $(at "$logo_h" 0)"
dial_x=$(at "$(awk -v a="$knob_x" -v b="$knob_w" 'BEGIN { print a + b / 2 }')" "$design_x")
dial_y=$(at "$(awk -v a="$knob_y" -v b="$knob_h" 'BEGIN { print a + b / 2 }')" "$design_y")
dial="$(at "$knob_x" "$design_x") $(at "$knob_y" "$design_y") $(at "$knob_w" 0) $(at "$knob_h" 0)"
# The dark wood left of the vice's handle, well clear of every control.
wood_x=$(at 12 "$design_x")
wood_y=$(at 150 "$design_y")

grab() { "$probe" grab "$window" "$shots/$1.png" >/dev/null || fail "no screenshot $1"; }
# Whether a rectangle of the window now differs from the screenshot of that name (by more than a
# few levels, what a repaint of the same picture may leave).
# shellcheck disable=SC2086 # the rectangles are four numbers
differs() { grab now && ! "$probe" compare "$shots/$1.png" "$shots/now.png" $2 8 >/dev/null; }
# shellcheck disable=SC2086 # the rectangles are four numbers
same() { grab now && "$probe" compare "$shots/$1.png" "$shots/now.png" $2 8 >/dev/null; }

# A click on the wood, then a drag of the dial; once the dial shows the drag, the click's focus
# has long been settled, and the badge must look as it did before either.
grab before
xdotool mousemove --window "$window" "$wood_x" "$wood_y" click 1
xdotool mousemove --window "$window" "$dial_x" "$dial_y" mousedown 1 \
    mousemove --window "$window" "$dial_x" $((dial_y - 60)) mouseup 1
xdotool mousemove --window "$window" "$wood_x" "$wood_y"
wait_until 60 differs before "$dial" || fail "the dial did not turn when dragged"
grab clicked
same before "$badge" || fail "the badge changed after a click on the wood and a drag of the dial: a focus ring"

# Tab brings the keyboard focus to the badge, with its ring.
xdotool key Tab
wait_until 60 differs clicked "$badge" || fail "Tab brought no focus ring to the badge"
grab tabbed

# A click on the wood takes the focus, and the ring, away again.
xdotool click 1
wait_until 60 same clicked "$badge" || fail "the ring stayed after a click on the wood"
echo "no ring after a click or a drag; Tab brings it and a click takes it away"
