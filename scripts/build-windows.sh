#!/usr/bin/env bash
# Cross-builds the parts without Qt for 64-bit Windows with mingw-w64: VeyraSDK.dll and the
# library's end-to-end test programs, into build/windows/bin/ (or the folder given).
# The Linux build's ctest runs those programs under Wine (docs/windows.md).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$root/build/windows}"
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    echo "x86_64-w64-mingw32-g++-posix not found (Debian: g++-mingw-w64-x86-64-posix)" >&2
    exit 1
fi
cmake -S "$root" -B "$out" --preset windows >/dev/null
cmake --build "$out" -j"$(nproc)"
