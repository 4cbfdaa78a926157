#!/bin/sh
# Whole-installer extraction against its peers. Generates a tree deterministically (text from a
# seeded word generator, copies of system binaries chosen by sorted name, gzip files of generated
# data, one 64 MiB repetitive file, 16 MiB of seeded random bytes, 2,000 small files, about 710
# folders), packs it with `zip -X -9 -r` and with `zip -9 -P`, appends each archive unchanged to
# the stub with the 8-byte prefix (so the installer and its peers decode the very same streams),
# then times unzip, 7z, bsdtar, python's zipfile, cp -r and the installer, each into an empty
# folder (emptied before every run; the page cache stays warm), in interleaved rounds: each round
# runs every contender once (bench/interleaved.py), so that a machine whose speed drifts slows a
# round's contenders alike. Prints the median times, the ratios to bsdtar, unzip and 7z (each the
# median over the rounds of the ratio within a round), and the peak resident set of one run of
# each program (its own, not the shell's around it). Then two corpora that pull apart what the
# time is spent on: 20,000 files of 1-8 KiB, where the cost per entry dominates, and one large
# entry of generated text, where only the decoder counts. Last, the per-entry time of 10,000 small
# entries against 100, the install of 16,000 names that differ only in letter case against 16,000
# distinct names, and the time per folder of one entry 2,000 folders deep against one 500 deep.
# Everything lives in a scratch folder that is deleted at the end.
#
# The installer runs with its options (--yes --quiet --overwrite all --target, --password-file),
# once per thread count of SFX_BENCH_THREADS, each its own row (installer-1t, installer-4t, ...);
# each count is passed as --threads, 1 included (the stub's default is one per core); a stub
# without that option runs the 1-thread row alone, with a note. The mixed corpus also has the
# plain-mode row that earlier runs reported.
#
#   bench/extract_bench.sh [stub]        (default: build/native/bin/sfxkit-stub)
#   SFX_BENCH_RUNS=10                    timed rounds, after one of warm-up; with fewer, one
#                                        slow round on a shared machine moves the median
#   SFX_BENCH_THREADS="1"                thread counts of the installer's rows, e.g. "1 $(nproc)"
#   SFX_BENCH_BIG_MIB=1024               size of the large entry in MiB (0 leaves that case out)
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
stub=${1:-$here/build/native/bin/sfxkit-stub}
runs=${SFX_BENCH_RUNS:-10}
threads=${SFX_BENCH_THREADS:-1}
big_mib=${SFX_BENCH_BIG_MIB:-1024}
[ -x "$stub" ] || { echo "no stub at $stub (cmake --preset native && cmake --build --preset native)" >&2; exit 1; }
stub=$(cd "$(dirname "$stub")" && pwd)/$(basename "$stub")
for tool in zip unzip 7z bsdtar python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/sfxkit-extractbench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
password=bench-Pw-7
printf '%s\n' "$password" >password.txt

# The thread counts the stub can run: 1 always, others only with its --threads option.
has_threads=yes
if ! "$stub" --help 2>/dev/null | grep -q -- '--threads'; then
  has_threads=no
  for n in $threads; do
    [ "$n" = 1 ] || echo "note: the stub has no --threads option; the $n-thread row is left out"
  done
  threads=1
fi

# make_tree <folder>: the mixed corpus.
make_tree() {
  python3 - "$1" <<'PY'
import gzip, os, random, stat, sys
root = sys.argv[1]
rng = random.Random(20261216)
syllables = ['ka', 'lo', 'ren', 'ti', 'mas', 'e', 'qu', 'or', 'an', 'sil', 'pe', 'du', 'ver', 'ni']
words = [''.join(rng.choice(syllables) for _ in range(rng.randint(1, 4))) for _ in range(4000)]

def text(size):
    out, used = [], 0
    while used < size:
        line = ' '.join(rng.choices(words, k=rng.randint(4, 14))) + '\n'
        out.append(line)
        used += len(line)
    return ''.join(out).encode()[:size]

def put(path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'wb') as f:
        f.write(data)

# Text: 150 files, 62 MB in all, in a source-like tree of 30 folders.
for i in range(150):
    put('src/mod%02d/part%03d.txt' % (i % 30, i), text(rng.randint(200_000, 630_000)))
# Binaries: 80 regular files of /usr/bin between 64 KiB and 2 MiB, in name order.
chosen = []
for name in sorted(os.listdir('/usr/bin')):
    path = os.path.join('/usr/bin', name)
    try:
        st = os.lstat(path)
    except OSError:
        continue
    if stat.S_ISREG(st.st_mode) and 65536 <= st.st_size <= 2 << 20 and os.access(path, os.R_OK):
        chosen.append(path)
    if len(chosen) == 80:
        break
for i, path in enumerate(chosen):
    with open(path, 'rb') as f:
        put('bin/set%d/%s' % (i % 8, os.path.basename(path)), f.read())
# Already compressed: 59 gzip files of generated text and bytes, in 6 folders.
for i in range(59):
    raw = text(rng.randint(300_000, 800_000)) + rng.randbytes(rng.randint(10_000, 200_000))
    put('archives/a%d/data%02d.gz' % (i % 6, i), gzip.compress(raw, 9, mtime=0))
# One 64 MiB repetitive file (a 4 KiB block, well inside the Deflate window) and 16 MiB of
# random bytes.
block = text(1 << 12)
put('big/repetitive.dat', block * (1 << 14))
put('big/random.bin', rng.randbytes(16 << 20))
# 2,000 small files in 661 nested folders: 12 x 9 x 5 leaves, each holding three or four.
for i in range(2000):
    leaf = i % 540
    folder = 'small/g%02d/h%d/k%d' % (leaf // 45, leaf // 5 % 9, leaf % 5)
    put('%s/f%04d.txt' % (folder, i), text(rng.randint(40, 3000)))
PY
}

# make_many <folder>: 20,000 files of 1 to 8 KiB of seeded text, 100 to a folder.
make_many() {
  python3 - "$1" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(20000)
words = [''.join(rng.choice('etaoinshrdlucmfwyp') for _ in range(rng.randint(2, 9))) for _ in range(3000)]
for i in range(20000):
    folder = os.path.join(root, 'p%03d' % (i // 100))
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(1024, 8192)
    out, used = [], 0
    while used < size:
        line = ' '.join(rng.choices(words, k=rng.randint(5, 12))) + '\n'
        out.append(line)
        used += len(line)
    with open(os.path.join(folder, 'f%05d.txt' % i), 'wb') as f:
        f.write(''.join(out).encode()[:size])
PY
}

# make_big <file> <MiB>: one file of seeded text, an 8 MiB block written over and over: the
# block is far longer than the Deflate window, so the decoder meets only text it has to decode.
make_big() {
  python3 - "$1" "$2" <<'PY'
import random, sys
path, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(1 << 30)
words = [''.join(rng.choice('etaoinshrdlucmfwypvbgkqjxz') for _ in range(rng.randint(2, 10))) for _ in range(6000)]
lines, used = [], 0
while used < 8 << 20:
    line = ' '.join(rng.choices(words, k=rng.randint(6, 14))) + '\n'
    lines.append(line)
    used += len(line)
block = ''.join(lines).encode()[:8 << 20]
with open(path, 'wb') as f:
    for _ in range(mib // 8):
        f.write(block)
    f.write(block[:(mib % 8) << 20])
PY
}

# make_small <folder> <count>: <count> small files, 100 to a folder.
make_small() {
  python3 - "$1" "$2" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(count):
    folder = os.path.join(root, 'd%03d' % (i // 100))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'f%05d.txt' % i), 'wb') as f:
        f.write((b'entry %d ' % i) * rng.randint(4, 60))
PY
}

# make_names <zip> <kind>: 16,000 small deflated entries in one folder; kind "case" = one name
# in 16,000 spellings that differ only in letter case, "distinct" = 16,000 different names of
# the same length.
make_names() {
  python3 - "$1" "$2" <<'PY'
import sys, zipfile
path, kind = sys.argv[1:]
base = 'abcdefghijklmn'
def name(i):
    if kind == 'case':
        return ''.join(c.upper() if i >> b & 1 else c for b, c in enumerate(base))
    return '%s%05d' % (base[:9], i)
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(16000):
        z.writestr('n/' + name(i), b'entry %d' % i)
PY
}

# make_image <zip> <image>: the stub, the 8-byte prefix with the total size, the archive.
make_image() {
  python3 "$here/bench/make_image.py" "$stub" "$1" "$2"
}

# Plain-mode keys: the folder; for the encrypted installer also the password. The installer
# asks for a folder relative to its current folder, so each command runs in $work.
keys_plain="\\025out\\n"
keys_encrypted="\\025out\\n$password\\n"

# installer_lines <image> [option...]: one command line per thread count, for the commands file.
# Lines are written with printf '%s', never echo, which would turn the keys' escapes into bytes.
installer_lines() {
  image=$1
  shift
  for n in $threads; do
    # The stub's default is one thread per core: the 1-thread row says so too.
    if [ "$has_threads" = yes ]; then option="--threads $n "; else option=; fi
    printf '%s\n' "installer-${n}t=@$work/$image $option--yes --quiet --overwrite all --target $work/out $*"
  done
}

# peers <zip> <tree>: the peers' command lines on the same archive, and cp -r of its tree.
peers() {
  printf '%s\n' "unzip=@unzip -q $work/$1 -d $work/out"
  printf '%s\n' "7z=@7z x -bd -y -o$work/out $work/$1"
  printf '%s\n' "bsdtar=mkdir $work/out && @bsdtar -xf $work/$1 -C $work/out"
  printf '%s\n' "cp-r=@cp -r $work/$2 $work/out"
}

# A line of $work/commands is name=command, with '@' before the program whose peak resident set
# is wanted: timing runs drop the mark; the memory run puts /usr/bin/time there, so that the
# figure is the program's own and not that of the shell around it (a shell alone takes about
# 1.6 MiB, more than the installer).
timed() { printf '%s' "${1#*=}" | sed 's/@//'; }
measured() { printf '%s' "${1#*=}" | sed "s|@|/usr/bin/time -f %M -o $work/rss |"; }

# peak_rss <commands file>: "name KiB" for one run of each.
peak_rss() {
  while read -r line; do
    rm -rf "$work/out" "$work/rss"
    sh -c "$(measured "$line")" >/dev/null 2>&1
    echo "${line%%=*} $(cat "$work/rss")"
  done <"$1"
}

# bench <label>: median of each command over interleaved rounds, each ratio the median of the
# ratios within a round (bench/interleaved.py), then peak RSS of one run.
bench() {
  label=$1
  set --
  while read -r line; do
    set -- "$@" -n "${line%%=*}" "$(timed "$line")"
  done <"$work/commands"
  python3 "$here/bench/interleaved.py" --runs "$runs" --prepare "rm -rf $work/out" \
    --export-json "$work/$label.json" "$@" >/dev/null
  peak_rss "$work/commands" >"$work/$label.rss"
  python3 - "$label" "$work/$label.json" "$work/$label.rss" <<'PY'
import json, sys
label, times, rss_path = sys.argv[1:]
import statistics
results = {r['command']: r for r in json.load(open(times))['results']}
rss = dict(line.split() for line in open(rss_path))

def ratio(name, base):
    # Within each round, then the median over the rounds.
    return statistics.median(a / b for a, b in zip(results[name]['times'], results[base]['times']))

print('\n%s' % label)
print('%-20s %9s %10s %10s %10s %10s' % ('tool', 'median s', '/ bsdtar', '/ unzip', '/ 7z', 'peak KiB'))
for name, r in results.items():
    print('%-20s %9.3f %10.2f %10.2f %10.2f %10s' % (
        name, r['median'], ratio(name, 'bsdtar'), ratio(name, 'unzip'), ratio(name, '7z'), rss[name]))
PY
}

echo "generating the corpus in $work"
make_tree tree
du -sb tree | awk '{printf "tree: %.1f MB, ", $1 / 1e6}'
echo "$(find tree -type f | wc -l) files, $(find tree -mindepth 1 -type d | wc -l) folders"
(cd tree && zip -q -X -9 -r ../plain.zip . && zip -q -9 -r -P "$password" ../encrypted.zip .)
ls -l plain.zip encrypted.zip | awk '{printf "%s: %.1f MB\n", $9, $5 / 1e6}'
make_image plain.zip plain-installer
make_image encrypted.zip encrypted-installer

# The installer's tree must equal unzip's before any timing counts.
rm -rf out && printf "$keys_encrypted" | ./encrypted-installer >encrypted.log && mv out installed
unzip -q -P "$password" encrypted.zip -d out
diff -r out installed >/dev/null || { echo "installer tree differs from unzip's" >&2; exit 1; }
echo "password prompts: $(grep -c '^== ' encrypted.log) dialogs opened"
rm -rf out installed

{
  peers plain.zip tree
  printf '%s\n' "python=@python3 -m zipfile -e $work/plain.zip $work/out"
  printf '%s\n' "installer-plain-mode=cd $work && printf '$keys_plain' | @./plain-installer"
  installer_lines plain-installer
} >commands
bench "zip -X -9" </dev/null

cat >commands <<EOF
unzip=@unzip -q -P $password $work/encrypted.zip -d $work/out
7z=@7z x -bd -y -p$password -o$work/out $work/encrypted.zip
bsdtar=mkdir $work/out && @bsdtar -xf $work/encrypted.zip --passphrase $password -C $work/out
EOF
installer_lines encrypted-installer --password-file $work/password.txt >>commands
bench "zip -9 -P" </dev/null

echo
echo "generating 20,000 files of 1-8 KiB"
make_many many
(cd many && zip -q -X -9 -r ../many.zip .)
make_image many.zip many-installer
{
  peers many.zip many
  installer_lines many-installer
} >commands
bench "20,000 files of 1-8 KiB (zip -X -9)" </dev/null
rm -rf many many.zip many-installer

if [ "$big_mib" -gt 0 ]; then
  echo
  echo "generating one entry of $big_mib MiB"
  mkdir big
  make_big big/large.txt "$big_mib"
  (cd big && zip -q -X -9 ../big.zip large.txt)
  make_image big.zip big-installer
  {
    peers big.zip big
    installer_lines big-installer
  } >commands
  bench "one entry of $big_mib MiB (zip -X -9)" </dev/null
  rm -rf big big.zip big-installer
fi

echo
echo "scaling with the entry count (small entries, zip -X -9)"
for count in 100 10000; do
  rm -rf small && make_small small $count
  (cd small && zip -q -X -9 -r "../small$count.zip" .)
  make_image "small$count.zip" "small$count-installer"
done
cat >commands <<EOF
installer-100=cd $work && printf '$keys_plain' | @./small100-installer
installer-10000=cd $work && printf '$keys_plain' | @./small10000-installer
unzip-100=@unzip -q $work/small100.zip -d $work/out
unzip-10000=@unzip -q $work/small10000.zip -d $work/out
EOF
python3 "$here/bench/interleaved.py" --runs "$runs" --prepare "rm -rf $work/out" \
  --export-json scaling.json \
  -n installer-100 "$(timed "$(grep '^installer-100=' commands)")" \
  -n installer-10000 "$(timed "$(grep '^installer-10000=' commands)")" \
  -n unzip-100 "$(timed "$(grep '^unzip-100=' commands)")" \
  -n unzip-10000 "$(timed "$(grep '^unzip-10000=' commands)")" >/dev/null
peak_rss commands >scaling.rss
python3 - scaling.json scaling.rss <<'PY'
import json, sys
import statistics
runs = {r['command']: r['times'] for r in json.load(open(sys.argv[1]))['results']}
rss = dict(line.split() for line in open(sys.argv[2]))
for tool in ('installer', 'unzip'):
    few, many = runs[tool + '-100'], runs[tool + '-10000']
    # The fixed cost of a run (start-up, the archive's end) weighs on 100 entries; the added
    # time per added entry shows the growth alone. Both within each round, then the median.
    print('%-10s 100: %.4f s (%s KiB)  10000: %.4f s (%s KiB)  per entry 10000/100: %.2f'
          '  added ms per added entry: %.4f' % (
        tool, statistics.median(few), rss[tool + '-100'], statistics.median(many), rss[tool + '-10000'],
        statistics.median((m / 10000) / (f / 100) for f, m in zip(few, many)),
        statistics.median((m - f) / 9900 * 1000 for f, m in zip(few, many))))
PY

echo
echo "16,000 names differing only in letter case against 16,000 distinct names (Python's zipfile)"
for kind in case distinct; do
  make_names "names-$kind.zip" $kind
  make_image "names-$kind.zip" "names-$kind-installer"
done
python3 "$here/bench/interleaved.py" --runs "$runs" --prepare "rm -rf $work/out" --export-json names.json \
  -n case "cd $work && printf '$keys_plain' | ./names-case-installer" \
  -n distinct "cd $work && printf '$keys_plain' | ./names-distinct-installer" >/dev/null
python3 - names.json <<'PY'
import json, sys
import statistics
runs = {r['command']: r['times'] for r in json.load(open(sys.argv[1]))['results']}
print('case: %.3f s  distinct: %.3f s  case / distinct: %.2f' % (
    statistics.median(runs['case']), statistics.median(runs['distinct']),
    statistics.median(c / d for c, d in zip(runs['case'], runs['distinct']))))
PY

echo
echo "one entry 500 and 2,000 folders deep: time per folder, 2,000 against 500 (Python's zipfile)"
for depth in 500 2000; do
  python3 -c "import sys, zipfile; zipfile.ZipFile(sys.argv[1], 'w').writestr('d/' * int(sys.argv[2]) + 'f', b'x')" \
    "deep$depth.zip" $depth
  make_image "deep$depth.zip" "deep$depth-installer"
done
python3 "$here/bench/interleaved.py" --runs "$runs" --prepare "rm -rf $work/out" --export-json depth.json \
  -n installer-500 "cd $work && printf '$keys_plain' | ./deep500-installer" \
  -n installer-2000 "cd $work && printf '$keys_plain' | ./deep2000-installer" \
  -n unzip-500 "unzip -q $work/deep500.zip -d $work/out" \
  -n unzip-2000 "unzip -q $work/deep2000.zip -d $work/out" >/dev/null
python3 - depth.json <<'PY'
import json, sys
import statistics
runs = {r['command']: r['times'] for r in json.load(open(sys.argv[1]))['results']}
for tool in ('installer', 'unzip'):
    shallow, deep = runs[tool + '-500'], runs[tool + '-2000']
    # Linear folder making keeps the time per folder flat: a ratio near 1, not near 4.
    print('%-10s 500: %.4f s  2000: %.4f s  per folder 2000/500: %.2f' % (
        tool, statistics.median(shallow), statistics.median(deep),
        statistics.median((d / 2000) / (s / 500) for s, d in zip(shallow, deep))))
PY
