#!/usr/bin/env bash
# The main job on the bundled samples: installs, builds, copies the sample folder to a
# scratch folder (the checkout stays clean) and annotates every texture there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/sylvora-demo.XXXXXX")
cp "$root"/data/samples/*.bmp "$work"/
"$root/build/bin/sylvora-cli" batch "$work" --limit none
echo
echo "The annotation files (*an.agn) and the register SYagn.adt went to $work"
