#!/usr/bin/env bash
# Builds the test binaries of the layers that run work on several threads (core, local, ui, web) with
# ThreadSanitizer, in a build folder of their own (build/tsan), and runs them. Exits non-zero on a
# data race, a lock-order inversion or any failing test. Run it after changing code that starts
# threads or shares data between them (searches, the memory index, index builds, imports).
# Extra arguments go to every test binary (for example --gtest_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test
build=build/tsan
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMELVARO_TSAN=ON -DMELVARO_WERROR=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" "${launcher[@]}" >/dev/null
tests=(core_tests local_tests ui_tests web_tests)
cmake --build "$build" -j "$(nproc)" --target "${tests[@]}"
# halt_on_error: the first race fails the binary; second_deadlock_stack names both lock orders.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
status=0
for test in "${tests[@]}"; do
  layer=${test%_tests}
  echo "== $test"
  # Death tests fork: the thread-safe style re-runs the binary for them, as ThreadSanitizer wants.
  if ! "$build/tests/$layer/$test" --gtest_death_test_style=threadsafe "$@"; then
    status=1
  fi
done
exit $status
