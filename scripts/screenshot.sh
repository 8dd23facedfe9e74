#!/usr/bin/env bash
# Makes docs/window.png, the README's picture of the window: the real window, off
# screen, after "&Open bmp" and "Build Agn" on a sample texture (the workflow test does
# both and takes the picture). Needs a build with the window (scripts/build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
mkdir -p "$root/docs"
SYLVORA_SCREENSHOT="$root/docs/window.png" QT_QPA_PLATFORM=offscreen \
    "$build/bin/gui_tests" TextureWorkflowTest OpenBuildSaveWritesWhatTheCommandLineWrites >/dev/null
echo "screenshot: $root/docs/window.png"
