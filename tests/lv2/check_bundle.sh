#!/usr/bin/env bash
# Loads the bundle through lilv as a host does and checks what it publishes.
set -u
bundle=$1
uri=$2
name=$3
fail=0

check() { # description, pattern, text
    if grep -q -E -- "$2" <<<"$3"; then
        echo "ok: $1"
    else
        echo "FAILED: $1 (no match for: $2)"
        fail=1
    fi
}

# The bundles that describe LV2 itself come along, so that lilv knows the plug-in classes.
info=$(LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2" lv2info "$uri" 2>&1)
echo "$info"
check "the URI is published" "^$uri\$" "$info"
check "the name is $name" "Name:[[:space:]]+$name\$" "$info"
check "hosts file it under compressors" "Class:[[:space:]]+Compressor Plugin\$" "$info"
check "the author is the vendor" "Author:[[:space:]]+Plumwick\$" "$info"
if grep -q "Author Email" <<<"$info"; then echo "FAILED: an author e-mail is published"; fail=1; fi
check "the latency is reported by a port" "Has latency:[[:space:]]+yes" "$info"
check "the latency port exists" "Symbol:[[:space:]]+latency" "$info"
check "the UI exists" "$uri:UI" "$info"
# The UI's optional features say whether hosts may resize the editor.
features=$(sed -n '/lv2:optionalFeature/,/;/p' "$bundle"/ui.ttl)
check "the editor is resizable" "ui:resize" "$features"
if grep -q "noUserResize" <<<"$features"; then echo "FAILED: the editor claims a fixed size"; fail=1; fi

# JUCE's LV2 client publishes the parameter as a patch:writable parameter, not a control port.
dsp=$(cat "$bundle"/dsp.ttl)
check "the bundle names its parameters by the plug-in URI" "@prefix plug: +<$uri:>" "$dsp"
check "the parameter vorl is writable" "patch:writable[[:space:]]+plug:vorl" "$(tr -s '\n\t' '  ' <<<"$dsp")"
param=$(awk '$1 == "plug:vorl" && NF == 1 { on = 1 } on { print } on && /\.$/ { exit }' <<<"$dsp")
echo "$param"
check "the parameter is named Vorl" 'rdfs:label "Vorl"' "$param"
check "the parameter starts at 0.0" 'lv2:minimum 0\.0+[^0-9]' "$param"
check "the parameter ends at 100.0" 'lv2:maximum 100\.0+[^0-9]' "$param"
check "the parameter defaults to 35.0" 'lv2:default 35\.0+[^0-9]' "$param"
# Control values are floats; an integer literal is another type to a validator.
integers=$(grep -E 'lv2:(default|minimum|maximum)[[:space:]]+-?[0-9]+[[:space:];,]' "$bundle"/dsp.ttl)
if [ -n "$integers" ]; then echo "FAILED: integer literals: $integers"; fail=1; fi

# The library lets a host's loader see the two LV2 entry points and nothing else, so that its
# code never binds to another plug-in's in the same process.
exported=$(nm -D --defined-only "$bundle"/libVorl.so | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$exported" = "lv2_descriptor lv2ui_descriptor " ]; then
    echo "ok: libVorl.so exports only lv2_descriptor and lv2ui_descriptor"
else
    echo "FAILED: libVorl.so exports: $(head -c 2000 <<<"$exported")"
    fail=1
fi

if [ $fail -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
exit $fail
