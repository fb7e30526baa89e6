#!/usr/bin/env bash
# Installs the Debian packages Melvaro needs to build and run, when any is missing; with --test
# also those its tests need. Runs apt-get as root directly, otherwise through sudo.
#   scripts/install-deps.sh          build and run (scripts/run.sh)
#   scripts/install-deps.sh --test   build, run and test (scripts/test.sh, CI)
#   scripts/install-deps.sh --bench  build, run and the benchmarks' peers (scripts/bench.sh)
#   scripts/install-deps.sh --fuzz   build, run and the fuzz targets (scripts/fuzz.sh)
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-svg-dev libcurl4-openssl-dev libsodium-dev libarchive-dev libdiscid-dev
  # The MusicBrainz web service answers in JSON.
  nlohmann-json3-dev
  # Imports of bzip2 dumps decompress on every core with lbzip2 when it is installed.
  lbzip2
  # xdg-open opens files, web addresses and mail links in the user's programs.
  xdg-utils
  # The word search folds accents (decomposition, marks, case) with utf8proc.
  libutf8proc-dev
)
test_packages=(
  googletest libgtest-dev libgmock-dev
  libcpp-httplib-dev tinyproxy cuetools
  # The window-manager tests: a virtual X server, a real window manager, and X calls to watch them.
  xvfb openbox libxcb1-dev
  # The install test validates the desktop entry and the AppStream metadata.
  desktop-file-utils appstream
  # scripts/package.sh: dpkg-shlibdeps finds the package's run-time dependencies.
  dpkg-dev
)
# The peers the benchmarks time the program against.
bench_packages=(ripgrep bzip2 time)
# The fuzz targets build with clang and its libFuzzer.
fuzz_packages=(clang libclang-rt-dev)
case "${1:-}" in
  --test) packages+=("${test_packages[@]}") ;;
  --bench) packages+=("${bench_packages[@]}") ;;
  --fuzz) packages+=("${fuzz_packages[@]}") ;;
  "") ;;
  *) echo "usage: $0 [--test | --bench | --fuzz]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
