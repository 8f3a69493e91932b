# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# Runs a command of the checkout inside a Debian root of another release (sourced by test.sh
# and package.sh with --release). The root lives under /var/cache and is kept for a week; a
# marker written last says it is complete, so a root whose making was cut short is made again.
# Each run gets the files git tracks copied in (the root's build folders are kept, so builds
# there are incremental), and the mounts the desktops need live in a mount and PID namespace
# of the run's own: they, and every process the tests leave, go with it, however it ends.

DW_ROOTS=${DW_ROOTS:-/var/cache/duskwarden/roots}
# The archive this machine's apt fetches from, so that a root is made from the same one.
dw_mirror() {
    local uri
    uri=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | grep -v -- '-security' | head -1)
    [ -n "$uri" ] || uri=$(grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list | awk '{print $2}' | grep -v -- '-security' | head -1)
    echo "$uri"
}
DW_MIRROR=${DW_MIRROR:-$(dw_mirror)}

# Seconds since the step began, for the phase lines CI's timings come from.
dw_phase() {
    echo "== $1: $(( SECONDS - dw_phase_from )) s"
    dw_phase_from=$SECONDS
}

# Makes the root of release unless a complete one younger than a week is there.
dw_root_ready() {
    local release=$1 root=$DW_ROOTS/$1
    local marker=$root/.duskwarden-root-complete
    if [ -f "$marker" ] && [ -z "$(find "$marker" -mtime +6)" ]; then
        echo "== root: $root (made $(cat "$marker"))"
        return 0
    fi
    dw_install debootstrap
    echo "== making the $release root in $root"
    # Never through a mount point: a root can only hold mounts of a namespace that is gone.
    rm -rf --one-file-system "$root"
    mkdir -p "$root"
    dw_phase_from=$SECONDS
    # In a mount namespace of its own, so the /proc it mounts in the root stays out of the machine's.
    unshare --mount --propagation private debootstrap --variant=minbase "$release" "$root" "$DW_MIRROR" > "$DW_ROOTS/$release-debootstrap.log" 2>&1 ||
        { tail -20 "$DW_ROOTS/$release-debootstrap.log"; return 1; }
    dw_phase "debootstrap $release"
    # Unstable's Release file may have expired against this machine's clock; a root is thrown
    # away after a week anyway, so neither dpkg's syncs nor manual page indexes are worth their time.
    [ "$release" = sid ] && echo 'Acquire::Check-Valid-Until "false";' > "$root/etc/apt/apt.conf.d/50duskwarden"
    echo force-unsafe-io > "$root/etc/dpkg/dpkg.cfg.d/duskwarden"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    rm -f "$root/var/lib/man-db/auto-update"
    dw_chroot "$release" bash -c '. /root/deps.sh && dw_install "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" && dbus-uuidgen --ensure=/etc/machine-id' \
        || return 1
    dw_phase "packages $release"
    date -u +%FT%TZ > "$marker"
}

# Runs "$@" as root in release's root with /proc, /sys, /dev, /dev/pts and a /dev/shm of its
# own mounted, in a clean environment. Ctrl-C reaches the command; the namespace's first
# process takes the mounts down after it (the kernel would anyway once it ends).
dw_chroot() {
    local release=$1 root=$DW_ROOTS/$1
    shift
    cp tools/deps.sh "$root/root/deps.sh"
    unshare --mount --pid --fork --kill-child --propagation private bash -c '
        release=$1 root=$2
        shift 2
        down() { umount -l "$root/dev/shm" "$root/dev/pts" "$root/dev" "$root/sys" "$root/proc" "$root" 2>/dev/null; }
        trap down EXIT
        trap "exit 130" INT
        trap "exit 143" TERM
        # The root a mount of its own, as / is on a machine: the tests make mounts private
        # under it and lay overlays on /usr.
        mount --bind "$root" "$root" && mount -t proc proc "$root/proc" && mount --bind /sys "$root/sys" && mount --bind /dev "$root/dev" &&
            mount --bind /dev/pts "$root/dev/pts" && mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm" || exit 1
        chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
            TERM="${TERM:-dumb}" CI="${CI:-}" DW_RELEASE="$release" "$@"
    ' dw_chroot "$release" "$root" "$@"
}

# Makes /root/duskwarden in the root hold the files git tracks, as they are in the working
# tree. A file whose content changed is written afresh (so its time is later than anything
# built from it), an unchanged one is left alone, so the root's build folders there build only
# what changed.
dw_copy_checkout() {
    local dest=$DW_ROOTS/$1/root/duskwarden stage
    stage=$(mktemp -d)
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z | tar --null --ignore-failed-read -T - -c 2>/dev/null | tar -x -C "$stage"
    else
        tar -c --exclude='./build*' . | tar -x -C "$stage"
    fi
    mkdir -p "$dest"
    # Tests run some programs as nobody (the settings window, a compositor): the checkout and its
    # build must be reachable by nobody, as a checkout under /tmp or a home folder is.
    chmod 711 "$DW_ROOTS/$1/root"
    chmod 755 "$dest"
    (cd "$dest" && find . -path './build*' -prune -o -type f -print0) | while IFS= read -r -d '' f; do
        [ -e "$stage/$f" ] || rm -f "$dest/$f"
    done
    (cd "$stage" && find . -type f -print0) | while IFS= read -r -d '' f; do
        cmp -s "$stage/$f" "$dest/$f" || { mkdir -p "$(dirname "$dest/$f")" && cp --preserve=mode "$stage/$f" "$dest/$f"; }
    done
    rm -rf "$stage"
}

# release's root made or reused, the checkout copied in, then "$@" run there from the checkout.
dw_release_run() {
    local release=$1
    shift
    case "$release" in
        bookworm|trixie|sid) ;;
        *) echo "unknown release \"$release\" (bookworm, trixie or sid)" >&2; return 2;;
    esac
    [ "$(id -u)" -eq 0 ] || { echo "--release runs as root (debootstrap, chroot)" >&2; return 2; }
    local from=$SECONDS
    dw_root_ready "$release" || return 1
    dw_copy_checkout "$release"
    dw_phase_from=$SECONDS
    local status=0
    dw_chroot "$release" sh -c 'cd /root/duskwarden && exec "$@"' _ "$@" || status=$?
    echo "== $release: $* ended with status $status after $(( SECONDS - from )) s"
    return $status
}
