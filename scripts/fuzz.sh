#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer in a build folder of their own (build/fuzz) and
# runs each for a short while (FUZZ_SECONDS each, default 15), from its corpus folder when it has
# one (fuzz/<name>_corpus). Fails when a target crashes, leaks or trips a sanitizer, and when
# libFuzzer's closing statistics ("Done N runs in S second(s)") are missing from what the target
# wrote to standard error: a target must leave the fuzzer its standard error, or its reports are
# lost. Name targets to run only those (scripts/fuzz.sh cli_stdin_fuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --fuzz
build=build/fuzz
seconds="${FUZZ_SECONDS:-15}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMELVARO_FUZZ=ON \
  -DMELVARO_TESTS=OFF -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" "${launcher[@]}" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzzer.cpp; do
    name=$(basename "$src" .cpp)
    targets+=("$name")
  done
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

status=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for name in "${targets[@]}"; do
  echo "== $name (${seconds} s)"
  corpus=()
  [ -d "fuzz/${name%_fuzzer}_corpus" ] && corpus=("fuzz/${name%_fuzzer}_corpus")
  # A scratch corpus: new inputs found are not written into the repository.
  scratch=$(mktemp -d)
  if ! "$build/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 "$scratch" "${corpus[@]}" 2>"$log"; then
    echo "$name failed:" >&2
    tail -40 "$log" >&2
    status=1
  elif ! grep -Eq '^Done [0-9]+ runs in [0-9]+ second' "$log"; then
    echo "$name: libFuzzer's statistics are missing from standard error (the target took it over)" >&2
    status=1
  else
    grep -E '^Done [0-9]+ runs' "$log"
  fi
  rm -rf "$scratch"
done
exit $status
