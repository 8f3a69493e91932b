#!/usr/bin/env bash
# The saver's own CPU use on a headless X server: starts Xvfb at the given size, runs the
# saver full screen for the given seconds, and prints its user + system time as a share of
# one core. Usage: bench/saver_cpu.sh [seconds] [WxH] [program]
set -euo pipefail
secs=${1:-30}
size=${2:-1920x1080}
prog=${3:-"$(dirname "$0")/../build/duskwarden"}
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 "${size}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
xpid=$!
trap 'kill $xpid 2>/dev/null || true' EXIT
read -r -t 10 -u "$fd" num
DISPLAY=":$num" SDL_VIDEODRIVER=x11 "$prog" &
pid=$!
sleep 2  # past start-up: the painting's first resample and the window mapping
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
t0=$(ticks)
sleep "$secs"
t1=$(ticks)
kill "$pid"
wait "$pid" || true
hz=$(getconf CLK_TCK)
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$secs" -v sz="$size" \
    'BEGIN { printf "saver at %s: %.1f %% of one core over %d s\n", sz, 100 * (b - a) / hz / s, s }'
