#!/usr/bin/env bash
# Builds the host programs without sanitizers and runs the benchmarks, printing their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target motion_bench frame_bench native_bench
build/bench/bench/motion_bench
build/bench/bench/frame_bench
build/bench/bench/native_bench
