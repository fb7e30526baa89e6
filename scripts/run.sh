#!/usr/bin/env bash
# Installs what is missing, builds Melvaro and starts it.
# On the very first run (no settings file beside the built program) it indexes a copy of the
# sample database shipped in data/sample-freedb and writes a settings file that starts Melvaro in
# local mode on it, so a new user can search offline at once.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=build/release
# Configured once; the build itself re-runs CMake only when a CMakeLists.txt has changed.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELVARO_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target melvaro melvaro-cli

settings="$build/src/melvaro.ini"
if [ ! -e "$settings" ]; then
  sample="$PWD/$build/sample-freedb"
  echo "First run: indexing the sample database in $sample"
  rm -rf "$sample"
  mkdir -p "$sample"
  cp -R data/sample-freedb/. "$sample/"
  rm -f "$sample/README.md"
  if "$build/cli/melvaro-cli" index "$sample" >/dev/null 2>"$build/sample-index.log"; then
    # The settings file's own form: CR LF after every line.
    printf '[Local]\r\nPath=%s\r\nUseLocal=1\r\n' "$sample" >"$settings.new"
    mv "$settings.new" "$settings"
  else
    echo "Could not index the sample database (see $build/sample-index.log); starting online." >&2
  fi
fi
echo "Starting $build/src/melvaro (start it directly next time: $PWD/$build/src/melvaro)"
exec "$build/src/melvaro" "$@"
