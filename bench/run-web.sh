#!/usr/bin/env bash
# Results page parser: MB/s on a ~20 MB page of 100,000 discs and on a page ten times larger, and
# how the time per MB grows with the size (1.00 = linear). The headline is the first parse, into
# fresh memory as every real parse is, goal at least 200 MB/s: the median of RUNS processes
# (default 7) with its spread. Beside it, run alternately with it, the floor: the same records
# made in fresh memory without reading the page, which any parse into them pays first. "best" is
# the best of several parses in one process, into memory used before.
set -euo pipefail
bench="${BENCH_BUILD:?set by scripts/bench.sh}/bench/results_parser_bench"
runs="${RUNS:-7}"
source "$(dirname "$0")/timing.sh"

field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<" $1"; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }

declare -A first floor best bytes entries s_per_mb
for discs in 100000 1000000; do
  parse_runs=() floor_runs=()
  for _ in $(seq "$runs"); do
    out=$("$bench" "$discs" 3)
    parse_runs+=("$(field "$out" first_mb_per_s)")
    floor_runs+=("$(field "$("$bench" "$discs" floor)" first_mb_per_s)")
  done
  bytes[$discs]=$(field "$out" bytes)
  entries[$discs]=$(field "$out" entries)
  best[$discs]=$(field "$out" mb_per_s)
  s_per_mb[$discs]=$(field "$out" s_per_mb)
  first[$discs]="$(printf '%s\n' "${parse_runs[@]}" | median) ($(printf '%s\n' "${parse_runs[@]}" | spread))"
  floor[$discs]="$(printf '%s\n' "${floor_runs[@]}" | median) ($(printf '%s\n' "${floor_runs[@]}" | spread))"
done

row() { printf '%-44s %22s %22s\n' "$1" "$2" "$3"; }
row "results page parser" "100,000 discs" "1,000,000 discs"
row "page bytes" "${bytes[100000]}" "${bytes[1000000]}"
row "entries found" "${entries[100000]}" "${entries[1000000]}"
row "first parse MB/s, median (min-max)" "${first[100000]}" "${first[1000000]}"
echo "   goal >= 200 MB/s"
row "floor: the records alone, MB/s of the page" "${floor[100000]}" "${floor[1000000]}"
row "best parse MB/s (memory used before)" "${best[100000]}" "${best[1000000]}"
row "time per MB (s), best parse" "${s_per_mb[100000]}" "${s_per_mb[1000000]}"
awk -v a="${s_per_mb[100000]}" -v b="${s_per_mb[1000000]}" 'BEGIN { printf "   linearity (time per MB, 1,000,000 / 100,000): %.2f\n", b / a }'
