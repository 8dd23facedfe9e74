#!/usr/bin/env bash
# Installs, builds and runs every test through ctest: a Release build in build/ (and its
# Debian package, installed and started), then the core and command-line tests under
# AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/, a short fuzz pass, the
# benchmarks once, and the Windows build under wine with the window (Qt for mingw-w64
# built first when the machine has none: scripts/qt-mingw.sh). Prints each stage's time
# at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

stages=()
stage_start=$SECONDS
stage_name=
stage() {
    if [ -n "$stage_name" ]; then
        stages+=("$(printf '%-34s %4d s' "$stage_name" $((SECONDS - stage_start)))")
    fi
    stage_name="$1"
    stage_start=$SECONDS
    [ -n "$stage_name" ] && echo "test.sh: [${SECONDS}s] $stage_name"
    return 0
}
report() {
    local rc=$?
    stage ""
    echo
    echo "test.sh: stage times"
    printf '  %s\n' "${stages[@]}"
    printf '  %-34s %4d s%s\n' "whole run" "$SECONDS" "$([ "$rc" -ne 0 ] && echo " (FAILED)")"
}
trap report EXIT

stage "setup (apt-get)"
bash "$root/scripts/setup.sh"

stage "Release build"
bash "$root/scripts/build.sh" "$root/build"
stage "Release tests (ctest)"
ctest --test-dir "$root/build" --output-on-failure -j2
# The Debian package: built, checked, installed and the window started from it.
stage "Debian package"
bash "$root/scripts/deb-test.sh" "$root/build"

# The window's tests run in the Release build above; leaving Qt out here keeps the run short.
stage "ASan + UBSan build"
bash "$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DSYLVORA_SANITIZE=ON \
    -DSYLVORA_BUILD_BENCH=OFF -DSYLVORA_BUILD_GUI=OFF
stage "ASan + UBSan tests"
ctest --test-dir "$root/build-asan" --output-on-failure -j2

# Every fuzz harness for a few seconds (about a minute in all, plus its build in
# build-fuzz/), so that they keep building and finding nothing (SYLVORA_SKIP_FUZZ=1
# leaves it out; scripts/fuzz.sh SECONDS runs them for longer).
if [ "${SYLVORA_SKIP_FUZZ:-0}" != 1 ]; then
    stage "fuzz pass"
    bash "$root/scripts/fuzz.sh" 8
fi

# The benchmarks run once, briefly, so that they keep working; no timing is judged here.
stage "benchmarks, once"
"$root/build/bin/sylvora_bench" --benchmark_min_time=0.01 >/dev/null
"$root/build/bin/batch_throughput" --tiles 200 >/dev/null

# The Windows build and its tests under wine (SYLVORA_SKIP_WINDOWS=1 leaves it out).
# The window needs Qt built for Windows: built here once per machine and cached outside
# the checkout (scripts/qt-mingw.sh; about 17 minutes on two quiet cores), so that a
# fresh machine tests the window on Windows too. SYLVORA_QT_MINGW_BUILD=0 leaves that
# build out; the window's Windows tests then run only where the cache is already there.
if [ "${SYLVORA_SKIP_WINDOWS:-0}" != 1 ]; then
    if [ "${SYLVORA_QT_MINGW_BUILD:-1}" != 0 ] && ! bash "$root/scripts/qt-mingw.sh" --check; then
        stage "Qt for Windows (once a machine)"
        bash "$root/scripts/qt-mingw.sh" >/dev/null
    fi
    stage "Windows build and tests under wine"
    bash "$root/scripts/windows-test.sh"
fi
stage ""
