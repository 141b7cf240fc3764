#!/usr/bin/env bash
# jalv.gtk3, a real LV2 host, opens a session whose stored state has a damaged byte count in front
# of JUCE's base-64 text: the host must start, show the face and keep running, for each count given.
# usage: check_damaged_state.sh <probe> <bundle> <uri> <count>...
set -u
probe=$1
bundle=$2
uri=$3
shift 3

# shellcheck source-path=SCRIPTDIR source=../editor/host_session.sh
source "$(dirname "$0")/../editor/host_session.sh"

start_jack lv2_host_survives_a_damaged_state

for count in "$@"; do
    echo "--- a stored state whose byte count is $count"
    session="$work/session$count"
    mkdir -p "$session"
    cat >"$session/state.ttl" <<TTL
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .

<>
    a pset:Preset ;
    lv2:appliesTo <$uri> ;
    state:state [
        <$uri:StateString> "$count.VUNSIAEAAAAAAAAAAAAA"
    ] .
TTL
    start_jalv "$bundle" "$uri" -l "$session"
    wait_for_window '"Vorl": ("jalv.gtk3"'
    wait_for_face "$probe" "$work/face.png" 1.5
    kill -0 "$pid" 2>/dev/null || fail "jalv.gtk3 ended after showing the face"
    stop "$pid"
done
echo "jalv.gtk3 opened every damaged session and showed the face"
