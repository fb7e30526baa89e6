#!/usr/bin/env bash
# Builds the benchmarks in Release and runs every bench/run-*.sh; each prints its figures beside
# its peers' and the ratio. BENCH_DATA (default build/bench-data) holds the generated databases.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --bench
build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELVARO_TESTS=OFF -DMELVARO_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
export BENCH_BUILD="$PWD/$build"
export BENCH_DATA="${BENCH_DATA:-$PWD/build/bench-data}"
mkdir -p "$BENCH_DATA"
for part in bench/run-*.sh; do
  [ -e "$part" ] || continue
  echo "== $part"
  bash "$part"
done
