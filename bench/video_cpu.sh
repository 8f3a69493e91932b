#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# The saver against a video of itself: records SECONDS of the saver's own screen on Xvfb
# (ffmpeg's x11grab, H.264 CRF 20), then measures on fresh Xvfb servers of the same size the
# saver and mpv looping that video (software decoding, X11 output), each counted with its X
# server, as shares of one core. Needs ffmpeg and mpv (apt-get install ffmpeg mpv).
#
# Usage: bench/video_cpu.sh [-t SECONDS] [-v SECONDS] [-r ROUNDS] [-p PROGRAM] [WxH]...
#   -t  seconds measured per run (default 20)
#   -v  seconds of video recorded (default 20)
#   -r  rounds of saver/mpv pairs per size (default 1)
#   -p  the saver (default build/duskwarden beside this script)
#   WxH sizes (default 1920x1080)
set -euo pipefail
secs=20
video_secs=20
rounds=1
prog="$(dirname "$0")/../build/duskwarden"
while getopts "t:v:r:p:" opt; do
    case $opt in
        t) secs=$OPTARG ;;
        v) video_secs=$OPTARG ;;
        r) rounds=$OPTARG ;;
        p) prog=$OPTARG ;;
        *) sed -n '2,14p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1920x1080)
for tool in ffmpeg mpv Xvfb; do
    command -v "$tool" >/dev/null || { echo "video_cpu.sh: $tool is not installed" >&2; exit 2; }
done
hz=$(getconf CLK_TCK)
work=$(mktemp -d)
xpid=
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Starts Xvfb at $1 and sets xpid and display.
start_x() {
    local fd num
    exec {fd}<> <(:)
    Xvfb -displayfd "$fd" -screen 0 "${1}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
    xpid=$!
    read -r -t 10 -u "$fd" num
    exec {fd}<&-
    display=":$num"
}

stop_all() {
    [ -n "$pid" ] && { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; }
    pid=
    kill "$xpid" 2>/dev/null
    wait "$xpid" 2>/dev/null || true
    xpid=
}

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Runs "$@" on a fresh Xvfb at $size; prints "CLIENT SERVER" shares of one core over secs.
measure() {
    local c0 s0 c1 s1
    start_x "$size"
    DISPLAY=$display "$@" >/dev/null 2>&1 &
    pid=$!
    sleep 2
    c0=$(ticks "$pid") s0=$(ticks "$xpid")
    sleep "$secs"
    c1=$(ticks "$pid") s1=$(ticks "$xpid")
    stop_all
    awk -v a="$c0" -v b="$c1" -v c="$s0" -v d="$s1" -v hz="$hz" -v s="$secs" \
        'BEGIN { printf "%.1f %.1f\n", 100 * (b - a) / hz / s, 100 * (d - c) / hz / s }'
}

for size in "${sizes[@]}"; do
    [[ $size =~ ^[0-9]+x[0-9]+$ ]] || { echo "video_cpu.sh: not a size: $size" >&2; exit 2; }
    video="$work/scene-$size.mp4"
    start_x "$size"
    DISPLAY=$display SDL_VIDEODRIVER=x11 "$prog" >/dev/null 2>&1 &
    pid=$!
    sleep 2
    ffmpeg -loglevel error -f x11grab -framerate 30 -video_size "$size" -i "$display" -t "$video_secs" \
        -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -y "$video"
    stop_all
    for ((round = 0; round < rounds; ++round)); do
        read -r saver saver_x < <(SDL_VIDEODRIVER=x11 measure "$prog")
        read -r mpv mpv_x < <(measure mpv --no-config --no-audio --vo=x11 --hwdec=no --fs --loop-file=inf "$video")
        awk -v a="$saver" -v b="$saver_x" -v c="$mpv" -v d="$mpv_x" -v sz="$size" -v s="$secs" \
            'BEGIN { printf "at %s over %d s: saver %.1f %% + Xvfb %.1f %%, mpv %.1f %% + Xvfb %.1f %%: mpv %.2fx, %.2fx with the servers\n",
                     sz, s, a, b, c, d, c / a, (c + d) / (a + b) }'
    done
done
