#!/bin/bash
# Four provisioning stations against one: docs/station.sh restores a backup and downloads a
# firmware on four kivsim ports at once, and on one port alone; prints both times, their
# ratio, and whether every module ended as intended (settings of the backup, new firmware).
# kivsim paces its line at 115200 baud as a real module would.
#
#   bench/stations/bench_stations.sh [BIN_DIR] [FIRMWARE_KIB]   (defaults: build/bin, 64)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/bin}
firmware_kib=${2:-64}
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
sims=()
cleanup() {
    [ ${#sims[@]} -gt 0 ] && kill "${sims[@]}" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

start_sim() {
    "$bin/kivsim" --port "$1" --baud 115200 >"$work/$1.sim" 2>&1 </dev/null &
    sims+=($!)
    for _ in $(seq 200); do
        grep -q ready "$work/$1.sim" && return 0
        sleep 0.05
    done
    echo "kivsim $1 did not start" >&2
    exit 1
}

seconds_of() { # command...: runs it, prints the seconds it took
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

veyractl=$bin/veyractl
for port in COM20 COM21 COM22 COM23 COM24 COM25; do start_sim "$port"; done

# The template: a module set to non-defaults, backed up.
"$veyractl" --port COM20 full-scale 30 10kg >/dev/null
"$veyractl" --port COM20 precision 3 >/dev/null
"$veyractl" --port COM20 wind-level 2 >/dev/null
"$veyractl" --port COM20 region 2 >/dev/null
"$veyractl" --port COM20 backup "$work/template.json" >/dev/null
head -c $((firmware_kib * 1024)) /dev/urandom >"$work/firmware.bin"

export VEYRACTL=$veyractl
one=$(RECORDS=$work/one seconds_of "$root/docs/station.sh" "$work/template.json" "$work/firmware.bin" COM21)
four=$(RECORDS=$work/four seconds_of "$root/docs/station.sh" "$work/template.json" "$work/firmware.bin" \
    COM22 COM23 COM24 COM25)

intended=0
for info in "$work"/one/COM21.info.json "$work"/four/COM2[2-5].info.json; do
    if grep -q '"fullValue": 30' "$info" && grep -q '"text": "巴西"' "$info" &&
        grep -q 'KIV-M2 FW 2.3.8' "$info"; then
        intended=$((intended + 1))
    else
        echo "not as intended: $info" >&2
    fi
done

printf 'firmware: %d KiB at 115200 baud\n' "$firmware_kib"
printf 'one station alone:  %.2f s\n' "$one"
printf 'four side by side:  %.2f s\n' "$four"
printf 'ratio:              %.2f (goal: at most 1.30)\n' "$(awk -v a="$one" -v b="$four" 'BEGIN { print b / a }')"
printf 'modules as intended: %d of 5\n' "$intended"
