#!/usr/bin/env bash
# Builds optimised and prints the figures: a minute of polling (CPU, peak memory) and a full
# memory readout at 9600 baud against the line's own limit, the desktop program's start,
# CPU and memory (peak against an empty Qt window; resident set and private memory, USS, of
# both while they run), the memory readout window's (readout, table, export, memory), the
# publishing service's (advise latency, request round trip, CPU with 50 clients), and polling
# and the end of a run with the log writer stuck on a stalled disk, polling with a settings
# save stuck in the store's sync, the MQTT bridge's
# (latency from a poll cycle to a subscriber, its CPU, peak memory, resident set and private memory), the archive's (its
# CPU cost while polling, a year of minute rows on disk, a full memory readout merged), the barograph's (28 days read from the archive and drawn, the window's refresh, the memory it adds), the weekly chart's PDF (a week of minute rows),
# the port doctor's (64 ports), and vt310d's
# (start to the first poll cycle, CPU and peak memory while logging, resident set and private
# memory while polling, SIGTERM to its end; poll cycles
# with the disk under its log and archive stalled, and its end then), and back-fill's (a day's outage,
# 45 pages, at 9600 baud against the line's own time, and the oldest the live reading becomes meanwhile).
# POLL_SECONDS, DESKTOP_SECONDS, PUBLISHING_SECONDS, STALL_SECONDS, MQTT_SECONDS and DAEMON_SECONDS shorten the long ones.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests  # the MQTT figures need a broker
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVT310_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" --target bench_polling bench_memory_readout bench_desktop bench_memory_dialog bench_publishing bench_stalled_log bench_stalled_settings bench_mqtt bench_archive bench_barograph bench_week_pdf bench_ports bench_daemon bench_daemon_stalled bench_alarms bench_notifications bench_backfill vt310-sim
# The programs run here keep their archive in the build folder, not among the user's data.
export XDG_DATA_HOME="$PWD/build-bench/bench-data"
build-bench/bench/bench_polling "${POLL_SECONDS:-60}"
build-bench/bench/bench_memory_readout
build-bench/bench/bench_desktop "${DESKTOP_SECONDS:-300}"
build-bench/bench/bench_memory_dialog
build-bench/bench/bench_publishing "${PUBLISHING_SECONDS:-30}"
build-bench/bench/bench_stalled_log "${STALL_SECONDS:-10}"
build-bench/bench/bench_stalled_settings "${STALL_SECONDS:-10}"
build-bench/bench/bench_mqtt "${MQTT_SECONDS:-30}"
build-bench/bench/bench_archive
build-bench/bench/bench_barograph
build-bench/bench/bench_week_pdf
build-bench/bench/bench_ports
build-bench/bench/bench_daemon "${DAEMON_SECONDS:-60}"
build-bench/bench/bench_daemon_stalled "${STALL_SECONDS:-10}"
build-bench/bench/bench_alarms "${ALARM_SECONDS:-60}"
build-bench/bench/bench_backfill
