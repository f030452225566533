#!/usr/bin/env bash
# Installs what is missing, builds, starts the module simulator on COM2 and the
# tool beside it. Click "打开" to connect with the default COM2:115200.
# The simulator stops when the tool exits.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=deps.sh
. "$root/scripts/deps.sh"
# Only the tool, its device library and the simulator: the tests, benchmarks, the Windows
# build and the fuzz targets are test.sh's.
veyra_install_run_deps
veyra_build "$root" VeyraTool VeyraSDK kivsim

bin="$root/build/bin"
work="$(mktemp -d)"
sim_pid=""
feeder_pid=""
cleanup() {
    [ -n "$feeder_pid" ] && kill "$feeder_pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 130" INT TERM

# A load that changes every few seconds, so the live weight has something to show.
mkfifo "$work/loads"
(
    loads=(0 1.25 2.5 5 3.75 0.5)
    i=0
    while true; do
        echo "load ${loads[i]}"
        i=$(((i + 1) % ${#loads[@]}))
        sleep 4
    done
) >"$work/loads" &
feeder_pid=$!

"$bin/kivsim" --port COM2 --baud 115200 <"$work/loads" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 1 100); do
    grep -q "ready" "$work/sim.out" 2>/dev/null && break
    if ! kill -0 "$sim_pid" 2>/dev/null; then
        echo "The simulator did not start:" >&2
        cat "$work/sim.out" "$work/sim.err" >&2
        exit 1
    fi
    sleep 0.1
done
grep -q "ready" "$work/sim.out" || { echo "The simulator did not become ready" >&2; exit 1; }
head -n 1 "$work/sim.out"

"$bin/VeyraTool"
