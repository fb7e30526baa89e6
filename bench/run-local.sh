#!/usr/bin/env bash
# Local database engine beside its peers: index build vs cat, in-memory search vs one memchr pass,
# search from disk vs ripgrep, memory held vs the index files' bytes, record lookup vs cat.
# Needs BENCH_BUILD (with bench/local_bench) and BENCH_DATA; makes the databases it lacks there
# with gen-freedb (GEN_FREEDB, default ../shared/tools/gen-freedb beside the repository).
set -euo pipefail
cd "$(dirname "$0")/.."

bench="${BENCH_BUILD:-$PWD/build/bench}/bench/local_bench"
data="${BENCH_DATA:-$PWD/build/bench-data}"
gen="${GEN_FREEDB:-$PWD/../shared/tools/gen-freedb}"
db1m="$data/db1m"
db4m="$data/db4m"
queries="$data/queries.txt"
mkdir -p "$data"
[ -d "$db1m" ] || "$gen" --out "$db1m" --discs 1000000
[ -d "$db4m" ] || "$gen" --out "$db4m" --discs 4000000
[ -f "$queries" ] || "$gen" --out "$queries" --queries 2000
if ! command -v rg >/dev/null; then
  echo "ripgrep (rg) is needed as the peer of the disk search: apt-get install ripgrep" >&2
  exit 1
fi

source bench/timing.sh

echo "Figures in milliseconds unless named; every ratio is ours / peer."

# Build: the index of 1,000,000 discs against cat of the same data files, warm cache.
data_files=("$db1m"/*/*)
cat "${data_files[@]}" >/dev/null
cat "${data_files[@]}" >/dev/null
cat_runs=() build_runs=()
for _ in 1 2 3; do
  cat_runs+=("$(wall_ms cat "${data_files[@]}")")
  build_runs+=("$(wall_ms "$bench" build "$db1m")")
done
cat_ms=$(printf '%s\n' "${cat_runs[@]}" | median)
build_ms=$(printf '%s\n' "${build_runs[@]}" | median)
line "index build, 1,000,000 discs" "$build_ms" "cat of the data files" "$cat_ms" "<= 1.5"

# The search databases: 4,000,000 discs and their index.
if ! ls "$db4m"/*.mvr >/dev/null 2>&1; then "$bench" build "$db4m" >/dev/null; fi
cat "$db4m"/*.mvr >/dev/null

"$bench" ascii "$db4m" | awk '{ printf "   index of 4,000,000 discs ASCII-only: %s of %s entries (%s %%), %s %% of the entry bytes\n", $4, $2, $6, $12 }'

# In memory: two-word queries, median, against one memchr pass over the same bytes in memory.
memory=$("$bench" memory "$db4m" "$queries")
field() { printf '%s\n' "$memory" | tr ' ' '\n' | awk -v k="$1" 'prev == k { print; exit } { prev = $0 }'; }
index_bytes=$(field index_bytes)
rss_before=$(field rss_before)
rss_after=$(field rss_after)
memchr_ms=$(field memchr_ms)
line "memory search, 2 words, median, no limit" "$(field median_unlimited_ms)" "one memchr pass" "$memchr_ms" "<= 1.5"
line "memory search, 2 words, median, limit 1000" "$(field median_limited_ms)" "one memchr pass" "$memchr_ms" "<= 1.5"
echo "   (over the queries: no limit p99 $(field p99_unlimited_ms) ms, max $(field max_unlimited_ms) ms;" \
  "limit 1000 p99 $(field p99_limited_ms) ms, max $(field max_limited_ms) ms)"
held=$((rss_after - rss_before))
line "resident memory held (bytes)" "$held" "index files (bytes)" "$index_bytes" "<= 1.3"
line "index load into memory" "$(field load_ms)" "the same bytes read into fresh memory" "$(field fresh_read_ms)" "<= 2"
echo "   ($(field queries) two-word queries; no limit with exact accents: median $(field median_unlimited_exact_accents_ms) ms)"

# From disk: one-word queries against ripgrep counting matching lines over the .mvr files.
mapfile -t words < <(awk 'NF == 1' "$queries" | head -31)
disk=$("$bench" disk "$db4m" "${words[@]}")
rg_runs=() rg_lines_runs=() rg_limited_runs=() process_runs=() process_limited_runs=()
for word in "${words[@]}"; do
  rg_runs+=("$(wall_ms rg -c -F -i "$word" "$db4m"/*.mvr)")
  # The processes gather every match (or 1000): their peers print the matching lines, or stop at
  # 1000 matches a file.
  rg_lines_runs+=("$(wall_ms rg -F -i "$word" "$db4m"/*.mvr)")
  rg_limited_runs+=("$(wall_ms rg -c -F -i -m 1000 "$word" "$db4m"/*.mvr)")
  process_runs+=("$(wall_ms "$bench" disk1 "$db4m" "$word")")
  process_limited_runs+=("$(wall_ms "$bench" disk1 "$db4m" "$word" 1000)")
done
rg_ms=$(printf '%s\n' "${rg_runs[@]}" | median)
ours_ms=$(printf '%s\n' "$disk" | awk '{ print $2 }' | median)
ours_limited_ms=$(printf '%s\n' "$disk" | awk '{ print $8 }' | median)
line "disk search, 1 word, median, no limit" "$ours_ms" "rg -c -F -i WORD *.mvr" "$rg_ms" "<= 1"
line "disk search, 1 word, median, limit 1000" "$ours_limited_ms" "rg -c -F -i WORD *.mvr" "$rg_ms" "<= 1"
line "disk search as a process, 1 word, no limit" "$(printf '%s\n' "${process_runs[@]}" | median)" \
  "rg -F -i WORD *.mvr (lines printed)" "$(printf '%s\n' "${rg_lines_runs[@]}" | median)" "<= 2"
line "disk search as a process, limit 1000" "$(printf '%s\n' "${process_limited_runs[@]}" | median)" \
  "rg -c -F -i -m 1000 WORD *.mvr" "$(printf '%s\n' "${rg_limited_runs[@]}" | median)" "<= 1"
echo "   (${#words[@]} one-word queries, most of them common; ours timed inside the process, rg as a" \
  "process: rg on an empty file takes $(wall_ms rg -c -F -i x /dev/null || true) ms. The process" \
  "figures are medians over the words, not paired: bench/run-cli.sh pairs the real program.)"

# Record lookup: the program reading one record (as a process) against cat of the data file it reads.
mapfile -t ids < <(awk 'NR > 6 && /^#/ { n++; if (n % 200000 == 1) print substr($0, 2) }' "$db4m/rock.mvr" | tr -d '\r' | head -5)
lookup_runs=() catfile_runs=()
for id in "${ids[@]}"; do
  file=$("$bench" lookup "$db4m" rock "$id" | awk '{ print $6 }')
  cat "$file" >/dev/null
  for _ in 1 2 3; do
    lookup_runs+=("$(wall_ms "$bench" lookup "$db4m" rock "$id")")
    catfile_runs+=("$(wall_ms cat "$file")")
  done
done
line "record lookup (process), median" "$(printf '%s\n' "${lookup_runs[@]}" | median)" "cat of the one data file" \
  "$(printf '%s\n' "${catfile_runs[@]}" | median)" "<= 1.2"
echo "   (${#ids[@]} discs of rock, data files of $(stat -c %s "$file") bytes or so)"
