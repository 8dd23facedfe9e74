#!/usr/bin/env bash
# Installs, builds and runs every test through ctest: a Release build in build/ (and its
# Debian package, installed and started), then the same tests under AddressSanitizer +
# UndefinedBehaviorSanitizer in build-asan/, then the Windows build under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

bash "$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j2
# The Debian package: built, checked, installed and the window started from it.
bash "$root/scripts/deb-test.sh" "$root/build"

# The window's tests run in the Release build above; leaving Qt out here keeps the run short.
bash "$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DSYLVORA_SANITIZE=ON \
    -DSYLVORA_BUILD_BENCH=OFF -DSYLVORA_BUILD_GUI=OFF
ctest --test-dir "$root/build-asan" --output-on-failure -j2

# Every fuzz harness for a few seconds (about a minute in all, plus its build in
# build-fuzz/), so that they keep building and finding nothing (SYLVORA_SKIP_FUZZ=1
# leaves it out; scripts/fuzz.sh SECONDS runs them for longer).
if [ "${SYLVORA_SKIP_FUZZ:-0}" != 1 ]; then
    bash "$root/scripts/fuzz.sh" 8
fi

# The benchmarks run once, briefly, so that they keep working; no timing is judged here.
"$root/build/bin/sylvora_bench" --benchmark_min_time=0.01 >/dev/null
"$root/build/bin/batch_throughput" --tiles 200 >/dev/null

# The Windows build and its tests under wine (SYLVORA_SKIP_WINDOWS=1 leaves it out).
if [ "${SYLVORA_SKIP_WINDOWS:-0}" != 1 ]; then
    bash "$root/scripts/windows-test.sh"
fi
