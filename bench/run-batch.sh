#!/usr/bin/env bash
# Local batch jobs beside their peers: melvaro-cli lengths and export of 1,000 discs picked at
# random from the 4,000,000-disc database, against cat of the distinct data files those discs
# live in (warm cache), and against two cats at once (the same number of threads as ours).
# Needs BENCH_BUILD (with cli/melvaro-cli) and BENCH_DATA; makes the database and its index when
# missing (GEN_FREEDB, default ../shared/tools/gen-freedb beside the repository). BATCH_DB names
# another database folder to measure instead (its size is printed). BATCH_OUT is where export
# writes (default a fresh folder in /dev/shm when there is one, so the figure is the program's
# work rather than the disk's flush time; the files are flushed all the same) and BATCH_DISK_OUT,
# when set, adds the same export written to that folder.
set -euo pipefail
cd "$(dirname "$0")/.."

cli="${BENCH_BUILD:-$PWD/build/bench}/cli/melvaro-cli"
data="${BENCH_DATA:-$PWD/build/bench-data}"
gen="${GEN_FREEDB:-$PWD/../shared/tools/gen-freedb}"
db="${BATCH_DB:-$data/db4m}"
discs=1000
mkdir -p "$data"
if [ -z "${BATCH_DB:-}" ] && [ ! -d "$db" ]; then "$gen" --out "$db" --discs 4000000; fi
if ! ls "$db"/*.mvr >/dev/null 2>&1; then "$cli" index "$db" >/dev/null; fi

work=$(mktemp -d)
out_root="${BATCH_OUT:-}"
if [ -z "$out_root" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then out_root=$(mktemp -d /dev/shm/melvaro-batch-XXXXXX); else out_root="$work"; fi
  made_out_root=$out_root
fi
cleanup() { rm -rf "$work" "${made_out_root:-}"; }
trap cleanup EXIT

# 1,000 discs at random (always the same ones), as CATEGORY<TAB>DISCID rows read from the index:
# an entry is a line "#" + disc ID followed by its artist and album lines.
for index in "$db"/*.mvr; do
  category=$(basename "$index" .mvr)
  awk -v c="$category" 'NR > 6 && /^#/ { print c "\t" substr($0, 2); getline; getline }' "$index"
done | shuf -n "$discs" --random-source=<(yes melvaro) > "$work/rows"
total=$(awk 'NR > 6 && /^#/ { n++; getline; getline } END { print n }' "$db"/*.mvr)

# The data file of each disc: the last file of its category (in name order) whose first two hex
# digits do not pass the disc ID's first two.
for dir in "$db"/*/; do
  category=$(basename "$dir")
  ls "$dir" | LC_ALL=C sort -f | awk -v c="$category" '{ print c "\t" $0 }'
done > "$work/files"
awk -F '\t' -v db="$db" '
  function hex(s,   v, i, d) { v = 0; for (i = 1; i <= 2; i++) { d = index("0123456789abcdef", tolower(substr(s, i, 1))); v = v * 16 + (d > 0 ? d - 1 : 0) } return v }
  FNR == NR { n[$1]++; name[$1, n[$1]] = $2; next }
  { want = hex($2); pick = ""; for (i = 1; i <= n[$1]; i++) { if (hex(name[$1, i]) > want) break; pick = name[$1, i] }
    if (pick != "" && !seen[$1, pick]++) print db "/" $1 "/" pick }' "$work/files" "$work/rows" > "$work/data-files"
mapfile -t data_files < "$work/data-files"
bytes=$(cat "${data_files[@]}" | wc -c)

source bench/timing.sh
lengths() { "$cli" lengths --db "$db" < "$work/rows"; }
export_to() {
  local out
  out=$(mktemp -d "$1/run-XXXXXX")
  "$cli" export --db "$db" --format "$2" --dir "$out" < "$work/rows"
  rm -rf "$out"
}

# The same reading on the same number of threads as ours (a large data file is passed over in two
# halves, one per core): two cats at once, each over half the files.
half=$(( (${#data_files[@]} + 1) / 2 ))
two_cats() {
  cat "${data_files[@]:0:half}" >/dev/null &
  cat "${data_files[@]:half}" >/dev/null
  wait
}

runs=${RUNS:-5}
echo "Figures in milliseconds, medians of $runs rounds; each round runs every command in turn, and"
echo "a ratio is ours / peer, the median of the rounds' ratios (min-max). $discs discs of $total in"
echo "$db, living in ${#data_files[@]} data files of $bytes bytes."
cat "${data_files[@]}" >/dev/null
cat "${data_files[@]}" >/dev/null
cat_runs=() two_cat_runs=() lengths_runs=() cue_runs=() xmcd_runs=() disk_runs=()
for _ in $(seq "$runs"); do
  cat_runs+=("$(wall_ms cat "${data_files[@]}")")
  two_cat_runs+=("$(wall_ms two_cats)")
  lengths_runs+=("$(wall_ms lengths)")
  cue_runs+=("$(wall_ms export_to "$out_root" cue)")
  xmcd_runs+=("$(wall_ms export_to "$out_root" xmcd)")
  if [ -n "${BATCH_DISK_OUT:-}" ]; then disk_runs+=("$(wall_ms export_to "$BATCH_DISK_OUT" cue)"); fi
done
# One figure: the name, our runs and the peer's (as names of arrays, round by round), the goal.
against() {
  local -n ours_runs=$2 peer_runs=$4
  local -a ratios=()
  for i in "${!ours_runs[@]}"; do ratios+=("$(ratio "${ours_runs[$i]}" "${peer_runs[$i]}")"); done
  local sorted
  sorted=$(printf '%s\n' "${ratios[@]}" | sort -g)
  printf '%-38s %9.1f   %-28s %9.1f   ratio %5s (%s-%s)  goal %s\n' "$1" \
    "$(printf '%s\n' "${ours_runs[@]}" | median)" "$3" "$(printf '%s\n' "${peer_runs[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)" "$(head -1 <<<"$sorted")" "$(tail -1 <<<"$sorted")" "$5"
}
against "lengths, $discs random discs" lengths_runs "cat of their data files" cat_runs "<= 2"
against "export cue, $discs random discs" cue_runs "cat of their data files" cat_runs "<= 2"
against "export xmcd, $discs random discs" xmcd_runs "cat of their data files" cat_runs "<= 2"
echo "On the same number of threads as ours:"
against "lengths" lengths_runs "two cats at once, half each" two_cat_runs "<= 2"
against "export cue" cue_runs "two cats at once, half each" two_cat_runs "<= 2"
against "export xmcd" xmcd_runs "two cats at once, half each" two_cat_runs "<= 2"
echo "   (export wrote to $out_root)"
if [ -n "${BATCH_DISK_OUT:-}" ]; then
  against "export cue to $BATCH_DISK_OUT" disk_runs "cat of their data files" cat_runs "none"
fi
