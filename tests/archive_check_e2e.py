#!/usr/bin/env python3
"""The built stub and mksfx on archives whose local headers and central directory must agree.

Images are a padded stub, the 8-byte prefix and an archive made at test time by Info-ZIP zip,
Python's zipfile (also streaming to a pipe), bsdtar, or edited from one of those. Each case has
its outcome: a complete install equal to what unzip extracts (status 0), or the damage message,
nothing installed and status 3; `mksfx --list` and `--test` must agree with the stub.

The corpus test runs an installer of every archive of ../shared/zip-corpus/libzip (another
project's regression archives, many broken on purpose): each installs what unzip extracts or ends
with a message and a non-zero status. It prints the tally, and skips when the corpus is absent.

Environment: SFX_STUB (the padded POSIX stub) and MKSFX.
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

from file_trees import tree_of
from installer_images import installer_image, write_installer

STUB = os.environ.get("SFX_STUB", "")
MKSFX = os.environ.get("MKSFX", "")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "..", "shared", "zip-corpus", "libzip")
HEADER_MESSAGE = "[Errore] Impossibile leggere header"
FILES = {"a.txt": b"primo file\n" * 40, "sub/b.txt": b"secondo\n", "c.bin": bytes(range(256)) * 8}


def run(args, input_bytes=b"", cwd=None, env=None, timeout=60):
    return subprocess.run(args, input=input_bytes, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          cwd=cwd, env=env, timeout=timeout)



def image_of(zip_bytes):
    with open(STUB, "rb") as f:
        return installer_image(f.read(), zip_bytes)


def records(zip_bytes):
    """(end record position, central directory position, entry count) of a ZIP whose directory
    ends where its end record begins; the directory's stored offset may be stale."""
    end = zip_bytes.rindex(b"PK\x05\x06")
    count, size = struct.unpack_from("<HI", zip_bytes, end + 10)
    return end, end - size, count


def central_headers(zip_bytes, count):
    """Positions of the first `count` central directory headers."""
    at = records(zip_bytes)[1]
    for _ in range(count):
        yield at
        n, m, k = struct.unpack_from("<HHH", zip_bytes, at + 28)
        at += 46 + n + m + k


def shift_offsets(zip_bytes, by, start=0):
    """The ZIP with every central directory offset at or past `start` moved by `by`."""
    data = bytearray(zip_bytes)
    end, _, count = records(zip_bytes)
    for at in central_headers(zip_bytes, count):
        (local,) = struct.unpack_from("<I", data, at + 42)
        if local >= start:
            struct.pack_into("<I", data, at + 42, local + by)
    struct.pack_into("<I", data, end + 16, struct.unpack_from("<I", data, end + 16)[0] + by)
    return bytes(data)


def local_entry(name, data, signature=b"PK\x03\x04", extra=b""):
    return (signature + struct.pack("<HHHHHIIIHH", 20, 0, 0, 0, 0x21, zlib.crc32(data), len(data), len(data),
                                    len(name), len(extra)) + name.encode() + extra + data)


class Images(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="archive-check-")
        self.src = os.path.join(self.dir, "src")
        for name, data in FILES.items():
            os.makedirs(os.path.dirname(os.path.join(self.src, name)), exist_ok=True)
            with open(os.path.join(self.src, name), "wb") as f:
                f.write(data)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def python_zip(self, method=zipfile.ZIP_DEFLATED):
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", method) as z:
            for name, data in FILES.items():
                z.writestr(name, data)
        return out.getvalue()

    def python_streamed(self):
        """zipfile writing to an unseekable stream: flags bit 3, sizes only in the descriptor."""
        script = ("import sys, zipfile\n"
                  "z = zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED)\n"
                  "for name in sys.argv[1:]:\n"
                  "    z.write(name)\n"
                  "z.close()\n")
        r = run(["sh", "-c", 'python3 -c "$0" "$@" | cat', script, *FILES], cwd=self.src)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def bsdtar_streamed(self):
        r = run(["sh", "-c", "bsdtar --format zip -cf - " + " ".join(FILES) + " | cat"], cwd=self.src)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def many_entries(self):
        """1,200 entries, one of them with a 40,000-byte comment: a central directory several
        times the size of the installer's window on it, with headers across the window's edge and
        one header longer than the window."""
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
            for i in range(1200):
                info = zipfile.ZipInfo("many/entry-%04d-with-a-longer-name.txt" % i, (2020, 1, 1, 0, 0, 0))
                if i == 700:
                    info.comment = b"c" * 40000
                z.writestr(info, b"voce %d\n" % i)
        return out.getvalue()

    def info_zip(self):
        target = self.path("info.zip")
        if os.path.exists(target):
            os.remove(target)
        r = run(["zip", "-q", "-X", target, *FILES], cwd=self.src)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(target, "rb") as f:
            return f.read()

    def install(self, image):
        installer = self.path("installer")
        write_installer(installer, image)
        dest = self.path("dest")
        shutil.rmtree(dest, ignore_errors=True)
        tmp = self.path("tmp")
        os.makedirs(tmp, exist_ok=True)
        env = dict(os.environ, TMPDIR=tmp)
        r = run([installer], b"\x15" + dest.encode() + b"\n", cwd=self.dir, env=env)
        return installer, dest, r

    def unzip_of(self, image):
        ref = self.path("ref")
        shutil.rmtree(ref, ignore_errors=True)
        zipped = self.path("ref.zip")
        with open(zipped, "wb") as f:
            f.write(image)
        r = run(["unzip", "-qq", "-o", zipped, "-d", ref])
        self.assertIn(r.returncode, (0, 1), r.stderr)
        return tree_of(ref)

    def zipfile_of(self, image):
        with zipfile.ZipFile(io.BytesIO(image)) as z:
            return {i.filename: z.read(i) for i in z.infolist() if not i.is_dir()}

    def test_each_image_installs_what_unzip_extracts_or_is_refused_whole(self):
        plain = self.python_zip(zipfile.ZIP_STORED)
        deflated = self.python_zip()
        many = self.many_entries()
        end, directory, _ = records(plain)
        second = plain.index(b"PK\x03\x04", 1)
        hidden = local_entry("hidden.sh", b"#!/bin/sh\necho nascosto\n", signature=b"\x00\x00\x00\x50")
        unlisted = local_entry("extra.txt", b"in piu\n")

        def bit3_without_descriptor(z):
            data = bytearray(z)
            at = 0
            while True:
                at = data.find(b"PK\x03\x04", at)
                if at < 0 or at >= directory:
                    break
                data[at + 6] |= 8
                at += 4
            for at in central_headers(z, 3):
                data[at + 8] |= 8
            return bytes(data)

        def extra_field(z):
            """The first entry given a local extra field of 9 bytes; the offsets follow it."""
            extra = b"\xfe\xca\x05\x00hello"
            name_end = 30 + len("a.txt")
            data = bytearray(z[:name_end] + extra + z[name_end:])
            struct.pack_into("<H", data, 28, len(extra))
            return shift_offsets(bytes(data), len(extra), start=1)

        def late_header_damaged(z):
            """The signature of the 1,100th central directory header broken."""
            data = bytearray(z)
            *_, at = central_headers(z, 1101)
            data[at] ^= 0xFF
            return bytes(data)

        def directory_reversed(z):
            """The central directory listing its entries last stored first."""
            end, directory, count = records(z)
            starts = list(central_headers(z, count)) + [end]
            headers = [z[starts[i]:starts[i + 1]] for i in range(count)]
            return z[:directory] + b"".join(reversed(headers)) + z[end:]

        def central_crc_changed(z):
            data = bytearray(z)
            data[directory + 16] ^= 1
            return bytes(data)

        def from_file_start(z):
            """The image's offsets made to count from the file's start, as zip -A does."""
            image = self.path("adjusted")
            with open(image, "wb") as f:
                f.write(image_of(z))
            r = run(["zip", "-q", "-A", image])
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(image, "rb") as f:
                return f.read()

        # unzip refuses an entry with flags bit 3 and no descriptor as overlapping the next one;
        # Python's zipfile reads it by the central directory, as the installer does.
        install, install_as_zipfile, damaged = "install", "install as zipfile extracts", "damaged"
        cases = [
            ("Python zipfile, stored", image_of(plain), install),
            ("Python zipfile, deflated", image_of(deflated), install),
            ("Info-ZIP zip with its extra fields", image_of(self.info_zip()), install),
            ("an extra field shifting the data", image_of(extra_field(plain)), install),
            ("bit 3 with a descriptor (Python to a pipe)", image_of(self.python_streamed()), install),
            ("bsdtar to a pipe", image_of(self.bsdtar_streamed()), install),
            ("bit 3 without a descriptor", image_of(bit3_without_descriptor(plain)), install_as_zipfile),
            ("offsets counted from the file's start", from_file_start(deflated), install),
            ("a central directory longer than the reader's window", image_of(many), install),
            ("a long directory listing the entries in reverse", image_of(directory_reversed(many)), install),
            ("bytes between the directory and its end record", image_of(plain[:end] + b"\0" * 4 + plain[end:]),
             damaged),
            ("a damaged header far into a long directory", image_of(late_header_damaged(many)), damaged),
            ("an entry hidden by the other signature", image_of(shift_offsets(hidden + plain, len(hidden))), damaged),
            ("an unlisted entry between two listed ones",
             image_of(shift_offsets(plain[:second] + unlisted + plain[second:], len(unlisted), start=second)), damaged),
            ("a damaged later header", image_of(plain[:second + 2] + b"\x00" + plain[second + 3:]), damaged),
            ("a directory CRC differing from the header's", image_of(central_crc_changed(plain)), damaged),
            ("no central directory", image_of(plain[:directory]), damaged),
            ("the end record without its directory", image_of(plain[:directory] + plain[end:]), damaged),
        ]
        for label, image, outcome in cases:
            with self.subTest(label):
                installer, dest, r = self.install(image)
                output = r.stdout.decode(errors="replace")
                listed = run([MKSFX, "--list", installer])
                tested = run([MKSFX, "--test", installer])
                if outcome != damaged:
                    self.assertEqual(r.returncode, 0, output)
                    self.assertNotIn("[Errore]", output)
                    expected = self.unzip_of(image) if outcome == install else self.zipfile_of(image)
                    self.assertEqual(tree_of(dest), expected)
                    self.assertEqual(listed.returncode, 0, listed.stdout + listed.stderr)
                    self.assertEqual(tested.returncode, 0, tested.stdout + tested.stderr)
                else:
                    self.assertEqual(r.returncode, 3, output)
                    self.assertIn(HEADER_MESSAGE, output.splitlines())
                    self.assertFalse(os.path.exists(dest), output)
                    self.assertNotEqual(listed.returncode, 0)
                    self.assertIn(b"damaged", listed.stderr)
                    self.assertNotEqual(tested.returncode, 0)


class Corpus(unittest.TestCase):
    def test_every_corpus_archive_installs_what_unzip_extracts_or_ends_with_a_message(self):
        if not os.path.isdir(CORPUS):
            self.skipTest("no corpus at " + CORPUS)
        work = tempfile.mkdtemp(prefix="archive-corpus-")
        tally = {}
        try:
            for name in sorted(os.listdir(CORPUS)):
                if not name.endswith(".zip"):
                    continue
                with self.subTest(name):
                    outcome = self.check(os.path.join(CORPUS, name), os.path.join(work, name))
                    tally.setdefault(outcome, []).append(name)
        finally:
            shutil.rmtree(work)
        for outcome, names in sorted(tally.items()):
            print("%4d  %s: %s" % (len(names), outcome, " ".join(names)), file=sys.stderr)

    def test_chosen_corpus_archives_end_as_their_records_say(self):
        """Entries listed in another order than stored install as unzip extracts them, in the
        stored order by the stub and mksfx alike; bytes between the central directory and its end
        record make the archive damaged; names holding control characters are refused."""
        if not os.path.isdir(CORPUS):
            self.skipTest("no corpus at " + CORPUS)
        # (archive, status, the message, or None for an install equal to unzip's, entries mksfx lists)
        cases = [
            ("fileorder.zip", 0, None, ["file2", "file1"]),
            ("incons-gap-before-eocd.zip", 3, HEADER_MESSAGE, None),
            ("test-cp437.zip", 2, "[Errore] Errore di filename in archivio.", None),
        ]
        work = tempfile.mkdtemp(prefix="archive-chosen-")
        try:
            for name, status, message, listed in cases:
                with self.subTest(name):
                    archive = os.path.join(CORPUS, name)
                    folder = os.path.join(work, name)
                    os.makedirs(os.path.join(folder, "tmp"))
                    installer, dest = os.path.join(folder, "installer"), os.path.join(folder, "dest")
                    with open(archive, "rb") as f:
                        write_installer(installer, image_of(f.read()))
                    r = run([installer], b"\x15" + dest.encode() + b"\n" * 8, cwd=folder,
                            env=dict(os.environ, TMPDIR=os.path.join(folder, "tmp")))
                    output = r.stdout.decode(errors="replace")
                    self.assertEqual(r.returncode, status, output)
                    listing = run([MKSFX, "--list", installer])
                    if message is None:
                        self.assertNotIn("[Errore]", output)
                        ref = os.path.join(folder, "ref")
                        self.assertEqual(run(["unzip", "-qq", "-o", archive, "-d", ref]).returncode, 0)
                        self.assertEqual(tree_of(dest), tree_of(ref))
                        self.assertEqual(listing.returncode, 0, listing.stderr)
                        shown = listing.stdout.decode()
                        places = [shown.index(entry) for entry in listed]
                        self.assertEqual(places, sorted(places), shown)
                    else:
                        self.assertIn(message, output.splitlines())
                        self.assertEqual(tree_of(dest), {}, output)
                        self.assertNotEqual(run([MKSFX, "--test", installer]).returncode, 0)
        finally:
            shutil.rmtree(work)

    def check(self, archive, work):
        """Runs an installer of `archive`; returns the outcome for the tally."""
        os.makedirs(work)
        with open(archive, "rb") as f:
            zip_bytes = f.read()
        installer = os.path.join(work, "installer")
        write_installer(installer, image_of(zip_bytes))
        dest, ref, tmp = (os.path.join(work, d) for d in ("dest", "ref", "tmp"))
        os.makedirs(tmp)
        # Enter answers every later question with its default: overwrite, an empty password.
        keys = b"\x15" + dest.encode() + b"\n" * 8
        r = run([installer], keys, cwd=work, env=dict(os.environ, TMPDIR=tmp))
        lines = r.stdout.decode(errors="replace").splitlines()
        messages = [line for line in lines if line.startswith("[")]
        if messages:
            self.assertNotEqual(r.returncode, 0, "%s, yet status 0" % messages[-1])
            return "ended with status %d and %s" % (r.returncode, messages[-1])
        if any(line.startswith("== Inserisci Password") for line in lines):
            self.assertNotEqual(r.returncode, 0, "a password stop reported as success")
            return "stopped at a password it was not given, status %d" % r.returncode
        self.assertEqual(r.returncode, 0, "status %d without a message" % r.returncode)
        u = run(["unzip", "-qq", "-o", archive, "-d", ref], input_bytes=b"\n" * 8)
        installed, extracted = tree_of(dest), tree_of(ref)
        if u.returncode not in (0, 1):
            # unzip gave up on some entries (names it cannot create): what it did extract must be
            # installed the same.
            left = sorted(installed.values())
            for data in extracted.values():
                self.assertIn(data, left, "installed silently what unzip does not extract")
                left.remove(data)
            return "installed completely, more than unzip could extract"
        if set(installed) == set(extracted):
            self.assertEqual(installed, extracted, "installed silently what unzip does not extract")
            return "installed completely"
        # unzip converts names that are not UTF-8 from code page 437, and normalises some that
        # are; the installer writes the stored bytes. The files must still be the same.
        self.assertEqual(sorted(installed.values()), sorted(extracted.values()),
                         "installed silently what unzip does not extract")
        return "installed completely, names in other bytes than unzip's"

if __name__ == "__main__":
    if not STUB or not MKSFX:
        print("set SFX_STUB and MKSFX", file=sys.stderr)
        sys.exit(2)
    unittest.main()
