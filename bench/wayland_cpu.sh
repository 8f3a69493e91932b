#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# The Wayland saver's CPU on headless sway at one output of WxH: for each program (-p,
# repeatable, run in turn each round so builds compared share the same moment of a busy
# machine), the saver's and sway's user + system time over the measured seconds as shares of one
# core, and the saver's first picture: the seconds from its start until a screenshot of the output
# shows something other than sway's plain background, and the saver's peak resident memory. Runs as
# root: sway runs as nobody.
#
# Usage: bench/wayland_cpu.sh [-t SECONDS] [-s SKIP] [-r ROUNDS] [-p PROGRAM]... [WxH]
#   -t  seconds measured per run (default 20)
#   -s  seconds let pass after the first picture before measuring (default 2)
#   -r  rounds (default 1)
#   -p  program (default build/duskwarden beside this script); give twice or more for A/B
set -euo pipefail
secs=20 skip=2 rounds=1 progs=()
while getopts "t:s:r:p:" opt; do
    case $opt in
        t) secs=$OPTARG ;; s) skip=$OPTARG ;; r) rounds=$OPTARG ;; p) progs+=("$OPTARG") ;;
        *) sed -n '2,12p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
size=${1:-1920x1080}
[[ $size =~ ^[0-9]+x[0-9]+$ ]] || { echo "wayland_cpu.sh: not a size: $size" >&2; exit 2; }
[ ${#progs[@]} -gt 0 ] || progs=("$(dirname "$0")/../build/duskwarden")
hz=$(getconf CLK_TCK)
dir=$(mktemp -d)
chmod 755 "$dir"
mkdir "$dir/run" && chown nobody:nogroup "$dir/run" && chmod 700 "$dir/run"
printf 'xwayland disable\noutput * bg #00ff00 solid_color\n' > "$dir/config" && chmod 644 "$dir/config"
swaypid= pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$swaypid" ] && kill -- "-$swaypid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
setsid env -i PATH="$PATH" XDG_RUNTIME_DIR="$dir/run" WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_BACKENDS=headless HOME="$dir" \
    setpriv --reuid=65534 --regid=65534 --clear-groups sway -c "$dir/config" >"$dir/sway.log" 2>&1 &
swaypid=$!
for _ in $(seq 100); do ls "$dir/run"/sway-ipc.* >/dev/null 2>&1 && ls "$dir/run"/wayland-? >/dev/null 2>&1 && break; sleep 0.1; done
export SWAYSOCK=$(ls "$dir/run"/sway-ipc.*) WAYLAND_DISPLAY=$(basename "$(ls "$dir/run"/wayland-? | head -1)") XDG_RUNTIME_DIR="$dir/run"
swaymsg output HEADLESS-1 mode "$size" >/dev/null
sleep 1
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Plain: the whole screenshot one colour (sway's background, or nothing yet).
plain() { grim -t ppm -o HEADLESS-1 - 2>/dev/null | tail -c 300000 | od -An -tx1 -v | tr -s ' \n' '\n' | sort -u | wc -l | awk '{exit !($1 <= 4)}'; }
for round in $(seq "$rounds"); do
    for prog in "${progs[@]}"; do
        start=$(date +%s.%N)
        env -u DISPLAY "$prog" >/dev/null 2>&1 &
        pid=$!
        while plain; do sleep 0.02; done
        first=$(echo "$(date +%s.%N) - $start" | bc)
        sleep "$skip"
        s0=$(ticks "$pid") w0=$(ticks "$swaypid")
        sleep "$secs"
        s1=$(ticks "$pid") w1=$(ticks "$swaypid")
        peak=$(awk '/^VmHWM:/ {print int($2 / 1024)}' "/proc/$pid/status")
        kill "$pid"; wait "$pid" 2>/dev/null || true
        pid=
        printf '%s round %d %s: saver %.1f%%, sway %.1f%% of a core; first picture %.2f s; saver peak %d MB\n' "$size" "$round" "$prog" \
            "$(echo "100 * ($s1 - $s0) / $hz / $secs" | bc -l)" "$(echo "100 * ($w1 - $w0) / $hz / $secs" | bc -l)" "$first" "$peak"
        sleep 1
    done
done
