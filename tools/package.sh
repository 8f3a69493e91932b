#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
#
# Builds the Debian source package and the two binary packages (duskwarden, duskwarden-data)
# from the files git tracks, as they are in the working tree, into build-package/, and checks
# them with lintian. Nothing is installed on this machine but the build dependencies: trying the
# packages (install, run, purge) is for --qa, in throwaway roots.
#   --release RELEASE  the same inside a root of that Debian release (tools/release.sh), so the
#                      packages depend on that release's libraries; files land in
#                      build-package-RELEASE/.
#   --qa               then Debian's QA tools on what was built: hardening-check and blhc on
#                      the binary and the build log, the source package made from the working
#                      tree itself, piuparts (install, purge), reprotest and autopkgtest, each
#                      in a root of its own unpacked from a base tarball (DW_ROOTS, kept a week).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
. tools/release.sh

release="" qa=""
while [ $# -gt 0 ]; do
    case "$1" in
        --release) release=${2:?--release needs a release: trixie, sid or bookworm}; shift 2;;
        --qa) qa=1; shift;;
        *) echo "usage: tools/package.sh [--release RELEASE] [--qa]" >&2; exit 2;;
    esac
done

# A minimal root of release packed as a tarball, for piuparts and autopkgtest to unpack afresh
# for each run; made again after a week, and written under a temporary name first, so a run cut
# short leaves nothing a later run would take for complete.
dw_base_tarball() {
    local release=$1 tarball=$2 tmp
    if [ -s "$tarball" ] && [ -z "$(find "$tarball" -mtime +6)" ]; then return 0; fi
    dw_install debootstrap
    mkdir -p "$(dirname "$tarball")"
    tmp=$(mktemp -d "$(dirname "$tarball")/.base-XXXXXX")
    unshare --mount --propagation private debootstrap --variant=minbase "$release" "$tmp/root" "$DW_MIRROR" > "$tmp.log" 2>&1 ||
        { tail -20 "$tmp.log"; rm -rf --one-file-system "$tmp"; return 1; }
    echo force-unsafe-io > "$tmp/root/etc/dpkg/dpkg.cfg.d/duskwarden"
    tar -C "$tmp/root" -czf "$tmp/base.tgz" .
    mv -f "$tmp/base.tgz" "$tarball"
    rm -rf --one-file-system "$tmp" "$tmp.log"
}

# autopkgtest runs on this machine for every release, in a user-namespace container unpacked
# from the release's base tarball: a root made with chroot cannot start one inside itself.
dw_autopkgtest() {
    local release=$1 dir=$2 tarball=$3
    dw_install autopkgtest
    # The container maps root to a range of subordinate ids (unshare --map-auto): root is given
    # one, far above any user's, where it has none.
    local f
    for f in /etc/subuid /etc/subgid; do
        grep -qs '^root:' "$f" || echo "root:2000000000:65536" >> "$f"
    done
    dw_phase_from=$SECONDS
    rm -rf "$dir/autopkgtest"
    autopkgtest --output-dir "$dir/autopkgtest" "$dir"/duskwarden_*.deb "$dir"/duskwarden-data_*.deb "$dir"/duskwarden-settings_*.deb "$dir"/duskwarden_*.dsc \
        -- unshare --release "$release" --tarball "$tarball" > "$dir/autopkgtest.log" 2>&1 ||
        { tail -40 "$dir/autopkgtest.log"; echo "autopkgtest failed on $release" >&2; return 1; }
    sed -n '/@@@@@@@@@@@@@@@@@@@@ summary/,$p' "$dir/autopkgtest.log"
    dw_phase "autopkgtest $release"
}

if [ -n "$release" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "--release runs as root (debootstrap, chroot)" >&2; exit 2; }
    base=$DW_ROOTS/$release/var/cache/duskwarden/$release-base.tgz
    base_pid=""
    if [ -n "$qa" ]; then
        dw_root_ready "$release"
        # Downloaded while the packages build; the run in the root waits for it before piuparts.
        rm -f "$base.failed"
        { dw_base_tarball "$release" "$base" || touch "$base.failed"; } > "$DW_ROOTS/$release-base.log" 2>&1 &
        base_pid=$!
    fi
    status=0
    # The root's environment is a clean one: what this run was told goes in by name.
    pass=()
    for name in DW_JOBS DW_TEST_SELECTION DEB_BUILD_OPTIONS DW_REPROTEST DW_REPROTEST_VARY; do
        [ -n "${!name:-}" ] && pass+=("$name=${!name}")
    done
    dw_release_run "$release" env "${pass[@]}" bash tools/package.sh ${qa:+--qa} || status=$?
    if [ -n "$base_pid" ]; then
        wait "$base_pid" || true
        [ -e "$base.failed" ] && { cat "$DW_ROOTS/$release-base.log"; echo "the $release base tarball could not be made" >&2; exit 1; }
    fi
    out=build-package-$release
    rm -rf "$out"
    mkdir -p "$out"
    find "$DW_ROOTS/$release/root/duskwarden/build-package" -maxdepth 1 -type f -exec cp -t "$out" {} + 2>/dev/null || true
    [ "$status" -eq 0 ] || exit "$status"
    [ -n "$qa" ] && dw_autopkgtest "$release" "$PWD/$out" "$base"
    echo "== packages for $release in $out/"
    exit 0
fi

[ -z "$qa" ] || [ "$(id -u)" -eq 0 ] || { echo "--qa runs as root (piuparts, reprotest, containers)" >&2; exit 2; }
# In a root, an install a killed run cut short is finished first, so it never stands in the way.
[ -n "${DW_RELEASE:-}" ] && [ -n "$(dpkg --audit 2>/dev/null)" ] && dpkg --configure -a
dw_install "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
[ -n "$qa" ] && dw_install "${PACKAGE_QA_PACKAGES[@]}"
release=$(dw_release)
out=$PWD/build-package
# Everything a run makes lies under build-package/, and a run starts by clearing it: a run cut
# short at any moment leaves nothing the next one trips over, on this machine or in a root.
rm -rf --one-file-system "$out"
mkdir -p "$out/work"
work=$out/work

# The files git tracks, as they are in the working tree (edits included, through a stash commit
# that touches nothing), so nothing from a build folder gets in.
src=$work/duskwarden-1.0
mkdir "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    tree=$(git -c user.name=package -c user.email=package@localhost stash create)
    git archive --format=tar "${tree:-HEAD}" | tar -x -C "$src"
else
    tar -c --exclude='./build*' . | tar -x -C "$src"
fi

# The QA tools' base tarball is downloaded while the packages build.
base_pid=""
if [ -n "$qa" ] && [ -z "${DW_RELEASE:-}" ]; then
    base=$DW_ROOTS/$release-base.tgz
    dw_base_tarball "$release" "$base" > "$out/base.log" 2>&1 &
    base_pid=$!
fi
dw_phase_from=$SECONDS
(cd "$src" && DEB_BUILD_OPTIONS="parallel=${DW_JOBS:-$(nproc)} ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc) > "$out/build.log" 2>&1 ||
    { tail -60 "$out/build.log"; exit 1; }
find "$work" -maxdepth 1 -type f -exec cp -t "$out" {} +
changes=$(ls "$out"/duskwarden_*_"$(dpkg --print-architecture)".changes)
dw_phase "dpkg-buildpackage $release"

# The release's own lintian, every tag shown. Bookworm's knows policy up to 4.6.2 only; the
# package follows trixie's 4.7.2, so there that one tag is no finding.
suppress=""
[ "$release" = bookworm ] && suppress="--suppress-tags newer-standards-version"
lintian --pedantic --info --display-info --display-experimental $suppress \
    --fail-on error,warning,info,pedantic,experimental "$changes"
echo "lintian $(lintian --print-version): no tags"
dw_phase "lintian $release"
for deb in "$out"/*.deb; do
    echo "$(basename "$deb"): $(du -k "$deb" | cut -f1) KiB, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB; Depends: $(dpkg-deb -f "$deb" Depends)"
done

if [ -z "$qa" ]; then
    rm -rf "$work"
    echo "== packages in $out/; install them with:"
    echo "   sudo apt install $(cd "$out" && ls duskwarden_*.deb duskwarden-data_*.deb duskwarden-settings_*.deb | sed "s|^|./$(basename "$out")/|" | tr '\n' ' ')"
    exit 0
fi

# The hardening the build flags ask for, in the program and in the log of the build.
program=$work/duskwarden-1.0/debian/duskwarden/usr/libexec/duskwarden/duskwarden
# Control-flow protection is not checked: bookworm's dpkg does not ask for it, and on trixie,
# where every object is compiled with -fcf-protection (blhc checks the flags), the linked
# program carries no IBT note, as trixie's own programs (sway, xdotool) do not either.
cfi=--nocfprotection
[ "$release" = bookworm ] || cfi="$cfi --nobranchprotection"
hardening-check $cfi "$program" || { echo "hardening-check failed on $release" >&2; exit 1; }
# CMake's progress lines name the object being built, not how: blhc checks the compiler's own
# lines, which a parallel build sometimes prints apart from their progress line.
blhc --ignore-line '\[\s*\d+%\] Building (C|CXX) object .*' "$out/build.log" || { echo "blhc failed on $release" >&2; exit 1; }
echo "hardening-check, blhc: passed"
dw_phase "hardening $release"

# The source package of the working tree itself, build folders and all: it holds exactly the
# files git tracks (but git's own, which dpkg-source leaves out).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1 && [ -z "${DW_RELEASE:-}" ]; then
    tree=$PWD
    mkdir "$work/tree"
    (cd "$work/tree" && dpkg-source --build "$tree") > "$work/tree.log" 2>&1 || { cat "$work/tree.log"; exit 1; }
    diff <(git ls-files | grep -v -E '(^|/)\.git(ignore|attributes|modules)$' | sort) <(tar -tf "$work"/tree/duskwarden_*.tar.xz | sed -n 's|^[^/]*/||p' | grep -v '/$' | grep . | sort) ||
        { echo "the working tree's source package differs from the files git tracks" >&2; exit 1; }
    echo "source package of the working tree: the files git tracks, nothing more"
    dw_phase "dpkg-source of the working tree"
fi

# piuparts of this release, in a root unpacked from the base tarball: install, purge, nothing left.
# The settings window is left out here: its toolkit pulls in parts of the base system (systemd's
# folders) whose leftovers piuparts would blame on it; autopkgtest installs and checks it.
if [ -n "${DW_RELEASE:-}" ]; then
    # Made from outside the root, while this run built.
    base=/var/cache/duskwarden/$release-base.tgz
    until [ -s "$base" ] || [ -e "$base.failed" ]; do sleep 2; done
    [ -s "$base" ] || { echo "no base tarball for $release" >&2; exit 1; }
else
    wait "$base_pid" || { cat "$out/base.log"; echo "the $release base tarball could not be made" >&2; exit 1; }
fi
dw_phase "base tarball $release (the wait for it)"
# In a mount namespace of its own, so the mounts in its root go with it however it ends.
unshare --mount --propagation private piuparts --basetgz="$base" --distribution="$release" --mirror="$DW_MIRROR main" --no-eatmydata \
    --tmpdir="$work" "$out"/duskwarden_*.deb "$out"/duskwarden-data_*.deb > "$out/piuparts.log" 2>&1 ||
    { tail -60 "$out/piuparts.log"; echo "piuparts failed on $release" >&2; exit 1; }
grep -E 'INFO: PASS: ' "$out/piuparts.log"
dw_phase "piuparts $release"

# Two builds of the source package (without the test suite, which changes nothing that is
# shipped), the second with every variation this machine can make; the packages must be the
# same bit for bit. user_group needs a second build user configured, which a CI machine lacks;
# in a root, domain_host cannot be varied (it needs a user namespace, which a chroot refuses).
# DW_REPROTEST=0 leaves it out.
variations=+all,-user_group
[ -n "${DW_RELEASE:-}" ] && variations=$variations,-domain_host
variations=${DW_REPROTEST_VARY:-$variations}
if [ "${DW_REPROTEST:-1}" = 1 ]; then
    dpkg-source --extract "$(ls "$out"/duskwarden_*.dsc)" "$work/reprotest-source" > /dev/null
    unshare --mount --propagation private reprotest --vary="$variations" --min-cpus="${DW_JOBS:-$(nproc)}" --store-dir="$work/reprotest" \
        --build-command="DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -b --no-sign" \
        "$work/reprotest-source" '../*.deb' -- null > "$out/reprotest.log" 2>&1 ||
        { tail -60 "$out/reprotest.log"; echo "reprotest failed on $release" >&2; exit 1; }
    grep -E '^Reproduction successful|^=======' "$out/reprotest.log" | tail -2
    echo "reprotest $variations: reproducible"
    dw_phase "reprotest $release"
fi

rm -rf "$work"
# autopkgtest runs from this machine for the release it runs on; a root's are run from outside it.
[ -z "${DW_RELEASE:-}" ] && dw_autopkgtest "$release" "$out" "$base"
echo "== packages in $out/, QA passed on $release"
