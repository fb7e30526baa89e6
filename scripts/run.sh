#!/usr/bin/env bash
# Installs what is missing, builds Melvaro and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELVARO_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target melvaro
exec "$build/src/melvaro" "$@"
