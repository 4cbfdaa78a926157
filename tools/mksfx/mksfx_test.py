#!/usr/bin/env python3
"""mksfx end to end: installers made from folders and from real ZIP files (Info-ZIP zip,
Python's zipfile, 7z) are read by unzip, 7z and bsdtar without complaint, extract to the same
tree as the input, survive `mksfx --test`, and round-trip their encryption through unzip -P.
Every error leaves no output file behind.

Environment: MKSFX (the mksfx program), SFX_STUB (the POSIX stub; when it is missing a
stand-in stub is used and the installs through the stub are skipped)."""

import os
import random
import shutil
import stat
import subprocess
import tempfile
import time
import unittest
import zipfile

MKSFX = os.environ["MKSFX"]
REAL_STUB = os.environ.get("SFX_STUB", "")
HAVE_STUB = bool(REAL_STUB) and os.path.isfile(REAL_STUB)
PASSWORD = "open sesame"
# The last 16 bytes of every stub the build pads (cmake/StubMarker.cmake); mksfx takes no other
# file for a stub.
STUB_MARKER = b"[sfxkit stub v1]"
EPOCH = "1700000000"
SEVEN_ZIP_STUB_REACH = 8 << 20


def run(args, cwd=None, env=None, input_bytes=None):
    full_env = dict(os.environ)
    full_env.pop("SOURCE_DATE_EPOCH", None)
    full_env.update(env or {})
    return subprocess.run(args, cwd=cwd, env=full_env, input=input_bytes, capture_output=True)


def make_tree(root):
    """A folder with text, incompressible, empty and UTF-8-named files, nesting, an empty
    folder and an executable script. Content is seeded, so every run builds the same tree."""
    rng = random.Random(1234)
    files = {
        "readme.txt": b"Hello from the sample.\n" * 40,
        "empty.dat": b"",
        "noise.bin": bytes(rng.getrandbits(8) for _ in range(50000)),
        "docs/guide.txt": "".join(f"line {i}: {rng.random()}\n" for i in range(3000)).encode(),
        "docs/deep/er/caf\u00e9 notes.txt": "d\u00e9j\u00e0 vu\n".encode() * 10,
        "bin/start.sh": b"#!/bin/sh\necho welcome\n",
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.chmod(os.path.join(root, "bin/start.sh"), 0o755)
    os.makedirs(os.path.join(root, "emptydir"))
    return root


def tree_of(root):
    """Relative path -> content for files, None for folders; the root itself left out."""
    out = {}
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel != ".":
            out[rel + "/"] = None
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                out[os.path.normpath(os.path.join(rel, name))] = f.read()
    return out


def unzip_to(archive, dest, password=None):
    """Extracts with Info-ZIP unzip; returns the tree, which is never empty."""
    os.makedirs(dest, exist_ok=True)
    args = ["unzip", "-q", "-o"]
    if password:
        args += ["-P", password]
    r = run(args + [archive, "-d", dest])
    if r.returncode != 0:
        raise AssertionError(f"unzip {archive}: {(r.stdout + r.stderr).decode(errors='replace')}")
    tree = tree_of(dest)
    if not tree:
        raise AssertionError(f"unzip {archive} extracted nothing")
    return tree


def seven_zip_to(archive, dest, password=None):
    """Extracts with 7z, for methods that Info-ZIP unzip was built without (LZMA)."""
    os.makedirs(dest, exist_ok=True)
    r = run(["7z", "x", "-bd", "-y", "-p" + (password or "none"), "-o" + dest, archive])
    if r.returncode != 0:
        raise AssertionError(f"7z x {archive}: {(r.stdout + r.stderr).decode(errors='replace')}")
    tree = tree_of(dest)
    if not tree:
        raise AssertionError(f"7z x {archive} extracted nothing")
    return tree


class NonSeekable:
    """A write-only stream that cannot seek, as a pipe is: zipfile then writes data
    descriptors after every entry."""

    def __init__(self, f):
        self.f = f

    def write(self, data):
        return self.f.write(data)

    def flush(self):
        self.f.flush()


def zip_info_zip(src, out):
    subprocess.run(["zip", "-q", "-r", "-X", out, "."], cwd=src, check=True)


def zip_info_zip_extra_fields(src, out):
    # Without -X Info-ZIP adds its time and owner extra fields to every entry.
    subprocess.run(["zip", "-q", "-r", out, "."], cwd=src, check=True)


def zip_info_zip_streamed(src, out):
    with open(out, "wb") as f:
        p = subprocess.Popen(["zip", "-q", "-r", "-", "."], cwd=src, stdout=subprocess.PIPE)
        shutil.copyfileobj(p.stdout, f)
        assert p.wait() == 0


def zip_python_streamed(src, out):
    with open(out, "wb") as raw, zipfile.ZipFile(NonSeekable(raw), "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in sorted(tree_of(src).items()):
            if data is None:
                z.writestr(zipfile.ZipInfo(name), b"")
            else:
                z.writestr(name, data)


def zip_python_mixed_with_extra(src, out):
    with zipfile.ZipFile(out, "w") as z:
        for i, (name, data) in enumerate(sorted(tree_of(src).items())):
            info = zipfile.ZipInfo(name, date_time=(2020, 5, 17, 10, 30, 4))
            info.compress_type = zipfile.ZIP_STORED if i % 2 else zipfile.ZIP_DEFLATED
            info.extra = b"\xfe\xca\x04\x00abcd"
            z.writestr(info, data or b"")


def zip_info_zip_bzip2(src, out):
    subprocess.run(["zip", "-q", "-r", "-X", "-Z", "bzip2", out, "."], cwd=src, check=True)


def zip_7z_lzma(src, out):
    subprocess.run(["7z", "a", "-bd", "-bso0", "-tzip", "-mm=LZMA", out, "."], cwd=src, check=True)


def zip_python_lzma(src, out):
    # Python writes its LZMA streams with an end marker.
    with zipfile.ZipFile(out, "w", zipfile.ZIP_LZMA) as z:
        for name, data in sorted(tree_of(src).items()):
            z.writestr(name, data or b"")


def zip_7z(src, out):
    subprocess.run(["7z", "a", "-bd", "-bso0", "-tzip", "-mx=9", out, "."], cwd=src, check=True)


def zip_info_zip_encrypted(src, out):
    subprocess.run(["zip", "-q", "-r", "-P", PASSWORD, out, "."], cwd=src, check=True)


def zip_info_zip_encrypted_streamed(src, out):
    with open(out, "wb") as f:
        p = subprocess.Popen(["zip", "-q", "-r", "-P", PASSWORD, "-", "."], cwd=src,
                             stdout=subprocess.PIPE)
        shutil.copyfileobj(p.stdout, f)
        assert p.wait() == 0


def zip_7z_encrypted(src, out):
    subprocess.run(["7z", "a", "-bd", "-bso0", "-tzip", "-mem=ZipCrypto", "-p" + PASSWORD, out, "."],
                   cwd=src, check=True)


class Workspace(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="mksfx-test-")
        self.src = make_tree(os.path.join(self.dir, "src"))
        if HAVE_STUB:
            self.stub = REAL_STUB
        else:
            # A stand-in: any program image without the local header signature will do for
            # the ZIP tools; the installs through the stub need the real one.
            self.stub = os.path.join(self.dir, "standin-stub")
            with open(self.stub, "wb") as f:
                f.write(b"#!/bin/false\n" + bytes(range(256)) * 16 + STUB_MARKER)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def mksfx(self, *args, env=None, check=True, cwd=None):
        r = run([MKSFX, *args], cwd=cwd or self.dir, env=env)
        if check:
            self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        return r

    def pack(self, out, *args, env=None):
        self.mksfx("-o", out, "--stub", self.stub, *args, env=env)
        return out

    def assert_zip_tools_accept(self, installer, password=None):
        pw = ["-P", password] if password else []
        r = run(["unzip", *pw, "-t", installer])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn(b"warning", (r.stdout + r.stderr).lower())
        # 7z looks for an archive behind a program only within the file's first 8 MiB; the
        # sanitizer build pads its stub to 8 MiB, past that reach.
        if os.path.getsize(self.stub) + 8 < SEVEN_ZIP_STUB_REACH:
            r = run(["7z", "t", "-p" + (password or "none"), installer])
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertIn(b"Everything is Ok", r.stdout)
            self.assertNotIn(b"WARNING", r.stdout.upper() + r.stderr.upper())
        r = run(["bsdtar", "-tf", installer])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")

    def assert_mksfx_test_passes(self, installer, password=None):
        # mksfx reads only installers of this package's stubs, where the stub reads its archive.
        if not HAVE_STUB:
            return
        args = ["--test", installer]
        if password:
            pw_file = self.path("pw.txt")
            with open(pw_file, "w") as f:
                f.write(password + "\n")
            args += ["--password-file", pw_file]
        r = self.mksfx(*args, check=False)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = self.mksfx("--list", installer, check=False)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def install_with_stub(self, installer, dest):
        r = run([installer], input_bytes=b"\x15" + dest.encode() + b"\n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return r


class FolderInputs(Workspace):
    def test_a_packed_folder_unzips_to_the_same_tree_with_permissions(self):
        inst = self.pack(self.path("inst"), "-C", self.src, ".")
        self.assert_zip_tools_accept(inst)
        self.assert_mksfx_test_passes(inst)
        self.assertEqual(unzip_to(inst, self.path("out")), tree_of(self.src))
        self.assertTrue(os.stat(self.path("out/bin/start.sh")).st_mode & stat.S_IXUSR)

    def test_inputs_keep_the_relative_paths_they_were_given_by(self):
        inst = self.pack(self.path("inst"), "-C", self.src, "docs/guide.txt", "./bin//", "readme.txt")
        names = zipfile.ZipFile(inst).namelist()
        self.assertEqual(names, ["docs/guide.txt", "bin/start.sh", "readme.txt"])

    def test_entries_follow_the_installer_layout(self):
        inst = self.pack(self.path("inst"), "-C", self.src, ".")
        data = open(inst, "rb").read()
        stub_size = os.path.getsize(self.stub)
        self.assertEqual(int.from_bytes(data[stub_size:stub_size + 4], "little"), len(data))
        self.assertEqual(data[stub_size + 4:stub_size + 8], b"\0\0\0\0")
        self.assertEqual(data[stub_size + 8:stub_size + 12], b"PK\x03\x04")
        with zipfile.ZipFile(inst) as z:
            infos = z.infolist()
        at = stub_size + 8
        for info in infos:
            self.assertEqual(info.header_offset, at, info.filename)
            header = data[at:at + 30]
            self.assertEqual(header[28:30], b"\0\0", "no extra field")
            self.assertEqual(int.from_bytes(header[6:8], "little") & 8, 0, "no descriptor")
            self.assertEqual(int.from_bytes(header[14:18], "little"), info.CRC)
            self.assertEqual(int.from_bytes(header[18:22], "little"), info.compress_size)
            at += 30 + len(info.filename.encode()) + info.compress_size
        self.assertEqual(data[at:at + 4], b"PK\x01\x02")

    @unittest.skipUnless(HAVE_STUB, "needs the POSIX stub")
    def test_the_stub_installs_a_packed_folder_in_plain_mode(self):
        inst = self.pack(self.path("inst"), "-C", self.src, ".")
        self.install_with_stub(inst, self.path("installed"))
        self.assertEqual(tree_of(self.path("installed")), tree_of(self.src))


# (label, maker, the extractor that reads the maker's archive for the expected tree)
ZIP_MAKERS = [
    ("Info-ZIP zip -r with folder entries", zip_info_zip, unzip_to),
    ("Info-ZIP zip with extra fields", zip_info_zip_extra_fields, unzip_to),
    ("Info-ZIP zip streamed to a pipe, with data descriptors", zip_info_zip_streamed, unzip_to),
    ("Python zipfile on a non-seekable stream, with data descriptors", zip_python_streamed,
     unzip_to),
    ("Python zipfile, stored and deflated, custom extra fields", zip_python_mixed_with_extra,
     unzip_to),
    ("7z -tzip -mx=9", zip_7z, unzip_to),
    ("Info-ZIP zip -Z bzip2, decoded and deflated again", zip_info_zip_bzip2, unzip_to),
    ("7z LZMA, decoded and deflated again", zip_7z_lzma, seven_zip_to),
    ("Python zipfile LZMA with end markers", zip_python_lzma, seven_zip_to),
]

ENCRYPTED_ZIP_MAKERS = [
    ("Info-ZIP zip -P", zip_info_zip_encrypted),
    ("Info-ZIP zip -P streamed, check byte from the time", zip_info_zip_encrypted_streamed),
    ("7z ZipCrypto", zip_7z_encrypted),
]


class ZipInputs(Workspace):
    def test_a_repacked_zip_extracts_like_the_original(self):
        for label, maker, extractor in ZIP_MAKERS:
            with self.subTest(label):
                source = self.path(maker.__name__ + ".zip")
                maker(self.src, source)
                inst = self.pack(self.path(maker.__name__ + ".inst"), source)
                self.assert_zip_tools_accept(inst)
                self.assert_mksfx_test_passes(inst)
                expected = extractor(source, self.path(maker.__name__, "expected"))
                self.assertEqual(unzip_to(inst, self.path(maker.__name__, "got")), expected)
                if HAVE_STUB:
                    self.install_with_stub(inst, self.path(maker.__name__, "installed"))
                    installed = tree_of(self.path(maker.__name__, "installed"))
                    self.assertEqual({k: v for k, v in installed.items() if v is not None},
                                     {k: v for k, v in expected.items() if v is not None})

    def test_encrypted_entries_are_copied_and_still_open_with_their_password(self):
        for label, maker in ENCRYPTED_ZIP_MAKERS:
            with self.subTest(label):
                source = self.path(maker.__name__ + ".zip")
                maker(self.src, source)
                inst = self.pack(self.path(maker.__name__ + ".inst"), source)
                self.assert_zip_tools_accept(inst, PASSWORD)
                self.assert_mksfx_test_passes(inst, PASSWORD)
                expected = unzip_to(source, self.path(maker.__name__, "expected"), PASSWORD)
                self.assertEqual(unzip_to(inst, self.path(maker.__name__, "got"), PASSWORD), expected)
                if HAVE_STUB:
                    dest = self.path(maker.__name__, "installed")
                    r = run([inst], input_bytes=b"\x15" + dest.encode() + b"\n" + PASSWORD.encode() + b"\n")
                    self.assertEqual(r.returncode, 0, r.stdout)
                    self.assertEqual({k: v for k, v in tree_of(dest).items() if v is not None},
                                     {k: v for k, v in expected.items() if v is not None})

    def test_a_method_mksfx_cannot_decode_is_refused_by_name(self):
        source = self.path("ppmd.zip")
        subprocess.run(["7z", "a", "-bd", "-bso0", "-tzip", "-mm=PPMd", source, "readme.txt"],
                       cwd=self.src, check=True)
        r = self.mksfx("-o", self.path("inst"), "--stub", self.stub, source, check=False)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"ppmd compression, which mksfx cannot decode", r.stderr)
        self.assertFalse(os.path.exists(self.path("inst")))


class Encryption(Workspace):
    def write_password(self, text):
        pw_file = self.path("pw.txt")
        with open(pw_file, "w") as f:
            f.write(text)
        return pw_file

    def test_password_file_encryption_round_trips_through_unzip(self):
        pw = self.write_password(PASSWORD + "\n")
        inst = self.pack(self.path("inst"), "--password-file", pw, "--licence",
                         os.path.join(self.src, "readme.txt"), "-C", self.src, "docs", "bin")
        self.assert_zip_tools_accept(inst, PASSWORD)
        self.assert_mksfx_test_passes(inst, PASSWORD)
        with zipfile.ZipFile(inst) as z:
            flags = {i.filename: i.flag_bits & 9 for i in z.infolist()}
        self.assertEqual(flags.pop("!!licence.txt"), 0, "the licence is never encrypted")
        self.assertTrue(all(f & 1 for name, f in flags.items() if not name.endswith("/")), flags)
        self.assertTrue(all(f & 8 == 0 for f in flags.values()), flags)
        unzip_to(inst, self.path("out"), PASSWORD)
        self.assertEqual(tree_of(self.path("out/docs")), tree_of(self.path("src/docs")))
        wrong = run(["unzip", "-P", "not it", "-t", inst])
        self.assertNotEqual(wrong.returncode, 0)

    def test_mksfx_test_needs_the_right_password(self):
        inst = self.pack(self.path("inst"), "--password-file", self.write_password(PASSWORD),
                         "-C", self.src, "readme.txt")
        cases = [
            ([], b"give a password"),
            (["--password-file", self.write_password("wrong")], b"wrong password"),
        ]
        for extra, message in cases:
            with self.subTest(message=message):
                r = self.mksfx("--test", inst, *extra, check=False)
                self.assertEqual(r.returncode, 1)
                self.assertIn(message, r.stdout)

    @unittest.skipUnless(HAVE_STUB, "needs the POSIX stub")
    def test_the_stub_installs_encrypted_entries_with_the_password(self):
        inst = self.pack(self.path("inst"), "--password-file", self.write_password(PASSWORD),
                         "-C", self.src, ".")
        r = run([inst], input_bytes=b"\x15" + self.path("installed").encode() + b"\n" +
                PASSWORD.encode() + b"\n")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(tree_of(self.path("installed")), tree_of(self.src))


class Checking(Workspace):
    def test_mksfx_test_catches_a_flipped_byte_in_any_entry(self):
        inst = self.pack(self.path("inst"), "-C", self.src, ".")
        original = open(inst, "rb").read()
        with zipfile.ZipFile(inst) as z:
            entries = [i for i in z.infolist() if i.compress_size > 0]
        self.assertIn(zipfile.ZIP_STORED, {i.compress_type for i in entries})
        self.assertIn(zipfile.ZIP_DEFLATED, {i.compress_type for i in entries})
        for info in entries:
            with self.subTest(info.filename):
                at = info.header_offset + 30 + len(info.filename.encode()) + info.compress_size // 2
                damaged = bytearray(original)
                damaged[at] ^= 0x20
                with open(inst, "wb") as f:
                    f.write(damaged)
                r = self.mksfx("--test", inst, check=False)
                self.assertEqual(r.returncode, 1)
                self.assertIn(b"FAILED  " + info.filename.encode(), r.stdout)

    def test_mksfx_test_catches_a_damaged_layout(self):
        inst = self.pack(self.path("inst"), "-C", self.src, ".")
        original = open(inst, "rb").read()
        stub_size = os.path.getsize(self.stub)
        cut = original[:-100]
        wrong_size = bytearray(original)
        wrong_size[stub_size] ^= 1
        last_name = original.rindex(b"PK\x01\x02") + 46  # the last directory header's name
        cases = [
            ("cut off", cut, b"stored size"),
            ("prefix damaged", bytes(wrong_size), b"stored size"),
            ("central directory damaged", original[:last_name] + b"X" + original[last_name + 1:],
             b"central directory"),
        ]
        for label, data, message in cases:
            with self.subTest(label):
                with open(inst, "wb") as f:
                    f.write(data)
                r = self.mksfx("--test", inst, check=False)
                self.assertEqual(r.returncode, 1)
                self.assertIn(message, r.stderr)


class Contents(Workspace):
    def test_licence_entry_comes_first_and_carries_the_launch_directive(self):
        licence = self.path("licence.txt")
        with open(licence, "wb") as f:
            f.write(b"Terms.\r\nMore terms.\r\n")
        cases = [
            (["--licence", licence, "--run", "bin/start.sh --fast"],
             b"a=bin/start.sh --fast\r\nTerms.\r\nMore terms.\r\n"),
            (["--run", "bin/start.sh"], b"a=bin/start.sh\r\n"),
            (["--licence", licence], b"Terms.\r\nMore terms.\r\n"),
        ]
        for args, content in cases:
            with self.subTest(args=args):
                inst = self.pack(self.path("inst"), *args, "-C", self.src, "bin")
                with zipfile.ZipFile(inst) as z:
                    self.assertEqual(z.namelist()[0], "!!licence.txt")
                    self.assertEqual(z.read("!!licence.txt"), content)

    def test_a_licence_that_reads_as_a_directive_draws_a_warning(self):
        cases = [
            (b"a licence that starts with 'a'\n", [], True),
            (b"read this first\n", [], True),
            (b"All rights reserved\n", [], False),
            (b"a licence after a launch line\n", ["--run", "bin/start.sh"], False),
        ]
        for text, extra, warned in cases:
            with self.subTest(text=text):
                licence = self.path("licence.txt")
                with open(licence, "wb") as f:
                    f.write(text)
                r = self.mksfx("-o", self.path("inst"), "--stub", self.stub, "--licence", licence,
                               *extra, "-C", self.src, "bin")
                self.assertEqual(b"takes it for a directive" in r.stderr, warned, r.stderr)

    def test_a_licence_the_windows_stub_cannot_show_draws_a_warning(self):
        # A stand-in Windows stub: what makes it one is the PE image's "MZ" start.
        windows = self.path("windows-stub.exe")
        with open(windows, "wb") as f:
            f.write(b"MZ" + bytes(range(256)) * 16 + STUB_MARKER)
        cases = [
            ("perché così, 10 €".encode(), windows, False),
            ("Лицензия".encode(), windows, True),
            ("日本語".encode(), windows, True),
            ("perch\xe9".encode("latin-1"), windows, False),  # 1252 bytes already
            ("Лицензия".encode(), self.stub, False),           # the POSIX stub shows UTF-8
        ]
        for text, stub, warned in cases:
            with self.subTest(text=text, stub=stub):
                licence = self.path("licence.txt")
                with open(licence, "wb") as f:
                    f.write(text)
                r = self.mksfx("-o", self.path("inst"), "--stub", stub, "--licence", licence,
                               "-C", self.src, "bin")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(b"Windows-1252 lacks" in r.stderr, warned, r.stderr)

    def test_names_that_are_not_ascii_are_marked_utf8(self):
        src = self.path("utf8")
        for name in ("caffè.txt", "日本/ノート.txt", "plain.txt"):
            os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
            with open(os.path.join(src, name), "wb") as f:
                f.write(b"x")
        inst = self.path("inst")
        r = self.mksfx("-o", inst, "--stub", self.stub, "-C", src, ".")
        self.assertEqual(r.returncode, 0, r.stderr)
        with zipfile.ZipFile(inst) as z:
            marks = {i.filename: bool(i.flag_bits & 0x800) for i in z.infolist()}
        self.assertEqual(marks["caffè.txt"], True)
        self.assertEqual(marks["日本/ノート.txt"], True)
        self.assertEqual(marks["plain.txt"], False)

    def test_the_summary_counts_entries_in_proper_number(self):
        cases = [(["readme.txt"], b": 1 entry, "), (["readme.txt", "empty.dat"], b": 2 entries, ")]
        for inputs, summary in cases:
            with self.subTest(inputs=inputs):
                r = self.mksfx("-o", self.path("inst"), "--stub", self.stub, "-C", self.src, *inputs)
                self.assertIn(summary, r.stderr)

    def test_a_zip_among_other_inputs_is_stored_as_a_file_and_said_so(self):
        inner = os.path.join(self.src, "bundle.zip")
        zip_info_zip(os.path.join(self.src, "bin"), inner)
        cases = [(["bundle.zip"], False, "start.sh"), (["bundle.zip", "readme.txt"], True, "bundle.zip")]
        for inputs, warned, entry in cases:
            with self.subTest(inputs=inputs):
                inst = self.path("inst")
                r = self.mksfx("-o", inst, "--stub", self.stub, "-C", self.src, *inputs)
                self.assertEqual(b"'bundle.zip' is stored as a file" in r.stderr, warned, r.stderr)
                with zipfile.ZipFile(inst) as z:
                    self.assertIn(entry, z.namelist())

    def test_a_launch_command_naming_no_entry_draws_a_warning(self):
        # The installer's rules: a file whose name is the whole command ignoring case, or the
        # entry a relative program names; "START.SH /quiet" and '"start.sh"' name the top-level
        # start.sh, which is not packed, so the installer starts bin/start.sh for neither.
        cases = [
            ("start.sh", False),
            ("START.SH /quiet", True),
            ("bin/start.sh", False),
            ("./bin//start.sh --quiet", False),
            ('"bin/start.sh" -x', False),
            ('"start.sh"', True),
            ("strat.sh", True),
            ("docs/start.sh", True),
            ("../bin/start.sh", True),
            ("/usr/bin/env true", False),
        ]
        for command, warned in cases:
            with self.subTest(command=command):
                r = self.mksfx("-o", self.path("inst"), "--stub", self.stub, "--run", command,
                               "-C", self.src, "bin")
                self.assertEqual(b"no entry is named after the program" in r.stderr, warned,
                                 r.stderr)

    def test_level_chooses_deflate_only_where_it_helps(self):
        cases = [
            ([], {"readme.txt": zipfile.ZIP_DEFLATED, "noise.bin": zipfile.ZIP_STORED,
                  "empty.dat": zipfile.ZIP_STORED}),
            (["--level", "1"], {"readme.txt": zipfile.ZIP_DEFLATED, "noise.bin": zipfile.ZIP_STORED}),
            (["--level", "0"], {"readme.txt": zipfile.ZIP_STORED, "noise.bin": zipfile.ZIP_STORED}),
        ]
        for args, methods in cases:
            with self.subTest(args=args):
                inst = self.pack(self.path("inst"), *args, "-C", self.src, ".")
                with zipfile.ZipFile(inst) as z:
                    for name, method in methods.items():
                        self.assertEqual(z.getinfo(name).compress_type, method, name)
                    self.assertIsNone(z.testzip())

    def test_equal_inputs_give_equal_bytes(self):
        pw = self.path("pw.txt")
        with open(pw, "w") as f:
            f.write(PASSWORD)
        for args in ([], ["--password-file", pw]):
            with self.subTest(args=args):
                env = {"SOURCE_DATE_EPOCH": EPOCH}
                first = self.pack(self.path("first"), *args, "-C", self.src, ".", env=env)
                os.utime(os.path.join(self.src, "readme.txt"), (1, 1))
                second = self.pack(self.path("second"), *args, "-C", self.src, ".", env=env)
                self.assertEqual(open(first, "rb").read(), open(second, "rb").read())

    def test_times_come_from_source_date_epoch_or_else_the_files(self):
        os.utime(os.path.join(self.src, "readme.txt"), (0, 1600000000))
        inst = self.pack(self.path("inst"), "-C", self.src, "readme.txt",
                         env={"SOURCE_DATE_EPOCH": EPOCH})
        self.assertEqual(zipfile.ZipFile(inst).getinfo("readme.txt").date_time,
                         time.gmtime(int(EPOCH))[:5] + (time.gmtime(int(EPOCH))[5] // 2 * 2,))
        inst = self.pack(self.path("inst2"), "-C", self.src, "readme.txt")
        local = time.localtime(1600000000)
        self.assertEqual(zipfile.ZipFile(inst).getinfo("readme.txt").date_time,
                         local[:5] + (local[5] // 2 * 2,))


    def test_7z_restores_each_time_to_the_second_from_the_directory(self):
        # Outside UTC, and at an odd second that a DOS time cannot hold: only the extended
        # timestamp in the central directory gives 7z these times (unzip reads it from local
        # headers only, which stay without extra fields).
        if os.path.getsize(self.stub) + 8 >= SEVEN_ZIP_STUB_REACH:
            self.skipTest("7z does not look this far behind a program for its archive")
        zone = {"TZ": "CET-1CEST,M3.5.0,M10.5.0/3"}
        os.utime(os.path.join(self.src, "readme.txt"), (0, 1600000001))
        for env, expected in ((zone, 1600000001), (dict(zone, SOURCE_DATE_EPOCH="1700000001"), 1700000001)):
            with self.subTest(env=env):
                inst = self.pack(self.path("inst"), "-C", self.src, "readme.txt", env=env)
                dest = self.path("out")
                shutil.rmtree(dest, ignore_errors=True)
                r = run(["7z", "x", "-o" + dest, inst], env=zone)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.stat(os.path.join(dest, "readme.txt")).st_mtime, expected)

class LargeFilesAndThreads(Workspace):
    """Files above mksfx's piece size are compressed in pieces on several threads."""

    def add_large_files(self):
        rng = random.Random(99)
        words = [bytes(rng.choice(b"abcdefghij") for _ in range(rng.randint(2, 9))) for _ in range(300)]
        text = b"\n".join(b" ".join(rng.choice(words) for _ in range(10)) for _ in range(90000))
        os.makedirs(os.path.join(self.src, "big"))
        with open(os.path.join(self.src, "big/text.txt"), "wb") as f:
            f.write(text)
        with open(os.path.join(self.src, "big/noise.bin"), "wb") as f:
            f.write(rng.randbytes(3 * 1024 * 1024 + 17))
        return len(text)

    def test_one_thread_and_several_give_the_same_installer_that_unzips_to_the_input(self):
        text_size = self.add_large_files()
        self.assertGreater(text_size, 3 * 1024 * 1024)
        pw = self.path("pw.txt")
        with open(pw, "w") as f:
            f.write(PASSWORD)
        cases = [
            ([], None, zipfile.ZIP_DEFLATED),
            (["--level", "1"], None, zipfile.ZIP_DEFLATED),
            (["--level", "0"], None, zipfile.ZIP_STORED),
            (["--password-file", pw], PASSWORD, zipfile.ZIP_DEFLATED),
        ]
        env = {"SOURCE_DATE_EPOCH": EPOCH}
        for args, password, text_method in cases:
            with self.subTest(args=args):
                one = self.pack(self.path("one"), "--threads", "1", *args, "-C", self.src, ".", env=env)
                many = self.pack(self.path("many"), "--threads", "5", *args, "-C", self.src, ".", env=env)
                self.assertEqual(open(one, "rb").read(), open(many, "rb").read())
                with zipfile.ZipFile(many) as z:
                    self.assertEqual(z.getinfo("big/text.txt").compress_type, text_method)
                    self.assertEqual(z.getinfo("big/noise.bin").compress_type, zipfile.ZIP_STORED)
                self.assert_zip_tools_accept(many, password)
                self.assert_mksfx_test_passes(many, password)
                shutil.rmtree(self.path("out"), ignore_errors=True)
                self.assertEqual(unzip_to(many, self.path("out"), password), tree_of(self.src))

    def test_the_stub_installs_pieced_files(self):
        if not HAVE_STUB:
            self.skipTest("no stub")
        self.add_large_files()
        inst = self.pack(self.path("inst"), "-C", self.src, ".")
        self.install_with_stub(inst, self.path("dest"))
        self.assertEqual(tree_of(self.path("dest")), tree_of(self.src))


class Links(Workspace):
    def test_links_are_packed_as_their_targets_where_they_may_be_followed(self):
        with open(self.path("outside.txt"), "wb") as f:
            f.write(b"from outside\n")
        os.symlink("guide.txt", os.path.join(self.src, "docs", "guide-link"))
        os.symlink("deep", os.path.join(self.src, "docs", "deep-link"))
        os.symlink("../readme.txt", os.path.join(self.src, "bin", "readme-link"))
        os.symlink(self.path("outside.txt"), os.path.join(self.src, "escape"))
        readme = open(os.path.join(self.src, "readme.txt"), "rb").read()
        guide = open(os.path.join(self.src, "docs", "guide.txt"), "rb").read()
        cases = [
            # (input, extra options, entry -> content expected, or the error expected)
            ("docs", [], {"docs/guide-link": guide,
                          "docs/deep-link/er/caf\u00e9 notes.txt": "d\u00e9j\u00e0 vu\n".encode() * 10},
             None),
            ("bin", [], None, b"'" + os.path.join(self.src, "bin", "readme-link").encode() +
             b"' is a symbolic link to '" + os.path.join(self.src, "readme.txt").encode() +
             b"', outside 'bin'"),
            (".", [], None, b"escape' is a symbolic link to '" + self.path("outside.txt").encode()),
            (".", ["--follow-links"], {"escape": b"from outside\n", "bin/readme-link": readme}, None),
        ]
        for folder, options, entries, error in cases:
            with self.subTest(folder=folder, options=options):
                out = self.path("inst")
                r = self.mksfx("-o", out, "--stub", self.stub, *options, "-C", self.src, folder,
                               check=False)
                if error:
                    self.assertEqual(r.returncode, 1)
                    self.assertIn(error, r.stderr)
                    self.assertFalse(os.path.exists(out))
                    continue
                self.assertEqual(r.returncode, 0, r.stderr)
                with zipfile.ZipFile(out) as z:
                    for name, content in entries.items():
                        self.assertEqual(z.read(name), content, name)
                os.remove(out)


def small_zip_claiming(path, claimed):
    """A ZIP of one small deflated entry whose both headers claim `claimed` bytes."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("bomb.txt", b"x" * 1000)
    data = bytearray(open(path, "rb").read())
    for signature, offset in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        at = data.index(signature)
        data[at + offset:at + offset + 4] = claimed.to_bytes(4, "little")
    open(path, "wb").write(data)


def run_measuring_memory(args, cwd, env=None):
    """Runs like run(), and also returns the child's peak resident memory in bytes."""
    full_env = dict(os.environ)
    full_env.pop("SOURCE_DATE_EPOCH", None)
    full_env.update(env or {})
    with tempfile.TemporaryFile() as err:
        p = subprocess.Popen(args, cwd=cwd, env=full_env, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        return p.returncode, err.read(), usage.ru_maxrss * 1024


class Errors(Workspace):
    def test_each_error_is_explained_and_leaves_no_output(self):
        os.makedirs(self.path("longdir"))
        os.makedirs(self.path("longdir", "d" * 60))
        with open(self.path("longdir", "d" * 60, "f" * 200), "w") as f:
            f.write("x")
        damaged = self.path("damaged.zip")
        zip_info_zip(self.src, damaged)
        data = bytearray(open(damaged, "rb").read())
        with zipfile.ZipFile(damaged) as z:
            info = z.getinfo("docs/guide.txt")
        data[info.header_offset + 30 + len("docs/guide.txt") + 10] ^= 0xFF
        open(damaged, "wb").write(data)
        cut = self.path("cut.zip")
        open(cut, "wb").write(bytes(data[:len(data) // 2]))
        big = self.path("big.bin")
        with open(big, "wb") as f:
            f.truncate(2**31 + 10)
        big_stub = self.path("big-stub")
        with open(big_stub, "wb") as f:
            f.truncate(2**31 + 10 - len(STUB_MARKER))
            f.seek(0, os.SEEK_END)
            f.write(STUB_MARKER)
        with_signature = self.path("bad-stub")
        with open(with_signature, "wb") as f:
            f.write(b"\x7fELF....PK\x03\x04...." + STUB_MARKER)
        unmarked = self.path("unmarked-stub")
        with open(unmarked, "wb") as f:
            f.write(b"\x7fELF" + bytes(4096))
        links = self.path("links")
        os.makedirs(os.path.join(links, "bin"))
        with open(os.path.join(links, "bin", "tool"), "w") as f:
            f.write("tool\n")
        os.symlink("bin/tool", os.path.join(links, "tool-link"))
        with_link = self.path("with-link.zip")
        subprocess.run(["zip", "-q", "-y", "-r", with_link, "."], cwd=links, check=True)
        two_line = self.path("two-line-pw")
        with open(two_line, "w") as f:
            f.write("\nsecond line")
        long_pw = self.path("long-pw")
        with open(long_pw, "w") as f:
            f.write("p" * 80)
        os.symlink(self.path("src"), self.path("src", "docs", "loop"))
        bomb = self.path("bomb.zip")
        small_zip_claiming(bomb, 1500000000)
        os.makedirs(self.path("linked"))
        with open(self.path("secret.txt"), "w") as f:
            f.write("not for the installer")
        os.symlink("../secret.txt", self.path("linked", "escape"))
        long_licence = self.path("long-licence.txt")
        with open(long_licence, "wb") as f:
            f.write(b"x" * 19990 + b"\n")
        os.makedirs(self.path("latin1"))
        with open(os.path.join(self.path("latin1").encode(), b"bad\xe9.txt"), "wb") as f:
            f.write(b"named in Latin-1\n")
        marked_latin1 = self.path("marked-latin1.zip")
        with zipfile.ZipFile(marked_latin1, "w") as z:
            info = zipfile.ZipInfo("placeholder.txt")
            z.writestr(info, b"data\n")
        data = bytearray(open(marked_latin1, "rb").read())
        for at in (data.index(b"placeholder.txt"), data.rindex(b"placeholder.txt")):
            data[at:at + len("placeholder.txt")] = b"placeholder\xe9txt"
        for signature, flags_at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
            header = data.index(signature)
            data[header + flags_at + 1] |= 0x08  # flags bit 11: the name is UTF-8
        open(marked_latin1, "wb").write(data)
        stub = ["--stub", self.stub]
        cases = [
            ("missing input", stub + ["nothing-here"], {}, b"cannot read 'nothing-here': No such file"),
            ("absolute input", stub + [self.path("src")], {}, b"is absolute"),
            ("parent component", stub + ["-C", self.src, "docs/../readme.txt"], {}, b"'..' component"),
            ("drive prefix", stub + ["c:/x"], {}, b"drive prefix"),
            ("name too long", stub + ["longdir"], {}, b"the installer reads at most 258"),
            ("duplicate name", stub + ["-C", self.src, "readme.txt", "./readme.txt"], {},
             b"two entries are named 'readme.txt'"),
            ("damaged input zip", stub + [damaged], {}, b"damaged ZIP archive: 'docs/guide.txt'"),
            ("cut-off input zip", stub + [cut], {}, b"not a ZIP archive"),
            ("input of 2 GiB", stub + ["big.bin"], {}, b"larger than 2 GiB"),
            ("stub of 2 GiB", ["--stub", big_stub, "-C", self.src, "readme.txt"], {}, b"reach 2 GiB"),
            ("stub without the marker", ["--stub", unmarked, "-C", self.src, "readme.txt"], {},
             b"is not an sfxkit stub"),
            ("a system file as the stub", ["--stub", "/etc/passwd", "-C", self.src, "readme.txt"], {},
             b"'/etc/passwd' is not an sfxkit stub"),
            ("symbolic link in an input zip", stub + [with_link], {},
             b"'tool-link' is a symbolic link (to 'bin/tool')"),
            ("output inside the input folder", stub + ["result"], {},
             b"lies inside the input folder 'result'"),
            ("stub holding a local header", ["--stub", with_signature, "-C", self.src, "readme.txt"], {},
             b"holds the bytes of a ZIP local header"),
            ("missing stub", ["--stub", self.path("no-stub"), "-C", self.src, "readme.txt"], {},
             b"cannot read"),
            ("command with a line break", stub + ["--run", "a\nb", "-C", self.src, "readme.txt"], {},
             b"must be one line"),
            ("empty password", stub + ["--password-file", two_line, "-C", self.src, "readme.txt"], {},
             b"holds no password"),
            ("password too long", stub + ["--password-file", long_pw, "-C", self.src, "readme.txt"], {},
             b"takes at most 79"),
            ("folder linking back to itself", stub + ["-C", self.src, "."], {}, b"links back"),
            ("input zip claiming 1.5 GB", stub + [bomb], {},
             b"'bomb.txt' does not decode to its stated size: it claims 1500000000 bytes"),
            ("link leading outside its input", stub + ["linked"], {},
             b"'linked/escape' is a symbolic link to '" + self.path("secret.txt").encode() +
             b"', outside 'linked'; give --follow-links"),
            ("bad SOURCE_DATE_EPOCH", stub + ["-C", self.src, "bin"], {"SOURCE_DATE_EPOCH": "soon"},
             b"SOURCE_DATE_EPOCH must be a number"),
            # 19991 bytes of licence and "a=bin/start.sh\r\n": 20007 bytes.
            ("licence longer than the installer shows",
             stub + ["--licence", long_licence, "--run", "bin/start.sh", "-C", self.src, "bin"], {},
             b"the licence '" + long_licence.encode() + b"' makes a licence entry of 20007 bytes with the"
             b" --run line; the installer shows at most 20000 bytes"),
            ("file name that is not UTF-8", stub + ["latin1"], {},
             b"the name of 'latin1/bad\xe9.txt' is not UTF-8"),
            ("input zip marking a name UTF-8 that is not", stub + [marked_latin1], {},
             b"the entry 'placeholder\xe9txt' of '" + marked_latin1.encode() + b"' is marked UTF-8 but its name"
             b" is not"),
        ]
        out = self.path("result", "installer")
        os.makedirs(os.path.dirname(out))
        for label, args, env, message in cases:
            with self.subTest(label):
                code, stderr, peak = run_measuring_memory([MKSFX, "-o", out, *args], self.dir, env)
                self.assertEqual(code, 1, stderr)
                self.assertIn(b"mksfx: error: ", stderr)
                self.assertIn(message, stderr)
                self.assertEqual(os.listdir(os.path.dirname(out)), [])
                # Bounded by the real data, whatever sizes the inputs claim.
                self.assertLess(peak, 256 << 20)

    def test_a_failed_run_leaves_an_existing_installer_as_it_was(self):
        out = self.pack(self.path("inst"), "-C", self.src, "readme.txt")
        before = open(out, "rb").read()
        r = self.mksfx("-o", out, "--stub", self.stub, "-C", self.src, "readme.txt", "gone", check=False)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(open(out, "rb").read(), before)
        self.assertEqual(sorted(os.listdir(self.dir)), ["inst", "src", "standin-stub"] if not HAVE_STUB
                         else ["inst", "src"])

    def test_usage_errors_exit_with_status_2(self):
        cases = [
            (["--level", "13", "-o", "x", "y"], b"13 is more than 12"),
            (["--level", "abc", "-o", "x", "y"], b"'abc' is not a number"),
            (["--level", "-1", "-o", "x", "y"], b"'-1' is not a number"),
            (["--bogus"], b"--bogus"),
            (["-o", "x"], b"give -o OUTPUT and at least one input"),
            (["--levle", "9", "-o", "x", "y"], b"--levle; did you mean '--level'?"),
            (["--treads=2", "-o", "x", "y"], b"did you mean '--threads'?"),
            (["--lisence", "l", "-o", "x", "y"], b"did you mean '--licence'?"),
            (["--frobnicate", "-o", "x", "y"], b"--frobnicate\nmksfx: see 'mksfx --help'"),
            (["--threads", "0", "-o", "x", "y"], b"--threads"),
            (["-o", "-", "--sign-cert", "c", "--sign-key", "k", "y"], b"cannot be signed"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = self.mksfx(*args, check=False)
                self.assertEqual(r.returncode, 2)
                self.assertTrue(r.stderr.startswith(b"mksfx: "), r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(r.stdout, b"")
                self.assertFalse(os.path.exists(self.path("x")))

    def test_version_and_help_answer_on_standard_output(self):
        for args in (["--version"], ["-V"]):
            with self.subTest(args=args):
                r = self.mksfx(*args)
                self.assertRegex(r.stdout, rb"^mksfx \d+\.\d+\.\d+\n$")
        r = self.mksfx("--help")
        self.assertIn(b"-V,--version", r.stdout)

    def test_outputs_that_are_not_regular_files_are_refused_before_packing(self):
        specials = tempfile.mkdtemp(prefix="mksfx-specials-")
        self.addCleanup(shutil.rmtree, specials, True)
        fifo = os.path.join(specials, "fifo")
        os.mkfifo(fifo)
        device_link = os.path.join(specials, "stdout-link")
        os.symlink("/dev/null", device_link)
        fifo_link = os.path.join(specials, "fifo-link")
        os.symlink("fifo", fifo_link)
        folder = os.path.join(specials, "folder")
        os.makedirs(folder)
        cases = [
            ("a character device", "/dev/null", b"is a character device"),
            ("a link to a device", device_link, b"is a character device"),
            ("a FIFO", fifo, b"is a FIFO"),
            ("a link to a FIFO", fifo_link, b"is a FIFO"),
            ("a folder", folder, b"is a folder"),
            ("a folder named with a slash", folder + "/", b"is a folder"),
        ]
        for label, out, message in cases:
            with self.subTest(label):
                r = self.mksfx("-o", out, "--stub", self.stub, "-C", self.src, "readme.txt", check=False)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(b"mksfx: error: the output '" + out.encode() + b"' " + message, r.stderr)
                self.assertEqual(sorted(os.listdir(specials)), ["fifo", "fifo-link", "folder", "stdout-link"])
                self.assertEqual(os.listdir(folder), [])
                self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
                self.assertEqual(os.readlink(device_link), "/dev/null")
                self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))

    def test_dash_writes_the_installer_to_standard_output(self):
        made = self.pack(self.path("made"), "-C", self.src, ".", env={"SOURCE_DATE_EPOCH": EPOCH})
        before = sorted(os.listdir(self.dir))
        tmp = tempfile.mkdtemp(prefix="mksfx-tmpdir-")
        self.addCleanup(shutil.rmtree, tmp, True)
        r = self.mksfx("-o", "-", "--stub", self.stub, "-C", self.src, ".",
                       env={"SOURCE_DATE_EPOCH": EPOCH, "TMPDIR": tmp})
        self.assertEqual(r.stdout, open(made, "rb").read())
        self.assertIn(b"wrote the installer to standard output", r.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), before, "no file named '-'")
        self.assertEqual(os.listdir(tmp), [], "the pending installer leaves nothing behind")
        failed = self.mksfx("-o", "-", "--stub", self.stub, "-C", self.src, "gone", check=False,
                            env={"TMPDIR": tmp})
        self.assertEqual((failed.returncode, failed.stdout), (1, b""))
        self.assertEqual(os.listdir(tmp), [])

    def test_an_output_that_is_an_input_lies_inside_one_or_has_no_folder_is_refused(self):
        source_zip = self.path("source.zip")
        zip_info_zip(self.src, source_zip)
        os.symlink(self.src, self.path("src-link"))
        licence = os.path.join(self.src, "readme.txt")
        cases = [
            ("inside the folder packed with -C", "src/setup", ["-C", "src", "."],
             b"the output 'src/setup' lies inside the input folder 'src/.'"),
            ("inside a subfolder packed", "src/docs/setup", ["-C", "src", "docs"],
             b"lies inside the input folder 'src/docs'"),
            ("inside the folder, reached through a link", "src-link/setup", ["src"],
             b"lies inside the input folder 'src'"),
            ("the input file", "src/readme.txt", ["-C", "src", "readme.txt"],
             b"the output 'src/readme.txt' is the input 'src/readme.txt'"),
            ("the input zip", "source.zip", ["source.zip"], b"is the input 'source.zip'"),
            ("the licence", licence, ["--licence", licence, "-C", "src", "bin"],
             b"is the input '" + licence.encode() + b"'"),
            ("a folder that does not exist", "nodir/setup", ["-C", "src", "bin"],
             b"the folder of the output 'nodir/setup' does not exist: 'nodir'"),
        ]
        for label, out, args, message in cases:
            with self.subTest(label):
                before = tree_of(self.dir)
                r = self.mksfx("-o", out, "--stub", self.stub, *args, check=False)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(b"mksfx: error: ", r.stderr)
                self.assertIn(message, r.stderr)
                self.assertEqual(tree_of(self.dir), before)

    def test_links_in_an_input_zip_are_packed_as_their_targets_with_follow_links(self):
        tool = b"#!/bin/sh\necho tool\n"
        links = self.path("links")
        os.makedirs(os.path.join(links, "bin"))
        with open(os.path.join(links, "bin", "tool"), "wb") as f:
            f.write(tool)
        os.symlink("bin/tool", os.path.join(links, "tool-link"))
        os.symlink("../tool-link", os.path.join(links, "bin", "chain"))
        # (link name, target): each alone beside bin/tool in an archive of its own.
        unfollowable = [("escape", "../../etc/passwd"), ("absolute", "/etc/passwd"),
                        ("folder-link", "bin"), ("dangling", "bin/nothing"), ("loop", "loop")]
        makers = [
            ("zip", ["zip", "-q", "-y", "-r"]),
            ("7z", ["7z", "a", "-bd", "-bso0", "-tzip", "-snl"]),
        ]
        for tool_name, command in makers:
            with self.subTest(tool_name):
                source = self.path(tool_name + ".zip")
                subprocess.run(command + [source, "."], cwd=links, check=True)
                inst = self.pack(self.path(tool_name + ".inst"), "--follow-links", source)
                got = unzip_to(inst, self.path(tool_name + "-out"))
                self.assertEqual((got["tool-link"], got["bin/chain"], got["bin/tool"]),
                                 (tool, tool, tool))
            for name, target in unfollowable:
                with self.subTest(tool_name, link=name):
                    folder = self.path(tool_name + "-" + name)
                    os.makedirs(os.path.join(folder, "bin"))
                    with open(os.path.join(folder, "bin", "tool"), "wb") as f:
                        f.write(tool)
                    os.symlink(target, os.path.join(folder, name))
                    bad = folder + ".zip"
                    subprocess.run(command + [bad, "."], cwd=folder, check=True)
                    out = folder + ".inst"
                    r = self.mksfx("-o", out, "--stub", self.stub, "--follow-links", bad,
                                   check=False)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn(("'%s' is a symbolic link to '%s', which is not a file of the"
                                   " archive" % (name, target)).encode(), r.stderr)
                    self.assertFalse(os.path.exists(out))

if __name__ == "__main__":
    unittest.main(verbosity=2)
