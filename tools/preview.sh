#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# Makes docs/preview.gif, the README's short animated preview, from capture frames:
#
#   bash tools/preview.sh [BUILD_DIR]      # default build/, built first if needed
#
# Capture mode writes its last frame but one as frame_end.png, so a capture of the right length
# yields the frame at any chosen time; one short capture per frame gives the sequence (the same
# arguments always give the same frame, so the preview only changes when the scene does).
# Needs ImageMagick (convert).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
size=400x225
first=540  # frame index of the first frame (9 s on the 60 fps capture clock)
step=6     # capture frames between preview frames: 10 per second
count=30   # 3 seconds
out=docs/preview.gif

command -v convert >/dev/null || { echo "preview.sh: ImageMagick's convert is needed (apt-get install imagemagick)" >&2; exit 1; }
if [ ! -x "$build/duskwarden" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target duskwarden
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((i = 0; i < count; i++)); do
    k=$((first + i * step))
    # frame_end is frame total - 2; half a frame more keeps int(seconds * 60) exact.
    seconds=$(awk -v k="$k" 'BEGIN { printf "%.6f", (k + 2.5) / 60 }')
    "$build/duskwarden" --capture "$work/c$i" "$size" "$seconds" >/dev/null
    mv "$work/c$i/frame_end.png" "$(printf '%s/f%03d.png' "$work" "$i")"
    rm -rf "$work/c$i"
    printf "\rframe %d of %d" $((i + 1)) "$count" >&2
done
printf '\n' >&2
# One palette for the whole animation keeps the sky from flickering between frames.
convert -delay $((100 * step / 60)) -loop 0 "$work"/f*.png +dither -colors 64 +remap -layers Optimize "$out"
echo "wrote $out ($(du -k "$out" | cut -f1) kB)"
