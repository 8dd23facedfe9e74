#!/usr/bin/env bash
# Configures and builds a Release tree in build/ (or the folder given as $1); further
# arguments go to CMake's configure step; SYLVORA_TARGETS="A B" builds only those.
# Compiles go through ccache when it is there, with its cache outside the checkout
# (/var/cache/ccache-sylvora, or $CCACHE_DIR), so that a second tree or a fresh
# checkout compiles only what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
shift || true
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_DIR="${CCACHE_DIR:-/var/cache/ccache-sylvora}"
    # Paths inside the checkout are hashed relative, so that checkouts in other folders
    # share compiles.
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
    mkdir -p "$CCACHE_DIR"
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Tests, benchmarks and tools are on unless the arguments turn them off (the demo does),
# also in a tree that an earlier configure had them off in.
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
    -DSYLVORA_BUILD_TESTS=ON -DSYLVORA_BUILD_BENCH=ON -DSYLVORA_BUILD_TOOLS=ON "$@" >/dev/null
cmake --build "$dir" -j2 ${SYLVORA_TARGETS:+--target $SYLVORA_TARGETS} >/dev/null
