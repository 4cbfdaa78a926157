#!/bin/sh
# Makes the seed corpus of walk_fuzz: the archives the integration tests install, small enough
# to mutate quickly, made by Info-ZIP zip, 7z and Python's zipfile.
#   fuzz/walk_corpus.sh <corpus folder>
set -eu
out=${1:?usage: walk_corpus.sh <corpus folder>}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

src="$work/src"
mkdir -p "$src/bin/data" "$src/docs/vuota"
printf 'Leggimi\r\n' >"$src/readme.txt"
: >"$src/empty.txt"
python3 -c "import random, sys; random.seed(1); sys.stdout.buffer.write(bytes(random.randrange(256) for _ in range(300)))" >"$src/bin/tool.exe"
yes 'Lorem ipsum dolor sit amet' | head -n 40 >"$src/docs/manuale.txt"
printf 'k' >"$src/docs/vuota/.keep"
printf 'a=zantx.exe\nTesto della licenza\n' >"$src/!!license.txt"
printf '#!/bin/sh\n' >"$src/bin/zantx.exe"

(cd "$src" && zip -q -r "$out/infozip.zip" .)
(cd "$src" && zip -q -r -X "$out/infozip-noextra.zip" .)
(cd "$src" && zip -q -r -0 "$out/infozip-stored.zip" .)
(cd "$src" && zip -q -r -X -P segreta "$out/infozip-encrypted.zip" .)
(cd "$src" && zip -q -r -X -0 -P segreta "$out/infozip-encrypted-stored.zip" .)
(cd "$src" && 7z a -tzip -bd -bso0 -bsp0 "$out/7z.zip" . >/dev/null)
(cd "$src" && bsdtar --format zip -cf - . | cat >"$out/bsdtar-streamed.zip")
(cd "$src" && python3 -c "import sys, zipfile; z = zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED); z.write('readme.txt'); z.write('docs/manuale.txt'); z.close()" | cat >"$out/python-streamed.zip")

python3 - "$src" "$out" <<'PY'
import io, os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
files = []
for root, _, names in os.walk(src):
    for n in sorted(names):
        p = os.path.join(root, n)
        files.append((os.path.relpath(p, src), open(p, 'rb').read()))
class Pipe(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): self.f.write(b); return len(b)
for name, method, streamed in [('python-deflated', zipfile.ZIP_DEFLATED, False),
                               ('python-stored', zipfile.ZIP_STORED, False),
                               ('python-streamed', zipfile.ZIP_DEFLATED, True)]:
    with open(os.path.join(out, name + '.zip'), 'wb') as f:
        with zipfile.ZipFile(Pipe(f) if streamed else f, 'w', method) as z:
            for n, data in files:
                z.writestr(zipfile.ZipInfo(n, (2020, 1, 2, 3, 4, 6)), data, method)
# The other accepted signature, 00 00 00 50, and a name with backslashes.
with open(os.path.join(out, 'python-stored.zip'), 'rb') as f:
    data = bytearray(f.read())
data[0:4] = b'\x00\x00\x00\x50'
open(os.path.join(out, 'signature-00000050.zip'), 'wb').write(data)
with zipfile.ZipFile(os.path.join(out, 'backslashes.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('dir\\sub\\a.txt', 'uno')
    z.writestr('dir/b.txt', 'due')
PY
ls "$out" | wc -l
