# Timing helpers shared by the bench/run-*.sh scripts (sourced, not run).

# Wall time of a command in milliseconds (3 decimals).
wall_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e6 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
line() { printf '%-44s %12s   %-34s %12s   ratio %5s  (bar %s)\n' "$1" "$2" "$3" "$4" "$(ratio "$2" "$4")" "$5"; }
