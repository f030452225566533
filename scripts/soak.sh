#!/usr/bin/env bash
# An hour (or the given minutes) through the tool offscreen with the real library and
# kivsim: reports at line rate and a measurement read every second. Prints resident
# memory at start and end, reports lost and failed reads.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=deps.sh
. "$root/scripts/deps.sh"
veyra_install_deps
veyra_build "$root"
exec "$root/build/bin/bench_display" --soak "${1:-60}"
