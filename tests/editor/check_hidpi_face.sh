#!/usr/bin/env bash
# The editor on a desktop at scale 2, as a 200 % GNOME desktop sets it through XSETTINGS (which
# GTK and JUCE read): xsettingsd announces Gdk/WindowScalingFactor 2 on this screen, then the
# standalone program, or jalv.gtk3 with the LV2 plug-in, opens. The window must show the face at
# twice the UI scale of a plain desktop, filling the window's content to its top left corner: no
# corner of it left to the background, and drawn from the art made for that many screen pixels a
# design pixel (the panel at that scale in the art folder). Keeps a screenshot.
# usage: check_hidpi_face.sh <probe> <screenshot.png> <ui-scale> <art-folder> standalone <program>
#        check_hidpi_face.sh <probe> <screenshot.png> <ui-scale> <art-folder> lv2 <bundle> <uri>
set -u
probe=$1
screenshot=$2
scale=$3
art=$4
host=$5
shift 5

# shellcheck source-path=SCRIPTDIR source=host_session.sh
source "$(dirname "$0")/host_session.sh"
need xsettingsd xprop

echo "Gdk/WindowScalingFactor 2" >"$work/xsettings"
xsettingsd -c "$work/xsettings" >"$work/xsettings.log" 2>&1 &
keep $!
settings_shown() { xwininfo -root -tree 2>/dev/null | grep -q '"xsettingsd"'; }
wait_until 60 settings_shown || fail "xsettingsd did not start"

# JUCE reads a display's scale only where the desktop announces its work area, as every window
# manager does and a bare X server does not. Set only now that xsettingsd holds a connection: an X
# server left by its last client resets, and the property and its atom go with it.
read -r screen_width screen_height < <(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0,0,$screen_width,$screen_height" || fail "no work area set"

start_host "$host" "$@"

wait_for_window "$title"
wait_for_face "$probe" "$screenshot" "$scale"
width=$(xwininfo -id "$window" | awk '/^  Width:/ { print $2 }')
expected=$(awk -v s="$scale" 'BEGIN { printf "%d", 600 * s + 0.5 }')
echo "window $window: $width pixels wide, the design $expected wide at ($design_x, $design_y)"
if [ "$host" = lv2 ]; then
    # jalv.gtk3's window is its menu bar over the plug-in's area, edge to edge.
    if [ "$design_x" -ne 0 ] || [ "$width" -ne "$expected" ]; then
        fail "the editor does not fill jalv.gtk3's window"
    fi
else
    read -r left right _ < <("$probe" frame "$window")
    [ $((width - left - right)) -eq "$expected" ] || fail "the editor's content is not $expected pixels wide"
fi

# Drawn from the art for this scale: the panel's strip beside the vice is that picture's, pixel for
# pixel, and not the 1x picture drawn over as many pixels, which the same measure tells apart.
"$probe" panel "$window" "$design_x" "$design_y" "$scale" "$art/panel@${scale}x.png" ||
    fail "the editor is not drawn from the art at ${scale}x"
if "$probe" panel "$window" "$design_x" "$design_y" "$scale" "$art/panel@1x.png"; then
    fail "the panel's strip does not tell the 1x art from the ${scale}x"
fi
