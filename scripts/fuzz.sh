#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ in build/fuzz (clang) and runs each for the given
# number of seconds (default 60) on a copy of its seed corpus in fuzz/corpus/<name>/.
# Prints runs, speed and coverage per target; exits non-zero when a target found a fault
# (its log and the failing input stay in build/fuzz/logs and build/fuzz/artifacts).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
dir="$root/build/fuzz"
# shellcheck source=deps.sh
. "$root/scripts/deps.sh"
veyra_install_deps

if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" --preset fuzz >/dev/null
fi
cmake --build "$dir" --target veyra_fuzz -j"$(nproc)" >"$dir/build.log" 2>&1 || {
    tail -n 40 "$dir/build.log" >&2
    exit 1
}

# The last "cov:" line and the final statistics of a libFuzzer log, as one table row.
summarize() {
    local name="$1" log="$2" result="$3"
    local status runs speed
    status="$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)"
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
    printf '%-10s %-6s %12s %9s %8s %8s %8s\n' "$name" "$result" "${runs:--}" "${speed:--}" \
        "$(grep -oE 'cov: [0-9]+' <<<"$status" | cut -d' ' -f2)" \
        "$(grep -oE 'ft: [0-9]+' <<<"$status" | cut -d' ' -f2)" \
        "$(grep -oE 'corp: [0-9]+' <<<"$status" | cut -d' ' -f2)"
}

mkdir -p "$dir/logs" "$dir/artifacts"
failed=0
printf '%-10s %-6s %12s %9s %8s %8s %8s\n' target result runs exec/s cov ft corpus
for corpus in "$root"/fuzz/corpus/*/; do
    name="$(basename "$corpus")"
    binary="$dir/bin/fuzz_$name"
    [ -x "$binary" ] || continue
    # New inputs go to a copy: the seeds in the repository stay as they were written.
    work="$dir/run/$name"
    rm -rf "$work"
    mkdir -p "$work"
    cp -r "$corpus". "$work/"
    log="$dir/logs/$name.log"
    result=ok
    if ! "$binary" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/$name-" "$work" >"$log" 2>&1; then
        result=FAILED
        failed=1
    fi
    summarize "$name" "$log" "$result"
    if [ "$result" = FAILED ]; then
        grep -E 'property failed|ERROR: |SUMMARY: |Test unit written' "$log" | head -n 10 >&2 || true
    fi
done
exit "$failed"
