#!/usr/bin/env bash
# Each deliverable runs where the README says: x86-64 Linux with glibc 2.35 or newer and GCC 12's
# C++ library (Ubuntu 22.04 has both), so none may ask either library for a newer symbol version.
set -u
fail=0

# Prints the newest version of library name ("GLIBC", "GLIBCXX") that binary asks for.
newest() {
    objdump -T "$1" | grep -o "$2_[0-9][0-9.]*" | sed "s/^$2_//" | sort -uV | tail -1
}

for binary in "$@"; do
    file=$(basename "$binary")
    if readelf -h "$binary" | grep -q "Machine:.*X86-64"; then
        echo "ok: $file is x86-64"
    else
        echo "FAILED: $file is not x86-64"
        fail=1
    fi
    for limit in GLIBC:2.35 GLIBCXX:3.4.30; do
        name=${limit%%:*}
        most=${limit#*:}
        needed=$(newest "$binary" "$name")
        if [ -z "$needed" ] || [ "$(printf '%s\n%s\n' "$needed" "$most" | sort -V | tail -1)" = "$most" ]; then
            echo "ok: $file asks for ${name}_${needed:-nothing}, at most ${name}_$most"
        else
            echo "FAILED: $file asks for ${name}_$needed, newer than ${name}_$most"
            fail=1
        fi
    done
done
exit $fail
