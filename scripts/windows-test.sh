#!/usr/bin/env bash
# Builds Sylvora as Windows programs with Debian's mingw-w64 cross compiler and runs
# the Windows tests (core tests, simulator link tests against the Win32 stand-in)
# under wine, with wine's null graphics driver, so no display is needed.
#
#   scripts/windows-test.sh            configure, build and test in build-windows/
#   BUILD_TYPE=Debug scripts/windows-test.sh
#   WINDOWS_TESTS=link_tests scripts/windows-test.sh   only the tests matching the regex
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
command -v cmake >/dev/null || missing+=(cmake)
if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt_log="$(mktemp)"
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
        >"$apt_log" 2>&1 || { cat "$apt_log"; rm -f "$apt_log"; exit 1; }
    rm -f "$apt_log"
fi

# --- build -----------------------------------------------------------------------
mkdir -p "$build"
log "configuring $build ($build_type)"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE="$build_type" -DSYLVORA_BUILD_BENCH=OFF >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
log "building"
cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1 ||
    { tail -n 60 "$build/build.log"; exit 1; }

# --- wine ------------------------------------------------------------------------
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/sylvora-wine.XXXXXX")"
export WINEPREFIX
export WINEDEBUG=-all                 # no fixme chatter in the test output
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer dialogs
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
trap 'exit 130' INT TERM  # so that an interrupted run also cleans up

log "preparing wine prefix $WINEPREFIX"
wine wineboot --init >"$build/wine.log" 2>&1 || { cat "$build/wine.log"; exit 1; }
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$build/wine.log" 2>&1
# The desktop process that wineboot started has no driver; let it end so that the next
# start reads the null driver setting, or the first window of a test cannot be made.
wineserver -w

log "testing"
ctest_args=(--test-dir "$build" --output-on-failure --timeout 900)
if [ -n "${WINDOWS_TESTS:-}" ]; then
    ctest_args+=(-R "$WINDOWS_TESTS")
fi
ctest "${ctest_args[@]}"
