#!/usr/bin/env bash
# Runs the bundle in jalv, a real LV2 host, on JACK's dummy backend and without a display: two
# instances side by side, one at the default knob (35) and one restoring a saved session whose state
# holds the knob at 80, loaded as jalv loads a user's session. The same click track, loud beeps
# between quiet ones, plays into both and their outputs are recorded together. At 35 the loud beeps
# come out well above the quiet ones; at 80 the compressor squeezes them to within a few decibels,
# so the gap must shrink by far more than two instances at one knob ever differ. Then both must
# shut down cleanly when their input ends.
# usage: run_in_jalv.sh <bundle> <uri> <state-text-program>
set -u
bundle=$1
uri=$2
state_text=$3

no_windows=1
# shellcheck source-path=SCRIPTDIR source=../editor/host_session.sh
source "$(dirname "$0")/../editor/host_session.sh"
need jalv jack_metro jack_connect jack_lsp jack_rec jack_transport od

# The loud-to-quiet gap at 80 must be this many decibels below the one at 35 (about 16 dB against
# 1 dB when the knob reaches 80; two instances at one knob differ by a tenth of a decibel).
least_change_db=6

start_jack lv2_runs_in_a_real_host
export LV2_PATH
LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"

# A session saved with the knob at 80: the text JUCE's LV2 client stores under its state key.
mkdir -p "$work/at-80"
text=$("$state_text" 80) || fail "no state text from $state_text"
cat >"$work/at-80/state.ttl" <<EOF
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .

<> a pset:Preset ;
    lv2:appliesTo <$uri> ;
    state:state [
        <$uri:StateString> "$text"
    ] .
EOF

# Each instance reads its commands from a pipe held open here; closing it ends the instance as the
# end of a user's input does.
start_instance() {
    local name=$1
    shift
    mkfifo "$work/$name.in"
    jalv -x -n "$name" "$@" "$uri" <"$work/$name.in" >"$work/$name.log" 2>&1 &
    keep $!
}
declare -A instance_pid
start_instance vorl-at-35
instance_pid[35]=${started[-1]}
start_instance vorl-at-80 -l "$work/at-80"
instance_pid[80]=${started[-1]}
# Programs started in the background from here on close both pipes, or they would hold them open.
exec 4>"$work/vorl-at-35.in" 5>"$work/vorl-at-80.in"

ports_are_there() {
    local port ports
    ports=$(jack_lsp 2>/dev/null)
    for port in "$@"; do
        grep -qxF "$port" <<<"$ports" || return 1
    done
}
show_logs() {
    local log
    for log in "$work"/*.log; do
        echo "--- $(basename "$log"):"
        cat "$log"
    done
}
wait_until 60 ports_are_there vorl-at-35:audio_out_1 vorl-at-80:audio_out_1 \
    || { show_logs; fail "the two jalv instances show no ports after 60 s"; }

# Beeps that wait for JACK's transport, so that both instances hear them from the same sample on: a
# loud one each second and a quiet one four times a second, at -30 dB from the loud.
jack_metro --transport --name loud --bpm 60 --frequency 440 --amplitude 0.9 --duration 300 >"$work/loud.log" 2>&1 4>&- 5>&- &
keep $!
jack_metro --transport --name quiet --bpm 240 --frequency 660 --amplitude 0.03 --duration 100 >"$work/quiet.log" 2>&1 4>&- 5>&- &
keep $!
wait_until 60 ports_are_there loud:60_bpm quiet:240_bpm || { show_logs; fail "jack_metro shows no ports after 60 s"; }
for instance in vorl-at-35 vorl-at-80; do
    for input in audio_in_1 audio_in_2; do
        for beep in loud:60_bpm quiet:240_bpm; do
            jack_connect "$beep" "$instance:$input" || fail "could not connect $beep to $instance:$input"
        done
    done
done

# Five seconds of both outputs and both beeps, in step, once the recorder is connected.
jack_rec -f "$work/take.wav" -d 5 -b 16 vorl-at-35:audio_out_1 vorl-at-80:audio_out_1 loud:60_bpm quiet:240_bpm \
    >"$work/rec.log" 2>&1 4>&- 5>&- &
recorder=$!
keep "$recorder"
recorder_listens() { [ "$(jack_lsp -c jackrec:input4 2>/dev/null | wc -l)" -ge 2 ]; }
wait_until 60 recorder_listens || { show_logs; fail "jack_rec is not connected after 60 s"; }
printf 'locate 0\nplay\n' | jack_transport >/dev/null 2>&1
recorder_done() { ! kill -0 "$recorder" 2>/dev/null; }
wait_until 60 recorder_done || { show_logs; fail "jack_rec still records after 60 s"; }
wait "$recorder"
forget "$recorder"
echo stop | jack_transport >/dev/null 2>&1

# jack_rec writes a 44-byte header before the 16-bit samples, four to a frame.
[ "$(head -c 40 "$work/take.wav" | tail -c 4)" = data ] || fail "jack_rec wrote no plain WAV file"
# In blocks of 256 frames: those where a loud beep sounds, and those where only a quiet one does.
# The gap is how much louder each instance's output is in the former.
read -r gap_35 gap_80 loud_blocks quiet_blocks < <(tail -c +45 "$work/take.wav" | od -An -v -t d2 -w8 | awk '
    { k = int((NR - 1) / 256); a[k] += $1 * $1; b[k] += $2 * $2; l[k] += $3 * $3; q[k] += $4 * $4 }
    END {
        for (k in l) {
            if (l[k] > 256 * 10000 ^ 2) { la += a[k]; lb += b[k]; nl++ }
            else if (l[k] == 0 && q[k] > 256 * 300 ^ 2) { qa += a[k]; qb += b[k]; nq++ }
        }
        if (nl == 0 || nq == 0 || qa == 0 || qb == 0) { print "none none", nl + 0, nq + 0; exit }
        printf "%.1f %.1f %d %d\n", 10 * log(la / nl / (qa / nq)) / log(10), 10 * log(lb / nl / (qb / nq)) / log(10), nl, nq
    }')
echo "loud beeps over quiet ones: $gap_35 dB at the knob's 35, $gap_80 dB at 80 ($loud_blocks and $quiet_blocks blocks)"
[ "$gap_35" != none ] || { show_logs; fail "the recording holds no loud or no quiet beeps"; }
awk -v a="$gap_35" -v b="$gap_80" -v least="$least_change_db" 'BEGIN { exit !(a - b >= least) }' \
    || { show_logs; fail "the state with the knob at 80 did not change how the plug-in compresses"; }

# Both instances end cleanly when their input ends.
exec 4>&- 5>&-
instance_done() { ! kill -0 "${instance_pid[$1]}" 2>/dev/null; }
for instance in 35 80; do
    wait_until 60 instance_done "$instance" || { show_logs; fail "jalv at $instance still runs 60 s after its input ended"; }
    wait "${instance_pid[$instance]}"
    status=$?
    forget "${instance_pid[$instance]}"
    [ $status -eq 0 ] || { show_logs; fail "jalv at $instance exited with $status"; }
    log="$work/vorl-at-$instance.log"
    grep -q "Plugin:[[:space:]]*$uri" "$log" || { show_logs; fail "the plug-in did not load at $instance"; }
    grep -q "Sample rate:[[:space:]]*48000" "$log" || { show_logs; fail "the plug-in did not start processing at $instance"; }
done
echo "the plug-in ran in jalv, and the saved knob of 80 changed its sound"
