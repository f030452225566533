# Sourced by run.sh and test.sh: installs what the build needs on Debian 12.
# As root it installs with apt-get; otherwise it names the missing packages and stops.

VEYRA_PACKAGES="g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev fonts-wqy-microhei fonts-wine"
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
