#!/usr/bin/env bash
# Builds the Debian package from a Release tree, checks what it holds and what it
# depends on, installs it with apt and starts the window from it (off screen, for two
# seconds: it must still be running then).
#
#   scripts/deb-test.sh [BUILD_DIR]          on this machine
#   scripts/deb-test.sh --clean [BUILD_DIR]  in a fresh minimal Debian 12 made with
#                                            debootstrap, so that only the package's own
#                                            dependencies are there (a few minutes)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/apt-source.sh
source "$root/scripts/lib/apt-source.sh"
clean=0
if [ "${1:-}" = --clean ]; then
    clean=1
    shift
fi
build=${1:-$root/build}

rm -rf "$build/package"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$build/package" >/dev/null
deb=$(ls "$build"/package/sylvora_*.deb)
echo "deb-test: $(basename "$deb")"
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/sylvora ./usr/bin/sylvora-cli ./usr/share/applications/sylvora.desktop \
    ./usr/share/icons/hicolor/scalable/apps/sylvora.svg; do
    grep -q " $f\$" <<<"$contents" || { echo "deb-test: $f is not in the package"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "deb-test: depends on $depends"
for p in libqt6widgets6 libstdc++6 libc6 qt6-qpa-plugins; do
    grep -q "$p" <<<"$depends" || { echo "deb-test: $p missing from Depends"; exit 1; }
done

run=()
if [ $clean = 1 ]; then
    command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap >/dev/null
    target=$(mktemp -d /tmp/sylvora-deb.XXXXXX)
    trap 'rm -rf "$target"' EXIT
    echo "deb-test: making a minimal Debian 12 in $target"
    # The archive this machine's apt uses: no mirror is named here.
    mirror=$(apt_debian_uri)
    debootstrap --variant=minbase bookworm "$target" "$mirror" >"$target.log" 2>&1 ||
        { tail -20 "$target.log"; exit 1; }
    cp "$deb" "$target/tmp/"
    run=(chroot "$target")
    pkg=/tmp/$(basename "$deb")
    mount -t proc proc "$target/proc"
    trap 'umount "$target/proc" 2>/dev/null; rm -rf "$target" "$target.log"' EXIT
else
    pkg=$deb
fi
"${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$pkg" >/dev/null
"${run[@]}" sylvora-cli --help >/dev/null
set +e
"${run[@]}" env QT_QPA_PLATFORM=offscreen HOME=/tmp timeout 2 sylvora
status=$?
set -e
if [ $status -ne 124 ]; then
    echo "deb-test: the window ended with status $status instead of running"
    exit 1
fi
echo "deb-test: installed and started"
