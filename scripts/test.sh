#!/usr/bin/env bash
# Installs what is missing, builds and runs every test through ctest, then each fuzz target
# for a few seconds, then (without ctest arguments) builds everything with AddressSanitizer
# and UBSan and runs the unit tests of that build. "--sanitize address|thread" first: the
# suite is built with that sanitizer in build/asan or build/tsan and run there instead.
# Other arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sanitize=""
if [ "${1:-}" = "--sanitize" ]; then
    sanitize="${2:-}"
    shift $(($# < 2 ? $# : 2))
    case "$sanitize" in
    address | thread) ;;
    *) echo "usage: test.sh [--sanitize address|thread] [ctest arguments]" >&2 && exit 2 ;;
    esac
fi
# shellcheck source=deps.sh
. "$root/scripts/deps.sh"
veyra_install_deps
veyra_check_format "$root"
# open62541 and the OPC 40200 model for veyractl serve --opcua, into their cache folder (once:
# 3 to 5 minutes on 2 cores; cached after). Without its archive beside the repository veyractl
# is built without the OPC UA server and its tests are left out.
bash "$root/scripts/build-open62541.sh" || [ $? -eq 3 ] || exit 1
veyra_build "$root"
# Windows: the device library and its end-to-end programs, which ctest runs under Wine; and
# the whole tool with its installer, whose tests ctest runs under Wine too. Qt for Windows
# comes from the cache or from the packed build beside the repository (seconds); it is not
# built from source here (40 to 80 minutes): without either, the tool's tests are skipped.
windows_tool_note=""
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
    bash "$root/scripts/build-qt-windows.sh" --no-source || [ $? -eq 3 ] || exit 1
    bash "$root/scripts/build-windows.sh" || exit 1
    if ! ls "$root"/build/windows-package/VeyraTool-*-setup.exe >/dev/null 2>&1; then
        windows_tool_note="Not run: the tests of the Windows tool under Wine (windows.tool_*, shown as skipped):
VeyraTool.exe and its installer were not built: they need Qt for Windows, neither in the cache
nor packed beside the repository (scripts/build-qt-windows.sh builds it, 40 to 80 minutes on
2 cores; docs/windows.md)."
        echo "$windows_tool_note"
    fi
else
    echo "Windows tests skipped: wine or x86_64-w64-mingw32-g++-posix not installed"
fi
export QT_QPA_PLATFORM=offscreen

# The targets that the tests chosen by the ctest arguments run, and the programs themselves:
# nothing when the whole suite is chosen, which builds every target. Their other programs and
# libraries come with them, as the build's dependencies.
sanitized_targets() {
    local dir="$1" known
    shift
    [ $# -eq 0 ] && return 0
    known="$(cd "$dir" && ninja -t targets all | sed -n 's/^\([^/:]*\): phony$/\1/p' | sort -u)"
    {
        printf '%s\n' VeyraTool veyractl kivsim VeyraSDK
        # Before the build ctest cannot name a test's program: its test files can.
        (cd "$dir" && ctest -N "$@") | sed -n 's/^ *Test *#[0-9]*: //p' | while read -r name; do
            find "$dir" -name CTestTestfile.cmake -exec grep -h "^add_test(\[=\[$name\]=\] " {} + |
                sed -n 's/^[^"]*"\([^"]*\)".*$/\1/p' | xargs -r -n1 basename
        done
    } | sort -u | while read -r target; do
        if grep -qx "$target" <<<"$known"; then echo "--target $target"; fi
    done
}

# The whole suite built with a sanitizer. The library's end-to-end tests drive the plain
# build's simulator: it is not what they test, and a sanitized one keeps no line timing.
# Warnings from Qt's own uninstrumented threads are suppressed by library, nothing else.
run_sanitized_suite() {
    local kind="$1" dir
    shift
    dir="$root/build/$([ "$kind" = address ] && echo asan || echo tsan)"
    cmake -S "$root" --preset "$([ "$kind" = address ] && echo asan || echo tsan)" >/dev/null
    cmake --build "$dir" -j"$(nproc)" $(sanitized_targets "$dir" "$@")
    export TSAN_OPTIONS="suppressions=$root/tests/tsan-qt.supp ${TSAN_OPTIONS:-}"
    export UBSAN_OPTIONS="print_stacktrace=1 ${UBSAN_OPTIONS:-}"
    cd "$dir"
    ctest --output-on-failure -j"$(nproc)" "$@"
}

if [ -n "$sanitize" ]; then
    run_sanitized_suite "$sanitize" "$@"
    exit
fi
cd "$root/build"
ctest --output-on-failure -j"$(nproc)" "$@"
[ -z "$windows_tool_note" ] || echo "$windows_tool_note"
# A few seconds of each fuzz target on its seeds, so that a decoder regression fails here.
bash "$root/scripts/fuzz.sh" 5
# The programs and the unit tests built with AddressSanitizer and UBSan, so that code that
# builds only without them (a constant expression that GCC does not fold once UBSan
# instruments it) fails here and not first in a sanitized run by hand; and those tests run.
# The whole sanitized suites (--sanitize) take too long to run on every change. A run given
# ctest arguments (a part of the suite) leaves this out.
if [ $# -eq 0 ]; then
    run_sanitized_suite address -L unit
fi
