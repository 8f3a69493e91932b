#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# Time from a termination signal to the standalone saver's exit, on Xvfb, for each size given
# (default 1920x1080 3840x2160): the signal is sent a random moment after the scene runs, and
# the time is taken until the process is reaped. Prints one line per size: the median and the
# spread of RUNS runs, and the exit statuses seen.
#   bash bench/signal_exit.sh [RUNS] [SIGNAL] [WxH ...]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
sig=${2:-TERM}
shift 2 || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1920x1080 3840x2160)
program=${PROGRAM:-build/duskwarden}
[ -x "$program" ] || cmake --build build --target duskwarden >/dev/null
for size in "${sizes[@]}"; do
    dfile=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$dfile" >/dev/null 2>&1 &
    xpid=$!
    for _ in $(seq 100); do [ -s "$dfile" ] && break; sleep 0.05; done
    display=":$(head -1 "$dfile")"
    python3 - "$program" "$display" "$sig" "$runs" "$size" <<'PY'
import os, random, signal, statistics, subprocess, sys, time
program, display, sig, runs, size = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="", WAYLAND_DISPLAY="")
times, statuses = [], set()
for _ in range(runs):
    p = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2.5 + random.random())
    t0 = time.monotonic()
    p.send_signal(getattr(signal, "SIG" + sig))
    statuses.add(p.wait())
    times.append((time.monotonic() - t0) * 1000)
print(f"{size} SIG{sig}: median {statistics.median(times):.0f} ms, {min(times):.0f}-{max(times):.0f} ms over {runs} runs; status {sorted(statuses)}")
PY
    kill "$xpid"
    rm -f "$dfile"
done
