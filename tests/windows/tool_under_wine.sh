#!/usr/bin/env bash
# The Windows build of the tool as a technician meets it, under Wine: the installer run
# silently, veyractl.exe and the window against kivsim on a pseudo-terminal linked as COM7,
# and the uninstaller. One phase per run, in this order (ctest's fixture keeps it):
#
#   tool_under_wine.sh install|cli|window|uninstall <package folder> <work folder> <kivsim>
#                      <x11_grab> <Linux veyractl>
#
# Exit code 77 (skipped) with the reason when the installer or a program it needs is missing.
set -uo pipefail
phase="$1" package_root="$2" work="$3" kivsim="$4" x11_grab="$5" veyractl_linux="$6"

skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAILED: $*"
    exit 1
}

setup="$(ls "$package_root"/VeyraTool-*-setup.exe 2>/dev/null | head -n 1)"
[ -n "$setup" ] || skip "no installer in $package_root. It needs Qt for Windows, built once with" \
    "scripts/build-qt-windows.sh (40 to 80 minutes on 2 cores; docs/windows.md), then scripts/build-windows.sh"
for tool in wine wineserver Xvfb xdotool; do
    command -v "$tool" >/dev/null || skip "$tool not installed (scripts/deps.sh installs it)"
done

export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installers, no desktop menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
installed="$WINEPREFIX/drive_c/Program Files/VeyraTool"
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/VeyraTool"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VeyraTool'
started_pids=()

# Everything this run started ends with it; the prefix's own Wine server too.
finish() {
    local pid
    for pid in "${started_pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1
    for pid in "${started_pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
}
trap finish EXIT

# The prefix's Wine server, started apart with its output on /dev/null: one started by a
# program would hold the program's output and print its object dump there when it ends.
start_wineserver() {
    wineserver -p5 >/dev/null 2>&1 </dev/null
}

# Runs a Windows program and waits for it and everything it started (an uninstaller
# copies itself elsewhere and goes on from there).
run_windows() {
    wine "$@"
    local code=$?
    wineserver -w
    return $code
}

phase_install() {
    rm -rf "$work" && mkdir -p "$work"
    local step=$SECONDS
    wineboot -i >/dev/null 2>&1 || fail "wineboot -i could not make the prefix $WINEPREFIX"
    wineserver -w
    start_wineserver
    echo "Wine prefix made in $((SECONDS - step)) s"
    step=$SECONDS
    start_wineserver
    run_windows "$setup" /S || fail "the silent install ended with an error"
    echo "Silent install: $(basename "$setup") /S in $((SECONDS - step)) s"
    local file expected
    expected="$(cd "$package_root/VeyraTool" && find . -type f | sort)"
    for file in $expected ./uninstall.exe; do
        [ -f "$installed/$file" ] || fail "not installed: C:\\Program Files\\VeyraTool\\${file#./}"
    done
    echo "Installed into C:\\Program Files\\VeyraTool: $(echo "$expected" | wc -l) files and uninstall.exe"
    for file in VeyraTool.lnk "Uninstall VeyraTool.lnk"; do
        [ -f "$start_menu/$file" ] || fail "no Start-menu entry $file"
    done
    echo "Start menu: VeyraTool\\VeyraTool.lnk, VeyraTool\\Uninstall VeyraTool.lnk"
    wine reg query "$uninstall_key" /v QuietUninstallString 2>/dev/null | grep -q 'uninstall.exe" /S' ||
        fail "no uninstall entry in the registry"
    echo "Registered for Windows' list of programs: $uninstall_key"
}

# kivsim on a pseudo-terminal of its own, linked as COM7 in the prefix; $sim_pid, $sim_trace.
start_simulator() {
    export XDG_RUNTIME_DIR="$work/run"
    rm -rf "$XDG_RUNTIME_DIR" && mkdir -m 700 -p "$XDG_RUNTIME_DIR"
    sim_trace="$work/kivsim-trace.txt"
    "$kivsim" --port COM7 --trace "$@" >"$work/kivsim-out.txt" 2>"$sim_trace" &
    sim_pid=$!
    started_pids+=("$sim_pid")
    local waited=0 pty
    until pty="$(sed -n 's/.* -> \(\/dev\/pts\/[0-9]*\) .*ready$/\1/p' "$work/kivsim-out.txt")" && [ -n "$pty" ]; do
        [ $waited -lt 100 ] || fail "kivsim did not start: $(cat "$work/kivsim-out.txt" "$sim_trace")"
        sleep 0.1
        waited=$((waited + 1))
    done
    ln -sfn "$pty" "$WINEPREFIX/dosdevices/com7"
    echo "kivsim on $pty, linked as COM7"
}

phase_cli() {
    [ -f "$installed/veyractl.exe" ] || fail "veyractl.exe is not installed (did the install phase run?)"
    start_simulator --no-pacing
    "$veyractl_linux" --port COM7 info --json >"$work/info-linux.json" || fail "the Linux veyractl failed"
    local step=$SECONDS
    run_windows "C:\\Program Files\\VeyraTool\\veyractl.exe" --port COM7 info --json >"$work/info-windows.json" ||
        fail "veyractl.exe info --json failed: $(cat "$work/info-windows.json")"
    echo "veyractl.exe info --json in $((SECONDS - step)) s:"
    cat "$work/info-windows.json"
    diff "$work/info-linux.json" "$work/info-windows.json" ||
        fail "veyractl.exe's answer differs from the Linux veyractl's on the same simulator"
    grep -q '"version": "KIV-M2 FW' "$work/info-windows.json" || fail "no firmware version in the answer"
    check_no_mqtt
}

# There is no Eclipse Paho for mingw-w64, so veyractl.exe is built without watch --mqtt: its
# help says so, and --mqtt is refused as a usage error (2) with that reason, before the port opens.
check_no_mqtt() {
    local veyractl="C:\\Program Files\\VeyraTool\\veyractl.exe" code
    run_windows "$veyractl" --help >"$work/help.txt" 2>&1
    grep -q -- "--mqtt URL *not available: this veyractl was built without MQTT" "$work/help.txt" ||
        fail "veyractl.exe --help does not say that --mqtt is not available: $(grep -i mqtt "$work/help.txt")"
    run_windows "$veyractl" --port COM7 watch --mqtt mqtt://127.0.0.1/line1 --duration 1 >"$work/watch-mqtt.txt" 2>&1
    code=$?
    echo "veyractl.exe watch --mqtt: exit code $code: $(cat "$work/watch-mqtt.txt")"
    [ "$code" -eq 2 ] || fail "veyractl.exe watch --mqtt ended with $code, not 2 (bad usage)"
    grep -q "this veyractl was built without MQTT" "$work/watch-mqtt.txt" || fail "no reason given for refusing --mqtt"
}

# The window's controls, in pixels from its top left corner: the design's positions
# (app/uMain.ui) plus the page control's frame and its row of 40-pixel tabs.
readonly PAGE_X=11 PAGE_Y=38
click_at() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
    sleep 0.5
}
# A picture of the window's net-weight figure; prints the digest of its pixels.
grab_weight() {
    local x y
    eval "$(xdotool getwindowgeometry --shell "$window")"
    x=$((X + 8 + 10 + 124)) y=$((Y + 479 + 12 + 11))
    "$x11_grab" "$work/$1.png" "$x" "$y" 152 42
}
requests_of() { grep -c "code $1" "$sim_trace"; }

phase_window() {
    [ -f "$installed/VeyraTool.exe" ] || fail "VeyraTool.exe is not installed (did the install phase run?)"
    start_simulator --load 1.25 --load-step 2.5
    # A display number of its own, chosen by the server (tests of others may run beside).
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display.txt" >"$work/xvfb.txt" 2>&1 &
    started_pids+=("$!")
    local waited=0
    until [ -s "$work/display.txt" ]; do
        [ $waited -lt 100 ] || fail "Xvfb did not start: $(cat "$work/xvfb.txt")"
        sleep 0.1
        waited=$((waited + 1))
    done
    export DISPLAY=":$(cat "$work/display.txt")"
    local step=$SECONDS
    # Wine hands the environment on: the tests' offscreen platform would hide the window.
    env -u QT_QPA_PLATFORM wine "C:\\Program Files\\VeyraTool\\VeyraTool.exe" >"$work/tool-out.txt" 2>&1 &
    started_pids+=("$!")
    window=""
    while [ -z "$window" ] && [ $((SECONDS - step)) -lt 120 ]; do
        window="$(xdotool search --onlyvisible --name "秤台上位机" 2>/dev/null | head -n 1)"
        sleep 1
    done
    [ -n "$window" ] || fail "no window titled 秤台上位机 within 120 s: $(cat "$work/tool-out.txt")"
    echo "Window up in $((SECONDS - step)) s"
    sleep 3
    local closed
    closed="$(grab_weight weight-closed)"
    click_at $((9 + 60)) 20 # the first page, 通讯设置
    click_at $((PAGE_X + 264 + 88)) $((PAGE_Y + 57 + 13)) # the port list
    xdotool key --delay 200 Down Down Down Down Down Return # COM2 -> COM7
    sleep 0.5
    click_at $((PAGE_X + 135 + 75)) $((PAGE_Y + 189 + 16)) # 打开
    sleep 5
    [ "$(grep -c ' op ' "$sim_trace")" -gt 0 ] || fail "kivsim on COM7 received nothing after 打开"
    echo "COM7 opened: kivsim received $(grep -c ' op ' "$sim_trace") requests"
    local first second
    first="$(grab_weight weight-first)"
    kill -USR1 "$sim_pid" # 2.5 kg more on the platform
    sleep 3
    second="$(grab_weight weight-second)"
    [ "$first" != "$closed" ] || fail "the weight figure did not change after the port opened"
    [ "$second" != "$first" ] || fail "the weight figure did not follow the load (weight-*.png in $work)"
    echo "The weight figure follows kivsim's load (weight-first.png, weight-second.png)"
    "$x11_grab" "$work/window.png" >/dev/null
    click_at $((9 + 3 * 120 + 60)) 20 # the page 其它
    local before
    before="$(requests_of 0x50040000)"
    click_at $((PAGE_X + 309 + 112)) $((PAGE_Y + 20 + 17)) # 读取版本号
    sleep 2
    [ "$(requests_of 0x50040000)" -gt "$before" ] || fail "读取版本号 sent no version read to COM7"
    grep "code 0x50040000" "$sim_trace" | tail -n 1
    "$x11_grab" "$work/window-version.png" >/dev/null
    echo "Version read; pictures of the window: $work/window.png, $work/window-version.png"
}

phase_uninstall() {
    [ -f "$installed/uninstall.exe" ] || fail "nothing to uninstall (did the install phase run?)"
    local step=$SECONDS
    run_windows "C:\\Program Files\\VeyraTool\\uninstall.exe" /S || fail "the silent uninstall ended with an error"
    echo "Silent uninstall: uninstall.exe /S in $((SECONDS - step)) s"
    [ ! -e "$installed" ] || fail "left behind: $(cd "$installed" && find . | tr '\n' ' ')"
    [ ! -e "$start_menu" ] || fail "the Start-menu folder VeyraTool is still there"
    ! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstall entry is still in the registry"
    echo "C:\\Program Files\\VeyraTool, the Start-menu entries and the registry entries are gone"
}

[ "$phase" = install ] || [ ! -d "$WINEPREFIX" ] || start_wineserver
case "$phase" in
install | cli | window | uninstall) "phase_$phase" ;;
*) fail "unknown phase $phase" ;;
esac
