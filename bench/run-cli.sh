#!/usr/bin/env bash
# The program as a user runs it: whole processes of the real melvaro-cli, each paired with a peer
# doing the same work and run alternately with it (ours, peer, ours, peer ...), at 1,000,000 and
# 4,000,000 discs. Prints the medians of both, the median of the pair-by-pair ratios with their
# spread (min-max), and the goal beside each figure. Searches keep where the entries of each index
# file start, and lookups where the records of each data file start, in the cache folder
# ($XDG_CACHE_HOME/melvaro), as the program always does; the bench gives them a cache folder of its
# own (removed at the end), never the user's. The warm-up run makes them; some figures show the
# runs without them, or with only what an index build leaves behind.
# Needs BENCH_BUILD (with melvaro-cli and bench/local_bench) and BENCH_DATA holding db1m and db4m
# (bench/run-local.sh makes them; their index is built when missing); RUNS pairs per figure
# (default 7).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${BENCH_BUILD:-$PWD/build/bench}"
cli="$build/cli/melvaro-cli"
bench="$build/bench/local_bench"
data="${BENCH_DATA:-$PWD/build/bench-data}"
runs="${RUNS:-7}"
command -v rg >/dev/null || { echo "ripgrep (rg) is needed as a peer: apt-get install ripgrep" >&2; exit 1; }

# Kept starts go to a cache folder of the bench's own.
bench_cache="$(mktemp -d)"
trap 'rm -rf "$bench_cache"' EXIT
export XDG_CACHE_HOME="$bench_cache"

source bench/timing.sh
# Wall time of one command line (run by this shell, output thrown away), in milliseconds.
run_ms() {
  local start end
  start=${EPOCHREALTIME/[^0-9]/}
  eval "$1" >/dev/null 2>&1 || true
  end=${EPOCHREALTIME/[^0-9]/}
  us_to_ms "$start" "$end"
}

# paired NAME GOAL OURS PEER [BEFORE]: one warm-up of each, then RUNS alternating pairs. BEFORE,
# when given, runs untimed before every run of either command.
paired() {
  local name=$1 goal=$2 ours=$3 peer=$4 before=${5:-true} a b
  local -a as=() bs=() ratios=()
  eval "$before"
  run_ms "$ours" >/dev/null
  eval "$before"
  run_ms "$peer" >/dev/null
  for _ in $(seq "$runs"); do
    eval "$before"
    a=$(run_ms "$ours")
    eval "$before"
    b=$(run_ms "$peer")
    as+=("$a")
    bs+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')")
  done
  local ratio_sorted
  ratio_sorted=$(printf '%s\n' "${ratios[@]}" | sort -g)
  printf '%-46s ours %9.1f  peer %9.1f  ratio %5.2f (%s-%s)  goal %s\n' "$name" \
    "$(printf '%s\n' "${as[@]}" | median)" "$(printf '%s\n' "${bs[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)" "$(head -1 <<<"$ratio_sorted")" "$(tail -1 <<<"$ratio_sorted")" "$goal"
}

echo "Whole processes, milliseconds (medians of $runs alternating pairs); ratio = ours / peer, median (min-max)."
paired "start-up: melvaro-cli --help" "<= 1.2 x rg --version" "$cli --help" "rg --version"
only="${BENCH_ONLY:-}"  # "starts": only the figures of the kept starts

# The figures of the starts kept between runs, for the database $db: an index build with nothing
# kept before it (what it leaves behind is saved), then the first search and the first lookup
# after it (each run starting from what the build left), a lookup and 1,000 lengths with the
# starts kept, and the size of the whole cache folder.
kept_starts_figures() {
  local saved files built discs data_count mvr_count records entries rare_word file id rows data_files_of_rows
  rm -rf "$XDG_CACHE_HOME/melvaro"
  built=$("$cli" index "$db" 2>&1)
  discs=$(sed -n 's/^Records Imported : //p' <<<"$built" | tr -d ',. ')
  data_count=$(ls "$db"/*/* | wc -l)
  mvr_count=$(ls "$db"/*.mvr | wc -l)
  records=$(find "$XDG_CACHE_HOME/melvaro/records" -name '*.starts' 2>/dev/null | wc -l || true)
  entries=$(find "$XDG_CACHE_HOME/melvaro/entries" -name '*.starts' 2>/dev/null | wc -l || true)
  echo "kept by the build: record starts of $records of $data_count data files, entry starts of $entries of" \
    "$mvr_count index files (the rest left out: changed too shortly before)"
  saved="$(mktemp -d)"
  cp -a "$XDG_CACHE_HOME/melvaro" "$saved/"
  local restore="rm -rf $XDG_CACHE_HOME/melvaro; cp -a $saved/melvaro $XDG_CACHE_HOME/"
  rare_word=$(awk 'NR > 6 && NR % 3 == 0 && length($1) >= 7 { print tolower($1); exit }' "$db/jazz.mvr" | tr -d '\r')
  paired "first search after index, rare word ($rare_word)" "<= 1.0" \
    "$cli search --db $db --no-limit $rare_word" "rg -c -F -i $rare_word $mvr" "$restore"
  file=$(ls -S "$db"/rock/* | head -1)
  id=$(grep -a '^#FILENAME=' "$file" | tail -1 | cut -d= -f2 | tr -d '\r')
  cat "$file" >/dev/null
  paired "show, last record of $(basename "$file"), first after index" "<= 0.3 x cat of the file (at 4M)" \
    "$cli show --db $db rock $id" "cat $file" "$restore"
  "$cli" show --db "$db" rock "$id" >/dev/null
  paired "show, last record of $(basename "$file"), starts kept" "<= 2.0 x melvaro-cli --version" \
    "$cli show --db $db rock $id" "$cli --version"
  # 1,000 discs at random (always the same ones), against cat of the data files they live in.
  rows="$saved/rows"
  for index in "$db"/*.mvr; do
    awk -v c="$(basename "$index" .mvr)" 'NR > 6 && /^#/ { print c "\t" substr($0, 2); getline; getline }' "$index"
  done | shuf -n 1000 --random-source=<(yes melvaro) >"$rows"
  data_files_of_rows=$(awk -F '\t' -v db="$db" '
    function hex(s,   v, i, d) { v = 0; for (i = 1; i <= 2; i++) { d = index("0123456789abcdef", tolower(substr(s, i, 1))); v = v * 16 + (d > 0 ? d - 1 : 0) } return v }
    FNR == NR { n[$1]++; name[$1, n[$1]] = $2; next }
    { want = hex($2); pick = ""; for (i = 1; i <= n[$1]; i++) { if (hex(name[$1, i]) > want) break; pick = name[$1, i] }
      if (pick != "" && !seen[$1, pick]++) print db "/" $1 "/" pick }' \
    <(for dir in "$db"/*/; do ls "$dir" | LC_ALL=C sort -f | awk -v c="$(basename "$dir")" '{ print c "\t" $0 }'; done) \
    "$rows" | tr '\n' ' ')
  "$cli" lengths --db "$db" <"$rows" >/dev/null 2>&1 || true
  paired "lengths of 1,000 random discs, starts kept" "<= 0.2 x cat of their data files" \
    "$cli lengths --db $db < $rows" "cat $data_files_of_rows"
  # The whole cache folder after the build and a search.
  eval "$restore"
  "$cli" search --db "$db" --no-limit "$rare_word" >/dev/null 2>&1
  local bytes
  bytes=$(du -sb "$XDG_CACHE_HOME/melvaro" | cut -f1)
  printf '%-46s %s bytes for %s discs: %s bytes a disc  goal <= 8\n' "cache folder after index + a search" \
    "$bytes" "$discs" "$(awk -v b="$bytes" -v d="$discs" 'BEGIN { printf "%.2f", b / d }')"
  rm -rf "$saved"
}

for size in 1m 4m; do
  db="$data/db$size"
  if [ ! -d "$db" ]; then
    echo "(no database at $db: skipped; bench/run-local.sh makes it)"
    continue
  fi
  ls "$db"/*.mvr >/dev/null 2>&1 || "$cli" index "$db" >/dev/null 2>&1
  echo "== $size discs"
  # Accents are folded only where a tested line holds bytes of 0x80 or more: the rest is searched as
  # plain bytes.
  "$bench" ascii "$db" | awk '{ printf "   index ASCII-only: %s of %s entries (%s %%), %s %% of the entry bytes\n", $4, $2, $6, $12 }'
  mvr=$(ls "$db"/*.mvr | tr '\n' ' ')
  cat $mvr >/dev/null
  kept_starts_figures
  [ "$only" = starts ] && continue
  # A word of a few hundred hits, two words, and a very common word.
  rare=$(awk 'NR > 6 && NR % 3 == 0 && length($1) >= 7 { print tolower($1); exit }' "$db/jazz.mvr" | tr -d '\r')
  paired "disk search, rare word ($rare), no limit" "<= 1.0" \
    "$cli search --db $db --no-limit $rare" "rg -c -F -i $rare $mvr"
  # The first search after the index changed walks every line and keeps where the entries start
  # (in the user's cache folder); the searches after it read that. Here the kept starts are removed
  # before each run (the removal counted in ours).
  kept="$(mktemp -d)"
  paired "disk search, rare word, first after an index change" "none (searches after it: the line above)" \
    "rm -rf $kept/melvaro; XDG_CACHE_HOME=$kept $cli search --db $db --no-limit $rare" "rg -c -F -i $rare $mvr"
  rm -rf "$kept"
  paired "disk search, rare word, exact accents" "none (the search before accents were folded)" \
    "$cli search --db $db --no-limit --exact-accents $rare" "rg -c -F -i $rare $mvr"
  paired "disk search, rare word, limit 1000" "<= 1.0" \
    "$cli search --db $db $rare" "rg -c -F -i -m 1000 $rare $mvr"
  paired "disk search, two words (love you), no limit" "<= 1.0" \
    "$cli search --db $db --no-limit love you" "rg -c -F -i love $mvr"
  paired "disk search, love, no limit, rows printed" "<= 2.0" \
    "$cli search --db $db --no-limit love" "rg -F -i love $mvr"
  # The last record of the biggest rock data file against cat of that file.
  file=$(ls -S "$db"/rock/* | head -1)
  id=$(grep -a '^#FILENAME=' "$file" | tail -1 | cut -d= -f2 | tr -d '\r')
  cat "$file" >/dev/null
  paired "record lookup, last record of $(basename "$file")" "<= 1.2 x cat of the file" \
    "$cli show --db $db rock $id" "cat $file"
  # What the lookup cannot go below: the same reads (two halves at once, the lookup's windows), the
  # bytes left unlooked at.
  paired "record lookup's reads alone, no scan" "none (the floor of the line above)" \
    "$bench readhalves $file" "cat $file"
  # The index build over every data file, against cat of them, and against two cats at once, each
  # over half the files: the same number of threads as the build's.
  listing=$(ls "$db"/*/*)
  data_files=$(tr '\n' ' ' <<<"$listing")
  half_a=$(awk 'NR % 2' <<<"$listing" | tr '\n' ' ')
  half_b=$(awk 'NR % 2 == 0' <<<"$listing" | tr '\n' ' ')
  paired "index build" "<= 1.5 x cat of the data files" "$cli index $db" "cat $data_files"
  # A build replaces the index it finds: the file system frees the old index files when the new
  # ones are renamed over them, which costs time of its own (on this machine's ext4, about 0.4 ms a
  # megabyte, most of it waiting on the disk). Two figures split that out: the first build of a
  # database (its index moved aside untimed before every run of either side), and the build
  # against a peer that also frees an index as big (a copy of it, written to disk untimed before
  # every run).
  aside="$(mktemp -d -p "$db/..")"
  paired "index build, first (no index before it)" "<= 1.5 x cat of the data files" "$cli index $db" \
    "cat $data_files" "rm -f $aside/*.mvr; mv $db/*.mvr $aside/ 2>/dev/null || true"
  ls "$db"/*.mvr >/dev/null 2>&1 || "$cli" index "$db" >/dev/null 2>&1
  paired "index build, against cat + freeing an index" "none (the floor of a build that replaces one)" \
    "$cli index $db" "cat $data_files; rm -f $aside/*.mvr" "rm -f $aside/*.mvr; cp $db/*.mvr $aside/; sync"
  rm -rf "$aside"
  paired "index build, on two threads like ours" "none (same threads as ours)" "$cli index $db" \
    "cat $half_a & cat $half_b; wait"
  # The index loaded into memory (--stdin keeps it there) for two queries, against reading the
  # same bytes into fresh memory on the same number of threads.
  paired "index into memory + 2 searches (--stdin)" "none (the load alone: run-local.sh, <= 2)" \
    "printf 'love you\nrare words\n' | $cli search --db $db --stdin" "$bench readfresh $mvr"
done
