#!/usr/bin/env bash
# Cross-builds the Qt the Windows programs need (Qt 6.4.2: qtbase, qtserialport, qtcharts) as
# DLLs for 64-bit Windows with Debian's mingw-w64, and installs it into a cache folder outside
# the repository. A cache built by the same recipe is reused; any other is rebuilt. A packed
# build of this script (--archive) whose recipe is the same is unpacked instead of building.
#
#   scripts/build-qt-windows.sh [--prefix DIR] [--modules DIR] [--archive FILE] [--no-source]
#                               [--work DIR] [-j N] [--keep-build]
#
#   --prefix     where Qt goes (default: ${XDG_CACHE_HOME:-$HOME/.cache}/veyra/qt-6.4.2-mingw)
#   --modules    folder with qtserialport-everywhere-src-6.4.2.tar.xz and
#                qtcharts-everywhere-src-6.4.2.tar.xz (default: ../shared/qt-windows beside the
#                repository, when it exists)
#   --archive    a Qt installed by this script and packed as .tar.xz with one top folder
#                (default: qt-6.4.2-mingw.tar.xz in the --modules folder); taken when the
#                recipe stamp inside is this script's recipe
#   --no-source  only the cache or the archive: when neither fits, say so and end with
#                status 3 instead of building from source
#   --work       sources and build trees (default: PREFIX.work; removed after a good build
#                unless --keep-build)
#   -j N         parallel jobs (default 2); everything runs at the lowest CPU priority
#
# qtbase comes from Debian's source package qt6-base (Debian's patches applied), fetched
# from the archive of the machine's own apt sources through a package list of this script's
# own, so the system's package lists stay as they are (scripts/debian-source.sh). The archive
# reached here lacks the tarballs of qtserialport and qtcharts, hence the upstream archives
# from --modules. Host tools come from Debian's Qt 6.4.2 (same version). Building takes 40 to
# 80 minutes on 2 cores, depending on what else runs; unpacking the archive seconds
# (docs/windows.md).
set -euo pipefail

QT_VERSION=6.4.2
QT_DEBIAN_VERSION=6.4.2+dfsg-10
# Raise when the configuration below changes, so caches built the old way are rebuilt.
QT_RECIPE="$QT_VERSION shared-release 1"

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="${XDG_CACHE_HOME:-$HOME/.cache}/veyra/qt-$QT_VERSION-mingw"
modules=""
[ -d "$root/../shared/qt-windows" ] && modules="$(cd "$root/../shared/qt-windows" && pwd)"
archive=""
from_source=1
work=""
jobs=2
keep_build=0

usage() { sed -n '2,29p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }

while [ $# -gt 0 ]; do
    case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    --modules) modules="$2"; shift 2 ;;
    --archive) archive="$2"; shift 2 ;;
    --no-source) from_source=0; shift ;;
    --work) work="$2"; shift 2 ;;
    -j) jobs="$2"; shift 2 ;;
    --keep-build) keep_build=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "Unknown option: $1" >&2; usage >&2; exit 2 ;;
    esac
done
work="${work:-$prefix.work}"
stamp="$prefix/veyra-qt-recipe.txt"
toolchain="$root/cmake/mingw-w64-x86_64-qt.cmake"
[ -n "$archive" ] || [ -z "$modules" ] || archive="$modules/qt-$QT_VERSION-mingw.tar.xz"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$QT_RECIPE" ]; then
    echo "Qt for Windows is already in $prefix ($QT_RECIPE)"
    exit 0
fi
if [ -e "$prefix" ]; then
    if [ ! -f "$stamp" ] && [ ! -d "$prefix/lib/cmake/Qt6" ] && [ -n "$(ls -A "$prefix")" ]; then
        echo "$prefix holds something other than a Qt build; give another --prefix" >&2
        exit 1
    fi
    echo "Replacing: $prefix holds '$(cat "$stamp" 2>/dev/null || echo "an unfinished build")', not '$QT_RECIPE'"
    rm -rf "$prefix"
fi

# The recipe stamp inside a packed Qt, or nothing.
archive_recipe() {
    tar -xJOf "$1" --wildcards '*/veyra-qt-recipe.txt' 2>/dev/null || true
}

# Unpacks the archive beside the prefix and moves it into place once whole, so that an
# interrupted unpack never passes for a finished Qt.
unpack_archive() {
    local started unpacking="$prefix.unpacking"
    started=$(date +%s)
    rm -rf "$unpacking" && mkdir -p "$unpacking"
    tar -xJf "$archive" -C "$unpacking" --strip-components=1
    if [ "$(cat "$unpacking/veyra-qt-recipe.txt" 2>/dev/null)" != "$QT_RECIPE" ]; then
        rm -rf "$unpacking"
        echo "$archive unpacked without its recipe stamp at the top" >&2
        return 1
    fi
    mv "$unpacking" "$prefix"
    echo "== Qt for Windows unpacked from $archive into $prefix in $(($(date +%s) - started)) s"
}

if [ -n "$archive" ] && [ -f "$archive" ]; then
    found_recipe="$(archive_recipe "$archive")"
    if [ "$found_recipe" = "$QT_RECIPE" ]; then
        unpack_archive && exit 0
    else
        echo "Not taking $archive: it was built by the recipe '${found_recipe:-unknown}', not '$QT_RECIPE'"
    fi
fi
if [ "$from_source" -eq 0 ]; then
    echo "No Qt for Windows of the recipe '$QT_RECIPE' in $prefix${archive:+ or $archive}; building it" \
        "from source takes 40 to 80 minutes on 2 cores: scripts/build-qt-windows.sh" >&2
    exit 3
fi

for tool in x86_64-w64-mingw32-g++-posix dpkg-source ninja /usr/lib/qt6/libexec/moc; do
    command -v "$tool" >/dev/null || [ -x "$tool" ] || {
        echo "$tool not found: run scripts/deps.sh's package install (source scripts/deps.sh; veyra_install_deps)" >&2
        exit 1
    }
done
archive() { echo "$modules/$1-everywhere-src-$QT_VERSION.tar.xz"; }
for module in qtserialport qtcharts; do
    if [ -z "$modules" ] || [ ! -f "$(archive "$module")" ]; then
        echo "Missing $(archive "$module"): give the folder holding the upstream $module $QT_VERSION" \
            "archive with --modules DIR" >&2
        exit 1
    fi
done

mkdir -p "$work"
work="$(cd "$work" && pwd)"
build() { nice -n 19 cmake --build "$1" --parallel "$jobs"; }
now() { date +%s; }
took() { echo "== $1: $(($(now) - $2)) s"; }

# Fetches and unpacks Debian's qt6-base through a private source list into $work/qtbase.
fetch_qtbase() {
    local unpacked
    # shellcheck source=debian-source.sh
    . "$root/scripts/debian-source.sh"
    unpacked="$(veyra_debian_source "$work" qt6-base "$QT_DEBIAN_VERSION")"
    mv "$unpacked" "$work/qtbase"
    # Without Direct2D the font database class it guards is still asked for; keep it out.
    patch -d "$work/qtbase" -p1 <"$root/scripts/qt-windows/qtbase-mingw-no-direct2d.patch"
}

# The smallest qtbase the tool needs: Core, Gui, Widgets, Test, the windows and offscreen
# platform plugins (offscreen needs FreeType). Debian's repacked source lacks wintab, hence
# no tablet events.
configure_qtbase() {
    mkdir -p "$work/build-qtbase"
    (cd "$work/build-qtbase" && nice -n 19 "$work/qtbase/configure" \
        -prefix "$prefix" -release -shared \
        -qt-host-path /usr -nomake examples -nomake tests \
        -no-opengl -no-feature-vulkan -no-feature-direct2d -no-feature-tabletevent \
        -no-feature-network -no-feature-sql -no-feature-dbus -no-feature-concurrent \
        -no-feature-printsupport -no-feature-xml \
        -no-feature-androiddeployqt -no-feature-windeployqt \
        -qt-zlib -qt-libpng -no-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion \
        -no-zstd -no-icu \
        -- -G Ninja -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain")
}

# Builds one of the add-on modules against the installed qtbase.
build_module() {
    local module="$1" started
    started=$(now)
    rm -rf "$work/$module" "$work/build-$module"
    mkdir -p "$work/build-$module" "$work/$module"
    tar -xJf "$(archive "$module")" -C "$work/$module" --strip-components=1
    (cd "$work/build-$module" && nice -n 19 "$prefix/bin/qt-configure-module" "$work/$module")
    build "$work/build-$module"
    cmake --install "$work/build-$module" >/dev/null
    took "$module" "$started"
}

started=$(now)
[ -x "$work/qtbase/configure" ] || fetch_qtbase
took "qtbase source" "$started"
step=$(now)
[ -f "$work/build-qtbase/CMakeCache.txt" ] || configure_qtbase
took "qtbase configure" "$step"
step=$(now)
build "$work/build-qtbase"
cmake --install "$work/build-qtbase" >/dev/null
took "qtbase build" "$step"
build_module qtserialport
build_module qtcharts
echo "$QT_RECIPE" >"$stamp"
[ "$keep_build" -eq 1 ] || rm -rf "$work"
took "Qt for Windows in $prefix ($(du -sh "$prefix" | cut -f1))" "$started"
