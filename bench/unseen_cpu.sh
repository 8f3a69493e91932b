#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# The saver's CPU (user + system time, % of one core) seen and unseen, one 1280x720 screen:
# on Xvfb (visible; covered by i3lock; the server's screen saver active) and on a headless sway
# (visible; covered by swaylock; on another workspace), states alternated in one sitting.
# Run as root (sway runs as nobody, as the tests run it).
#
# Usage: bench/unseen_cpu.sh [-t SECONDS] [-p PROGRAM]...
set -euo pipefail
secs=10
progs=()
while getopts "t:p:" opt; do
    case $opt in
        t) secs=$OPTARG ;;
        p) progs+=("$OPTARG") ;;
        *) sed -n '2,7p' "$0" >&2; exit 2 ;;
    esac
done
[ ${#progs[@]} -gt 0 ] || progs=("$(dirname "$0")/../build/duskwarden")
hz=$(getconf CLK_TCK)
work=$(mktemp -d /tmp/dw-unseen-XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

cpu() {  # pid -> percent over $secs
    local a b
    a=$(awk '{print $14 + $15}' "/proc/$1/stat")
    sleep "$secs"
    b=$(awk '{print $14 + $15}' "/proc/$1/stat")
    echo "scale=1; ($b - $a) * 100 / $hz / $secs" | bc
}

# X11
disp=:$((200 + RANDOM % 500))
Xvfb "$disp" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
sleep 1
for prog in "${progs[@]}"; do
    DISPLAY=$disp WAYLAND_DISPLAY= "$prog" >/dev/null 2>&1 & saver=$!; pids+=($saver)
    sleep 2
    v1=$(cpu $saver)
    DISPLAY=$disp i3lock -n -c 000000 & lock=$!
    sleep 0.5; u1=$(cpu $saver); kill $lock; sleep 0.5
    v2=$(cpu $saver)
    DISPLAY=$disp xset s activate; sleep 0.5; u2=$(cpu $saver); DISPLAY=$disp xset s reset
    kill $saver; wait $saver 2>/dev/null || true
    echo "x11 $prog: visible $v1 / covered by i3lock $u1 ; visible $v2 / server screen saver $u2"
done

# sway, headless, as nobody
run=$work/run
mkdir -p "$run"; chown 65534:65534 "$run"; chmod 700 "$run"
printf 'xwayland disable\noutput * bg #00ff00 solid_color\noutput HEADLESS-1 mode 1280x720\n' > "$work/config"
chmod 644 "$work/config"
env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$run" WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_BACKENDS=headless HOME="$work" \
    setpriv --reuid=65534 --regid=65534 --clear-groups sway -c "$work/config" >"$work/sway.log" 2>&1 & pids+=($!)
sleep 2
sock=$(cd "$run" && ls wayland-* | grep -v lock | head -1)
ipc=$(ls "$run"/sway-ipc.* | head -1)
for prog in "${progs[@]}"; do
    env -u DISPLAY XDG_RUNTIME_DIR="$run" WAYLAND_DISPLAY="$sock" "$prog" >/dev/null 2>&1 & saver=$!; pids+=($saver)
    sleep 2
    v1=$(cpu $saver)
    env -u DISPLAY XDG_RUNTIME_DIR="$run" WAYLAND_DISPLAY="$sock" swaylock -c 000000 >/dev/null 2>&1 & lock=$!
    sleep 0.5; u1=$(cpu $saver); kill $lock; sleep 0.5
    v2=$(cpu $saver)
    SWAYSOCK=$ipc swaymsg workspace 2 >/dev/null; sleep 0.5; u2=$(cpu $saver); SWAYSOCK=$ipc swaymsg workspace 1 >/dev/null
    kill $saver; wait $saver 2>/dev/null || true
    echo "sway $prog: visible $v1 / covered by swaylock $u1 ; visible $v2 / other workspace $u2"
done
