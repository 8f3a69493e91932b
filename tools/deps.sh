# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# Installs the Debian packages named in "$@" that are missing (sourced by run.sh and test.sh),
# under the names of this release (dw_names).
dw_install() {
    local missing=()
    for p in $(dw_names "$@"); do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    # DW_APT_OPTIONS: further options for apt-get install, from CI.
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends ${DW_APT_OPTIONS:-} "${missing[@]}" >/dev/null
}
BUILD_PACKAGES=(build-essential cmake pkgconf libsdl2-dev libsdl2-image-dev libpng-dev libx11-dev libxrandr-dev
                libxss-dev libxext-dev libxi-dev libwayland-dev libwayland-bin wayland-protocols plasma-wayland-protocols libsystemd-dev
                libgtk-4-dev libadwaita-1-dev gettext desktop-file-utils)
TEST_PACKAGES=(libgtest-dev libbenchmark-dev xvfb xauth xdotool libx11-dev xscreensaver
               xserver-xorg-core xserver-xorg-video-dummy openbox x11-xserver-utils x11-utils
               sway grim wtype swayidle gnome-shell kwin-wayland dbus-daemon libsystemd-dev
               mate-screensaver xfce4-screensaver libglib2.0-bin xss-lock i3lock xsecurelock suckless-tools swaylock strace
               python3-pyatspi gir1.2-atspi-2.0 at-spi2-core x11-apps gsettings-desktop-schemas libxml2-utils
               meson ninja-build libcairo2-dev libgdk-pixbuf-2.0-dev libpam0g-dev libxkbcommon-dev)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# The package build (its test suite needs GoogleTest), and Debian's QA tools run on the packages
# (tools/package.sh --qa): hardening-check comes with devscripts.
PACKAGE_PACKAGES=(debhelper dpkg-dev fakeroot lintian libgtest-dev)
PACKAGE_QA_PACKAGES=(devscripts blhc piuparts reprotest disorderfs faketime autopkgtest uidmap debootstrap licensecheck)

# Names that differ between releases, all here: RELEASE:NAME:THERE, THERE empty where the
# release has no such package.
# swaylock-plugin's build needs libwayland 1.22 (Debian 13): its build tools only from there on.
DW_RENAMES=(bookworm:xfce4-screensaver:
            bookworm:meson: bookworm:ninja-build: bookworm:libcairo2-dev: bookworm:libgdk-pixbuf-2.0-dev:
            bookworm:libpam0g-dev: bookworm:libxkbcommon-dev:
            trixie:libclang-rt-14-dev:libclang-rt-19-dev
            sid:libclang-rt-14-dev:libclang-rt-21-dev)

# The release the names are for: a root's (DW_RELEASE, set by tools/release.sh), else this machine's.
dw_release() {
    [ -n "${DW_RELEASE:-}" ] && { echo "$DW_RELEASE"; return; }
    (. /etc/os-release && echo "${VERSION_CODENAME:-sid}")
}

# "$@" under this release's names, one a line.
dw_names() {
    local release name rename there
    release=$(dw_release)
    for name in "$@"; do
        there=$name
        for rename in "${DW_RENAMES[@]}"; do
            [ "${rename%%:*}" = "$release" ] || continue
            rename=${rename#*:}
            [ "${rename%%:*}" = "$name" ] && there=${rename#*:}
        done
        [ -n "$there" ] && echo "$there"
    done
}
