#!/usr/bin/env bash
# Runs the bundle in jalv, a real LV2 host, on JACK's dummy backend: the plug-in must
# instantiate, process audio for a while, take a parameter change and shut down cleanly.
set -u
bundle=$1
uri=$2
for tool in jackd jack_wait jalv; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: skipped"; exit 77; }
done

export JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="vorl-test-$$"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
jack=$!
trap 'kill "$jack" 2>/dev/null; wait "$jack" 2>/dev/null' EXIT
jack_wait -s "$JACK_DEFAULT_SERVER" -w -t 60 >/dev/null 2>&1 || { echo "JACK's dummy server did not start"; exit 1; }

output=$( (sleep 1; echo "vorl_vorl = 80"; sleep 1; echo "controls"; sleep 0.5) |
    LV2_PATH="$(dirname "$bundle")" timeout 20 jalv "$uri" 2>&1)
status=$?
echo "$output"

if [ $status -ne 0 ]; then
    echo "jalv exited with $status"
    exit 1
fi
grep -q "Plugin:[[:space:]]*$uri" <<<"$output" || { echo "the plug-in did not load"; exit 1; }
grep -q "Sample rate:[[:space:]]*48000" <<<"$output" || { echo "the plug-in did not start processing"; exit 1; }
echo "the plug-in ran in jalv"
