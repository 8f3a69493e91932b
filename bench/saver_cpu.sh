#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# The saver's own CPU use on a headless X server: for each size, starts Xvfb at that size, runs
# the saver full screen, and prints its user + system time over the measured seconds as a share
# of one core, one line per run, with the frames it sent a second (SDL's window updates,
# counted by a small preloaded library built here with cc), the X server's own share over the
# same seconds, and its peak resident memory by then (VmHWM, the figure /usr/bin/time's %M gives,
# in MB of 1000 kB; unlike the CPU share it does not move with the machine's load). Several programs (-p, repeatable) are run in turn at each size and each
# round, so builds compared side by side share the same moment of a busy machine.
#
# Usage: bench/saver_cpu.sh [-t SECONDS] [-s SKIP] [-r ROUNDS] [-p PROGRAM]... [WxH]...
#   -t  seconds measured per run (default 30)
#   -s  seconds let pass before measuring: start-up, first resample, window mapping (default 1)
#   -r  rounds over all sizes and programs (default 1)
#   -p  program to run (default build/duskwarden beside this script); give twice or more for A/B
#   WxH sizes (default 1920x1080)
set -euo pipefail
secs=30
skip=1
rounds=1
progs=()
while getopts "t:s:r:p:" opt; do
    case $opt in
        t) secs=$OPTARG ;;
        s) skip=$OPTARG ;;
        r) rounds=$OPTARG ;;
        p) progs+=("$OPTARG") ;;
        *) sed -n '2,17p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1920x1080)
[ ${#progs[@]} -gt 0 ] || progs=("$(dirname "$0")/../build/duskwarden")
for size in "${sizes[@]}"; do
    [[ $size =~ ^[0-9]+x[0-9]+$ ]] || { echo "saver_cpu.sh: not a size: $size" >&2; exit 2; }
done
hz=$(getconf CLK_TCK)

xpid=
pid=
work=$(mktemp -d)
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Frames are counted where they reach the X server: a preloaded counter of SDL's window updates
# that keeps the count in a file (no exit hook: the saver ends by a signal).
cat > "$work/count.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
static long frames;
static void note(void) {
    static int fd = -2;
    if (fd == -2) fd = getenv("DW_FRAME_COUNT") ? open(getenv("DW_FRAME_COUNT"), O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
    char b[32];
    int n = snprintf(b, sizeof b, "%ld\n", ++frames);
    if (fd >= 0 && pwrite(fd, b, (size_t)n, 0) < 0) fd = -1;
}
int SDL_UpdateWindowSurface(void* w) {
    static int (*real)(void*);
    if (!real) real = (int (*)(void*))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
    note();
    return real(w);
}
int SDL_UpdateWindowSurfaceRects(void* w, const void* r, int n) {
    static int (*real)(void*, const void*, int);
    if (!real) real = (int (*)(void*, const void*, int))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurfaceRects");
    note();
    return real(w, r, n);
}
C
cc -O2 -shared -fPIC -o "$work/count.so" "$work/count.c" -ldl
frames_now() { cat "$work/frames" 2>/dev/null || echo 0; }

# One run: prints "saver at WxH: N % of one core over S s, F frames a second, Xvfb X %, peak M
# MB (program)".
measure() {
    local size=$1 prog=$2 fd num t0 t1 x0 x1 f0 f1 peak
    exec {fd}<> <(:)
    Xvfb -displayfd "$fd" -screen 0 "${size}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
    xpid=$!
    read -r -t 10 -u "$fd" num
    exec {fd}<&-
    rm -f "$work/frames"
    DISPLAY=":$num" SDL_VIDEODRIVER=x11 DW_FRAME_COUNT="$work/frames" LD_PRELOAD="$work/count.so" "$prog" &
    pid=$!
    sleep "$skip"
    t0=$(awk '{print $14 + $15}' "/proc/$pid/stat") x0=$(awk '{print $14 + $15}' "/proc/$xpid/stat") f0=$(frames_now)
    sleep "$secs"
    t1=$(awk '{print $14 + $15}' "/proc/$pid/stat") x1=$(awk '{print $14 + $15}' "/proc/$xpid/stat") f1=$(frames_now)
    peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" || true
    pid=
    kill "$xpid"
    wait "$xpid" 2>/dev/null || true
    xpid=
    awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$secs" -v sz="$size" -v p="$prog" -v m="$peak" -v c="$x0" -v d="$x1" -v f="$f0" -v g="$f1" \
        'BEGIN { printf "saver at %s: %.1f %% of one core over %d s, %.1f frames a second, Xvfb %.1f %%, peak %.1f MB (%s)\n",
                 sz, 100 * (b - a) / hz / s, s, (g - f) / s, 100 * (d - c) / hz / s, m / 1000, p }'
}

for ((round = 0; round < rounds; ++round)); do
    for size in "${sizes[@]}"; do
        for prog in "${progs[@]}"; do measure "$size" "$prog"; done
    done
done
