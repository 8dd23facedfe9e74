#!/usr/bin/env bash
# Builds Sylvora as Windows programs with Debian's mingw-w64 cross compiler and runs
# the Windows tests (core tests, CLI tests, simulator link tests against the Win32
# stand-in) under wine, with wine's null graphics driver, so no display is needed; then
# the installer test (scripts/windows-installer-test.sh: the NSIS installer installed
# silently, its sylvora-cli.exe against the Linux build in build/ or $LINUX_BUILD).
#
#   scripts/windows-test.sh            configure, build and test in build-windows/
#   BUILD_TYPE=Debug scripts/windows-test.sh
#   WINDOWS_TESTS=link_tests scripts/windows-test.sh   only the tests matching the regex
#   WINDOWS_INSTALLER_TEST=0 scripts/windows-test.sh   leave out the installer test
#
# Installs what it lacks with apt-get (quiet when everything is there). Every run uses
# a fresh wine prefix in a temporary folder, and every wine process of that prefix is
# ended at the end, also on failure.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-windows}"
build_type="${BUILD_TYPE:-Release}"
jobs="${JOBS:-2}"

log() { echo "windows-test: [${SECONDS}s] $*"; }

# --- tools -----------------------------------------------------------------------
missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || missing+=(wine)
command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
[ -f /usr/include/stb/stb_image_write.h ] || missing+=(libstb-dev)
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
[ -f /usr/include/nlohmann/json.hpp ] || missing+=(nlohmann-json3-dev)
[ -f /usr/include/osmium/osm.hpp ] || missing+=(libosmium2-dev)
[ -f /usr/include/protozero/pbf_reader.hpp ] || missing+=(libprotozero-dev)
[ -f /usr/include/boost/geometry.hpp ] || missing+=(libboost-dev)
command -v makensis >/dev/null || missing+=(nsis)
# The programs' icon, drawn from the project's SVG and packed into an .ico.
command -v rsvg-convert >/dev/null || missing+=(librsvg2-bin)
command -v icotool >/dev/null || missing+=(icoutils)
command -v cmake >/dev/null || missing+=(cmake)
if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt_log="$(mktemp)"
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
        >"$apt_log" 2>&1 || { cat "$apt_log"; rm -f "$apt_log"; exit 1; }
    rm -f "$apt_log"
fi

# --- Qt for the window --------------------------------------------------------------
# The window needs Qt built for Windows (scripts/qt-mingw.sh, a cached one-time build of
# 30-50 minutes): it is used whenever the cache is there; SYLVORA_QT_MINGW_BUILD=1 builds
# it first when it is not. Without it, the window is left out and the run says so.
qt_prefix=
if bash "$root/scripts/qt-mingw.sh" --check; then
    qt_prefix="$(bash "$root/scripts/qt-mingw.sh" --print-prefix)"
elif [ "${SYLVORA_QT_MINGW_BUILD:-0}" = 1 ]; then
    log "building Qt for mingw-w64 (once; scripts/qt-mingw.sh)"
    qt_prefix="$(bash "$root/scripts/qt-mingw.sh" | tail -n 1)"
else
    log "NOTE: no Qt for mingw-w64 in $(bash "$root/scripts/qt-mingw.sh" --print-prefix):" \
        "the window (sylvora.exe) is left out; SYLVORA_QT_MINGW_BUILD=1 builds it once"
fi

# --- zlib and expat for the vector layers ----------------------------------------------
# Built once from Debian's sources and cached (scripts/vector-mingw.sh, about a minute).
vector_prefix="$(bash "$root/scripts/vector-mingw.sh" | tail -n 1)"

# --- build -----------------------------------------------------------------------
mkdir -p "$build"
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_DIR="${CCACHE_DIR:-/var/cache/ccache-sylvora}" CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
log "configuring $build ($build_type${qt_prefix:+, with the window on Qt in $qt_prefix})"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE="$build_type" -DSYLVORA_BUILD_BENCH=OFF "${launcher[@]}" \
    -DSYLVORA_QT_MINGW="$qt_prefix" -DSYLVORA_BUILD_GUI="$([ -n "$qt_prefix" ] && echo ON || echo OFF)" \
    -DSYLVORA_VECTOR_MINGW="$vector_prefix" \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
log "building"
cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1 ||
    { tail -n 60 "$build/build.log"; exit 1; }

# --- wine ------------------------------------------------------------------------
# shellcheck source=lib/wine-prefix.sh
source "$root/scripts/lib/wine-prefix.sh"
trap wine_prefix_end EXIT
trap 'exit 130' INT TERM  # so that an interrupted run also cleans up

log "preparing a wine prefix"
wine_prefix_start "$build/wine.log"
log "wine prefix $WINEPREFIX"

log "testing"
ctest_args=(--test-dir "$build" --output-on-failure --timeout 900)
if [ -n "${WINDOWS_TESTS:-}" ]; then
    ctest_args+=(-R "$WINDOWS_TESTS")
fi
ctest "${ctest_args[@]}"
log "tests passed"

if [ "${WINDOWS_INSTALLER_TEST:-1}" != 0 ]; then
    SYLVORA_WINE_READY=1 WINDOWS_BUILD="$build" bash "$root/scripts/windows-installer-test.sh"
fi
log "done"
