#!/bin/sh
# Packing time, archive size and peak memory of mksfx next to Info-ZIP zip -9, on the mixed
# tree that bench/extract_bench.sh generates (about 202 MB: text, binaries, gzip files, one
# 64 MiB repetitive file, 16 MiB of random bytes, 2,000 small files); its make_tree function is
# taken from that script, so both benchmarks measure the same bytes. zip runs on one thread,
# as it always does; mksfx on every core unless SFX_BENCH_THREADS says otherwise. Sizes are
# archive bytes: for mksfx the installer less its stub and prefix, so they compare like for
# like. Ratios are against zip -9 (below 1: smaller, faster, less memory than zip's).
#
#   bench/pack_bench.sh [mksfx] [stub]   (default: build/native/bin/mksfx and sfxkit-stub)
#   SFX_BENCH_LEVELS="default 12"        mksfx levels to run ("default": no --level option)
#   SFX_BENCH_THREADS=N                  mksfx --threads (default: not given, one per core)
#   SFX_BENCH_7Z=1                       also 7z -tzip -mx=9 (slow)
#
# A benchmark, not a test: nothing here passes or fails on speed. The archives are checked
# with unzip -t so that a broken run cannot pass for a fast one.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
mksfx=${1:-$here/build/native/bin/mksfx}
stub=${2:-$(dirname "$mksfx")/sfxkit-stub}
levels=${SFX_BENCH_LEVELS:-default 12}
[ -x "$mksfx" ] || { echo "no mksfx at $mksfx (cmake --preset native && cmake --build --preset native)" >&2; exit 1; }
[ -f "$stub" ] || { echo "no stub at $stub" >&2; exit 1; }
for tool in zip unzip python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
mksfx=$(realpath "$mksfx")
stub=$(realpath "$stub")

work=$(mktemp -d "${TMPDIR:-/tmp}/sfxkit-packbench-XXXXXX")
trap 'rm -rf "$work"' EXIT

eval "$(sed -n '/^make_tree() {$/,/^}$/p' "$here/bench/extract_bench.sh")"
make_tree "$work/data"

input_bytes=$(find "$work/data" -type f -printf "%s\n" | awk "{ s += \$1 } END { print s }")
files=$(find "$work/data" -type f | wc -l)
stub_bytes=$(stat -c %s "$stub")

# run <label> <archive> <archive bytes less> <command...>: times the command and takes its
# peak resident set, checks the archive with unzip -t, records label, ms, bytes and KiB.
results="$work/results"
: > "$results"
run() {
  label=$1 archive=$2 less=$3
  shift 3
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2> "$work/stderr" ||
    { echo "$label failed:" >&2; cat "$work/stderr" >&2; exit 1; }
  unzip -tqq "$archive" > /dev/null || { echo "$label: unzip -t rejects $archive" >&2; exit 1; }
  bytes=$(( $(stat -c %s "$archive") - less ))
  read -r seconds kib < "$work/time"
  echo "$label $seconds $bytes $kib" >> "$results"
  rm -f "$archive"
}

cd "$work/data"
run "zip-9" "$work/a.zip" 0 zip -q -r -9 -X "$work/a.zip" .
if [ "${SFX_BENCH_7Z:-0}" = 1 ]; then
  run "7z-mx9" "$work/b.zip" 0 7z a -bd -tzip -mx=9 "$work/b.zip" .
fi
threads=${SFX_BENCH_THREADS:+--threads $SFX_BENCH_THREADS}
for level in $levels; do
  option=$([ "$level" = default ] || echo "--level $level")
  # shellcheck disable=SC2086
  run "mksfx-$level" "$work/inst" "$((stub_bytes + 8))" \
    env SOURCE_DATE_EPOCH=0 "$mksfx" -o "$work/inst" --stub "$stub" $option $threads .
done

echo "input: $files files, $input_bytes bytes; $(nproc) cores; stub $stub_bytes bytes (not counted)"
awk -v input="$input_bytes" '
  NR == 1 { base_s = $2; base_bytes = $3; base_kib = $4 }
  { rows[NR] = $0 }
  END {
    printf "%-14s %8s %11s %8s %9s %11s %11s %10s\n", "packer", "s", "bytes", "ratio",
           "peak KiB", "time/zip-9", "size/zip-9", "mem/zip-9"
    for (i = 1; i <= NR; i++) {
      split(rows[i], f, " ")
      printf "%-14s %8.2f %11d %8.4f %9d %11.2f %11.4f %10.2f\n", f[1], f[2], f[3], f[3] / input,
             f[4], (base_s > 0 ? f[2] / base_s : 0), f[3] / base_bytes, f[4] / base_kib
    }
  }' "$results"
