#!/usr/bin/env bash
# Builds Melvaro for installing under /usr and makes the Debian package with cpack:
# build/package/melvaro_1.2.0.0-1_amd64.deb. Install it with: sudo apt install ./melvaro_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=build/package
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DMELVARO_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"
(cd "$build" && cpack -G DEB)
ls -l "$build"/melvaro_*.deb
