# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# swaylock-plugin for the tests, in a Debian root that can build it (libwayland 1.22 or later:
# Debian 13 on): built from the release kept beside the project and installed in the root as
# /usr/local/bin/swaylock-plugin. Sourced by test.sh after release.sh; dw_swaylock_plugin RELEASE.
DW_SWAYLOCK_PLUGIN_TARBALL=${DW_SWAYLOCK_PLUGIN_TARBALL:-$PWD/../shared/third_party/swaylock-plugin-1.8.5.tar.gz}

dw_swaylock_plugin() {
    local release=$1 root=$DW_ROOTS/$1
    [ "$release" = bookworm ] && return 0
    if [ ! -f "$DW_SWAYLOCK_PLUGIN_TARBALL" ]; then
        echo "== swaylock-plugin: no $DW_SWAYLOCK_PLUGIN_TARBALL; its tests will skip"
        return 0
    fi
    [ -x "$root/usr/local/bin/swaylock-plugin" ] && return 0
    mkdir -p "$root/root/third_party"
    cp "$DW_SWAYLOCK_PLUGIN_TARBALL" "$root/root/third_party/swaylock-plugin.tar.gz"
    dw_chroot "$release" bash -c '
        set -e
        . /root/deps.sh
        dw_install meson ninja-build libcairo2-dev libgdk-pixbuf-2.0-dev libpam0g-dev libxkbcommon-dev libwayland-dev wayland-protocols
        cd /root/third_party && rm -rf src && mkdir src && tar -xzf swaylock-plugin.tar.gz -C src --strip-components=1
        cd src && meson setup build -Dwerror=false -Dman-pages=disabled >/dev/null && ninja -C build >/dev/null
        install -m 755 build/swaylock-plugin /usr/local/bin/swaylock-plugin' || {
        echo "== swaylock-plugin: the build failed; its tests will skip"
        return 0
    }
    echo "== swaylock-plugin built in the $release root"
}
