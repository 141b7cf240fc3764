#!/bin/sh
# The engine library must run on any x86-64. Its AVX2 code lives in the archive members compiled from
# the AVX2 sources given, which define no weak or unique symbol (the linker could pick such a copy
# for code the plain build calls) and export nothing but their kernel entry points; no other member
# uses a YMM register.
# Usage: check_avx2_isolation.sh NM OBJDUMP LIBRARY AVX2_SOURCE...
set -eu
nm_tool=$1
objdump_tool=$2
library=$3
shift 3
[ "$#" -gt 0 ] || { echo "no AVX2 sources named"; exit 1; }
status=0

members=$(ar t "$library")
avx2_members=""
for source in "$@"; do
    member=$(basename "$source").o
    echo "$members" | grep -qx "$member" || { echo "no $member in $library"; exit 1; }
    avx2_members="$avx2_members $member"
done

is_avx2() {
    for m in $avx2_members; do
        [ "$m" = "$1" ] && return 0
    done
    return 1
}

for member in $avx2_members; do
    weak=$("$nm_tool" -C "$library" 2>/dev/null | awk -v m="$member:" '/:$/ { cur = $1 } cur == m && $2 ~ /^[WwVvu]$/')
    if [ -n "$weak" ]; then
        echo "weak or unique symbols in $member:"
        echo "$weak"
        status=1
    fi

    exported=$("$nm_tool" -C --defined-only --extern-only "$library" 2>/dev/null \
        | awk -v m="$member:" '/:$/ { cur = $1; next } cur == m && NF >= 3' | grep -v ' vorl::kernels::avx2::' || true)
    if [ -n "$exported" ]; then
        echo "$member exports more than its kernels:"
        echo "$exported"
        status=1
    fi
done

for member in $members; do
    is_avx2 "$member" && continue
    count=$("$objdump_tool" -d --no-show-raw-insn "$library" 2>/dev/null \
        | awk -v m="$member:" '/file format/ { cur = $1 } cur == m && /ymm/' | wc -l)
    if [ "$count" -ne 0 ]; then
        echo "$member uses YMM registers ($count instructions)"
        status=1
    fi
done

[ "$status" -eq 0 ] && echo "AVX2 code confined to$avx2_members"
exit "$status"
