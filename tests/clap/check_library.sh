#!/usr/bin/env bash
# Vorl.clap as a host's loader sees it: the file name, the one exported symbol, the install place.
set -u
library=$1
build=$2
cmake=${3:-cmake}
fail=0

if [ "$(basename "$library")" = "Vorl.clap" ]; then
    echo "ok: the file is Vorl.clap"
else
    echo "FAILED: the file is $(basename "$library"), not Vorl.clap"
    fail=1
fi

exported=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
if [ "$exported" = "clap_entry" ]; then
    echo "ok: clap_entry is the only exported symbol"
else
    echo "FAILED: exported symbols are:"
    echo "$exported" | head -20
    fail=1
fi

kind=$(nm -D --defined-only "$library" | awk '$3 == "clap_entry" {print $2}')
if [ "$kind" = "D" ] || [ "$kind" = "R" ]; then
    echo "ok: clap_entry is data"
else
    echo "FAILED: clap_entry has symbol type '$kind'"
    fail=1
fi

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
if "$cmake" --install "$build" --prefix "$prefix" >/dev/null && [ -f "$prefix/lib/clap/Vorl.clap" ]; then
    echo "ok: cmake --install puts it in lib/clap"
else
    echo "FAILED: no lib/clap/Vorl.clap under the install prefix"
    fail=1
fi

exit $fail
