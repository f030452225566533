#!/bin/bash
# veyractl serve --opcua with an OPC UA client that no one here wrote (node-opcua, the end-to-end
# test's scale-client.js): kivsim sends module reports with its counter and its stamp (the time
# the report's last byte left, CLOCK_MONOTONIC); the client subscribes to them with a sampling
# interval of 0 over SignAndEncrypt and measures, for each notification, the time from that
# stamp to its arrival. Prints reports received and lost, the latency (median, p99, max), and
# veyractl's resident memory every 30 seconds while the client stays subscribed.
#
#   bench/opcua/bench_opcua.sh [BIN_DIR] [SECONDS] [REPORT_HZ] [PUBLISHING_MS]
#       defaults: build/bin, 600, 10, 50; the client from build/tests/opcua/client (ctest's
#       opcua.npm_client installs it)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$root/build/bin}
seconds=${2:-600}
hz=${3:-10}
publishing=${4:-50}
client_dir=${CLIENT_DIR:-$root/build/tests/opcua/client}
[ -d "$client_dir/node_modules" ] || {
    echo "no node-opcua in $client_dir: run ctest -R opcua.npm_client in the build first" >&2
    exit 1
}
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() {
    [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$bin/kivsim" --port COM2 --auto --noise 0 --report-hz "$hz" --report-counter --report-stamp \
    >"$work/sim.out" 2>&1 </dev/null &
pids+=($!)
for _ in $(seq 200); do grep -q ready "$work/sim.out" && break; sleep 0.05; done

port=$((49152 + RANDOM % 10000))
url="opc.tcp://127.0.0.1:$port"
"$bin/veyractl" --port COM2 serve "$url" --opcua --opcua-pki "$work/pki" 2>"$work/serve.err" &
server=$!
pids+=($server)
for _ in $(seq 600); do grep -q "opcua: serving" "$work/serve.err" && break; sleep 0.05; done
grep -q "opcua: serving" "$work/serve.err" || { cat "$work/serve.err" >&2; exit 1; }

client() { (cd "$client_dir" && node scale-client.js "$1" "$url" --pki "$work/client-pki" "${@:2}"); }
# The client's certificate: refused once, then trusted as a technician does.
mkdir -p "$work/client-pki/trusted/certs"
cp "$work"/pki/own/certs/*.der "$work/client-pki/trusted/certs/"
client read >/dev/null || true
mv "$work"/pki/rejected/certs/* "$work/pki/trusted/certs/"

memory() { awk '/^VmRSS/ { print $2 }' "/proc/$server/status"; }
echo "veyractl serve at $url; kivsim at $hz reports/s; publishing interval $publishing ms; $seconds s"
echo "memory at the start: $(memory) KiB"
client subscribe --seconds "$seconds" --publishing "$publishing" >"$work/subscribe.json" &
subscriber=$!
pids+=($subscriber)
elapsed=0
while kill -0 "$subscriber" 2>/dev/null && [ "$elapsed" -lt $((seconds + 60)) ]; do
    sleep 30
    elapsed=$((elapsed + 30))
    kill -0 "$subscriber" 2>/dev/null && echo "memory after ${elapsed} s: $(memory) KiB"
done
wait "$subscriber" || true
echo "memory at the end: $(memory) KiB"

node -e '
const line = require("fs").readFileSync(process.argv[1], "utf8").split("\n").find((l) => l.startsWith("RESULT "));
const r = line ? JSON.parse(line.slice(7)) : { ok: false, error: "no answer" };
if (!r.ok) { console.log("client failed: " + r.error); process.exit(1); }
const c = r.result.counters, l = r.result.latencies.slice().sort((a, b) => a - b);
const lost = c.length ? (c[c.length - 1] - c[0] + 1) - c.length : 0;
const at = (q) => l.length ? (l[Math.min(l.length - 1, Math.floor(q * l.length))] / 1000).toFixed(1) : "-";
console.log(`reports received: ${c.length} (counters ${c[0]} to ${c[c.length - 1]}), lost: ${lost}`);
console.log(`latency kivsim report to notification, ms: median ${at(0.5)}, p99 ${at(0.99)}, max ${at(1)}`);
' "$work/subscribe.json"
