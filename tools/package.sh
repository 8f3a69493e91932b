#!/usr/bin/env bash
# Builds the Debian package from a clean copy of the tree into build-package/, checks
# it with lintian, then installs it on this machine, runs the installed program (version line
# and a short capture), purges it and checks that nothing it installed is left.
# With --release RELEASE (trixie, sid, bookworm), does all that inside a root of that Debian
# release (tools/release.sh), so the package depends on that release's libraries; the files
# land in build-package-RELEASE/.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
if [ "${1:-}" = "--release" ]; then
    . tools/release.sh
    release=${2:?--release needs a release: trixie, sid or bookworm}
    status=0
    dw_release_run "$release" bash tools/package.sh || status=$?
    rm -rf "build-package-$release"
    cp -r "$DW_ROOTS/$release/root/duskwarden/build-package" "build-package-$release" 2>/dev/null || true
    exit $status
fi
dw_install "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# What dpkg knows of the package: "installed", "config-files", …; "not-installed" or nothing when absent.
dpkg_state() { dpkg-query -W -f='${db:Status-Status}' duskwarden 2>/dev/null || true; }
case "$(dpkg_state)" in ""|not-installed) ;; *)
    echo "duskwarden is already installed here; remove it first (this script installs and purges its own build)" >&2
    exit 1;;
esac

out=$PWD/build-package
rm -rf "$out"
mkdir -p "$out"
work=$(mktemp -d)
tried=""
# A failed try still takes the package off the machine again.
cleanup() {
    [ -n "$tried" ] && DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq duskwarden >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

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

echo "== dpkg-buildpackage"
(cd "$src" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b) > "$out/build.log" 2>&1 ||
    { tail -40 "$out/build.log"; exit 1; }
cp "$work"/*.deb "$work"/*.ddeb "$work"/*.changes "$work"/*.buildinfo "$out"/ 2>/dev/null || true
changes=$(ls "$out"/*.changes)
deb=$(ls "$out"/duskwarden_*.deb)

echo "== lintian"
lintian --info --display-info --fail-on error,warning "$changes"
echo "lintian: no errors, no warnings"

echo "== $(basename "$deb"): $(du -k "$deb" | cut -f1) KiB, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

echo "== install"
tried=1
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
installed=$(dpkg -L duskwarden)
version=$(/usr/bin/duskwarden --version)
[ "$version" = "Duskwarden 1.0 — Brackenlow" ] || { echo "unexpected version line: $version" >&2; exit 1; }
for program in /usr/bin/duskwarden /usr/libexec/xscreensaver/duskwarden; do
    shots=$work/shots
    rm -rf "$shots"
    saved=$("$program" --capture "$shots" 160x120 1)
    [ "$saved" = "saved frame_end.png" ] && [ -s "$shots/frame_end.png" ] ||
        { echo "$program: capture failed: $saved" >&2; exit 1; }
    echo "$program: $version; capture $saved"
done
# Both paintings beside the program, as data; a 2560 x 1440 capture is drawn from the larger one.
for f in /usr/libexec/duskwarden/plate.png /usr/libexec/duskwarden/plate@2x.png; do
    [ -f "$f" ] && [ "$(stat -c %a "$f")" = 644 ] || { echo "$f: missing or not mode 0644" >&2; exit 1; }
    echo "$f: $(du -k "$f" | cut -f1) KiB"
done
rm -rf "$work/shots"
[ "$(/usr/bin/duskwarden --capture "$work/shots" 2560x1440 0.1)" = "saved frame_end.png" ] ||
    { echo "2560x1440 capture failed" >&2; exit 1; }
echo "2560x1440 capture: drawn"
# The idle watcher's unit and autostart entry are there for users to enable, never enabled.
for f in /usr/lib/systemd/user/duskwarden-idle.service /usr/share/duskwarden/autostart/duskwarden-idle.desktop; do
    grep -q "^Exec\(Start\)\?=/usr/bin/duskwarden --idle$" "$f" || { echo "$f: no watcher line" >&2; exit 1; }
done
enabled=$(find /etc/systemd/user /etc/xdg/autostart -name 'duskwarden*' 2>/dev/null || true)
[ -z "$enabled" ] || { echo "enabled for every user: $enabled" >&2; exit 1; }
echo "idle watcher: unit and autostart entry installed, not enabled"
# The package's own smoke test, as autopkgtest would run it.
mkdir "$work/smoke"
PATH=/usr/bin:/bin AUTOPKGTEST_TMP=$work/smoke sh "$src/debian/tests/smoke"
echo "debian/tests/smoke: passed"

echo "== purge"
DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq duskwarden >/dev/null
tried=""
left=0
while read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    # Folders the package shares with others (/usr/bin, /usr/libexec/xscreensaver) stay.
    if [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" >/dev/null 2>&1; then continue; fi
    [ "$path" = "/." ] && continue
    echo "left behind: $path" >&2
    left=1
done <<< "$installed"
[ "$left" -eq 0 ]
case "$(dpkg_state)" in ""|not-installed) ;; *) echo "dpkg still has duskwarden: $(dpkg_state)" >&2; exit 1;; esac
echo "purged: nothing left of $(wc -l <<< "$installed") paths"
