#!/bin/bash
# One provisioning station: the modules on the given ports get the settings of a backup and
# a firmware side by side, one veyractl process per port, each with its own service record.
#
#   docs/station.sh BACKUP.json FIRMWARE.hex COM3:115200 COM4:115200 ...
#
# Environment: VEYRACTL (default: veyractl on the PATH), RECORDS (folder for the records,
# logs and the read-back of each module; default ./records), STATION and OPERATOR (named in
# every line of the records; default the machine's name and the user's).
# Exit status 0 when every module was provisioned; the failed ports are named.
set -u

if [ $# -lt 3 ]; then
    echo "usage: $0 BACKUP.json FIRMWARE PORT..." >&2
    exit 2
fi
backup=$1
firmware=$2
shift 2
veyractl=${VEYRACTL:-veyractl}
records=${RECORDS:-records}
trace=(--station "${STATION:-$(hostname)}" --operator "${OPERATOR:-${USER:-$(id -un)}}")
mkdir -p "$records"

# The backup is the line's template, taken from another module: --force accepts its serial
# numbers (the module keeps its own; they are never restored).
provision() {
    local port=$1
    local name=${port%%:*}
    name=${name##*/}
    "$veyractl" --port "$port" restore "$backup" --force --record "$records/$name.record.jsonl" \
        "${trace[@]}" >"$records/$name.log" 2>&1 &&
        "$veyractl" --port "$port" download "$firmware" --record "$records/$name.record.jsonl" \
            "${trace[@]}" >>"$records/$name.log" 2>&1 &&
        "$veyractl" --port "$port" --json info >"$records/$name.info.json" 2>>"$records/$name.log"
}

pids=()
for port in "$@"; do
    provision "$port" &
    pids+=($!)
done

failed=0
ports=("$@")
for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
        echo "${ports[$i]}: provisioned"
    else
        echo "${ports[$i]}: FAILED (see $records)" >&2
        failed=1
    fi
done
exit $failed
