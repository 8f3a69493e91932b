#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# Time from starting the saver to its first picture on the screen, on Xvfb, for each size given
# (default 1920x1080 3840x2160): the moon's centre turning bright on the root window, polled by
# the tests' X helper. Prints one line per size: the median and the spread of RUNS runs.
#   bash bench/first_frame.sh [RUNS] [WxH ...]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1920x1080 3840x2160)
program=${PROGRAM:-build/duskwarden}
xwin=build/tests/xwin
[ -x "$program" ] && [ -x "$xwin" ] || cmake --build build --target duskwarden xwin >/dev/null
for size in "${sizes[@]}"; do
    w=${size%x*} h=${size#*x}
    dfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$dfile" >/dev/null 2>&1 &
    xpid=$!
    for _ in $(seq 100); do [ -s "$dfile" ] && break; sleep 0.05; done
    display=":$(head -1 "$dfile")"
    # The painted moon is centred near (0.5 w, 0.11 h) on a 16:9 screen at any size.
    mx=$((w / 2)) my=$((h * 11 / 100))
    times=()
    for _ in $(seq "$runs"); do
        DISPLAY=$display "$xwin" clear root
        t0=$(date +%s%N)
        DISPLAY=$display SDL_VIDEODRIVER= WAYLAND_DISPLAY= "$program" >/dev/null 2>&1 &
        pid=$!
        until read -r r _ < <(DISPLAY=$display "$xwin" pixel root "$mx" "$my") && [ "${r:-0}" -gt 170 ]; do :; done
        t1=$(date +%s%N)
        kill "$pid"; wait "$pid" || true
        times+=($(( (t1 - t0) / 1000000 )))
    done
    kill "$xpid"; wait "$xpid" 2>/dev/null || true
    rm -f "$dfile"
    sorted=($(printf '%s\n' "${times[@]}" | sort -n))
    echo "$size: first picture after ${sorted[$(( ${#sorted[@]} / 2 ))]} ms (min ${sorted[0]}, max ${sorted[-1]}, $runs runs)"
done
