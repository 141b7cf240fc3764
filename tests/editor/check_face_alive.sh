#!/usr/bin/env bash
# The face comes alive with the playing, as a user sees it in a host: jalv.gtk3 runs the LV2
# plug-in at its default knob on JACK's dummy backend, on the current display (run_in_xvfb.sh gives
# it a screen of its own), and a loud click track from jack_metro plays into it. While it plays,
# screenshots a second apart differ in the face's part of the picture (the face, the lamp and the
# tuner pegs) and show the lamp lit; once the click track stops, the scene settles, and the later
# screenshots are identical and show the scene as it was before the playing.
# usage: check_face_alive.sh <probe> <screenshot-folder> <ui-scale> <bundle> <uri> <lamp-glass> <face-part>...
# The parts are the layout's rectangles in design pixels, written x,y,w,h: the face's part of the
# picture is the smallest rectangle that holds them all.
set -u
probe=$1
shots=$2
scale=$3
bundle=$4
uri=$5
lamp=$6
shift 6

# shellcheck source-path=SCRIPTDIR source=host_session.sh
source "$(dirname "$0")/host_session.sh"
need jack_metro jack_connect jack_lsp

# JUCE's renderer interpolates where a turned picture is sampled along each span it fills, in
# 256ths of a pixel, so a repaint of a region samples the vice's handle a few 256ths off where the
# whole window's paint did: a few levels at its sharpest edges (two seen). The scene after the
# playing is the one before it within that; the faint sweat drops that a missed repaint leaves
# behind differ by up to 15.
repaint_rounding=4

rm -rf "$shots"
mkdir -p "$shots"

start_jack editor_face_comes_alive_in_jalv
start_jalv "$bundle" "$uri" --jack-name vorl-alive --exact-jack-name
wait_for_window '"Vorl": ("jalv.gtk3"'
wait_for_face "$probe" "$work/opened.png" "$scale"

# Design rectangles as whole window pixels: the smallest box that holds them all, or, shrunk by a
# share, the middle of one.
box() {
    awk -v ox="$design_x" -v oy="$design_y" -v s="$scale" -v share="$1" '
        function floor(v) { return v == int(v) || v >= 0 ? int(v) : int(v) - 1 }
        function ceil(v) { return -floor(-v) }
        {
            split($0, r, ",")
            x = r[1] + r[3] * (1 - share) / 2; y = r[2] + r[4] * (1 - share) / 2
            if (NR == 1 || x < x0) x0 = x
            if (NR == 1 || y < y0) y0 = y
            if (NR == 1 || x + r[3] * share > x1) x1 = x + r[3] * share
            if (NR == 1 || y + r[4] * share > y1) y1 = y + r[4] * share
        }
        END {
            left = floor(ox + x0 * s); top = floor(oy + y0 * s)
            print left, top, ceil(ox + x1 * s) - left, ceil(oy + y1 * s) - top
        }'
}
read -r -a face_box < <(printf '%s\n' "$@" | box 1)
read -r -a design_box < <(echo "0,0,600,450" | box 1)
# The middle of the lamp's glass, clear of its rim and of the vice around it however the rig shakes.
read -r -a glass_box < <(echo "$lamp" | box 0.5)
echo "the face's part: ${face_box[*]}; the design: ${design_box[*]}; the lamp's glass: ${glass_box[*]}"

shot_number=0
shoot() {
    shot_number=$((shot_number + 1))
    shot="$work/shot$shot_number.png"
    "$probe" grab "$window" "$shot" >/dev/null || fail "no screenshot of window $window"
}

# Waits until two screenshots a second apart are the same over the whole design; shot is the
# later. The second between them is the gap the question is about, not a wait for something.
settled() {
    local previous=$shot
    sleep 1
    shoot
    movement=$("$probe" compare "$previous" "$shot" "${design_box[@]}")
}
settle() {
    shoot
    wait_until 60 settled || fail "the scene $1 still moves after 60 s: $movement between the last two screenshots"
}

settle "before the playing"
cp "$shot" "$shots/1-before.png"
read -r dark_r dark_g dark_b < <("$probe" mean "$shot" "${glass_box[@]}")
echo "the lamp's glass before the playing: $dark_r $dark_g $dark_b"

# A loud beep four times a second, each a fifth of a second long, into both of the plug-in's inputs.
jack_metro --name vorl-click --bpm 240 --frequency 440 --amplitude 1.0 --duration 200 >"$work/metro.log" 2>&1 &
metro=$!
keep "$metro"
click_port=""
click_port_is_there() {
    kill -0 "$metro" 2>/dev/null || fail "jack_metro ended: $(cat "$work/metro.log")"
    click_port=$(jack_lsp 2>/dev/null | grep -m 1 '^vorl-click:')
    [ -n "$click_port" ]
}
wait_until 60 click_port_is_there || fail "jack_metro shows no port after 60 s"
# The plug-in's audio inputs, from jack_lsp's list with each port's properties and type.
mapfile -t inputs < <(jack_lsp -p -t 2>/dev/null | awk '
    /^[^ \t]/ { port = $0; input = 0; next }
    /properties:.*input/ { input = 1 }
    /audio/ && input && port ~ /^vorl-alive:/ { print port }')
[ ${#inputs[@]} -gt 0 ] || fail "jalv.gtk3 shows no audio input: $(jack_lsp -p -t 2>&1)"
for input in "${inputs[@]}"; do
    jack_connect "$click_port" "$input" || fail "could not connect $click_port to $input"
done
echo "playing $click_port into ${inputs[*]}"

# Lit: the glass's middle is far redder and greener than the dark bulb, and warm: less blue than
# green, which a grey or a white would not be.
lamp_lit() {
    local r g b
    read -r r g b < <("$probe" mean "$1" "${glass_box[@]}")
    [ "$r" -ge $((dark_r + 60)) ] && [ "$g" -ge $((dark_g + 60)) ] && [ "$b" -lt "$g" ]
}

# The beeps come and go, and a screenshot may fall between two: look until a pair a second apart
# both show the lamp lit and differ in the face's part.
last_pair=""
alive() {
    local previous=$shot
    sleep 1
    shoot
    last_pair="the lamp's glass $("$probe" mean "$previous" "${glass_box[@]}") then $("$probe" mean "$shot" "${glass_box[@]}"),"
    last_pair+=" $("$probe" compare "$previous" "$shot" "${face_box[@]}") in the face's part"
    lamp_lit "$previous" && lamp_lit "$shot" && ! "$probe" compare "$previous" "$shot" "${face_box[@]}" >/dev/null
}
shoot
wait_until 60 alive || fail "no two screenshots a second apart differ in the face's part with the lamp lit within 60 s;" \
    "the last pair: $last_pair"
cp "$work/shot$((shot_number - 1)).png" "$shots/2-playing.png"
cp "$shot" "$shots/3-playing-a-second-later.png"
echo "while the clicks play: $last_pair"

stop "$metro"
settle "after the playing"
cp "$shot" "$shots/4-settled.png"
for later in 5 6; do
    sleep 1
    shoot
    cp "$shot" "$shots/$later-later.png"
    "$probe" compare "$shots/4-settled.png" "$shot" "${design_box[@]}" >/dev/null \
        || fail "the settled scene moved again: $later-later.png differs from 4-settled.png"
done
difference=$("$probe" compare "$shots/1-before.png" "$shot" "${design_box[@]}" "$repaint_rounding") \
    || fail "the settled scene is not the one before the playing: $difference"
echo "after the playing the scene settled as it was before; screenshots in $shots"
