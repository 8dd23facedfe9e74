#!/usr/bin/env bash
# Installs the Debian packages the project needs (run as root). Quiet and quick when
# everything is already there.
#
#   scripts/setup.sh        everything: build, tests, benchmarks, fuzzing
#   scripts/setup.sh demo   only what the command line and the window need to build
set -euo pipefail

# The command line and the window.
packages=(
    build-essential cmake pkg-config
    # Header-only libraries of the command line (also used by the Windows cross build,
    # which takes their headers from here): stb_image_write for its pictures, CLI11 for
    # its options, nlohmann-json for its JSON.
    libstb-dev libcli11-dev nlohmann-json3-dev
    # Vector layers: libosmium reads OpenStreetMap files (with protozero for .osm.pbf,
    # zlib for its compressed blocks, expat for .osm XML); Boost.Geometry's R-tree
    # indexes the features. GeoJSON is read with nlohmann-json (above).
    libosmium2-dev libprotozero-dev libboost-dev zlib1g-dev libexpat1-dev
    # The desktop window.
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev fonts-dejavu-core
    # Compiles that were made once are not made again (scripts/build.sh uses it).
    ccache
)
if [ "${1:-}" != demo ]; then
    packages+=(
        git
        googletest libgtest-dev libgmock-dev libbenchmark-dev
        libsquish-dev
        clang-format
        # The window's tests run off screen; xvfb, xauth and xdotool drive the real
        # program on a virtual display.
        xvfb xauth xdotool
        # The fuzz harnesses (libFuzzer with AddressSanitizer and UBSan comes with clang).
        clang libclang-rt-dev
        # Benchmarks only: OpenCV's dilation is the yardstick of the water band's widening.
        libopencv-imgproc-dev
        # Benchmarks only: batch_throughput counts the system calls a written tile costs.
        strace
        # The Debian package: CPack looks at the programs with file(1) to find the
        # libraries they need; Debian's checkers try the package, its desktop entry and
        # its AppStream metadata.
        file lintian desktop-file-utils appstream
    )
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
