# Timing helpers shared by the bench/run-*.sh scripts (sourced, not run).

# Runs are timed by the shell's own clock, read as microseconds with ${EPOCHREALTIME/[^0-9]/} (its
# decimal point follows the locale, so it is taken out whatever it is). A $(date) on each side
# would add the start-up of two more processes (about 5 ms here) to both commands of every pair,
# and so make the ratios of short commands look better than they are.

# Milliseconds (3 decimals) between two readings of that clock.
us_to_ms() { awk -v us=$(($2 - $1)) 'BEGIN { printf "%.3f", us / 1e3 }'; }

# Wall time of a command in milliseconds (3 decimals).
wall_ms() {
  local start end
  start=${EPOCHREALTIME/[^0-9]/}
  "$@" >/dev/null
  end=${EPOCHREALTIME/[^0-9]/}
  us_to_ms "$start" "$end"
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
line() { printf '%-44s %12s   %-34s %12s   ratio %5s  (bar %s)\n' "$1" "$2" "$3" "$4" "$(ratio "$2" "$4")" "$5"; }
