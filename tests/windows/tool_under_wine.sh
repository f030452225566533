#!/usr/bin/env bash
# The Windows build of the tool as a technician meets it, under Wine: the installer run
# silently, veyractl.exe and the window against kivsim on a pseudo-terminal linked as COM7,
# and the uninstaller. One phase per run, in this order (ctest's fixture keeps it):
#
#   tool_under_wine.sh install|cli|window|uninstall <package folder> <work folder> <kivsim>
#                      <x11_grab> <Linux veyractl> [<wine_mqtt_check>]
#
# Exit code 77 (skipped) with the reason when the installer or a program it needs is missing.
set -uo pipefail
phase="$1" package_root="$2" work="$3" kivsim="$4" x11_grab="$5" veyractl_linux="$6" mqtt_check="${7:-}"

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
veyractl="C:\\Program Files\\VeyraTool\\veyractl.exe"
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
    prepare_like_windows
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

# Where a new Wine prefix differs from a Windows installation in what the window shows:
# Tahoma, the window's font, is not among its fonts (Debian's Wine leaves its own copy in
# fonts-wine unused), and font smoothing is off (Windows: ClearType). Without smoothing Qt
# draws each glyph into the box that Wine's GetGlyphOutline reports, which for Tahoma lies a
# pixel to the right of what Wine draws, so the left strokes of C, O, 0 and D are cut off
# (docs/windows.md).
prepare_like_windows() {
    local font
    for font in tahoma.ttf tahomabd.ttf; do
        [ ! -f "/usr/share/wine/fonts/$font" ] || cp "/usr/share/wine/fonts/$font" "$WINEPREFIX/drive_c/windows/Fonts/"
    done
    wine reg add 'HKCU\Control Panel\Desktop' /v FontSmoothing /d 2 /f >/dev/null 2>&1 &&
        wine reg add 'HKCU\Control Panel\Desktop' /v FontSmoothingType /t REG_DWORD /d 2 /f >/dev/null 2>&1 ||
        fail "cannot switch on font smoothing in the prefix"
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
    # A link alone opens, but Windows programs list only the ports Wine registers as Windows
    # does (HARDWARE\DEVICEMAP\SERIALCOMM): those of its own list, read when it starts.
    wine reg add 'HKLM\Software\Wine\Ports' /v COM7 /d "$pty" /f >/dev/null 2>&1 ||
        fail "cannot name COM7 in Wine's list of ports"
    wineserver -k
    start_wineserver
    echo "kivsim on $pty, linked as COM7"
}

phase_cli() {
    [ -f "$installed/veyractl.exe" ] || fail "veyractl.exe is not installed (did the install phase run?)"
    start_simulator --no-pacing
    "$veyractl_linux" --port COM7 info --json >"$work/info-linux.json" || fail "the Linux veyractl failed"
    local step=$SECONDS
    run_windows "$veyractl" --port COM7 info --json >"$work/info-windows.json" ||
        fail "veyractl.exe info --json failed: $(cat "$work/info-windows.json")"
    echo "veyractl.exe info --json in $((SECONDS - step)) s:"
    cat "$work/info-windows.json"
    diff "$work/info-linux.json" "$work/info-windows.json" ||
        fail "veyractl.exe's answer differs from the Linux veyractl's on the same simulator"
    grep -q '"version": "KIV-M2 FW' "$work/info-windows.json" || fail "no firmware version in the answer"
    check_ports
    check_chinese_output
    check_mqtt
}

# ports lists the machine's COM ports as Windows knows them (COM7 is kivsim's), and scan
# finds the module there.
check_ports() {
    run_windows "$veyractl" ports >"$work/ports.txt" 2>&1 || fail "veyractl.exe ports failed: $(cat "$work/ports.txt")"
    echo "veyractl.exe ports:"
    cat "$work/ports.txt"
    grep -q '^COM7\b' "$work/ports.txt" || fail "veyractl.exe ports does not list COM7"
    run_windows "$veyractl" scan --rates 115200 >"$work/scan.txt" 2>&1 ||
        fail "veyractl.exe scan found no module: $(cat "$work/scan.txt")"
    grep -q '^COM7 at 115200: version KIV-M2 FW' "$work/scan.txt" ||
        fail "veyractl.exe scan did not find the module on COM7: $(cat "$work/scan.txt")"
    echo "veyractl.exe scan: $(grep '^COM7' "$work/scan.txt")"
}

# The bytes of a line with Chinese (the module's region, from info) written to a file, to a
# pipe and to a console. Wine's console on a terminal hands what it shows on in the
# terminal's encoding (UTF-8 here), so UTF-8 bytes written to the console, which reads them
# in its code page, come out garbled there.
check_chinese_output() {
    local line="region: 0 中国" terminal="$work/info-terminal.txt"
    run_windows "$veyractl" --port COM7 info >"$work/info-file.txt" 2>&1
    grep -qx "$line" "$work/info-file.txt" ||
        fail "no line \"$line\" in UTF-8 in the file: $(grep -a '^region' "$work/info-file.txt" | od -An -c)"
    echo "In a file, veyractl.exe info writes:"
    grep -a '^region' "$work/info-file.txt" | od -An -tx1 -c | sed 's/^/    /'
    run_windows "$veyractl" --port COM7 info 2>&1 | cat >"$work/info-pipe.txt"
    grep -qx "$line" "$work/info-pipe.txt" || fail "no line \"$line\" in UTF-8 through a pipe"
    # script(1) gives Wine a terminal, and with it a console: what the console shows comes
    # back as the terminal's bytes, between Wine's cursor codes.
    LC_ALL=C.UTF-8 script -qec "wine '$veyractl' --port COM7 info" /dev/null </dev/null >"$terminal" 2>&1
    wineserver -w
    sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$terminal" | grep -aq "^$line" ||
        fail "the console does not show \"$line\": $(sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$terminal" |
            grep -a '^region' | od -An -c)"
    echo "In a console (Wine's, on a UTF-8 terminal), the terminal receives:"
    sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$terminal" | grep -a '^region' | od -An -tx1 -c | sed 's/^/    /'
}

# watch --mqtt publishes every report to the test's Mosquitto on Linux, over mqtt:// and
# (where veyractl.exe was built with TLS) over mqtts:// with the test's own authority; a
# password file that other users may read is refused.
check_mqtt() {
    [ -n "$mqtt_check" ] || fail "no wine_mqtt_check: the Linux build has no broker link (libpaho-mqtt-dev)"
    local watch=(wine "$veyractl" --port COM7 watch --duration 3 --out "Z:$work/watch.csv")
    "$mqtt_check" "$work/mqtt" plain "${watch[@]}" --mqtt {url} --mqtt-queue "Z:$work/queue-plain" ||
        fail "veyractl.exe watch --mqtt did not deliver every report"
    if [ ! -f "$installed/libssl-3-x64.dll" ]; then # Paho was built without OpenSSL
        check_no_tls
    else
        "$mqtt_check" "$work/mqtts" tls "${watch[@]}" --mqtt {url} --mqtt-ca {ca} --mqtt-queue "Z:$work/queue-tls" ||
            fail "veyractl.exe watch --mqtt mqtts://... --mqtt-ca did not deliver every report"
        # Without --mqtt-ca: the authorities of Windows' own certificate store.
        trust_in_windows "$work/mqtts/ca.pem"
        "$mqtt_check" "$work/mqtts" tls "${watch[@]}" --mqtt {url} --mqtt-queue "Z:$work/queue-tls" ||
            fail "veyractl.exe watch --mqtt mqtts://... did not trust an authority of Windows' certificate store"
    fi
    check_password_file
}

# Wine gives a file's "others" mode bits to Everyone in its access list: mode 0644 is a
# password file that others may read, refused before the port opens as bad input (exit
# code 1, as on Linux); 0600 is taken (the
# broker, nobody on port 1, is then only out of reach).
check_password_file() {
    local code with_password=(--port COM7 watch --duration 1 --mqtt mqtt://127.0.0.1:1/x --mqtt-user u
        --mqtt-password-file "Z:$work/password" --mqtt-queue "Z:$work/queue-station")
    printf 's3cret\n' >"$work/password" && chmod 644 "$work/password"
    run_windows "$veyractl" "${with_password[@]}" >"$work/password.txt" 2>&1
    code=$?
    [ "$code" -eq 1 ] && grep -q "can be read by other users" "$work/password.txt" ||
        fail "a password file that others may read was not refused (exit $code): $(cat "$work/password.txt")"
    echo "A password file that others may read (mode 0644 under Wine): $(head -n 1 "$work/password.txt")"
    chmod 600 "$work/password"
    run_windows "$veyractl" "${with_password[@]}" >"$work/password.txt" 2>&1
    code=$?
    [ "$code" -eq 0 ] && ! grep -q "can be read by other users" "$work/password.txt" ||
        fail "a password file that only its owner reads was refused (exit $code): $(cat "$work/password.txt")"
    echo "A password file that only its owner reads (0600) is taken"
}

# Puts a certificate authority into the prefix's certificate store of the machine ("Root"),
# as Windows keeps it: a registry key named by the certificate's SHA-1 whose value Blob is
# the certificate as a serialized property (id 32, encoding 1, length, DER).
trust_in_windows() {
    local der="$work/authority.der" hash size
    openssl x509 -in "$1" -outform DER -out "$der" || fail "cannot read the authority $1"
    hash="$(sha1sum "$der" | cut -d' ' -f1 | tr a-f A-F)"
    size="$(stat -c %s "$der")"
    {
        printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\%s]\n' "$hash"
        printf '"Blob"=hex:20,00,00,00,01,00,00,00,%02x,%02x,%02x,%02x,' $((size & 255)) $((size >> 8 & 255)) \
            $((size >> 16 & 255)) $((size >> 24))
        od -An -v -tx1 "$der" | tr -s ' \n' ',' | sed 's/^,//; s/,$//'
        printf '\n'
    } >"$work/authority.reg"
    run_windows regedit /S "Z:$work/authority.reg" || fail "regedit could not import $work/authority.reg"
    echo "The test's authority is in Windows' certificate store (Root, $hash)"
}

# Built without OpenSSL: mqtts:// is refused as bad usage with the reason.
check_no_tls() {
    local code
    run_windows "$veyractl" --port COM7 watch --mqtt mqtts://127.0.0.1/line1 --duration 1 >"$work/watch-mqtts.txt" 2>&1
    code=$?
    echo "veyractl.exe (without TLS) watch --mqtt mqtts://: exit code $code: $(cat "$work/watch-mqtts.txt")"
    [ "$code" -eq 2 ] && grep -q "built without TLS" "$work/watch-mqtts.txt" || fail "mqtts:// was not refused with the reason"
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
