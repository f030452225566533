#!/usr/bin/env bash
# Cross-builds for 64-bit Windows with mingw-w64.
#
#   scripts/build-windows.sh [--qt DIR] [--library-only] [OUT]
#
# 1. Always: the parts without Qt, VeyraSDK.dll and the library's end-to-end test programs,
#    into OUT/bin/ (default build/windows); the Linux build's ctest runs them under Wine.
# 2. When Qt for Windows is there (--qt DIR, default the cache of scripts/build-qt-windows.sh):
#    Eclipse Paho MQTT C with OpenSSL for veyractl.exe's broker link (cached,
#    scripts/build-paho-windows.sh); VeyraTool.exe, veyractl.exe and VeyraSDK.dll against
#    Qt's DLLs (build/windows-tool), put together with Qt's, Paho's and OpenSSL's DLLs, Qt's
#    plugins, the compiler's runtime DLLs, the language files and the licences in
#    build/windows-package/VeyraTool/, zipped beside it, and the installer
#    VeyraTool-<version>-setup.exe made with NSIS (docs/windows.md).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
qt="${VEYRA_QT_WINDOWS:-${XDG_CACHE_HOME:-$HOME/.cache}/veyra/qt-6.4.2-mingw}"
paho="${XDG_CACHE_HOME:-$HOME/.cache}/veyra/paho-mqtt-c-1.3.12-mingw"
library_only=0
out=""
while [ $# -gt 0 ]; do
    case "$1" in
    --qt) qt="$2"; shift 2 ;;
    --library-only) library_only=1; shift ;;
    -*) echo "usage: build-windows.sh [--qt DIR] [--library-only] [OUT]" >&2; exit 2 ;;
    *) out="$1"; shift ;;
    esac
done
out="${out:-$root/build/windows}"
jobs="${VEYRA_JOBS:-$(nproc)}"
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    echo "x86_64-w64-mingw32-g++-posix not found (Debian: g++-mingw-w64-x86-64-posix)" >&2
    exit 1
fi
started=$(date +%s)
cmake -S "$root" -B "$out" --preset windows >/dev/null
cmake --build "$out" -j"$jobs"
echo "== the library's Windows build: $(($(date +%s) - started)) s"
[ "$library_only" -eq 1 ] && exit 0
tool_build="$root/build/windows-tool"
package_root="$root/build/windows-package"
if [ ! -f "$qt/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
    echo "VeyraTool.exe not built: no Qt for Windows in $qt (build it once with scripts/build-qt-windows.sh," \
        "40 to 80 minutes on 2 cores, or give --qt DIR)"
    # The Wine tests would otherwise install a package of an earlier build as if it were this one.
    rm -rf "$package_root"
    exit 0
fi

bash "$root/scripts/build-paho-windows.sh" --prefix "$paho"
openssl="$(cat "$paho/veyra-openssl.txt")" # empty: Paho without TLS
package="$package_root/VeyraTool"
version="$(sed -n 's/^project(VeyraTool VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"

# The tool, the companion and the library, against Qt's DLLs; veyractl's broker link
# against Paho's (with TLS, or without it: the other library is named NOTFOUND, so that a
# build folder configured the other way before does not keep it).
build_tool() {
    local step paho_library=(-DVEYRA_PAHO_ASYNC_TLS="$paho/lib/libpaho-mqtt3as.dll.a" -DVEYRA_PAHO_ASYNC=NOTFOUND)
    [ -n "$openssl" ] ||
        paho_library=(-DVEYRA_PAHO_ASYNC_TLS=NOTFOUND -DVEYRA_PAHO_ASYNC="$paho/lib/libpaho-mqtt3a.dll.a")
    step=$(date +%s)
    cmake -S "$root" -B "$tool_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64-qt.cmake" \
        "${paho_library[@]}" -DVEYRA_PAHO_INCLUDE="$paho/include" >/dev/null
    cmake --build "$tool_build" -j"$jobs" --target VeyraTool veyractl VeyraSDK
    echo "== VeyraTool.exe, veyractl.exe, VeyraSDK.dll: $(($(date +%s) - step)) s"
}

# The DLLs a program or DLL imports that come with Qt, Paho, OpenSSL or the compiler (not
# Windows' own).
imported_dlls() {
    x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'
}
dll_source() {
    local dir
    for dir in "$qt/bin" "$paho/bin" ${openssl:+"$openssl/bin"} /usr/lib/gcc/x86_64-w64-mingw32/12-posix \
        /usr/x86_64-w64-mingw32/lib; do
        [ -f "$dir/$1" ] && echo "$dir/$1" && return 0
    done
    return 0
}
# Copies into the package every DLL the files there import, and what those import in turn.
copy_imported_dlls() {
    local changed=1 file dll source
    while [ "$changed" -eq 1 ]; do
        changed=0
        while IFS= read -r file; do
            for dll in $(imported_dlls "$file"); do
                source="$(dll_source "$dll")"
                if [ -n "$source" ] && [ ! -f "$package/$dll" ]; then
                    cp "$source" "$package/$dll"
                    changed=1
                fi
            done
        done < <(find "$package" -name '*.exe' -o -name '*.dll')
    done
}

# One folder with everything the tool needs on a Windows without Qt: Qt as DLLs beside the
# program (they can be replaced, as Qt's LGPL asks), and the platform and style plugins in
# the sub-folders where Qt looks beside the program.
assemble_package() {
    rm -rf "$package_root"
    mkdir -p "$package/platforms" "$package/styles"
    cp "$tool_build/bin/VeyraTool.exe" "$tool_build/bin/veyractl.exe" "$tool_build/bin/VeyraSDK.dll" "$package/"
    cp "$qt/plugins/platforms/qwindows.dll" "$package/platforms/"
    cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$package/styles/"
    cp "$root"/lang/*.lng "$package/"
    copy_imported_dlls
    # Debugging symbols only (Qt's DLLs and the runtime's carry them): a third of the size.
    find "$package" -name '*.exe' -o -name '*.dll' | xargs x86_64-w64-mingw32-strip --strip-debug
    cp "$root/LICENSE" "$package/LICENSE.txt"
    cp /usr/share/common-licenses/LGPL-3 "$package/LICENSE-LGPL-3.txt"
    cp /usr/share/common-licenses/GPL-3 "$package/LICENSE-GPL-3.txt"
    add_third_party_notices
    (cd "$package_root" && cmake -E tar cf "VeyraTool-$version-windows.zip" --format=zip VeyraTool)
    echo "== $package_root/VeyraTool-$version-windows.zip ($(du -sh "$package" | cut -f1) unpacked)"
}

# THIRD-PARTY.txt, and the licences of Paho and OpenSSL; OpenSSL's paragraph names the
# version of Debian's source package built, and goes where Paho was built without TLS.
add_third_party_notices() {
    local openssl_version=""
    [ -z "$openssl" ] || openssl_version="$(cat "$openssl/veyra-version.txt")"
    awk -v version="$openssl_version" '
        /^@OPENSSL@$/ { in_openssl = 1; next }
        /^@END@$/ { in_openssl = 0; next }
        in_openssl && version == "" { next }
        { gsub(/@OPENSSL_VERSION@/, version); print }' "$root/scripts/windows/THIRD-PARTY.txt" \
        >"$package/THIRD-PARTY.txt"
    cp "$paho/LICENSE" "$package/LICENSE-Paho.txt"
    cp "$paho/epl-v20" "$package/LICENSE-Paho-EPL-2.0.txt"
    cp "$paho/edl-v10" "$package/LICENSE-Paho-EDL-1.0.txt"
    [ -z "$openssl" ] || cp "$openssl/LICENSE.txt" "$package/LICENSE-OpenSSL.txt"
}

# The NSIS lists of what to install and uninstall: exactly the package's files and folders.
write_installer_lists() {
    local file dir
    : >"$package_root/install-files.nsh"
    : >"$package_root/uninstall-files.nsh"
    while IFS= read -r dir; do
        echo "SetOutPath \"\$INSTDIR${dir:+\\$dir}\"" >>"$package_root/install-files.nsh"
        for file in $(cd "$package/$dir" && find . -maxdepth 1 -type f -printf '%f\n' | sort); do
            echo "File \"$package/${dir:+$dir/}$file\"" >>"$package_root/install-files.nsh"
            echo "Delete \"\$INSTDIR\\${dir:+$dir\\}$file\"" >>"$package_root/uninstall-files.nsh"
        done
        if [ -n "$dir" ]; then
            echo "RMDir \"\$INSTDIR\\$dir\"" >>"$package_root/uninstall-files.nsh"
        fi
    done < <(cd "$package" && find . -type d -printf '%P\n' | sort -r)
}

make_installer() {
    if ! command -v makensis >/dev/null; then
        echo "Installer not made: makensis not found (Debian: nsis)"
        return 0
    fi
    write_installer_lists
    makensis -V2 -DVERSION="$version" -DLISTS="$package_root" \
        -DOUTFILE="$package_root/VeyraTool-$version-setup.exe" "$root/scripts/windows/installer.nsi"
    echo "== $package_root/VeyraTool-$version-setup.exe"
}

build_tool
assemble_package
make_installer
