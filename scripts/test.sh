#!/usr/bin/env bash
# Installs what is missing, builds and runs every test through ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=deps.sh
. "$root/scripts/deps.sh"
veyra_install_deps
veyra_check_format "$root"
veyra_build "$root"
# Windows: the device library and its end-to-end programs, which ctest runs under Wine.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
    bash "$root/scripts/build-windows.sh" || exit 1
else
    echo "Windows tests skipped: wine or x86_64-w64-mingw32-g++-posix not installed"
fi
export QT_QPA_PLATFORM=offscreen
cd "$root/build"
ctest --output-on-failure -j"$(nproc)" "$@"
