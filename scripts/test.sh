#!/usr/bin/env bash
# Installs what is missing, builds and runs every test three times: a plain build, one with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the thread tests with ThreadSanitizer.
# Warnings are errors here. Build folders: build/, build-asan/, build-tsan/.
# Line tables are debug information enough for a sanitizer's report and cost half the compile
# time of full debug information; the sanitizers' builds are optimised as their authors advise
# (-O1), and the ThreadSanitizer build makes only the thread tests and what they run.
# Most tests wait: on a line at 9600 baud, on a program they started, on a disk held still. Twice
# as many tests as cores at once keep the cores busy and halve the time.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests

jobs=$(nproc)
run_suite() {
  local dir=$1 sanitize=$2 label=${3:-} target=${4:-all}
  echo "=== $dir ${sanitize:+(sanitizers: $sanitize)} ==="
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT310_WERROR=ON \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$([ -z "$sanitize" ] && echo -O2 || echo -O1) -g1 -DNDEBUG" \
        -DVT310_SANITIZE="$sanitize" -DVT310_BUILD_BENCH=$([ -z "$sanitize" ] && echo ON || echo OFF) >/dev/null
  cmake --build "$dir" -j "$jobs" --target "$target"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$((jobs * 2))" ${label:+-L "$label"}
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

run_suite build ""
run_suite build-asan "address,undefined"
run_suite build-tsan "thread" threads thread_tests
