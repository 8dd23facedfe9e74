#!/usr/bin/env bash
# Installs every Debian package the project needs to build and test (run as root).
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    libsquish-dev
    # Header-only libraries of the command line (also used by the Windows cross build,
    # which takes their headers from here): stb_image_write for its pictures, CLI11 for
    # its options, nlohmann-json for its JSON.
    libstb-dev libcli11-dev nlohmann-json3-dev
    clang-format
    # The desktop window and its tests (Qt Test runs them off screen; xvfb, xauth and
    # xdotool drive the real program on a virtual display).
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev fonts-dejavu-core
    xvfb xauth xdotool
    # The fuzz harnesses (libFuzzer with AddressSanitizer and UBSan comes with clang).
    clang libclang-rt-dev
    # Benchmarks only: OpenCV's dilation is the yardstick of the water band's widening.
    libopencv-imgproc-dev
)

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
