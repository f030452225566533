# Sourced by run.sh and test.sh: installs what the build needs on Debian 12.
# As root it installs with apt-get; otherwise it names the missing packages and stops.

VEYRA_PACKAGES="g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev fonts-wqy-microhei fonts-wine clang-format qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev"
# The Windows build of the device library and its tests under Wine (scripts/build-windows.sh).
VEYRA_PACKAGES="$VEYRA_PACKAGES g++-mingw-w64-x86-64-posix wine64 wine"
# The fuzz targets (scripts/fuzz.sh): clang and its libFuzzer and sanitizer runtimes.
VEYRA_PACKAGES="$VEYRA_PACKAGES clang libclang-rt-14-dev"

veyra_install_deps() {
    local missing=""
    local pkg
    for pkg in $VEYRA_PACKAGES "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing="$missing $pkg"
        fi
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages:$missing" >&2
        echo "Install them with: sudo apt-get install$missing" >&2
        exit 1
    fi
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || { echo "apt-get update failed" >&2; exit 1; }
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing || { echo "apt-get install failed" >&2; exit 1; }
}

veyra_build() {
    local root="$1"
    cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
    cmake --build "$root/build" -j"$(nproc)" || exit 1
}

# Fails when a C or C++ file of the project is not as the project's .clang-format has it.
veyra_check_format() {
    local root="$1"
    local dirs="" dir files
    for dir in app cli config device extras i18n sdk sim tests bench fuzz update weighing; do
        [ -d "$root/$dir" ] && dirs="$dirs $dir"
    done
    # shellcheck disable=SC2086
    files="$(cd "$root" && find $dirs -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)"
    [ -z "$files" ] && return 0
    # shellcheck disable=SC2086
    if ! (cd "$root" && clang-format --dry-run --Werror $files); then
        echo "Not formatted: run clang-format -i on the files above" >&2
        exit 1
    fi
}
