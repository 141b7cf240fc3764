#!/usr/bin/env bash
# The bundle's description through lv2_validate, the LV2 project's validator: it reports nothing
# beyond what we chose to leave (the list below, empty while nothing is left). Running our fix of
# JUCE's files once more changes nothing, so a rebuild never stacks edits.
set -u
bundle=$1
uri=$2
cmake=$3
fix=$4
fail=0

# What lv2_validate may still say, one line each as it prints the first line of a finding.
allowed=()

command -v lv2_validate >/dev/null && command -v sord_validate >/dev/null ||
    { echo "FAILED: lv2_validate and sord_validate are needed (packages lv2-dev and sordi)"; exit 1; }

report=$(lv2_validate "$bundle"/*.ttl 2>&1)
echo "$report"
grep -q -E "^Found [0-9]+ errors? among" <<<"$report" || { echo "FAILED: lv2_validate did not finish"; exit 1; }
while IFS= read -r finding; do
    known=0
    for line in "${allowed[@]}"; do
        [ "$finding" = "$line" ] && known=1
    done
    if [ $known -eq 0 ]; then
        echo "FAILED: lv2_validate reports: $finding"
        fail=1
    fi
done < <(grep -E "^(error|warning):" <<<"$report")

copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -r "$bundle" "$copy/"
if "$cmake" -DBUNDLE="$copy/$(basename "$bundle")" -DPLUGIN_URI="$uri" -P "$fix" &&
    diff -r "$bundle" "$copy/$(basename "$bundle")"; then
    echo "ok: fixing the description again changes nothing"
else
    echo "FAILED: a second run of the fix changed the description"
    fail=1
fi

[ $fail -eq 0 ] && echo "ok: lv2_validate reports nothing new"
exit $fail
