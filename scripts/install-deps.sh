#!/usr/bin/env bash
# Installs the Debian packages Melvaro needs to build, run and test, when any is missing.
# Runs apt-get as root directly, otherwise through sudo.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-svg-dev libcurl4-openssl-dev libsodium-dev
  googletest libgtest-dev libgmock-dev
  libcpp-httplib-dev tinyproxy cuetools
  # The install test validates the desktop entry and the AppStream metadata.
  desktop-file-utils appstream
  # scripts/package.sh: dpkg-shlibdeps finds the package's run-time dependencies.
  dpkg-dev
)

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
