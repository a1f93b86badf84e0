#!/usr/bin/env bash
# Installs what is missing, builds, and starts the instrument simulator as COM1 when no
# instrument is attached there. The desktop program joins this script when it is built;
# until then the simulator serves on its own, for a terminal or for the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

ports=${VT310_PORTS:-${XDG_CONFIG_HOME:-$HOME/.config}/vt310/ports}
if [ -e "$ports/COM1" ] && [ ! -L "$ports/COM1" ]; then
  echo "COM1 is taken by $ports/COM1; not starting the simulator."
  exit 0
fi
exec build/vt310-sim --port 1 --verbose
