#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# Installs what the build needs, builds, and starts the screensaver (arguments are passed on).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
dw_install "${BUILD_PACKAGES[@]}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDUSKWARDEN_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target duskwarden
exec build/duskwarden "$@"
