#!/bin/sh
# The engine library must run on any x86-64. Its AVX2 code lives in one member of the archive, which
# defines no weak or unique symbol (the linker could pick such a copy for code the plain build calls)
# and exports nothing but its kernel entry points; no other member uses a YMM register.
# Usage: check_avx2_isolation.sh NM OBJDUMP LIBRARY
set -eu
nm_tool=$1
objdump_tool=$2
library=$3
avx2_member=EngineAvx2.cpp.o
status=0

members=$(ar t "$library")
echo "$members" | grep -qx "$avx2_member" || { echo "no $avx2_member in $library"; exit 1; }

weak=$("$nm_tool" -C "$library" 2>/dev/null | awk -v m="$avx2_member:" '/:$/ { cur = $1 } cur == m && $2 ~ /^[WwVvu]$/')
if [ -n "$weak" ]; then
    echo "weak or unique symbols in $avx2_member:"
    echo "$weak"
    status=1
fi

exported=$("$nm_tool" -C --defined-only --extern-only "$library" 2>/dev/null \
    | awk -v m="$avx2_member:" '/:$/ { cur = $1; next } cur == m && NF >= 3' | grep -v ' vorl::kernels::avx2::' || true)
if [ -n "$exported" ]; then
    echo "$avx2_member exports more than its kernels:"
    echo "$exported"
    status=1
fi

for member in $members; do
    [ "$member" = "$avx2_member" ] && continue
    count=$("$objdump_tool" -d --no-show-raw-insn "$library" 2>/dev/null \
        | awk -v m="$member:" '/file format/ { cur = $1 } cur == m && /ymm/' | wc -l)
    if [ "$count" -ne 0 ]; then
        echo "$member uses YMM registers ($count instructions)"
        status=1
    fi
done

[ "$status" -eq 0 ] && echo "AVX2 code confined to $avx2_member"
exit "$status"
