#!/bin/sh
# Peak memory of the stub against the number of entries and the size of one entry, with Info-ZIP
# unzip on the same archives as the peer. Each installer is run in plain mode through a pipe under
# /usr/bin/time -v; the extracted tree is checked for completeness (file count and bytes, and
# the content of the large entry). Everything is made in a scratch folder and deleted after.
#
#   bench/memory_bench.sh [stub]        (default: build/native/bin/sfxkit-stub)
#   SFX_BENCH_LARGE_MIB=1024            size of the large entries in MiB
#
# The stub's peak resident set should not grow with the entry count or the entry size: it
# streams every entry through fixed buffers.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
stub=${1:-$here/build/native/bin/sfxkit-stub}
large_mib=${SFX_BENCH_LARGE_MIB:-1024}
[ -x "$stub" ] || { echo "no stub at $stub (cmake --preset native && cmake --build --preset native)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sfxkit-membench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# make_zip <zip> <kind> <count> <bytes>: kind "small" = <count> files of <bytes> bytes in
# folders of 100; "zeros-deflated" / "zeros-stored" = one file of <bytes> zero bytes.
make_zip() {
  python3 - "$@" <<'PY'
import sys, zipfile, zlib
path, kind, count, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
if kind == 'small':
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for i in range(count):
            z.writestr('d%03d/f%05d.txt' % (i // 100, i), (b'entry %d ' % i * size)[:size])
else:
    method = zipfile.ZIP_DEFLATED if kind == 'zeros-deflated' else zipfile.ZIP_STORED
    chunk = bytes(1 << 20)
    with zipfile.ZipFile(path, 'w', method, allowZip64=False) as z:
        with z.open(zipfile.ZipInfo('big/zeros.bin', (2020, 1, 1, 0, 0, 0)), 'w', force_zip64=False) as f:
            left = size
            while left:
                n = min(left, len(chunk))
                f.write(chunk[:n])
                left -= n
PY
}

# make_image <zip> <image>: the stub, the 8-byte prefix with the total size, the archive.
make_image() {
  python3 "$here/bench/make_image.py" "$stub" "$1" "$2"
}

# measure <log>: prints "<peak KiB> <seconds>" from a /usr/bin/time -v log.
measure() {
  awk -F': ' '/Maximum resident set size/ {rss = $2}
              /Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]}
              END {printf "%s %.2f", rss, s}' "$1"
}

# tree_summary <folder>: "<files> <bytes>".
tree_summary() {
  find "$1" -type f -printf '%s\n' | awk '{n++; b += $1} END {printf "%d %d", n, b}'
}

printf '%-28s %8s %12s | %10s %8s | %10s %8s | %s\n' case entries bytes "stub KiB" "stub s" "unzip KiB" "unzip s" tree
run_case() {
  name=$1 kind=$2 count=$3 size=$4
  zip="$work/$name.zip" image="$work/$name.run"
  make_zip "$zip" "$kind" "$count" "$size"
  make_image "$zip" "$image"
  rm -f "$zip.unzipped"

  dest="$work/dest" ref="$work/ref"
  rm -rf "$dest" "$ref" "$work/tmp" && mkdir -p "$work/tmp"
  printf '\025%s\n' "$dest" | (cd "$work" && TMPDIR="$work/tmp" /usr/bin/time -v "$image" \
    >"$work/out.txt" 2>"$work/time.txt")
  stub_figures=$(measure "$work/time.txt")
  stub_tree=$(tree_summary "$dest")
  /usr/bin/time -v unzip -qq "$zip" -d "$ref" 2>"$work/time.txt"
  unzip_figures=$(measure "$work/time.txt")
  ref_tree=$(tree_summary "$ref")

  verdict=complete
  if grep -q '^\[' "$work/out.txt"; then verdict="messages: $(grep '^\[' "$work/out.txt" | head -n 3 | tr '\n' ' ')"; fi
  [ "$stub_tree" = "$ref_tree" ] || verdict="INCOMPLETE: stub $stub_tree, unzip $ref_tree"
  if [ "$kind" != small ] && ! cmp -s -n "$size" "$dest/big/zeros.bin" /dev/zero; then verdict="WRONG CONTENT"; fi
  # shellcheck disable=SC2086
  printf '%-28s %8d %12d | %10s %8s | %10s %8s | %s\n' "$name" "$count" "$(echo $stub_tree | cut -d' ' -f2)" \
    $stub_figures $unzip_figures "$verdict"
  rm -rf "$dest" "$ref" "$zip" "$image"
}

run_case "10 small entries" small 10 200
run_case "1,000 small entries" small 1000 200
run_case "10,000 small entries" small 10000 200
run_case "1 MiB of zeros, deflated" zeros-deflated 1 $((1 << 20))
run_case "$large_mib MiB of zeros, deflated" zeros-deflated 1 $((large_mib << 20))
run_case "$large_mib MiB of zeros, stored" zeros-stored 1 $((large_mib << 20))
