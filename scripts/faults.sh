#!/usr/bin/env bash
# The fault matrix: the device library against kivsim under line noise, lost bytes, a
# stall, unplugging in a command, a report and a download, and long stops, while a client
# alternates the version and the status read and compares every reply with the first good
# one (bench/sdk/bench_faults.cpp, one process per row). Prints one table; exits 1 when a
# row shows a wrong result, a hang, a crash or no working re-open.
#
# Usage: scripts/faults.sh [scenario...]     (default: all; bench_faults list names them)
# FAULTS_STOP_S sets the long SIGSTOP (default 30 s; 90 reproduces the original report).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi
cmake --build "$build" -j2 --target bench_faults kivsim VeyraSDK >/dev/null || exit 1

client="$build/bin/bench_faults"
logs="$build/faults"
mkdir -p "$logs"
if [ $# -gt 0 ]; then
    scenarios=("$@")
else
    mapfile -t scenarios < <("$client" list)
fi

format='%-16s %7s %7s %6s %9s %9s %8s %-12s %8s\n'
# shellcheck disable=SC2059
printf "$format" scenario calls errors wrong longest "hangs>2s" crashes re-open reports
failed=0
for scenario in "${scenarios[@]}"; do
    output="$(timeout 900 "$client" "$scenario" 2>"$logs/$scenario.log")"
    status=$?
    row="$(printf '%s\n' "$output" | grep '^ROW ' | tail -n 1)"
    clientCrashed=0
    hung=0
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        hung=1 # the whole run did not end
    elif [ "$status" -ne 0 ] || [ -z "$row" ]; then
        clientCrashed=1
    fi
    if [ -n "$row" ]; then
        read -r _ calls errors wrong longestMs hangs simCrashed reopen reports <<<"$row"
    else
        calls=- errors=- wrong=0 longestMs=0 hangs=0 simCrashed=0 reopen=- reports=-
    fi
    hangs=$((hangs + hung))
    crashes=$((simCrashed + clientCrashed))
    longest="$(awk -v ms="$longestMs" 'BEGIN { printf "%.2f s", ms / 1000 }')"
    # shellcheck disable=SC2059
    printf "$format" "$scenario" "$calls" "$errors" "$wrong" "$longest" "$hangs" "$crashes" "$reopen" "$reports"
    if [ "$wrong" != 0 ] || [ "$hangs" != 0 ] || [ "$crashes" != 0 ] || [[ "$reopen" != yes* ]]; then
        failed=1
    fi
done
echo "Logs (kivsim and library messages): $logs"
exit "$failed"
