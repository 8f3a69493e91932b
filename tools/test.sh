#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# Installs what the build and the tests need, builds everything and runs the test suite.
# With --sanitize, builds into build-sanitize with AddressSanitizer and UndefinedBehaviorSanitizer
# (the sanitizers' options for the tests are in the preset).
# With --release RELEASE (trixie, sid, bookworm) first, does all that in a root of that Debian
# release under /var/cache (tools/release.sh), as root; --release RELEASE --root-only only makes
# that root (CI makes it while this machine builds). With --build-only, builds and runs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
if [ "${1:-}" = "--release" ]; then
    . tools/release.sh
    release=${2:?--release needs a release: trixie, sid or bookworm}
    shift 2
    if [ "${1:-}" = "--root-only" ]; then
        [ "$(id -u)" -eq 0 ] || { echo "--release runs as root (debootstrap, chroot)" >&2; exit 2; }
        dw_root_ready "$release"
        exit
    fi
    . tools/swaylock_plugin.sh
    dw_root_ready "$release" && dw_swaylock_plugin "$release"
    dw_release_run "$release" bash tools/test.sh "$@"
    exit
fi
sanitize=no build_only=no
for arg in "$@"; do
    case "$arg" in
        --sanitize) sanitize=yes;;
        --build-only) build_only=yes;;
        *) echo "unknown option \"$arg\" (--sanitize, --build-only, --release RELEASE)" >&2; exit 2;;
    esac
done
dw_install "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
# The build folders and their settings are CMakePresets.json's: release (build) and sanitize
# (build-sanitize); tests on explicitly there, as the run command configures build without them.
preset=release
[ $sanitize = yes ] && preset=sanitize
# In CI a warning fails the build.
werror=OFF
[ "${CI:-}" = true ] && werror=ON
cmake --preset "$preset" -DDUSKWARDEN_WERROR=$werror >/dev/null
built_from=$SECONDS
cmake --build --preset "$preset" -j"$(nproc)"
echo "== build: $(( SECONDS - built_from )) s"
[ $build_only = yes ] && exit 0
# A run that finds no test has tested nothing: that is a failure (the preset says so).
ctest --preset "$preset" -j"$(nproc)"
