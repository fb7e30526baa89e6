#!/usr/bin/env bash
# The window's result list: 200,000 discs listed, then sorted by title and by year (bench/result_list_bench.cpp).
set -euo pipefail
"$BENCH_BUILD/bench/result_list_bench" 200000
