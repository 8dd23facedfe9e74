#!/usr/bin/env bash
# The main job on the bundled samples: installs what the command line and the window
# need, builds just those two (Release, build/), copies the sample folder to a scratch
# folder (the checkout stays clean) and annotates every texture there, with the sample
# vector layer (data/vector/sample-area.osm: a runway, roads, a lake and a wood kept as
# they are on the map).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" demo
# The tests, benchmarks and tools are configured only where their packages are there
# (scripts/test.sh turns them on); the demo builds neither.
SYLVORA_TARGETS="sylvora-cli sylvora" bash "$root/scripts/build.sh" "$root/build" \
    -DSYLVORA_BUILD_TESTS=OFF -DSYLVORA_BUILD_BENCH=OFF -DSYLVORA_BUILD_TOOLS=OFF

work=$(mktemp -d "${TMPDIR:-/tmp}/sylvora-demo.XXXXXX")
cp "$root"/data/samples/*.bmp "$work"/
"$root/build/bin/sylvora-cli" batch "$work" --limit none --vector "$root/data/vector/sample-area.osm"
echo
echo "The annotation files (*an.agn) and the register SYagn.adt went to $work"
echo "The runway, roads and lake of data/vector/sample-area.osm were kept free of trees"
echo "The window: $root/build/bin/sylvora"
