#!/usr/bin/env bash
# Peak memory and wall time of the commands that meet outsized input: the folder map at
# its widest (two textures 64 tiles apart, so that one texel is one pixel), and the map
# and delete-all over a register at its size limit (64 MiB, 8.4 million entries), as
# a crafted or damaged one can be.
#
# Usage: bench/hostile_memory.sh [BUILD_DIR]   (needs GNU time: /usr/bin/time)
# Goals: each command below 1 GiB; the register's commands within seconds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build}/bin/sylvora-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample=$root/data/samples/013001010101002Su.bmp

measure() {
    local what=$1
    shift
    /usr/bin/time -f "$what: %e s, %M KiB peak" "$@" >/dev/null 2>"$work/time" || true
    tail -n 1 "$work/time"
}

# Two textures at the corners of a square of 64 x 64 tiles.
mkdir "$work/wide"
for position in "45.0 10.0" "44.3 10.93"; do
    # shellcheck disable=SC2086
    cp "$sample" "$work/wide/$("$cli" tile-name $position)"
done
measure "map --width 16384" "$cli" map "$work/wide" -o "$work/wide.png" --width 16384

# One texture and a register of 8,388,607 entries, none of whose files is there.
mkdir "$work/listed"
cp "$sample" "$work/listed/"
python3 - "$work/listed/SYagn.adt" <<'EOF'
import struct, sys
count = (64 * 1024 * 1024 - 8) // 8
# Tile numbers of a square of tiles: the base-4 digits of i, read as decimal digits.
low = [int("".join(str((i >> (2 * k)) & 3) for k in range(5, -1, -1))) for i in range(4096)]
with open(sys.argv[1], "wb") as f:
    f.write(b"SY01" + struct.pack("<i", count))
    f.write(b"".join(struct.pack("<q", low[i >> 12] * 10**6 + low[i & 4095])
                     for i in range(count)))
EOF
measure "map, 64 MiB register" "$cli" map "$work/listed" -o "$work/listed.png"
measure "delete-all, 64 MiB register" "$cli" delete-all "$work/listed" --yes
