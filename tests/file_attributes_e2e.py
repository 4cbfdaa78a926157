#!/usr/bin/env python3
"""Installed files keep the permissions and modification times their archive records.

Archives of the same small tree (an executable script and a plain text, with known times on
both sides of a daylight-saving change) are made by Info-ZIP zip (extended timestamps), 7z and
Python's zipfile (DOS times only) and mksfx (extended timestamp in the central directory). Each
is installed by the built POSIX stub in plain mode, under a time zone other than UTC so that
DOS times must be read as local time, and the installed modes and times are compared with
what unzip extracts from the same image and with the values the tree was made with.

Environment: SFX_STUB (the padded POSIX stub) and MKSFX.
"""
import io
import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest
import zipfile

from installer_images import installer_image, write_installer

STUB = os.environ.get("SFX_STUB", "")
MKSFX = os.environ.get("MKSFX", "")
# A rule, not a zone file name, so that no time zone database is needed; Python, unzip, 7z and
# the stub all read it from TZ.
ZONE = "CET-1CEST,M3.5.0,M10.5.0/3"
WINTER = 1579000000  # 2020-01-14, even seconds: DOS times hold them exactly
SUMMER = 1594000000  # 2020-07-06, daylight saving time
# name: (content, mode, modification time)
TREE = {
    "start.sh": (b"#!/bin/sh\necho avvio\n", 0o755, WINTER),
    "docs/readme.txt": (b"leggimi\n" * 30, 0o644, SUMMER),
}


def run(args, input_bytes=b"", cwd=None, mask=0o022, zone=ZONE):
    env = dict(os.environ, TZ=zone)
    return subprocess.run(args, input=input_bytes, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                          env=env, timeout=120, preexec_fn=lambda: os.umask(mask))


def attributes_of(folder):
    """{relative path: (permission bits with set-ID and sticky, modification time)} of the files."""
    found = {}
    for base, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            st = os.stat(path)
            found[os.path.relpath(path, folder)] = (stat.S_IMODE(st.st_mode), int(st.st_mtime))
    return found


def dos_times_of(image, known):
    """`known` with each time replaced by the entry's DOS time read as local time. 7z writes
    DOS times at the offset from UTC of the day it runs, not of the file's date."""
    with zipfile.ZipFile(io.BytesIO(image)) as z:
        return {i.filename: (known[i.filename][0], int(time.mktime(i.date_time + (0, 0, -1))))
                for i in z.infolist() if not i.is_dir()}


def unix_entry(name, data, mode, when, system=3):
    info = zipfile.ZipInfo(name, date_time=time.localtime(when)[:6])
    info.create_system = system
    info.external_attr = (stat.S_IFREG | mode) << 16 if system == 3 else 0x20
    info.compress_type = zipfile.ZIP_STORED
    return info, data


class FileAttributes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.environ["TZ"] = ZONE
        time.tzset()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="file-attributes-")
        self.src = self.path("src")
        for name, (data, mode, when) in TREE.items():
            path = os.path.join(self.src, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, mode)
            os.utime(path, (when, when))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def image_of(self, zip_bytes):
        with open(STUB, "rb") as f:
            stub = f.read()
        return installer_image(stub, zip_bytes)

    def info_zip(self):
        r = run(["zip", "-q", "-r", self.path("info.zip"), "."], cwd=self.src)
        self.assertEqual(r.returncode, 0, r.stderr)
        return self.image_of(self.read("info.zip"))

    def seven_zip(self):
        r = run(["7z", "a", "-tzip", self.path("7z.zip"), "."], cwd=self.src)
        self.assertEqual(r.returncode, 0, r.stderr)
        return self.image_of(self.read("7z.zip"))

    def python_zip(self, entries=None):
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w") as z:
            for info, data in entries or [unix_entry(n, d, m, t) for n, (d, m, t) in TREE.items()]:
                z.writestr(info, data)
        return self.image_of(out.getvalue())

    def mksfx(self):
        r = run([MKSFX, "-o", self.path("mksfx-setup"), "--stub", STUB, "-C", self.src, "."])
        self.assertEqual(r.returncode, 0, r.stderr)
        return self.read("mksfx-setup")

    def install(self, image, mask=0o022, zone=ZONE):
        installer = self.path("installer")
        write_installer(installer, image)
        dest = self.path("dest")
        shutil.rmtree(dest, ignore_errors=True)
        os.makedirs(self.path("tmp"), exist_ok=True)
        os.environ["TMPDIR"] = self.path("tmp")
        r = run([installer], b"\x15" + dest.encode() + b"\n", cwd=self.dir, mask=mask, zone=zone)
        return dest, r

    def unzip(self, image):
        ref = self.path("ref")
        shutil.rmtree(ref, ignore_errors=True)
        with open(self.path("ref.zip"), "wb") as f:
            f.write(image)
        r = run(["unzip", "-qq", "-o", self.path("ref.zip"), "-d", ref])
        self.assertIn(r.returncode, (0, 1), r.stderr)
        return attributes_of(ref)

    def test_files_from_every_maker_keep_modes_and_times_as_unzip_restores_them(self):
        known = {name: (mode, when) for name, (_, mode, when) in TREE.items()}
        for maker in (self.info_zip, self.seven_zip, self.python_zip, self.mksfx):
            with self.subTest(maker=maker.__name__):
                image = maker()
                dest, r = self.install(image)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                installed = attributes_of(dest)
                self.assertEqual(installed, self.unzip(image))
                self.assertEqual(installed, known if maker != self.seven_zip else dos_times_of(image, known))

    def test_dos_times_follow_the_time_zone_of_the_run(self):
        dest, r = self.install(self.python_zip(), zone="UTC0")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        hours = {"start.sh": 1, "docs/readme.txt": 2}  # the offsets of CET and CEST
        self.assertEqual(attributes_of(dest), {name: (mode, when + 3600 * hours[name])
                                               for name, (_, mode, when) in TREE.items()})

    def test_set_id_and_sticky_bits_never_arrive_and_entries_without_modes_get_the_usual(self):
        entries = [
            unix_entry("setuid", b"u", 0o4755, WINTER),
            unix_entry("setgid", b"g", 0o2750, WINTER),
            unix_entry("sticky", b"s", 0o1644, SUMMER),
            unix_entry("fat.txt", b"f", 0o755, SUMMER, system=0),
        ]
        image = self.python_zip(entries)
        dest, r = self.install(image)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        installed = attributes_of(dest)
        self.assertEqual(installed, self.unzip(image))
        self.assertEqual(installed, {"setuid": (0o755, WINTER), "setgid": (0o750, WINTER),
                                     "sticky": (0o644, SUMMER), "fat.txt": (0o644, SUMMER)})

    def test_the_umask_limits_the_recorded_modes(self):
        dest, r = self.install(self.mksfx(), mask=0o077)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(attributes_of(dest), {"start.sh": (0o700, WINTER), "docs/readme.txt": (0o600, SUMMER)})

    def test_a_file_that_fails_its_check_is_never_left_behind(self):
        image = bytearray(self.python_zip())
        at = image.index(TREE["start.sh"][0])
        image[at] ^= 0xFF
        dest, r = self.install(bytes(image))
        self.assertIn("[Errore] Errore CRC", r.stdout.decode())
        self.assertNotEqual(r.returncode, 0)
        self.assertNotIn("start.sh", attributes_of(dest))


if __name__ == "__main__":
    unittest.main()
