#!/bin/sh
# The engine library must run on any x86-64. Its vector code lives in the archive members compiled
# from the vector sources given (NAME.avx2.cpp, NAME.avx512.cpp), which define no weak or unique
# symbol (the linker could pick such a copy for code the plain build calls) and export nothing but
# their own set's kernel entry points, and run nothing when the library loads (a constant built
# with wide instructions would fault on an older CPU before the engine could choose); no other member uses a YMM or ZMM register, and the AVX2
# members use none of AVX-512's registers (ZMM, the upper sixteen vector registers, the masks).
# Usage: check_vector_isolation.sh NM OBJDUMP LIBRARY VECTOR_SOURCE...
set -eu
nm_tool=$1
objdump_tool=$2
library=$3
shift 3
[ "$#" -gt 0 ] || { echo "no vector sources named"; exit 1; }
status=0

members=$(ar t "$library")
vector_members=""
for source in "$@"; do
    member=$(basename "$source").o
    echo "$members" | grep -qx "$member" || { echo "no $member in $library"; exit 1; }
    vector_members="$vector_members $member"
done

is_vector() {
    for m in $vector_members; do
        [ "$m" = "$1" ] && return 0
    done
    return 1
}

# Disassembly lines of one member that match an extended regular expression.
count_in() {
    "$objdump_tool" -d --no-show-raw-insn "$library" 2>/dev/null \
        | awk -v m="$1:" -v pattern="$2" '/file format/ { cur = $1 } cur == m && $0 ~ pattern' | wc -l
}

for member in $vector_members; do
    isa=${member%.cpp.o}
    isa=${isa##*.}
    weak=$("$nm_tool" -C "$library" 2>/dev/null | awk -v m="$member:" '/:$/ { cur = $1 } cur == m && $2 ~ /^[WwVvu]$/')
    if [ -n "$weak" ]; then
        echo "weak or unique symbols in $member:"
        echo "$weak"
        status=1
    fi

    exported=$("$nm_tool" -C --defined-only --extern-only "$library" 2>/dev/null \
        | awk -v m="$member:" '/:$/ { cur = $1; next } cur == m && NF >= 3' | grep -v " vorl::kernels::$isa::" || true)
    if [ -n "$exported" ]; then
        echo "$member exports more than its kernels:"
        echo "$exported"
        status=1
    fi

    initialisers=$("$objdump_tool" -h "$library" 2>/dev/null \
        | awk -v m="$member:" '/file format/ { cur = $1 } cur == m && /\.init_array|\.ctors/' | wc -l)
    if [ "$initialisers" -ne 0 ]; then
        echo "$member runs code when the library loads"
        status=1
    fi

    if [ "$isa" = avx2 ]; then
        count=$(count_in "$member" '%zmm|%[xy]mm(1[6-9]|2[0-9]|3[01])|%k[0-7]')
        if [ "$count" -ne 0 ]; then
            echo "$member uses AVX-512 registers ($count instructions)"
            status=1
        fi
    fi
done

for member in $members; do
    is_vector "$member" && continue
    count=$(count_in "$member" '%[yz]mm')
    if [ "$count" -ne 0 ]; then
        echo "$member uses YMM or ZMM registers ($count instructions)"
        status=1
    fi
done

[ "$status" -eq 0 ] && echo "vector code confined to$vector_members"
exit "$status"
