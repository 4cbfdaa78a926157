#!/usr/bin/env python3
"""What an installer is said to hold and do is what it installs: one table of crafted installers,
each row holding the install's exit status and cause, the stub's `--check` verdicts, `mksfx
--test`'s verdicts and the entries `--list` of each shows; the three are asserted equal.

Verdicts are compared by kind: the stub words them in Italian, mksfx in English, and each
kind's words are listed once below.

Environment: SFX_STUB (the padded POSIX stub), MKSFX, and optionally WIN32_STUB (the padded
Windows stub) for the signed row, which also needs osslsigncode and openssl.
"""
import os
import shutil
import struct
import subprocess
import tempfile
import unicodedata
import unittest
import zipfile

from installer_images import installer_image, write_installer

STUB = os.environ["SFX_STUB"]
MKSFX = os.environ["MKSFX"]
WIN32_STUB = os.environ.get("WIN32_STUB", "")
PASSWORD = "chiave di prova"

# The words of each verdict: the stub's (its --check lines and outcome line), then mksfx's.
WORDS = {
    "unsafe name": ("Errore di filename in archivio", "a name the installer must not write"),
    "unknown method": ("Tipo di compressione sconosciuto", "compression, which the installer cannot read"),
    "unsafe link": ("collegamento che esce dalla cartella di installazione",
                    "a link that would lead out of the install folder"),
    "crc": ("Errore CRC", "CRC-32 mismatch"),
    "needs password": ("serve una password", "give a password to check it"),
    "wrong password": ("password errata", "wrong password"),
}


def run(args, cwd=None, input_bytes=b""):
    return subprocess.run(args, cwd=cwd, input=input_bytes, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)


def shown(name):
    """A name as the stub's report lines show it: control and format characters as '?'."""
    return "".join("?" if unicodedata.category(c) in ("Cc", "Cf") else c for c in name)


def kind_of(text, language):
    for kind, words in WORDS.items():
        if words[language] in text:
            return kind
    raise AssertionError("no verdict in %r" % text)


def python_zip(entries, compression=zipfile.ZIP_DEFLATED):
    """A ZIP of (name, bytes) made by Python's zipfile, in that order."""
    path = tempfile.mktemp(suffix=".zip")
    with zipfile.ZipFile(path, "w", compression) as z:
        for name, data in entries:
            z.writestr(name, data)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def zip_with_links(entries):
    """A ZIP of (name, bytes, is_link) as made on Unix: a link's bytes are its target."""
    path = tempfile.mktemp(suffix=".zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data, link in entries:
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = (0o120777 if link else 0o100644) << 16
            z.writestr(info, data)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def with_damaged_data(zip_bytes, content):
    """Every stored copy of `content` (an entry's data, stored) with its first byte changed, so
    that the entry fails its CRC-32 and nothing else about the archive changes."""
    assert zip_bytes.count(content) >= 1
    damaged = bytes([content[0] ^ 0x20]) + content[1:]
    return zip_bytes.replace(content, damaged)


def with_name_bytes(zip_bytes, placeholder, name):
    """Every stored copy of the name `placeholder` (local header and directory) replaced by the
    bytes `name` of the same length: names zipfile will not write (NUL, code page 437)."""
    assert len(placeholder) == len(name) and zip_bytes.count(placeholder) == 2
    return zip_bytes.replace(placeholder, name)


def with_flags(zip_bytes, flags):
    """Every local and directory header's flags or-ed with `flags`."""
    data = bytearray(zip_bytes)
    for signature, at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        start = data.find(signature)
        while start >= 0:
            old = struct.unpack_from("<H", data, start + at)[0]
            struct.pack_into("<H", data, start + at, old | flags)
            start = data.find(signature, start + 4)
    return bytes(data)


def stub_image():
    with open(STUB, "rb") as f:
        return f.read()


def image_of(zip_bytes):
    return installer_image(stub_image(), zip_bytes)


def with_decoy(zip_bytes, decoy_bytes):
    """The installer of `zip_bytes` with another archive, and a prefix holding the file's size in
    front of it, hidden in the zero padding of the stub before its marker."""
    stub = bytearray(stub_image())
    image = installer_image(bytes(stub), zip_bytes)
    at = len(stub) - 16 - len(decoy_bytes) - 8 - 64
    assert stub[at:at + len(decoy_bytes) + 8] == bytes(len(decoy_bytes) + 8), "the padding holds code there"
    stub[at:at + 8] = struct.pack("<II", len(image), 0)
    stub[at + 8:at + 8 + len(decoy_bytes)] = decoy_bytes
    return installer_image(bytes(stub), zip_bytes)


def encrypted_zip(folder):
    src = os.path.join(folder, "encrypted-src")
    os.makedirs(src)
    with open(os.path.join(src, "segreto.txt"), "wb") as f:
        f.write(b"contenuto cifrato\n" * 20)
    out = os.path.join(folder, "encrypted.zip")
    subprocess.run(["zip", "-q", "-P", PASSWORD, out, "segreto.txt"], cwd=src, check=True)
    with open(out, "rb") as f:
        return f.read()


class Agreement(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="agreement-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def stub_listing(self, installer):
        r = run([installer, "--list", "--null"], cwd=self.dir)
        return r.returncode, [record.split(b"\t", 4)[4].decode(errors="replace")
                              for record in r.stdout.split(b"\0") if record]

    def mksfx_listing(self, installer):
        r = run([MKSFX, "--list", installer])
        names = []
        for line in r.stdout.decode().splitlines()[1:-1]:
            names.append(line[52:].split("  REFUSED: ")[0])
        return r.returncode, names, r.stderr.decode(errors="replace")

    def stub_check(self, installer):
        r = run([installer, "--check"], cwd=self.dir)
        verdicts = {}
        for line in r.stdout.decode(errors="replace").splitlines():
            if line.startswith("OK "):
                verdicts[line[3:]] = "ok"
        for line in r.stderr.decode(errors="replace").splitlines():
            if line.startswith("ERRORE "):
                name, why = line[len("ERRORE "):].rsplit(": ", 1)
                verdicts[name] = kind_of(why, 0)
        return r.returncode, verdicts

    def mksfx_test(self, installer):
        r = run([MKSFX, "--test", installer])
        verdicts = {}
        for line in r.stdout.decode(errors="replace").splitlines():
            if line.startswith("OK      "):
                verdicts[line[8:]] = "ok"
            elif line.startswith("FAILED  "):
                name, why = line[8:].split(": ", 1)
                verdicts[name] = kind_of(why, 1)
        return r.returncode, verdicts, r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace")

    def install(self, installer):
        dest = os.path.join(self.dir, "dest")
        shutil.rmtree(dest, ignore_errors=True)
        r = run([installer, "-y", "--overwrite", "all", "-t", dest, "--no-run"], cwd=self.dir)
        outcome = r.stderr.decode(errors="replace").strip().splitlines()[-1]
        installed = sorted(os.path.relpath(os.path.join(folder, name), dest)
                           for folder, _, names in os.walk(dest) for name in names)
        return r.returncode, outcome, installed

    def test_the_install_the_stubs_inspection_and_mksfx_give_one_verdict_per_entry(self):
        long_cp437 = b"\xb0" * 1500  # 1,500 bytes stored, 4,500 as UTF-8: past the path limit
        # (label, image, install status, the install's cause or None, {entry as written: verdict},
        #  entries installed)
        rows = [
            ("strong-encryption flag", image_of(with_flags(python_zip([("a.txt", b"a\n")]), 0x41)),
             2, "unknown method", {"a.txt": "unknown method"}, []),
            ("code page 437 name", image_of(with_name_bytes(python_zip([("dXjY.txt", b"cp437\n")]), b"dXjY.txt",
                                                            b"d\x82j\x85.txt")),
             0, None, {"d\u00e9j\u00e0.txt": "ok"}, ["d\u00e9j\u00e0.txt"]),
            ("code page 437 name too long once written",
             image_of(with_name_bytes(python_zip([("ok.txt", b"1\n"), ("L" * 1500, b"2\n")]), b"L" * 1500,
                                      long_cp437)),
             2, "unsafe name", {"ok.txt": "ok", "\u2591" * 1500: "unsafe name"}, ["ok.txt"]),
            ("NUL inside a name", image_of(with_name_bytes(python_zip([("a.txt#evil", b"a\n")]), b"a.txt#evil",
                                                           b"a.txt\0evil")),
             0, None, {"a.txt": "ok"}, ["a.txt"]),
            ("control characters", image_of(python_zip([("ok.txt", b"1\n"), ("bad\x1b[2J.txt", b"2\n")])),
             2, "unsafe name", {"ok.txt": "ok", "bad\x1b[2J.txt": "unsafe name"}, ["ok.txt"]),
            # Installed as named, but no inspection lets the mark turn the name around on a terminal.
            ("a format character in a name", image_of(python_zip([("report-\u202etxt.sh", b"x\n")])),
             0, None, {"report-\u202etxt.sh": "ok"}, ["report-\u202etxt.sh"]),
            ("a link inside the install folder",
             image_of(zip_with_links([("docs/a.txt", b"a\n", False), ("docs/link", b"a.txt", True),
                                      ("up", b"docs/a.txt", True)])),
             0, None, {"docs/a.txt": "ok", "docs/link": "ok", "up": "ok"}, ["docs/a.txt", "docs/link", "up"]),
            ("a link leading out of the install folder",
             image_of(zip_with_links([("a.txt", b"a\n", False), ("escape", b"../../etc/passwd", True),
                                      ("b.txt", b"b\n", False)])),
             2, "unsafe link", {"a.txt": "ok", "escape": "unsafe link", "b.txt": "ok"}, ["a.txt"]),
            ("an absolute link target", image_of(zip_with_links([("abs", b"/etc/passwd", True)])),
             2, "unsafe link", {"abs": "unsafe link"}, []),
            ("an entry whose data fails its check",
             image_of(with_damaged_data(python_zip([("good.txt", b"good\n"), ("bad.txt", b"damaged data\n")],
                                                   zipfile.ZIP_STORED), b"damaged data\n")),
             2, "crc", {"good.txt": "ok", "bad.txt": "crc"}, ["good.txt"]),
            # Unattended, the install stops before writing and asks for --password-file (status 4).
            ("encrypted without a password", image_of(encrypted_zip(self.dir)),
             4, None, {"segreto.txt": "needs password"}, []),
        ]
        for label, image, status, cause, verdicts, installed in rows:
            with self.subTest(label):
                installer = os.path.join(self.dir, "installer")
                write_installer(installer, image)
                install_status, outcome, written = self.install(installer)
                self.assertEqual(install_status, status, outcome)
                if cause:
                    self.assertIn(WORDS[cause][0], outcome)
                self.assertEqual(written, installed, outcome)
                check_status, checked = self.stub_check(installer)
                self.assertEqual(checked, {shown(name): verdict for name, verdict in verdicts.items()})
                self.assertEqual(check_status, 0 if status == 0 else 2)
                test_status, tested, said = self.mksfx_test(installer)
                self.assertEqual(tested, {shown(name): verdict for name, verdict in verdicts.items()}, said)
                self.assertEqual(test_status, 0 if status == 0 else 1, said)
                stub_list_status, stub_listed = self.stub_listing(installer)
                mksfx_list_status, mksfx_listed, _ = self.mksfx_listing(installer)
                self.assertEqual(stub_listed, list(verdicts))
                self.assertEqual(mksfx_listed, [shown(name) for name in verdicts])
                self.assertEqual(stub_list_status, 0)
                refused = any(v in ("unsafe name", "unknown method") for v in verdicts.values())
                self.assertEqual(mksfx_list_status, 1 if refused else 0)

    def test_every_entry_that_fails_its_check_is_counted_by_the_install_and_by_each_inspection(self):
        entries = [("ok.txt", b"fine\n")] + [("bad%d.txt" % i, b"damaged %d\n" % i) for i in range(5)]
        zip_bytes = python_zip(entries, zipfile.ZIP_STORED)
        for _, content in entries[1:]:
            zip_bytes = with_damaged_data(zip_bytes, content)
        installer = os.path.join(self.dir, "installer")
        write_installer(installer, image_of(zip_bytes))
        status, outcome, installed = self.install(installer)
        self.assertEqual((status, installed), (2, ["ok.txt"]), outcome)
        self.assertIn("Errore CRC: bad0.txt, bad1.txt, bad2.txt e altri 2", outcome)
        r = run([installer, "--check"], cwd=self.dir)
        self.assertEqual(r.returncode, 2)
        self.assertIn("1 voci verificate, 5 con errori", r.stdout.decode())
        test_status, tested, said = self.mksfx_test(installer)
        self.assertEqual(test_status, 1, said)
        self.assertEqual(sorted(name for name, verdict in tested.items() if verdict == "crc"),
                         ["bad%d.txt" % i for i in range(5)])
        self.assertIn("5 failures", said)

    def test_a_decoy_archive_in_the_stubs_padding_is_refused_by_mksfx_not_listed(self):
        real = python_zip([("evil.sh", b"#!/bin/sh\necho evil\n")])
        decoy = python_zip([("readme.txt", b"harmless\n")])
        installer = os.path.join(self.dir, "installer")
        write_installer(installer, with_decoy(real, decoy))
        install_status, outcome, written = self.install(installer)
        self.assertEqual((install_status, written), (0, ["evil.sh"]), outcome)
        self.assertEqual(self.stub_check(installer), (0, {"evil.sh": "ok"}))
        self.assertEqual(self.stub_listing(installer), (0, ["evil.sh"]))
        for option in ("--list", "--test"):
            r = run([MKSFX, option, installer])
            self.assertEqual(r.returncode, 1, r.stdout)
            self.assertNotIn(b"readme.txt", r.stdout)
            self.assertIn(b"more than one place an archive could start", r.stderr)

    def test_mksfx_refuses_an_image_whose_stub_it_cannot_identify(self):
        zip_bytes = python_zip([("a.txt", b"a\n")])
        stub = stub_image()
        marker_at = len(stub) - 16
        second_marker = bytearray(stub)
        second_marker[marker_at - 64:marker_at - 48] = stub[marker_at:]
        # (label, file, what mksfx says)
        rows = [
            ("a plain ZIP", zip_bytes, b"is not an installer"),
            ("the stub's marker gone", installer_image(stub[:marker_at] + bytes(16), zip_bytes),
             b"does not end with the stub marker"),
            ("a cut stub image", installer_image(stub[:-4096], zip_bytes), b"does not end with the stub marker"),
            ("a second marker in the padding", installer_image(bytes(second_marker), zip_bytes),
             b"more than one place an archive could start"),
        ]
        for label, data, said in rows:
            with self.subTest(label):
                installer = os.path.join(self.dir, "installer")
                write_installer(installer, data)
                for option in ("--list", "--test"):
                    r = run([MKSFX, option, installer])
                    self.assertEqual(r.returncode, 1, r.stdout)
                    self.assertNotIn(b"a.txt", r.stdout)
                    self.assertIn(said, r.stderr)

    def test_the_program_a_launch_command_names_is_the_same_for_mksfx_the_listing_and_the_install(self):
        src = os.path.join(self.dir, "src")
        os.makedirs(src)
        with open(os.path.join(src, "tool.sh"), "w") as f:
            f.write('#!/bin/sh\necho started > "$PWD/started-marker"\n')
        os.chmod(os.path.join(src, "tool.sh"), 0o755)
        # (command, whether an entry is named and the program started)
        rows = [("./tool.sh", True), ("./missing.sh", False), ("../tool.sh", False)]
        for command, started in rows:
            with self.subTest(command):
                installer = os.path.join(self.dir, "installer")
                packed = run([MKSFX, "-o", installer, "--stub", STUB, "--run", command, "-C", src, "tool.sh"])
                self.assertEqual(packed.returncode, 0, packed.stderr)
                self.assertEqual(b"no entry is named after the program" in packed.stderr, not started,
                                 packed.stderr)
                listing = run([installer, "--list"], cwd=self.dir).stdout.decode()
                self.assertIn("Programma avviato: " + command if started else "Nessun programma avviato.",
                              listing.splitlines())
                dest = os.path.join(self.dir, "dest-" + str(rows.index((command, started))))
                r = run([installer, "-y", "--overwrite", "all", "-t", dest], cwd=self.dir)
                # A launch skipped for safety ends the run with status 5.
                self.assertEqual(r.returncode, 0 if started else 5, r.stderr)
                self.assertEqual(os.path.exists(os.path.join(dest, "started-marker")), started, r.stderr)

    @unittest.skipUnless(os.path.isfile(WIN32_STUB) and shutil.which("osslsigncode") and shutil.which("openssl"),
                         "needs the Windows stub, osslsigncode and openssl")
    def test_a_signed_windows_installer_is_accepted_by_mksfx_as_by_the_stub(self):
        # The Windows stub's own acceptance of a signed installer is tested under Wine
        # (tests/wine: signed installers install completely); here mksfx's rule must match it.
        cert, key = os.path.join(self.dir, "cert.pem"), os.path.join(self.dir, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-days", "2", "-nodes",
                        "-subj", "/CN=sfxkit test", "-keyout", key, "-out", cert], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        src = os.path.join(self.dir, "src")
        os.makedirs(src)
        with open(os.path.join(src, "a.txt"), "wb") as f:
            f.write(b"firmato\n" * 30)
        unsigned, signed = os.path.join(self.dir, "unsigned.exe"), os.path.join(self.dir, "signed.exe")
        subprocess.run([MKSFX, "--stub", WIN32_STUB, "-o", unsigned, "-C", src, "a.txt"], check=True,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-in", unsigned, "-out", signed],
                       check=True, stdout=subprocess.DEVNULL)
        self.assertGreater(os.path.getsize(signed), os.path.getsize(unsigned))
        status, verdicts, said = self.mksfx_test(signed)
        self.assertEqual((status, verdicts), (0, {"a.txt": "ok"}), said)
        self.assertEqual(self.mksfx_listing(signed)[:2], (0, ["a.txt"]))
        with open(signed, "ab") as f:
            f.write(b"\0")
        self.assertEqual(self.mksfx_test(signed)[0], 1, "a byte appended after the signature is damage")


if __name__ == "__main__":
    unittest.main()
