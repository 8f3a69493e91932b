#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# Builds the libFuzzer harnesses with clang into build-fuzz and runs each one in turn.
#
#   bash tools/fuzz.sh [SECONDS]      # seconds per fuzzer, default 30
#
# New inputs are kept in build-fuzz/corpus/NAME (seeded from fuzz/corpus/ and the PNG seeds
# written at build time); a crash leaves its input in build-fuzz/crash-* and fails the run.
# Each fuzzer is killed by timeout(1) shortly after its time is up, so the script cannot hang.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
dw_install "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
seconds=${1:-30}
dir=build-fuzz
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DDUSKWARDEN_FUZZ=ON -DDUSKWARDEN_TESTS=OFF >/dev/null
cmake --build "$dir" --target fuzz_command_line fuzz_plate plate_seeds -j"$(nproc)"

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_VIDEODRIVER=dummy
run() {
    local name=$1 seeds=$2
    mkdir -p "$dir/corpus/$name"
    echo "fuzzing $name for $seconds s"
    timeout -k 10 $((seconds + 60)) "$dir/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$dir/" -print_final_stats=1 "$dir/corpus/$name" "$seeds" 2>"$dir/$name.log" ||
        { tail -n 40 "$dir/$name.log"; echo "$name failed"; return 1; }
    grep -E "^stat::number_of_executed_units|^Done" "$dir/$name.log" || true
}
run fuzz_command_line fuzz/corpus/command_line
run fuzz_plate "$dir/fuzz/seeds/plate"
