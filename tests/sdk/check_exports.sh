#!/bin/sh
# VeyraSDK.dll exports exactly the twenty functions of the boundary header and the declaration
# of its result codes, by their plain names (no decoration, nothing of the static runtime inside).
# Usage: check_exports.sh <objdump> <VeyraSDK.dll> <VeyraLib.h>. Exit 77: DLL not built.
set -eu
objdump=$1
dll=$2
header=$3
if [ ! -f "$dll" ]; then
    echo "$dll not built (scripts/build-windows.sh): skipped"
    exit 77
fi
functions=$(sed -n 's/^[[:space:]]*X(\(Tamo_[A-Za-z]*\),.*/\1/p' "$header")
expected=$(printf '%s\nVeyraSDK_ResultCodes\n' "$functions" | sort)
actual=$("$objdump" -p "$dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*\([^[:space:]]*\)$/\1/p' |
    sort)
count=$(printf '%s\n' "$functions" | grep -c .)
if [ "$count" -ne 20 ]; then
    echo "expected twenty functions in $header, found $count"
    exit 1
fi
if [ "$actual" != "$expected" ]; then
    echo "exports of $dll differ from $header (< header, > DLL):"
    printf '%s\n' "$expected" >"${TMPDIR:-/tmp}/veyra-expected.$$"
    printf '%s\n' "$actual" | diff "${TMPDIR:-/tmp}/veyra-expected.$$" - || true
    rm -f "${TMPDIR:-/tmp}/veyra-expected.$$"
    exit 1
fi
echo "$dll exports the twenty functions and VeyraSDK_ResultCodes:"
printf '  %s\n' $actual
