#!/usr/bin/env bash
# Makes the README's pictures of the window, from the real window, off screen:
#   docs/window.png        after "&Open bmp" and "Build Agn" on a sample texture
#   docs/window-batch.png  a folder batch under way with "Preview Images"
# and, to look at, not kept: the first at 150 % and 200 % (QT_SCALE_FACTOR) in
# BUILD/screenshots/. The window tests do each and take the pictures. Needs a build with
# the window (scripts/build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
mkdir -p "$root/docs"
SYLVORA_SCREENSHOT="$root/docs/window.png" QT_QPA_PLATFORM=offscreen \
    "$build/bin/gui_tests" TextureWorkflowTest OpenBuildSaveWritesWhatTheCommandLineWrites >/dev/null
echo "screenshot: $root/docs/window.png"
SYLVORA_BATCH_SCREENSHOT="$root/docs/window-batch.png" QT_QPA_PLATFORM=offscreen \
    "$build/bin/gui_tests" BatchPageTest PreviewShowsEachResultAndCanBeSwitchedOffDuringARun >/dev/null
echo "screenshot: $root/docs/window-batch.png"
mkdir -p "$build/screenshots"
for scale in 1.5 2; do
    picture="$build/screenshots/window-$(awk "BEGIN { print $scale * 100 }").png"
    SYLVORA_SCREENSHOT="$picture" QT_SCALE_FACTOR=$scale QT_QPA_PLATFORM=offscreen \
        "$build/bin/gui_tests" TextureWorkflowTest OpenBuildSaveWritesWhatTheCommandLineWrites >/dev/null
    echo "screenshot: $picture"
done
