#!/usr/bin/env bash
# Renders the main window against the simulator into docs/main-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target vt310-screenshot
build/vt310-screenshot docs/main-window.png
echo "docs/main-window.png"
