# Sourced by run.sh and test.sh: installs what the build needs on Debian 12.
# As root it installs with apt-get; otherwise it names the missing packages and stops.

# The tool and the module simulator (run.sh).
VEYRA_RUN_PACKAGES="g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev fonts-wqy-microhei qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev"
# veyractl's broker link (watch --mqtt): Eclipse Paho's C client. Every build configures it.
VEYRA_RUN_PACKAGES="$VEYRA_RUN_PACKAGES libpaho-mqtt-dev"
# The Debian package (scripts/deb.sh): CPack's DEB generator finds the programs with file and
# their dependencies with dpkg-shlibdeps.
VEYRA_DEB_PACKAGES="dpkg-dev file"
# veyractl's OPC UA server in the package (scripts/build-open62541.sh, see below).
VEYRA_DEB_PACKAGES="$VEYRA_DEB_PACKAGES python3 libssl-dev util-linux"
# Everything the tests need (test.sh): the format check, the Windows build of the device
# library and its tests under Wine (scripts/build-windows.sh), and the fuzz targets
# (scripts/fuzz.sh) with clang's libFuzzer and sanitizer runtimes.
VEYRA_PACKAGES="$VEYRA_RUN_PACKAGES clang-format fonts-wine"
VEYRA_PACKAGES="$VEYRA_PACKAGES g++-mingw-w64-x86-64-posix wine64 wine"
# veyractl.exe's broker link (scripts/build-paho-windows.sh): Debian's openssl source package,
# unpacked with dpkg-source and configured with Perl, and Paho's source built with CMake.
VEYRA_PACKAGES="$VEYRA_PACKAGES dpkg-dev make perl"
# The Windows installer (scripts/build-windows.sh) and the tests of the installed window
# under Wine: a virtual display, and clicks and window look-ups on it.
VEYRA_PACKAGES="$VEYRA_PACKAGES nsis xvfb xauth xdotool"
VEYRA_PACKAGES="$VEYRA_PACKAGES clang libclang-rt-14-dev"
# A broker of the tests' own (tests/mqtt), and openssl for the certificates of its TLS test.
VEYRA_PACKAGES="$VEYRA_PACKAGES mosquitto openssl"
# veyractl serve --opcua (scripts/build-open62541.sh): open62541 built from its source with
# Python's generators of its types and of the OPC 40200 NodeSets, OpenSSL for the secure
# endpoints, and flock for one build at a time of the shared cache.
VEYRA_PACKAGES="$VEYRA_PACKAGES python3 libssl-dev util-linux"
# The OPC UA client of its tests (tests/opcua), node-opcua from the npm registry: Node.js and
# npm, where the machine has no Node.js of its own (veyra_install_deps).
VEYRA_NODE_PACKAGES="nodejs npm"
# The Debian package and its checks (tests/debian): lintian, the validators of the menu entry
# and of the AppStream data, and man for the manual pages' warnings.
VEYRA_PACKAGES="$VEYRA_PACKAGES $VEYRA_DEB_PACKAGES lintian desktop-file-utils appstream man-db"

# How long to wait for another package install (a fresh machine's updates running in the
# background, say) to let go of the package lock, in seconds.
VEYRA_LOCK_WAIT_SECONDS="${VEYRA_LOCK_WAIT_SECONDS:-900}"
# The locks apt and dpkg take.
VEYRA_PACKAGE_LOCKS="${VEYRA_PACKAGE_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock}"

# The command and process holding one of the package locks, or nothing.
veyra_package_lock_holder() {
    local lock
    for lock in $VEYRA_PACKAGE_LOCKS; do
        lslocks -n -o COMMAND,PID,PATH 2>/dev/null | awk -v path="$lock" '$3 == path { print $1 " (pid " $2 ")"; exit }' |
            grep . && return 0
    done
    return 0
}

# Waits until no other program holds the package lock, telling what it waits for; gives up
# after VEYRA_LOCK_WAIT_SECONDS.
veyra_wait_for_package_lock() {
    local waited=0 holder
    while holder="$(veyra_package_lock_holder)" && [ -n "$holder" ]; do
        if [ "$waited" -ge "$VEYRA_LOCK_WAIT_SECONDS" ]; then
            echo "The package lock is still held by $holder after ${waited} s; run this again once it is free" >&2
            echo "(or wait longer: VEYRA_LOCK_WAIT_SECONDS=N)" >&2
            exit 1
        fi
        if [ $((waited % 30)) -eq 0 ]; then
            echo "Waiting for another package install to finish: $holder holds the package lock" \
                "(${waited} s of at most ${VEYRA_LOCK_WAIT_SECONDS} s)" >&2
        fi
        sleep 5
        waited=$((waited + 5))
    done
}

# Installs the packages named (default: all of VEYRA_PACKAGES) that are missing.
veyra_install_packages() {
    local missing=""
    local pkg
    for pkg in "$@"; do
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
    veyra_wait_for_package_lock
    apt-get update -qq || { echo "apt-get update failed" >&2; exit 1; }
    veyra_wait_for_package_lock
    # The lock may be taken again between the check and the install: apt waits for it too.
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout="$VEYRA_LOCK_WAIT_SECONDS" $missing ||
        { echo "apt-get install failed" >&2; exit 1; }
}

# Everything the tests need, and any extra packages named. Node.js and npm only where no npm
# runs yet: a Node.js installed otherwise (a newer one, with its own npm) stays as it is.
veyra_install_deps() {
    local node=""
    command -v npm >/dev/null 2>&1 || node="$VEYRA_NODE_PACKAGES"
    # shellcheck disable=SC2086
    veyra_install_packages $VEYRA_PACKAGES $node "$@"
}

# Only what the tool and the simulator need.
veyra_install_run_deps() {
    # shellcheck disable=SC2086
    veyra_install_packages $VEYRA_RUN_PACKAGES
}

# What the tool and the simulator need, and what makes their Debian package.
veyra_install_deb_deps() {
    # shellcheck disable=SC2086
    veyra_install_packages $VEYRA_RUN_PACKAGES $VEYRA_DEB_PACKAGES
}

# Builds in build/: every target, or only the targets named.
veyra_build() {
    local root="$1"
    shift
    local targets=()
    local target
    for target in "$@"; do
        targets+=(--target "$target")
    done
    cmake -S "$root" --preset default >/dev/null || exit 1
    cmake --build "$root/build" -j"$(nproc)" "${targets[@]}" || exit 1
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
