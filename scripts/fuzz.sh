#!/usr/bin/env bash
# Builds the libFuzzer harnesses (fuzz/, with clang, in build-fuzz/) and runs each for
# SECONDS seconds: all of them, or those named.
#
#   scripts/fuzz.sh SECONDS [harness...]     harnesses: see fuzz/README.md
#
# Each harness starts from its seed files (fuzz/corpus/<harness>), copied into a work
# corpus in build-fuzz/corpus/<harness> that grows from run to run (the repository's seeds
# are never written), and also runs the stored reproducers of fuzz/regressions/<harness>.
# A crash, a sanitizer report, a failed check, a timeout or running out of memory fails
# the script, which names the input that did it (in build-fuzz/findings/<harness>/) and
# the log. Environment: SYLVORA_FUZZ_JOBS (build jobs, default 2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 SECONDS [harness...]" >&2
    exit 2
fi
seconds=$1
shift

# Per harness: the longest input worth trying (a texture is 32,842 bytes; the others are
# far smaller) and the memory limit in MB.
declare -A max_len=([texture]=33000 [agn]=8192 [agn_open]=8192 [register]=1024
                    [settings]=4096 [sim_link]=2048 [tile_kernels]=33000 [detector]=4096
                    [geojson]=8192 [vector_rules]=2048)
all=(texture agn agn_open register settings sim_link tile_kernels detector geojson vector_rules)
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
    harnesses=("${all[@]}")
fi
for h in "${harnesses[@]}"; do
    if [ -z "${max_len[$h]:-}" ]; then
        echo "fuzz.sh: no harness '$h' (there are: ${all[*]})" >&2
        exit 2
    fi
done

if ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang++ is needed (Debian: clang, libclang-rt-dev)" >&2
    exit 1
fi
configure=(-DCMAKE_CXX_COMPILER=clang++)
if command -v ccache >/dev/null; then
    configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    configure+=(-G Ninja)
fi
cmake -S "$root/fuzz" -B "$build" "${configure[@]}" >/dev/null
targets=()
for h in "${harnesses[@]}"; do
    targets+=(--target "fuzz_$h")
done
cmake --build "$build" -j"${SYLVORA_FUZZ_JOBS:-2}" "${targets[@]}" >/dev/null

# The harnesses write their input files under a scratch folder of their own.
scratch_base=/dev/shm
[ -d "$scratch_base" ] && [ -w "$scratch_base" ] || scratch_base=${TMPDIR:-/tmp}
export SYLVORA_FUZZ_TMP="$scratch_base/sylvora-fuzz-run-$$"
mkdir -p "$SYLVORA_FUZZ_TMP"
trap 'rm -rf "$SYLVORA_FUZZ_TMP"' EXIT

failed=0
for h in "${harnesses[@]}"; do
    corpus="$build/corpus/$h"
    findings="$build/findings/$h"
    log="$build/logs/$h.log"
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    cp -n "$root/fuzz/corpus/$h/"* "$corpus/" 2>/dev/null || true
    args=(-max_total_time="$seconds" -max_len="${max_len[$h]}" -rss_limit_mb=2048 -timeout=30
          -print_final_stats=1 -artifact_prefix="$findings/")
    if [ -f "$root/fuzz/dict/$h.dict" ]; then
        args+=(-dict="$root/fuzz/dict/$h.dict")
    fi
    dirs=("$corpus")
    if [ -d "$root/fuzz/regressions/$h" ]; then
        dirs+=("$root/fuzz/regressions/$h")
    fi
    status=0
    "$build/bin/fuzz_$h" "${args[@]}" "${dirs[@]}" >"$log" 2>&1 || status=$?
    # libFuzzer's last status line and its final statistics.
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    if [ "$status" -eq 0 ]; then
        echo "fuzz $h: ${seconds}s, ${execs:-?} execs (${rate:-?}/s); $done_line"
        continue
    fi
    failed=1
    input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    echo "fuzz $h: FAILED (exit $status); log $log" >&2
    grep -E 'ERROR: |SUMMARY: |what\(\): |FuzzCheckFailure' "$log" | head -n 5 >&2 || true
    echo "fuzz $h: the input is ${input:-not written (see the log)}" >&2
done
exit "$failed"
