#!/usr/bin/env bash
# The main job on the bundled samples: installs, builds, copies the sample folder to a
# scratch folder (the checkout stays clean) and processes it there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/sylvora-demo.XXXXXX")
cp "$root"/data/samples/*.bmp "$work"/
echo "Sample textures copied to $work"
"$root/build/bin/sylvora-cli" inspect "$work"/*.bmp
