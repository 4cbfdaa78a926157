#!/bin/sh
# Packing time and archive size of mksfx next to Info-ZIP zip -9 and 7z -tzip -mx=9, all on the
# same generated folder (text, structured binary records and incompressible bytes), one thread
# each. Sizes are archive bytes: for mksfx the installer less its stub, so the three compare
# like for like. Ratios are against zip -9 (size ratio below 1: smaller than zip's).
#
#   bench/pack_bench.sh [mksfx] [stub]   (default: build/native/bin/mksfx and sfxkit-stub)
#   SFX_BENCH_MIB=32                      approximate size of the generated folder in MiB
#
# A benchmark, not a test: nothing here passes or fails on speed. The archives are checked
# with unzip -t so that a broken run cannot pass for a fast one.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
mksfx=${1:-$here/build/native/bin/mksfx}
stub=${2:-$(dirname "$mksfx")/sfxkit-stub}
mib=${SFX_BENCH_MIB:-32}
[ -x "$mksfx" ] || { echo "no mksfx at $mksfx (cmake --preset native && cmake --build --preset native)" >&2; exit 1; }
[ -f "$stub" ] || { echo "no stub at $stub" >&2; exit 1; }
mksfx=$(realpath "$mksfx")
stub=$(realpath "$stub")

work=$(mktemp -d "${TMPDIR:-/tmp}/sfxkit-packbench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Half text in many small files, a third structured records, the rest incompressible; seeded,
# so every run packs the same bytes.
python3 - "$work/data" "$mib" <<'PY'
import os, random, struct, sys
root, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(20240501)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz_') for _ in range(rng.randint(2, 10)))
         for _ in range(800)]
total = mib << 20
made = 0
n = 0
while made < total // 2:
    lines = []
    for _ in range(rng.randint(50, 600)):
        depth = rng.randint(0, 4)
        lines.append('    ' * depth + ' '.join(rng.choice(words) for _ in range(rng.randint(1, 12))) + ';')
    text = ('\n'.join(lines) + '\n').encode()
    folder = os.path.join(root, 'src', 'm%02d' % (n % 40))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'f%05d.txt' % n), 'wb') as f:
        f.write(text)
    made += len(text)
    n += 1
records = bytearray()
while len(records) < total // 3:
    records += struct.pack('<IHHdQ', len(records) // 24, rng.randint(0, 50), 7,
                           rng.random() * 1000, rng.getrandbits(20))
os.makedirs(os.path.join(root, 'data'), exist_ok=True)
with open(os.path.join(root, 'data', 'records.bin'), 'wb') as f:
    f.write(records)
with open(os.path.join(root, 'data', 'noise.bin'), 'wb') as f:
    f.write(rng.randbytes(total - made - len(records)))
PY

input_bytes=$(find "$work/data" -type f -printf "%s\n" | awk "{ s += \$1 } END { print s }")
files=$(find "$work/data" -type f | wc -l)
stub_bytes=$(stat -c %s "$stub")

now() { date +%s%N; }

# run <label> <archive> <archive bytes less> <command...>: times the command, checks the
# archive with unzip -t, records label, seconds and bytes.
results="$work/results"
: > "$results"
run() {
  label=$1 archive=$2 less=$3
  shift 3
  start=$(now)
  "$@" > /dev/null 2> "$work/stderr" || { echo "$label failed:" >&2; cat "$work/stderr" >&2; exit 1; }
  end=$(now)
  unzip -tqq "$archive" > /dev/null || { echo "$label: unzip -t rejects $archive" >&2; exit 1; }
  bytes=$(( $(stat -c %s "$archive") - less ))
  echo "$label $(( (end - start) / 1000000 )) $bytes" >> "$results"
  rm -f "$archive"
}

cd "$work/data"
run "zip-9" "$work/a.zip" 0 zip -q -r -9 -X "$work/a.zip" .
run "7z-mx9" "$work/b.zip" 0 7z a -bd -tzip -mx=9 -mmt=1 "$work/b.zip" .
for level in 12 9 6 1; do
  run "mksfx-$level" "$work/inst" "$((stub_bytes + 8))" \
    env SOURCE_DATE_EPOCH=0 "$mksfx" -o "$work/inst" --stub "$stub" --level "$level" .
done

echo "input: $files files, $input_bytes bytes; stub $stub_bytes bytes (not counted)"
awk -v input="$input_bytes" '
  NR == 1 { base_ms = $2; base_bytes = $3 }
  { rows[NR] = $0 }
  END {
    printf "%-10s %10s %12s %8s %12s %12s\n", "packer", "ms", "bytes", "ratio", "size/zip-9", "time/zip-9"
    for (i = 1; i <= NR; i++) {
      split(rows[i], f, " ")
      printf "%-10s %10d %12d %8.4f %12.4f %12.2f\n", f[1], f[2], f[3], f[3] / input,
             f[3] / base_bytes, (base_ms > 0 ? f[2] / base_ms : 0)
    }
  }' "$results"
