#!/usr/bin/env bash
# Builds what `veyractl serve --opcua` needs for Linux into a cache folder outside the
# repository, as Qt and Paho for Windows are built: the open62541 OPC UA library (static,
# with OpenSSL from Debian's libssl-dev for the secure endpoints) and the OPC 40200 Scales
# information model compiled from its NodeSets (scripts/open62541/CMakeLists.txt). Debian does
# not package open62541; its source, with the NodeSets, comes as one archive. A cache built by
# the same recipe is reused, any other is rebuilt; CMake finds the cache by itself
# (extras/opcua/CMakeLists.txt).
#
#   scripts/build-open62541.sh [--source FILE] [--prefix DIR] [-j N]
#
#   --source  open62541-1.4.19-with-scales-nodesets.tar.xz (default: in ../shared/open62541
#             beside the repository)
#   --prefix  where it goes (default: ${XDG_CACHE_HOME:-$HOME/.cache}/veyra/open62541-1.4.19)
#   -j N      parallel jobs (default 2); everything runs at a low CPU priority
#
# Exit status 3 when the archive is not there: veyractl is then built without serve --opcua.
set -euo pipefail

VERSION=1.4.19
ARCHIVE_NAME="open62541-$VERSION-with-scales-nodesets.tar.xz"
ARCHIVE_SHA256=81cdf6fe6645c9af601246f5f7aedab82dd6080d541de56e58afa6293a678a77
# The library's options. Namespace zero in full (the companion NodeSets need its types);
# without PubSub, history, the discovery server and the JSON encoding, which the server of a
# scale does not offer, and without the services by which a client adds or deletes nodes and
# references (the scale's address space is the server's alone); several threads may call the
# server (each call under its lock). Plain objects, without link-time optimisation: every
# program that links them would otherwise optimise the library anew, and clang (the fuzz
# build) could not read GCC's intermediate code.
OPTIONS=(-DUA_NAMESPACE_ZERO=FULL -DUA_ENABLE_ENCRYPTION=OPENSSL -DUA_ENABLE_CERT_REJECTED_DIR=ON
    -DUA_MULTITHREADING=100 -DUA_ENABLE_PUBSUB=OFF -DUA_ENABLE_PUBSUB_INFORMATIONMODEL=OFF
    -DUA_ENABLE_HISTORIZING=OFF -DUA_ENABLE_DISCOVERY=OFF -DUA_ENABLE_DISCOVERY_MULTICAST=OFF
    -DUA_ENABLE_JSON_ENCODING=OFF -DUA_ENABLE_NODEMANAGEMENT=OFF -DUA_BUILD_EXAMPLES=OFF -DUA_BUILD_UNIT_TESTS=OFF
    -DUA_ENABLE_AMALGAMATION=OFF -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF)

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
archive=""
[ -d "$root/../shared/open62541" ] && archive="$(cd "$root/../shared/open62541" && pwd)/$ARCHIVE_NAME"
prefix="${XDG_CACHE_HOME:-$HOME/.cache}/veyra/open62541-$VERSION"
jobs=2

usage() { sed -n '2,17p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

while [ $# -gt 0 ]; do
    case "$1" in
    --source) archive="$2"; shift 2 ;;
    --prefix) prefix="$2"; shift 2 ;;
    -j) jobs="$2"; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "Unknown option: $1" >&2; usage >&2; exit 2 ;;
    esac
done

for tool in cmake ninja python3 cc sha256sum flock; do
    command -v "$tool" >/dev/null || {
        echo "$tool not found: run scripts/deps.sh's package install (source scripts/deps.sh; veyra_install_deps)" >&2
        exit 1
    }
done
[ -f /usr/include/openssl/ssl.h ] || {
    echo "OpenSSL's headers are missing (Debian: libssl-dev; scripts/deps.sh installs it)" >&2
    exit 1
}

# The recipe: the version, the options and the model's build. A change of any rebuilds.
recipe="open62541 $VERSION ${OPTIONS[*]} model $(sha256sum "$root/scripts/open62541/CMakeLists.txt" | cut -c1-16)"
recipe_of() { cat "$1/veyra-recipe.txt" 2>/dev/null || true; }

if [ "$(recipe_of "$prefix")" = "$recipe" ]; then
    echo "open62541 $VERSION and the Scales model are already in $prefix"
    exit 0
fi
if [ -z "$archive" ] || [ ! -f "$archive" ]; then
    echo "Missing ${archive:-the archive $ARCHIVE_NAME}: veyractl is built without serve --opcua" \
        "(give the archive with --source FILE)" >&2
    exit 3
fi

# One build at a time for a cache folder (two checkouts of one machine share it).
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
if ! flock -n 9; then
    echo "Another build of $prefix is running; waiting for it"
    flock 9
fi
if [ "$(recipe_of "$prefix")" = "$recipe" ]; then
    echo "open62541 $VERSION and the Scales model are now in $prefix"
    exit 0
fi
if [ "$(sha256sum "$archive" | cut -d' ' -f1)" != "$ARCHIVE_SHA256" ]; then
    echo "$archive is not the open62541 $VERSION archive this script knows (SHA-256 differs)" >&2
    exit 1
fi
if [ -e "$prefix" ] && [ ! -f "$prefix/veyra-recipe.txt" ] && [ -n "$(ls -A "$prefix" 2>/dev/null)" ]; then
    echo "$prefix holds something other than a build of this script; give another folder" >&2
    exit 1
fi

now() { date +%s; }
started=$(now)
work="$prefix.work"
staged="$prefix.new"
rm -rf "$work" "$staged"
mkdir -p "$work/src"
tar -xJf "$archive" -C "$work/src" --strip-components=1
source="$work/src"

# The library: configured, built and installed into the staged folder.
nice -n 10 cmake -S "$source" -B "$work/library" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$staged" -DOPEN62541_VERSION="v$VERSION" "${OPTIONS[@]}" >"$work/library.log" 2>&1 &&
    nice -n 10 cmake --build "$work/library" --parallel "$jobs" --target install >>"$work/library.log" 2>&1 || {
    tail -n 30 "$work/library.log" >&2
    echo "open62541 $VERSION did not build (the log is in $work)" >&2
    exit 1
}
echo "== open62541 $VERSION: $(($(now) - started)) s"

# The model: generated from the NodeSets by the tools of the source tree, built against the
# library just installed.
step=$(now)
nice -n 10 cmake -S "$root/scripts/open62541" -B "$work/model" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$staged" -DCMAKE_INSTALL_PREFIX="$staged" \
    -DVEYRA_OPEN62541_TOOLS="$source/tools" -DVEYRA_NODESET_DIR="$source/deps/ua-nodeset" \
    >"$work/model.log" 2>&1 &&
    nice -n 10 cmake --build "$work/model" --parallel "$jobs" --target install >>"$work/model.log" 2>&1 || {
    tail -n 30 "$work/model.log" >&2
    echo "The Scales model did not build (the log is in $work)" >&2
    exit 1
}
echo "== the Scales model: $(($(now) - step)) s"

cp "$source/LICENSE" "$staged/LICENSE-open62541"
echo "$recipe" >"$staged/veyra-recipe.txt"
rm -rf "$prefix"
mv "$staged" "$prefix"
rm -rf "$work"
echo "== open62541 $VERSION and the Scales model in $prefix: $(($(now) - started)) s"
