#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# Instructions a frame costs, counted by valgrind's callgrind: for each size, a capture of a fixed
# scene time (deterministic, so the count is the same on every run however busy the machine is),
# counting only inside Scene::step (start-up and the PNG frames written are left out), divided
# by the frames stepped. Several programs (-p, repeatable) are counted in turn at each size.
#
# Usage: bench/frame_instructions.sh [-t SECONDS] [-p PROGRAM]... [WxH]...
#   -t  scene seconds captured, at 60 frames a second (default 6: the zoom's fastest stretch,
#       bats crossing the moon, the scarecrow through most of a sway)
#   -p  program to count (default build/duskwarden beside this script)
#   WxH sizes (default 1280x720 1920x1080 3840x2160)
set -euo pipefail
secs=6
progs=()
while getopts "t:p:" opt; do
    case $opt in
        t) secs=$OPTARG ;;
        p) progs+=("$OPTARG") ;;
        *) sed -n '2,12p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1280x720 1920x1080 3840x2160)
[ ${#progs[@]} -gt 0 ] || progs=("$(dirname "$0")/../build/duskwarden")
command -v valgrind >/dev/null || { echo "frame_instructions.sh: needs valgrind" >&2; exit 2; }
for size in "${sizes[@]}"; do
    [[ $size =~ ^[0-9]+x[0-9]+$ ]] || { echo "frame_instructions.sh: not a size: $size" >&2; exit 2; }
done
frames=$(awk -v s="$secs" 'BEGIN { printf "%d", s * 60 }')
[ "$frames" -gt 0 ] || { echo "frame_instructions.sh: not a length: $secs" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for size in "${sizes[@]}"; do
    for prog in "${progs[@]}"; do
        out="$work/callgrind.out"
        SDL_VIDEODRIVER=dummy valgrind --tool=callgrind --callgrind-out-file="$out" \
            --collect-atstart=no --toggle-collect='dw::Scene::step(*' \
            "$prog" --capture "$work/frames" "$size" "$secs" >/dev/null 2>"$work/log" ||
            { cat "$work/log" >&2; exit 1; }
        total=$(awk '/^(summary|totals):/ { print $2; exit }' "$out")
        awk -v n="$total" -v f="$frames" -v s="$size" -v p="$prog" \
            'BEGIN { printf "%s: %.2f M instructions a frame over %d frames (%s)\n", s, n / f / 1e6, f, p }'
        rm -rf "$work/frames" "$out"
    done
done
