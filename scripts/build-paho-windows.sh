#!/usr/bin/env bash
# Cross-builds what veyractl.exe's broker link needs (watch --mqtt) as DLLs for 64-bit Windows
# with Debian's mingw-w64: Eclipse Paho MQTT C's asynchronous client, and for mqtts:// the
# OpenSSL it speaks TLS with. Both go into cache folders outside the repository, as Qt does
# (scripts/build-qt-windows.sh); a cache built by the same recipe is reused, any other is
# rebuilt.
#
#   scripts/build-paho-windows.sh [--paho FILE] [--prefix DIR] [--openssl-prefix DIR] [--no-tls] [-j N]
#
#   --paho            the Paho source archive paho.mqtt.c-1.3.12.tar.xz (default: in
#                     ../shared/paho-mqtt-c beside the repository)
#   --prefix          where Paho goes (default: ${XDG_CACHE_HOME:-$HOME/.cache}/veyra/paho-mqtt-c-1.3.12-mingw)
#   --openssl-prefix  where OpenSSL goes (default: ${XDG_CACHE_HOME:-$HOME/.cache}/veyra/openssl-3-mingw)
#   --no-tls          Paho without TLS: veyractl.exe then refuses mqtts:// and says why
#   -j N              parallel jobs (default 2); everything runs at the lowest CPU priority
#
# OpenSSL comes from Debian's source package openssl of this machine's release (Debian's
# patches applied; the newest version the archive of the machine's own apt sources serves,
# scripts/debian-source.sh), built as the DLLs of libcrypto and libssl only: no static
# libraries, programs, tests, manuals, engines or provider modules. Where it cannot be fetched, Paho is built without TLS and this
# script says so; the next run tries again. Debian serves Paho's source package without its
# tarball here, hence the upstream archive (the same version as Debian 12's), checked against
# its digest.
set -euo pipefail

PAHO_VERSION=1.3.12
PAHO_SHA256=e3ba8ddc8a1fdb4e819d6c54a9420a887a3da2c5c98c7ba52a618b902d9cd271
OPENSSL_SERIES=3
# Raise when a configuration below changes, so caches built the old way are rebuilt.
OPENSSL_RECIPE="openssl $OPENSSL_SERIES mingw64 dlls-only 2"
PAHO_RECIPE="$PAHO_VERSION shared async 2"

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/veyra"
paho_archive=""
[ -d "$root/../shared/paho-mqtt-c" ] &&
    paho_archive="$(cd "$root/../shared/paho-mqtt-c" && pwd)/paho.mqtt.c-$PAHO_VERSION.tar.xz"
prefix="$cache/paho-mqtt-c-$PAHO_VERSION-mingw"
openssl_prefix="$cache/openssl-$OPENSSL_SERIES-mingw"
tls=1
jobs=2

usage() { sed -n '2,23p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

while [ $# -gt 0 ]; do
    case "$1" in
    --paho) paho_archive="$2"; shift 2 ;;
    --prefix) prefix="$2"; shift 2 ;;
    --openssl-prefix) openssl_prefix="$2"; shift 2 ;;
    --no-tls) tls=0; shift ;;
    -j) jobs="$2"; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "Unknown option: $1" >&2; usage >&2; exit 2 ;;
    esac
done
toolchain="$root/cmake/mingw-w64-x86_64-qt.cmake"
cross=x86_64-w64-mingw32

for tool in "$cross-gcc-posix" "$cross-windres" cmake ninja make perl dpkg-source; do
    command -v "$tool" >/dev/null || {
        echo "$tool not found: run scripts/deps.sh's package install (source scripts/deps.sh; veyra_install_deps)" >&2
        exit 1
    }
done
now() { date +%s; }
took() { echo "== $1: $(($(now) - $2)) s"; }
recipe_of() { cat "$1/veyra-recipe.txt" 2>/dev/null || true; }

# Empties a cache folder for a new build, unless it holds something else than one of ours.
clear_prefix() {
    local dir="$1"
    if [ -e "$dir" ] && [ ! -f "$dir/veyra-recipe.txt" ] && [ -n "$(ls -A "$dir" 2>/dev/null)" ]; then
        echo "$dir holds something other than a build of this script; give another folder" >&2
        exit 1
    fi
    rm -rf "$dir"
}

# OpenSSL's libraries into $openssl_prefix. Status 3 when its source cannot be had; a
# build that fails ends the script.
build_openssl() {
    local work="$openssl_prefix.work" started source version step
    started=$(now)
    clear_prefix "$openssl_prefix"
    rm -rf "$work" && mkdir -p "$work"
    # shellcheck source=debian-source.sh
    . "$root/scripts/debian-source.sh"
    source="$(veyra_debian_source "$work" openssl)" || return 3
    version="$(cd "$source" && dpkg-parsechangelog -S Version)"
    case "$version" in
    "$OPENSSL_SERIES".*) ;;
    *) echo "Debian's openssl here is $version, not $OPENSSL_SERIES.x: this script's recipe needs a look" >&2
        return 3 ;;
    esac
    took "openssl $version source" "$started"
    step=$(now)
    # Configure puts the cross prefix before CC, AR, RANLIB and RC: gcc-posix is the thread
    # model of every other Windows part. Only the two DLLs are made: OpenSSL's own targets
    # would compile every file a second time for the static libraries, and make the
    # program, engines, provider modules and manuals too.
    (cd "$source" && CC=gcc-posix nice -n 19 ./Configure mingw64 shared no-tests \
        --cross-compile-prefix="$cross-" --prefix="$openssl_prefix" --libdir=lib >"$work/configure.log" 2>&1 &&
        nice -n 19 make -s build_generated >"$work/build.log" 2>&1 &&
        nice -n 19 make -s -j"$jobs" libcrypto-3-x64.dll libssl-3-x64.dll >>"$work/build.log" 2>&1) || {
        tail -n 30 "$work/configure.log" "$work/build.log" >&2
        echo "OpenSSL $version did not build for Windows (the log is in $work)" >&2
        exit 1
    }
    mkdir -p "$openssl_prefix/bin" "$openssl_prefix/lib" "$openssl_prefix/include/openssl"
    cp "$source/libcrypto-3-x64.dll" "$source/libssl-3-x64.dll" "$openssl_prefix/bin/"
    cp "$source/libcrypto.dll.a" "$source/libssl.dll.a" "$openssl_prefix/lib/"
    cp "$source"/include/openssl/*.h "$openssl_prefix/include/openssl/"
    cp "$source/LICENSE.txt" "$openssl_prefix/LICENSE.txt"
    echo "$version" >"$openssl_prefix/veyra-version.txt"
    echo "$OPENSSL_RECIPE" >"$openssl_prefix/veyra-recipe.txt"
    rm -rf "$work"
    took "openssl $version: libcrypto and libssl in $openssl_prefix" "$step"
}

# Paho's asynchronous client (with TLS when $1 is an OpenSSL folder) into $prefix.
build_paho() {
    local openssl="$1" work="$prefix.work" started
    started=$(now)
    clear_prefix "$prefix"
    rm -rf "$work" && mkdir -p "$work/src"
    tar -xJf "$paho_archive" -C "$work/src" --strip-components=1
    # mingw-w64's import library is librpcrt4.a: on a case-sensitive file system the
    # name as written (RpcRT4) is not found.
    sed -i 's/\bRpcRT4\b/rpcrt4/' "$work/src/src/CMakeLists.txt"
    local options=(-DPAHO_BUILD_SHARED=ON -DPAHO_BUILD_STATIC=OFF -DPAHO_BUILD_SAMPLES=OFF
        -DPAHO_ENABLE_TESTING=OFF -DPAHO_BUILD_DOCUMENTATION=OFF -DPAHO_WITH_SSL=OFF)
    if [ -n "$openssl" ]; then
        # The cross toolchain searches only below its roots: OpenSSL's folder is one.
        options+=(-DPAHO_WITH_SSL=ON -DOPENSSL_ROOT_DIR="$openssl" -DCMAKE_FIND_ROOT_PATH="$openssl")
    fi
    nice -n 19 cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" "${options[@]}" >"$work/configure.log"
    # Only the asynchronous client veyractl uses, with or without TLS; installed by hand,
    # since Paho's install wants all four of its libraries.
    local library=paho-mqtt3a
    [ -z "$openssl" ] || library=paho-mqtt3as
    nice -n 19 cmake --build "$work/build" --parallel "$jobs" --target "$library" >"$work/build.log" || {
        tail -n 30 "$work/build.log" >&2
        exit 1
    }
    mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include"
    cp "$work/build/src/lib$library.dll" "$prefix/bin/"
    cp "$work/build/src/lib$library.dll.a" "$prefix/lib/"
    (cd "$work/src/src" && cp MQTTAsync.h MQTTClientPersistence.h MQTTProperties.h MQTTReasonCodes.h \
        MQTTSubscribeOpts.h MQTTExportDeclarations.h "$prefix/include/")
    for file in LICENSE epl-v20 edl-v10 notice.html; do
        cp "$work/src/$file" "$prefix/"
    done
    # Where the OpenSSL DLLs it was linked with are, for the package; empty without TLS.
    echo "$openssl" >"$prefix/veyra-openssl.txt"
    echo "$paho_recipe" >"$prefix/veyra-recipe.txt"
    rm -rf "$work"
    took "Paho MQTT C $PAHO_VERSION ($([ -n "$openssl" ] && echo "with" || echo "without") TLS) in $prefix" "$started"
}

if [ "$tls" -eq 1 ] && [ "$(recipe_of "$openssl_prefix")" != "$OPENSSL_RECIPE" ]; then
    if ! build_openssl; then
        echo "No OpenSSL source for Windows: Paho is built without TLS, and veyractl.exe refuses mqtts://" >&2
        tls=0
    fi
fi
openssl=""
[ "$tls" -eq 0 ] || openssl="$openssl_prefix"
# The Paho of one OpenSSL build is rebuilt with the next one.
paho_recipe="$PAHO_RECIPE no-tls"
[ -z "$openssl" ] || paho_recipe="$PAHO_RECIPE tls($OPENSSL_RECIPE)"
if [ "$(recipe_of "$prefix")" = "$paho_recipe" ]; then
    echo "Paho MQTT C for Windows is already in $prefix ($paho_recipe)"
    exit 0
fi
if [ -z "$paho_archive" ] || [ ! -f "$paho_archive" ]; then
    echo "Missing ${paho_archive:-the Paho source archive}: give paho.mqtt.c-$PAHO_VERSION.tar.xz with --paho FILE" >&2
    exit 1
fi
if [ "$(sha256sum "$paho_archive" | cut -d' ' -f1)" != "$PAHO_SHA256" ]; then
    echo "$paho_archive is not the Paho MQTT C $PAHO_VERSION source this script knows (SHA-256 differs)" >&2
    exit 1
fi
build_paho "$openssl"
