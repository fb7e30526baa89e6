#!/usr/bin/env bash
# Results page parser: MB/s on a ~20 MB page of 100,000 discs and on a page ten times larger,
# and how the time per MB grows with the size (1.00 = linear). Goal: at least 200 MB/s.
# "first parse" is the first run of the program, into fresh memory; "best" is the best of
# several runs.
set -euo pipefail
bench="${BENCH_BUILD:?set by scripts/bench.sh}/bench/results_parser_bench"

small=$("$bench" 100000 7)
large=$("$bench" 1000000 3)
field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<" $1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }
row() {  # label, field
  local a b
  a=$(field "$small" "$2")
  b=$(field "$large" "$2")
  printf '%-34s %14s %14s %8s\n' "$1" "$a" "$b" "$(ratio "$a" "$b")"
}

printf '%-34s %14s %14s %8s\n' "results page parser" "100,000 discs" "1,000,000" "ratio"
row "page bytes" bytes
row "entries found" entries
row "first parse (s)" first_s
row "first parse MB/s" first_mb_per_s
row "best parse (s)" best_s
row "best parse MB/s (goal >= 200)" mb_per_s
row "time per MB (s); ratio = linearity" s_per_mb
