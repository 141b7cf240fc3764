#!/usr/bin/env bash
# The bundle's description through lv2_validate, the LV2 project's validator: it reports no error
# and no warning. Running our fix of JUCE's files once more changes nothing, so a rebuild never
# stacks edits.
set -u
bundle=$1
uri=$2
cmake=$3
fix=$4
fail=0

command -v lv2_validate >/dev/null && command -v sord_validate >/dev/null ||
    { echo "FAILED: lv2_validate and sord_validate are needed (packages lv2-dev and sordi)"; exit 1; }

report=$(lv2_validate "$bundle"/*.ttl 2>&1)
echo "$report"
grep -q -E "^Found [0-9]+ errors? among" <<<"$report" || { echo "FAILED: lv2_validate did not finish"; exit 1; }
while IFS= read -r finding; do
    echo "FAILED: lv2_validate reports: $finding"
    fail=1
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

[ $fail -eq 0 ] && echo "ok: lv2_validate reports no error or warning"
exit $fail
