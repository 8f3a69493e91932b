#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# Soak: renders a long capture under AddressSanitizer and UndefinedBehaviorSanitizer and samples
# the process's resident memory while it runs. Passes when the run ends with status 0, the
# sanitizers say nothing and resident memory does not grow after the first minute of scene time.
#
#   bash tools/soak.sh [SECONDS [WxH]]     # defaults: 3600 (one hour of scene time), 320x180
#
# Environment: SOAK_BUILD (build directory, default build-sanitize, configured and built if
# needed), SOAK_EVERY (seconds between samples, default 2), SOAK_LOG (where the samples go).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
size=${2:-320x180}
build=${SOAK_BUILD:-build-sanitize}
every=${SOAK_EVERY:-2}
log=${SOAK_LOG:-$build/soak-rss.log}
# Memory that may come and go after the first minute without counting as growth (allocator noise).
slack_kb=1024

if [ ! -x "$build/duskwarden" ] || ! grep -q "DUSKWARDEN_SANITIZE:BOOL=ON" "$build/CMakeCache.txt" 2>/dev/null; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUSKWARDEN_SANITIZE=ON >/dev/null
fi
cmake --build "$build" --target duskwarden -j"$(nproc)" >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS="suppressions=$PWD/tests/harness/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_VIDEODRIVER=dummy

start=$(date +%s.%N)
"$build/duskwarden" --capture "$out/frames" "$size" "$seconds" >"$out/stdout" 2>"$out/stderr" &
pid=$!
: >"$log"
while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    [ -n "$rss" ] && echo "$(date +%s.%N) $rss" >>"$log"
    sleep "$every"
done
status=0
wait "$pid" || status=$?
end=$(date +%s.%N)

# Frames cost the same from first to last, so wall time maps onto scene time in proportion.
grown=0
summary=$(awk -v start="$start" -v end="$end" -v seconds="$seconds" -v slack="$slack_kb" '
    { t = ($1 - start) / (end - start) * seconds; rss = $2
      if (rss > peak) peak = rss
      if (t >= 60 && base == "") base = rss
      if (base != "" && rss > late) late = rss
      final = rss; n++ }
    END {
      if (base == "") { base = final; late = final }
      printf "samples %d, peak %d kB, after the first minute %d kB, highest later %d kB, final %d kB\n", n, peak, base, late, final
      exit (late > base + slack) ? 1 : 0 }' "$log") || grown=1
wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f", b - a }')
echo "soak: $seconds s of scene time at $size in $wall s, status $status"
echo "soak: resident memory: $summary"
fail=0
if [ "$status" -ne 0 ]; then echo "soak: the capture failed"; fail=1; fi
if [ -s "$out/stderr" ]; then echo "soak: the sanitizers or the program reported:"; cat "$out/stderr"; fail=1; fi
if [ "$grown" -ne 0 ]; then echo "soak: resident memory grew after the first minute"; fail=1; fi
exit "$fail"
