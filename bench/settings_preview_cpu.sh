#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# The settings window's live preview against the saver drawing the same size: the window's CPU
# (user + system time over the measured seconds, as a share of one core) on Xvfb with its
# preview at the default 480x270, then the saver full screen on an Xvfb of 480x270 at the
# preview's 25 frames a second and at its own default 30, in turn, for each round, so both
# share the same moment of a busy machine.
#
# Usage: bench/settings_preview_cpu.sh [-t SECONDS] [-r ROUNDS]
set -euo pipefail
secs=20
rounds=2
while getopts "t:r:" opt; do
    case $opt in
        t) secs=$OPTARG ;;
        r) rounds=$OPTARG ;;
        *) sed -n '2,8p' "$0" >&2; exit 2 ;;
    esac
done
here=$(cd "$(dirname "$0")/.." && pwd)
window=$here/build/duskwarden-settings
saver=$here/build/duskwarden
tmp=$(mktemp -d)
xpid=""
cleanup() { [ -n "$xpid" ] && kill "$xpid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
start_x() {
    exec 3>"$tmp/displayfd"
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset >/dev/null 2>&1 &
    xpid=$!
    exec 3>&-
    for _ in $(seq 100); do [ -s "$tmp/displayfd" ] && break; sleep 0.05; done
    display=:$(head -1 "$tmp/displayfd")
}
stop_x() { kill "$xpid"; wait "$xpid" 2>/dev/null || true; xpid=""; : >"$tmp/displayfd"; }
# measure NAME COMMAND...: starts it, lets 3 s pass, prints its CPU share over $secs seconds.
measure() {
    local name=$1
    shift
    "$@" >/dev/null 2>&1 &
    local pid=$!
    sleep 3
    local a b
    a=$(ticks $pid)
    sleep "$secs"
    b=$(ticks $pid)
    kill $pid
    wait $pid 2>/dev/null || true
    awk -v n="$name" -v d=$((b - a)) -v s="$secs" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%-34s %5.1f %% of a core\n", n, 100 * d / hz / s }'
}
for round in $(seq "$rounds"); do
    start_x 1280x1024
    DISPLAY=$display HOME=$tmp XDG_CONFIG_HOME=$tmp/config GSETTINGS_BACKEND=memory GTK_A11Y=none \
        measure "window, preview 480x270 (round $round)" "$window"
    stop_x
    start_x 480x270
    DISPLAY=$display measure "saver 480x270 at 25 (round $round)" "$saver" --fps 25
    DISPLAY=$display measure "saver 480x270 at 30 (round $round)" "$saver"
    stop_x
done
