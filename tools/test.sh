#!/usr/bin/env bash
# Installs what the build and the tests need, builds everything and runs the test suite.
# With --sanitize, builds into build-sanitize with AddressSanitizer and UndefinedBehaviorSanitizer.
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
dir=build
# Tests on explicitly: the run command configures the same folder without them.
flags=(-DCMAKE_BUILD_TYPE=Release -DDUSKWARDEN_TESTS=ON)
if [ $sanitize = yes ]; then
    dir=build-sanitize
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUSKWARDEN_SANITIZE=ON -DDUSKWARDEN_TESTS=ON)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
built_from=$SECONDS
cmake --build "$dir" -j"$(nproc)"
echo "== build: $(( SECONDS - built_from )) s"
[ $build_only = yes ] && exit 0
# A run that finds no test has tested nothing: that is a failure.
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$(nproc)"
