#!/usr/bin/env bash
# Builds Qt 6 (qtbase: Core, Gui, Widgets, Test, the Windows platform plugin and the
# Windows styles) for 64-bit Windows with Debian's mingw-w64 cross compiler (posix
# threads), from Debian's own qt6-base source package and with Debian's host tools of
# the same version (moc, rcc, uic from qt6-base-dev-tools). Run as root.
#
#   scripts/qt-mingw.sh                 build (once) and print the prefix
#   scripts/qt-mingw.sh --print-prefix  print the prefix it would use, build nothing
#   scripts/qt-mingw.sh --check         exit 0 when that prefix is complete, else 1
#
# The result is a static Qt in a cache folder outside the checkout, by default
# /var/cache/sylvora/qt6-mingw-VERSION-KEY, where KEY is taken from this script's
# configure options and patches; SYLVORA_QT_MINGW=DIR chooses another folder. A run that
# finds the prefix complete does nothing. A cold build is about 17 minutes on two
# cores and leaves about 105 MB; its 2.5 GB build tree is removed afterwards.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${JOBS:-2}"
log() { echo "qt-mingw: [${SECONDS}s] $*" >&2; }

mode=build
case "${1:-}" in
--print-prefix) mode=print ;;
--check) mode=check ;;
"") ;;
-h | --help)
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
*)
    echo "qt-mingw: unknown option $1 (see --help)" >&2
    exit 2
    ;;
esac

# shellcheck source=lib/deb-src.sh
source "$root/scripts/lib/deb-src.sh"

# The host tools decide the version: moc and friends must match the source they serve.
if ! dpkg-query -W -f='${Status}' qt6-base-dev-tools 2>/dev/null | grep -q "install ok installed"; then
    [ "$mode" = build ] || { echo "qt-mingw: qt6-base-dev-tools is not installed" >&2; exit 1; }
    log "installing qt6-base-dev-tools"
    apt_install qt6-base-dev-tools
fi
deb_version="$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)"
qt_version="${deb_version%%+*}" # 6.4.2+dfsg-10 -> 6.4.2

# Everything a widgets program does not need is off. OpenGL, D-Bus, SQL, network,
# printing, concurrency and XML are not used by the window; Qt's bundled image and font
# libraries make the result depend on nothing but Windows itself. The window reads no
# JPEG or GIF, and the Direct2D platform plugin (the Windows one compiled a second
# time) is never loaded: 978 build steps instead of 1,116. Qt is optimised for size
# (-Os, Core and Gui included instead of -O3): about a tenth less compile time than
# -O2 and a smaller program; our own code keeps -O2.
configure_options=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DFEATURE_static_runtime=ON
    -DFEATURE_optimize_size=ON -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_direct2d1_1=OFF
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=ON
    -DFEATURE_pkg_config=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF
    -DFEATURE_androiddeployqt=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF
    -DFEATURE_system_doubleconversion=OFF
)

# Debian's source leaves out the tablet header the Windows platform plugin includes;
# wine's LGPL header declares the same interface with wine's own A/W name macros.
wintab_shim='#pragma once
#include <windows.h>
#ifndef WINELIB_NAME_AW
#ifdef UNICODE
#define WINELIB_NAME_AW(name) name##W
#else
#define WINELIB_NAME_AW(name) name##A
#endif
#endif
#ifndef DECL_WINELIB_TYPE_AW
#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif
#ifndef API
#define API WINAPI
#endif
#include "wine_wintab.h"'

key="$(printf '%s\n' "$deb_version" "${configure_options[@]}" "$wintab_shim" | sha256sum | cut -c1-12)"
prefix="${SYLVORA_QT_MINGW:-/var/cache/sylvora/qt6-mingw-$qt_version-$key}"
stamp="$prefix/sylvora-qt-mingw.stamp"

complete() { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key $deb_version" ]; }
case "$mode" in
print)
    echo "$prefix"
    exit 0
    ;;
check)
    complete && exit 0
    exit 1
    ;;
esac
if complete; then
    log "Qt $qt_version for mingw-w64 is in $prefix already"
    echo "$prefix"
    exit 0
fi

# --- tools -----------------------------------------------------------------------
missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v cmake >/dev/null || missing+=(cmake)
command -v dpkg-source >/dev/null || missing+=(dpkg-dev)
command -v xz >/dev/null || missing+=(xz-utils)
if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    apt_install "${missing[@]}"
fi

# --- the source, through apt -----------------------------------------------------
ensure_deb_src qt-mingw

work="$(dirname "$prefix")/qt6-mingw-build-$key"
mkdir -p "$work"
cd "$work"
src="$work/qt6-base-${deb_version%-*}"
if [ ! -f "$src/CMakeLists.txt" ]; then
    log "fetching qt6-base $deb_version with apt-get source"
    apt_log="$work/apt-source.log"
    { apt-get update -qq && apt-get source -qq "qt6-base=$deb_version"; } >"$apt_log" 2>&1 ||
        { cat "$apt_log" >&2; exit 1; }
fi
if [ ! -f "$src/src/3rdparty/wintab/wintab.h" ]; then
    log "taking wine's tablet headers (libwine-dev)"
    rm -rf "$work/wine" && mkdir -p "$work/wine"
    (cd "$work/wine" && apt-get download -qq libwine-dev >/dev/null 2>&1) ||
        { echo "qt-mingw: cannot download libwine-dev" >&2; exit 1; }
    dpkg-deb -x "$work"/wine/libwine-dev_*.deb "$work/wine/x"
    mkdir -p "$src/src/3rdparty/wintab"
    cp "$work/wine/x/usr/include/wine/wine/windows/wintab.h" "$src/src/3rdparty/wintab/wine_wintab.h"
    cp "$work/wine/x/usr/include/wine/wine/windows/pktdef.h" "$src/src/3rdparty/wintab/pktdef.h"
    printf '%s\n' "$wintab_shim" >"$src/src/3rdparty/wintab/wintab.h"
fi

# --- configure, build, install ---------------------------------------------------
build="$work/build"
mkdir -p "$build"
log "configuring Qt $qt_version for x86_64-w64-mingw32 (log: $build/configure.log)"
cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    "${configure_options[@]}" >"$build/configure.log" 2>&1 ||
    { tail -n 60 "$build/configure.log" >&2; exit 1; }
steps="$(cd "$build" && ninja -n | grep -c '^\[')" || true
log "building $steps steps with $jobs jobs (log: $build/build.log)"
build_start=$SECONDS
nice -n 5 cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1 ||
    { tail -n 60 "$build/build.log" >&2; exit 1; }
log "built in $((SECONDS - build_start)) s (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
log "installing into $prefix"
# Only ever a folder this script made (its stamp is there) or an empty one is replaced.
if [ -d "$prefix" ] && [ -n "$(ls -A "$prefix")" ]; then
    [ -f "$stamp" ] || { echo "qt-mingw: $prefix is not empty and not a Qt this script built" >&2; exit 1; }
    rm -rf "$prefix"
fi
cmake --install "$build" >"$work/install.log" 2>&1 || { tail -n 30 "$work/install.log" >&2; exit 1; }
echo "$key $deb_version" >"$stamp"
cd /
rm -rf "$work"
log "done: $(du -sh "$prefix" | cut -f1) in $prefix"
echo "$prefix"
