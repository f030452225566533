#!/usr/bin/env bash
# The Debian package as a user meets it. One phase per run (ctest's fixture keeps the order):
#
#   package_test.sh package|contents|lintian|installed|window|install <build folder> <work folder>
#                   <project version> <package version> <x11_grab> <source folder>
#
#   package    CPack makes build/debian/veyratool_<version>_<arch>.deb from the build
#   contents   its control fields, its files against tests/debian/files.txt, owners and modes,
#              the ELF files (stripped, no RPATH, no bundled Qt), the desktop entry, the
#              AppStream data, the manual pages, the completion and the service template
#   lintian    lintian finds nothing but what the package's overrides explain
#   installed  unpacked into a throwaway root: veyractl --version, ports and a read of kivsim
#              (also run from that root), and the window offscreen, each loading the
#              library from the root's private folder without LD_LIBRARY_PATH
#   window     the window from that root on a virtual display against kivsim: "打开", the
#              weight follows the load; a picture of it (window.png)
#   install    as root only: dpkg -i, the programs from PATH, dpkg --purge, nothing left
#
# Exit code 77 (skipped) with the reason when a tool it needs is missing.
set -uo pipefail
phase="$1" build="$(realpath "$2")" work_root="$(realpath -m "$3")" project_version="$4" version="$5"
x11_grab="$(realpath -m "$6")" source="$(realpath "$7")"
expected_files="$source/tests/debian/files.txt"
# A folder for each phase: those that need no display may run side by side.
work="$work_root/$phase"
root="$work/root"
started_pids=()

skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAILED: $*"
    exit 1
}
finish() {
    local pid
    for pid in "${started_pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${started_pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
}
trap finish EXIT

unpack() {
    local deb
    deb="$(deb_file)"
    rm -rf "$root" && mkdir -p "$root"
    dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
}

deb_file() {
    local deb
    deb="$(ls "$build"/debian/veyratool_"$version"_*.deb 2>/dev/null | head -n 1)"
    [ -n "$deb" ] || fail "no package veyratool_${version}_*.deb in $build/debian (did debian.package run?)"
    echo "$deb"
}

phase_package() {
    command -v dpkg-shlibdeps >/dev/null || skip "dpkg-shlibdeps not installed (dpkg-dev; scripts/deps.sh installs it)"
    rm -rf "$build/debian" "$work_root"
    mkdir -p "$work"
    local start=$SECONDS
    (cd "$build" && cpack --config CPackConfig.cmake >"$work/cpack.txt" 2>&1) ||
        fail "cpack failed: $(cat "$work/cpack.txt")"
    local deb
    deb="$(deb_file)"
    echo "Made $(basename "$deb") in $((SECONDS - start)) s: $(stat -c %s "$deb") bytes," \
        "installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
}

# The package's entries as "type path[ -> target]", sorted (dpkg-deb's listing without
# owners, modes, sizes and dates).
entries_of() {
    dpkg-deb -c "$1" | awk '{
        type = substr($1, 1, 1); path = $6; sub(/^\./, "", path); sub(/\/$/, "", path);
        if (path == "") next;
        line = type " " path; if (type == "l") line = line " -> " $8; print line }' | LC_ALL=C sort
}

check_control() {
    local deb="$1" field depends
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), not $version"
    [ "${version%-*}" = "$project_version" ] ||
        fail "scripts/debian/changelog is at ${version%-*}, the project at $project_version: add an entry"
    # dpkg's count of the unpacked files in KiB; a file counted twice would be far off.
    local size actual
    size="$(dpkg-deb -f "$deb" Installed-Size)"
    actual="$(du -sk --apparent-size "$root" | cut -f1)"
    [ "$size" -ge $((actual * 9 / 10)) ] && [ "$size" -le $((actual * 11 / 10)) ] ||
        fail "Installed-Size is $size KiB, the unpacked files take $actual KiB"
    echo "Installed-Size: $size KiB (unpacked: $actual KiB)"
    depends="$(dpkg-deb -f "$deb" Depends)"
    echo "Depends: $depends"
    echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"
    for field in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6charts6 libpaho-mqtt1.3 \
        libstdc++6 libc6 fonts-wqy-microhei; do
        grep -q "\(^\|, \)$field\( \|,\|$\)" <<<"$depends" || fail "Depends names no $field"
    done
}

check_files() {
    local deb="$1" listing
    entries_of "$deb" >"$work/files.txt"
    if ! diff -u "$expected_files" "$work/files.txt" >"$work/files.diff"; then
        cat "$work/files.diff"
        fail "the package's files differ from tests/debian/files.txt (- expected, + in the package)"
    fi
    echo "Files as tests/debian/files.txt: $(grep -c '^-' "$work/files.txt") files," \
        "$(grep -c '^l' "$work/files.txt") links"
    listing="$(dpkg-deb -c "$deb")"
    grep -v ' root/root ' <<<"$listing" && fail "entries not owned by root/root"
    # Programs 0755, everything else 0644, folders 0755.
    awk '{ path = $6; mode = $1 }
         mode ~ /^d/ && mode != "drwxr-xr-x" { print; bad = 1 }
         mode ~ /^-/ && path ~ /\/lib\/veyratool\/(VeyraTool|veyractl|kivsim)$/ && mode != "-rwxr-xr-x" { print; bad = 1 }
         mode ~ /^-/ && path !~ /\/lib\/veyratool\/(VeyraTool|veyractl|kivsim)$/ && mode != "-rw-r--r--" { print; bad = 1 }
         END { exit bad }' <<<"$listing" || fail "entries above have the wrong mode"
}

check_elf() {
    local file elves=0
    while IFS= read -r file; do
        file -b "$file" | grep -q '^ELF' || continue
        elves=$((elves + 1))
        file -b "$file" | grep -q ', stripped' || fail "${file#"$root"} is not stripped"
        readelf -dW "$file" | grep -E 'R(UN)?PATH' && fail "${file#"$root"} carries a library search path"
        readelf -dW "$file" | grep -q 'BIND_NOW' || fail "${file#"$root"} is not linked with -z now"
    done < <(find "$root" -type f)
    [ "$elves" -eq 4 ] || fail "$elves ELF files, expected 4 (VeyraTool, veyractl, kivsim, libVeyraSDK.so)"
    find "$root" \( -name 'libQt6*' -o -name 'libpaho*' -o -name '*.ttf' \) | grep . && fail "a bundled copy"
    echo "4 ELF files: stripped, no RPATH or RUNPATH, bound at start; no copy of Qt, Paho or a font"
}

check_integration() {
    local desktop="$root/usr/share/applications/org.veyratool.VeyraTool.desktop"
    local metainfo="$root/usr/share/metainfo/org.veyratool.VeyraTool.metainfo.xml"
    command -v desktop-file-validate >/dev/null || skip "desktop-file-validate not installed (desktop-file-utils)"
    command -v appstreamcli >/dev/null || skip "appstreamcli not installed (appstream)"
    desktop-file-validate "$desktop" || fail "desktop-file-validate finds fault with the menu entry"
    grep -qx 'Name=VeyraTool' "$desktop" && grep -qx 'Name\[zh\]=秤台上位机' "$desktop" ||
        fail "the menu entry is not named VeyraTool / 秤台上位机"
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli finds fault with the AppStream data"
    grep -q "<release version=\"$project_version\"" "$metainfo" || fail "the AppStream data is not of $project_version"
    grep -q '<image>.*\.png</image>' "$metainfo" || fail "the AppStream data shows no screenshot"
    local page out
    for page in VeyraTool veyractl kivsim; do
        out="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
            "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
        [ -z "$out" ] || fail "man warns about $page.1: $out"
    done
    bash -n "$root/usr/share/bash-completion/completions/veyractl" || fail "the completion is not valid bash"
    local unit="$root/usr/lib/systemd/system/veyractl-watch@.service"
    grep -q '^WantedBy=multi-user.target' "$unit" || fail "the service template has no [Install] section"
    if command -v systemd-analyze >/dev/null; then
        # Checked as an instance, against the root's veyractl in place of /usr/bin/veyractl.
        mkdir -p "$work/units"
        sed "s#/usr/bin/veyractl#$root/usr/bin/veyractl#" "$unit" >"$work/units/veyractl-watch@.service"
        out="$(SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no \
            "$work/units/veyractl-watch@scale3.service" 2>&1)" || fail "systemd-analyze verify: $out"
        [ -z "$out" ] || fail "systemd-analyze verify warns: $out"
        echo "Service template: systemd-analyze verify finds nothing"
    fi
    echo "Menu entry, AppStream data, manual pages and completion pass their checks"
}

phase_contents() {
    local deb
    deb="$(deb_file)"
    unpack
    check_control "$deb"
    check_files "$deb"
    check_elf
    check_integration
}

phase_lintian() {
    command -v lintian >/dev/null || skip "lintian not installed (scripts/deps.sh installs it)"
    mkdir -p "$work"
    local deb start=$SECONDS
    deb="$(deb_file)"
    # Everything is a finding, the pedantic and experimental tags too; overridden tags are
    # shown with their reason.
    lintian --display-level '>=pedantic' --display-experimental --show-overrides "$deb" \
        2>&1 | grep -v '^running with root privileges' >"$work/lintian.txt"
    echo "lintian $(lintian --print-version) in $((SECONDS - start)) s:"
    cat "$work/lintian.txt"
    grep -qE '^[EWIPX]: ' "$work/lintian.txt" && fail "lintian's findings above are neither mended nor explained"
    echo "lintian: no findings beyond the overrides above"
}


# The installed kivsim on a port directory of this run's own, as COM2; $sim_pid, $sim_trace.
start_simulator() {
    export XDG_RUNTIME_DIR="$work/run"
    rm -rf "$XDG_RUNTIME_DIR" && mkdir -m 700 -p "$XDG_RUNTIME_DIR"
    sim_trace="$work/kivsim-trace.txt"
    "$root/usr/bin/kivsim" --port COM2 --trace "$@" >"$work/kivsim-out.txt" 2>"$sim_trace" &
    sim_pid=$!
    started_pids+=("$sim_pid")
    local waited=0
    until grep -q ' ready$' "$work/kivsim-out.txt"; do
        [ $waited -lt 100 ] || fail "the installed kivsim did not start: $(cat "$work/kivsim-out.txt" "$sim_trace")"
        sleep 0.1
        waited=$((waited + 1))
    done
    echo "Installed kivsim: $(cat "$work/kivsim-out.txt")"
}

# Waits until process $1 has mapped the root's libVeyraSDK.so.
await_private_library() {
    local pid="$1" waited=0
    until grep -q "$root/usr/lib/veyratool/libVeyraSDK.so" "/proc/$pid/maps" 2>/dev/null; do
        kill -0 "$pid" 2>/dev/null || return 1
        [ $waited -lt 200 ] || return 1
        sleep 0.1
        waited=$((waited + 1))
    done
}

phase_installed() {
    unpack
    unset LD_LIBRARY_PATH
    local out
    out="$("$root/usr/bin/veyractl" --version)" || fail "veyractl --version failed"
    [ "$out" = "veyractl $project_version" ] || fail "veyractl --version says \"$out\""
    echo "\$ veyractl --version"$'\n'"$out"
    start_simulator --no-pacing
    out="$("$root/usr/bin/veyractl" ports)" || fail "veyractl ports failed: $out"
    echo "\$ veyractl ports"$'\n'"$out"
    grep -q "^COM2 → /dev/pts/" <<<"$out" || fail "veyractl ports does not list kivsim's COM2"
    # A read through the library: ld.so names the file it loaded.
    out="$(LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$root/usr/bin/veyractl" --port COM2 version)" ||
        fail "veyractl version against kivsim failed: $out"
    echo "\$ veyractl --port COM2 version"$'\n'"$out"
    grep -q "KIV-M2 FW" <<<"$out" || fail "no firmware version from kivsim"
    grep -h "file=$root/usr/lib/veyratool/libVeyraSDK.so .*dynamically loaded" "$work"/ld.* >/dev/null ||
        fail "veyractl did not load $root/usr/lib/veyratool/libVeyraSDK.so"
    echo "veyractl loaded the root's /usr/lib/veyratool/libVeyraSDK.so"
    # The window offscreen loads the library at start, before it shows.
    QT_QPA_PLATFORM=offscreen "$root/usr/bin/VeyraTool" >"$work/window-offscreen.txt" 2>&1 &
    local pid=$!
    started_pids+=("$pid")
    await_private_library "$pid" ||
        fail "the window did not load the root's libVeyraSDK.so: $(cat "$work/window-offscreen.txt")"
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "the window ended by itself: $(cat "$work/window-offscreen.txt")"
    echo "The window (offscreen) runs with the root's /usr/lib/veyratool/libVeyraSDK.so"
}

# The window's controls, in pixels from its top left corner: the design's positions
# (app/uMain.ui) plus the page control's frame and its row of tabs.
readonly PAGE_X=11 PAGE_Y=38
click_at() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
    sleep 0.5
}
# A picture of the window's net-weight figure; prints the digest of its pixels.
grab_weight() {
    local X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$window")"
    "$x11_grab" "$work/$1.png" $((X + 8 + 10 + 124)) $((Y + 479 + 12 + 11)) 152 42
}

phase_window() {
    for tool in Xvfb xdotool; do
        command -v "$tool" >/dev/null || skip "$tool not installed (scripts/deps.sh installs it)"
    done
    unpack
    unset LD_LIBRARY_PATH
    start_simulator --load 1.25 --load-step 2.5
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display.txt" >"$work/xvfb.txt" 2>&1 &
    started_pids+=("$!")
    local waited=0
    until [ -s "$work/display.txt" ]; do
        [ $waited -lt 100 ] || fail "Xvfb did not start: $(cat "$work/xvfb.txt")"
        sleep 0.1
        waited=$((waited + 1))
    done
    export DISPLAY=":$(cat "$work/display.txt")"
    # A settings folder of its own: nothing of the user's is read or written.
    export XDG_CONFIG_HOME="$work/config"
    env -u QT_QPA_PLATFORM "$root/usr/bin/VeyraTool" >"$work/window-out.txt" 2>&1 &
    local pid=$!
    started_pids+=("$pid")
    window=""
    local start=$SECONDS
    while [ -z "$window" ] && [ $((SECONDS - start)) -lt 60 ]; do
        window="$(xdotool search --onlyvisible --name "秤台上位机" 2>/dev/null | head -n 1)"
        sleep 0.5
    done
    [ -n "$window" ] || fail "no window titled 秤台上位机 within 60 s: $(cat "$work/window-out.txt")"
    echo "Window \"$(xdotool getwindowname "$window")\" up in $((SECONDS - start)) s"
    await_private_library "$pid" || fail "the window did not load the root's libVeyraSDK.so"
    sleep 1
    local closed first second
    closed="$(grab_weight weight-closed)"
    click_at $((PAGE_X + 135 + 75)) $((PAGE_Y + 189 + 16)) # 打开, on the default COM2:115200
    sleep 3
    [ "$(grep -c ' op ' "$sim_trace")" -gt 0 ] || fail "kivsim received nothing after 打开"
    echo "COM2 opened: kivsim received $(grep -c ' op ' "$sim_trace") requests"
    first="$(grab_weight weight-first)"
    kill -USR1 "$sim_pid" # 2.5 kg more on the platform
    sleep 3
    second="$(grab_weight weight-second)"
    [ "$first" != "$closed" ] || fail "the weight figure did not change after the port opened"
    [ "$second" != "$first" ] || fail "the weight figure did not follow the load (weight-*.png in $work)"
    echo "The weight figure follows kivsim's load (weight-first.png, weight-second.png)"
    local X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$window")"
    "$x11_grab" "$work/window.png" "$X" "$Y" "$WIDTH" "$HEIGHT" >/dev/null
    echo "A picture of the installed window: $work/window.png"
}

phase_install() {
    [ "$(id -u)" -eq 0 ] || skip "dpkg -i needs root; the throwaway root of debian.installed covers the files"
    dpkg-query -W -f='${Status}' veyratool 2>/dev/null | grep -q 'installed' &&
        skip "veyratool is installed on this machine already: left as it is"
    mkdir -p "$work"
    # One install test at a time on the machine, and after any other package install.
    exec 9>/tmp/veyratool-package-test.lock
    flock 9
    . "$source/scripts/deps.sh"
    veyra_wait_for_package_lock
    local deb
    deb="$(deb_file)"
    dpkg -i "$deb" >"$work/dpkg-install.txt" 2>&1 || {
        cat "$work/dpkg-install.txt"
        dpkg --purge veyratool >/dev/null 2>&1
        fail "dpkg -i failed (a dependency missing from scripts/deps.sh?)"
    }
    echo "dpkg -i $(basename "$deb"): $(dpkg-query -W -f='${Status}' veyratool)"
    dpkg -L veyratool | LC_ALL=C sort >"$work/installed-paths.txt"
    local path
    while IFS= read -r path; do
        [ -L "$path" ] || [ -f "$path" ] && echo "$path"
    done <"$work/installed-paths.txt" >"$work/installed-files.txt"
    local out
    out="$(env -i PATH=/usr/bin:/bin veyractl --version)" || fail "veyractl from PATH failed"
    echo "\$ veyractl --version: $out"
    [ "$(readlink -f "$(command -v VeyraTool)")" = /usr/lib/veyratool/VeyraTool ] || fail "VeyraTool is not on PATH"
    [ "$(man -w veyractl 2>/dev/null)" = /usr/share/man/man1/veyractl.1.gz ] || fail "man -w veyractl finds no page"
    out="$(bash -c '. /usr/share/bash-completion/completions/veyractl
        COMP_WORDS=(veyractl wat); COMP_CWORD=1; _veyractl; echo "${COMPREPLY[*]}"')"
    [ "$out" = watch ] || fail "the installed completion completes \"wat\" to \"$out\""
    echo "man -w veyractl: $(man -w veyractl); completion: veyractl wat<Tab> gives $out"
    # What a station's service would have left, for the purge to remove.
    mkdir -p /var/lib/private/veyratool/scale3 /var/log/private/veyratool
    ln -sfn private/veyratool /var/lib/veyratool
    ln -sfn private/veyratool /var/log/veyratool
    dpkg --purge veyratool >"$work/dpkg-purge.txt" 2>&1 || fail "dpkg --purge failed: $(cat "$work/dpkg-purge.txt")"
    dpkg-query -W -f='${Status}' veyratool 2>/dev/null | grep -q 'installed' && fail "still installed after purge"
    local left=""
    while IFS= read -r path; do
        # Folders of other packages (/usr/bin, /usr/share/man/man1, ...) stay, the package's go.
        if [ -L "$path" ] || [ -f "$path" ] || { [ -d "$path" ] && [[ $path == *veyratool* ]]; }; then
            left="$left $path"
        fi
    done <"$work/installed-paths.txt"
    left="$left $(find /usr /etc /var/lib /var/log /lib -xdev -name '*veyratool*' 2>/dev/null | tr '\n' ' ')"
    [ -z "${left// /}" ] || fail "left behind after purge:$left"
    echo "dpkg --purge veyratool: the package's $(grep -c . "$work/installed-files.txt") files and links gone," \
        "the stations' state in /var/lib and /var/log too; nothing named veyratool left"
}

case "$phase" in
package | contents | lintian | installed | window | install) "phase_$phase" ;;
*) fail "unknown phase $phase" ;;
esac
