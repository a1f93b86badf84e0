#!/usr/bin/env bash
# Installs what is missing, builds, and starts vt310. When no instrument is attached (no
# COM1 link and no USB serial adapter), the instrument simulator is started as COM1 first
# and stopped again when the program ends; it holds a week of weather in its memory, so the
# barograph has a curve to draw at once. Arguments go to vt310.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# The build's output goes to a log; the terminal shows its progress on one line, and the end
# of the log only when the build fails.
progress() {
  local line
  while IFS= read -r line; do
    [[ -t 1 && $line =~ ^\[([0-9]+)/([0-9]+)\] ]] && printf '\rBuilding: %s of %s steps' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
  done
  [ -t 1 ] && printf '\r\033[K'
  return 0
}
log=build/build.log
if ! cmake --build build -j "$(nproc)" --target vt310 vt310-sim 2>&1 | tee "$log" | progress; then
  tail -n 40 "$log" >&2
  echo "The build failed; its whole output is in $log." >&2
  exit 1
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found. Run this on a desktop, or under a virtual screen:" >&2
  echo "    sudo apt-get install xvfb && xvfb-run -a scripts/run.sh" >&2
  exit 1
fi

ports=${VT310_PORTS:-${XDG_CONFIG_HOME:-$HOME/.config}/vt310/ports}
sim_pid=
if [ ! -e "$ports/COM1" ] && ! compgen -G "/dev/ttyUSB*" >/dev/null && ! compgen -G "/dev/ttyACM*" >/dev/null; then
  exec 3< <(exec build/vt310-sim --port 1 --weather week)
  sim_pid=$!
  trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
  read -r ready <&3
  echo "$ready (no instrument attached: choose COM1 in the program; its memory holds a week of weather)"
fi
status=0
build/vt310 "$@" || status=$?
exit "$status"
