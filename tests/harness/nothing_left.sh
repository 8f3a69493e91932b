#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# Run after every other test: no process that a test started (each carries the suite's mark in
# its environment) may outlive it. Whatever is left is named, ended, and fails the run.
mark="DW_SUITE=$1"
left() {
    for env in $(grep -lzxF "$mark" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${env#/proc/}
        pid=${pid%/environ}
        # A zombie has ended; only its parent has yet to hear of it.
        [ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" = Z ] || echo "$pid"
    done
}
# A process a test ended a moment ago may still be on its way out.
for _ in $(seq 50); do
    [ -z "$(left)" ] && echo "nothing left behind" && exit 0
    sleep 0.1
done
for pid in $(left); do
    echo "left running: $pid $(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null)"
    kill -9 "$pid" 2>/dev/null
done
exit 1
