#!/usr/bin/env bash
# Dump import beside decompression alone: a 1,000,000-disc Unix-layout .tar.bz2 made from the
# generated benchmark database, imported with --no-index, against bzip2 -dc of the same archive to
# /dev/null, with libarchive's own decompressor (lbzip2 kept off PATH); and where lbzip2 is
# installed, imported with it against lbzip2 -dc. Peak memory beside, and the peak memory of the
# import of a dump of huge records (1,000 records of nearly 4 MB, all in one data file; a .tar.bz2
# of a few ten KB), whose goal is below 256 MB whatever the dump, and of an update over the
# 1,000,000-disc database, under the same goal.
# Needs BENCH_BUILD (with cli/melvaro-cli) and BENCH_DATA; makes what it lacks there.
set -euo pipefail
cd "$(dirname "$0")/.."

cli="${BENCH_BUILD:-$PWD/build/bench}/cli/melvaro-cli"
data="${BENCH_DATA:-$PWD/build/bench-data}"
gen="${GEN_FREEDB:-$PWD/../shared/tools/gen-freedb}"
db1m="$data/db1m"
dump="$data/db1m-unix.tar.bz2"
target="$data/import-target"
mkdir -p "$data"
[ -d "$db1m" ] || "$gen" --out "$db1m" --discs 1000000
if [ ! -f "$dump" ]; then
  compress=bzip2
  command -v lbzip2 >/dev/null && compress=lbzip2
  python3 bench/make_unix_dump.py "$db1m" | "$compress" -9 >"$dump.part"
  mv "$dump.part" "$dump"
fi

source bench/timing.sh

# Peak resident memory of a command in KB.
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
# The import with libarchive's bzip2 (no lbzip2 on PATH), or with lbzip2 when it is installed.
no_lbzip2=$(mktemp -d)
import_builtin() { rm -rf "$target"; PATH="$no_lbzip2" "$cli" import --no-index "$dump" "$target" >/dev/null 2>&1; }
import_lbzip2() { rm -rf "$target"; "$cli" import --no-index "$dump" "$target" >/dev/null 2>&1; }

echo "Figures in milliseconds unless named; every ratio is ours / peer."
cat "$dump" >/dev/null
builtin_runs=() bzip2_runs=() lbzip2_import_runs=() lbzip2_runs=()
have_lbzip2=$(command -v lbzip2 || true)
for _ in 1 2 3; do
  bzip2_runs+=("$(wall_ms bzip2 -dc "$dump")")
  builtin_runs+=("$(wall_ms import_builtin)")
  if [ -n "$have_lbzip2" ]; then
    lbzip2_runs+=("$(wall_ms lbzip2 -dc "$dump")")
    lbzip2_import_runs+=("$(wall_ms import_lbzip2)")
  fi
done
line "import --no-index, 1,000,000 discs" "$(printf '%s\n' "${builtin_runs[@]}" | median)" \
  "bzip2 -dc of the archive" "$(printf '%s\n' "${bzip2_runs[@]}" | median)" "<= 1.2"
if [ -n "$have_lbzip2" ]; then
  line "import --no-index, 1,000,000 discs, lbzip2" "$(printf '%s\n' "${lbzip2_import_runs[@]}" | median)" \
    "lbzip2 -dc of the archive" "$(printf '%s\n' "${lbzip2_runs[@]}" | median)" "<= 1.5"
fi
rm -rf "$target"
peak=$(peak_kb env PATH="$no_lbzip2" "$cli" import --no-index "$dump" "$target")
echo "   (peak memory: import $peak KB, bzip2 -dc $(peak_kb bzip2 -dc "$dump") KB;" \
  "archive $(stat -c %s "$dump") bytes)"
rm -rf "$target"

# Huge records: the peak memory must not follow the records' sizes (goal: under 256 MB).
bomb="$data/huge-records.tar.bz2"
if [ ! -f "$bomb" ]; then
  compress=bzip2
  command -v lbzip2 >/dev/null && compress=lbzip2
  python3 - <<'PY' | "$compress" -9 >"$bomb.part"
import io, sys, tarfile
size = 4 * 1024 * 1024 - 64
with tarfile.open(fileobj=sys.stdout.buffer, mode="w|") as tar:
    for i in range(1000):
        disc = "a%07x" % i
        text = ("DISCID=%s\nEXTD=" % disc).encode() + b"x" * (size - 30) + b"\n"
        info = tarfile.TarInfo("rock/" + disc)
        info.size = len(text)
        tar.addfile(info, io.BytesIO(text))
PY
  mv "$bomb.part" "$bomb"
fi
huge_peak=$(peak_kb env PATH="$no_lbzip2" "$cli" import --no-index "$bomb" "$target")
verdict=met
[ "$huge_peak" -lt 262144 ] || verdict="NOT MET"
echo "import --no-index of 1,000 records of 4 MB: peak memory $huge_peak KB (goal < 262144 KB: $verdict;" \
  "archive $(stat -c %s "$bomb") bytes)"
rm -rf "$target"

# An update reads the data files already there a window at a time: over the 1,000,000-disc
# database (data files of up to a few hundred MB), its peak memory stays under the same goal.
python3 - <<'PY' | bzip2 -9 >"$data/one-record.tar.bz2"
import io, sys, tarfile
with tarfile.open(fileobj=sys.stdout.buffer, mode="w|") as tar:
    text = b"DISCID=f0000001\nDTITLE=Added / By The Update\n"
    info = tarfile.TarInfo("rock/f0000001")
    info.size = len(text)
    tar.addfile(info, io.BytesIO(text))
PY
mkdir -p "$target"
cp -r "$db1m"/. "$target"/
rm -f "$target"/*.mvr
largest=$(find "$target" -mindepth 2 -type f -printf '%s\n' | sort -n | tail -1)
update_peak=$(peak_kb env PATH="$no_lbzip2" "$cli" import --update --no-index "$data/one-record.tar.bz2" "$target")
verdict=met
[ "$update_peak" -lt 262144 ] || verdict="NOT MET"
echo "import --update --no-index of 1 record over 1,000,000 discs: peak memory $update_peak KB" \
  "(goal < 262144 KB: $verdict; largest data file $largest bytes)"
rm -rf "$target" "$no_lbzip2" "$data/one-record.tar.bz2"
