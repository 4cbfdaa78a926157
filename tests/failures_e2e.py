#!/usr/bin/env python3
"""The POSIX stub when things go wrong around it, and what each failure leaves on disk.

One table of failing runs (a full file system, a read-only folder, a destination that is a
file, a folder entry over a file, a CRC failure over an existing file, interrupts during an
entry and at the password dialog), each with its exit status, the cause its outcome line must
name and the files that must be intact or absent afterwards. In every run no temporary name is
left below the target and the run's own temporary folder is gone. Then the launch table (a
system command after a failed install, "./tool.sh" with arguments, another user swapping the
install folder), the licence bound and two installers run at once.

Environment: SFX_STUB (the padded POSIX stub) and MKSFX.
"""
import ctypes
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import time
import unittest
import zipfile
import zlib

from installer_images import installer_image, write_installer

STUB = os.environ.get("SFX_STUB", "")
MKSFX = os.environ.get("MKSFX", "")
IS_ROOT = os.geteuid() == 0
PASSWORD = "parola d'ordine"
# SFX_STUB_THREADS: every installer run decodes on that many threads.
THREADS = ["--threads", os.environ["SFX_STUB_THREADS"]] if os.environ.get("SFX_STUB_THREADS") else []


def zip_bytes(entries, licence=None):
    """A ZIP made by Python's zipfile: (name, data, deflated) triples, the licence first."""
    path = tempfile.mktemp(suffix=".zip")
    with zipfile.ZipFile(path, "w") as z:
        if licence is not None:
            z.writestr("!!licence.txt", licence, compress_type=zipfile.ZIP_DEFLATED)
        for name, data, deflated in entries:
            z.writestr(name, data, compress_type=zipfile.ZIP_DEFLATED if deflated else zipfile.ZIP_STORED)
    with open(path, "rb") as f:
        data = f.read()
    os.unlink(path)
    return data


def corrupt_entry(archive, name):
    """`archive` with the first data byte of entry `name` inverted (its CRC then fails)."""
    data = bytearray(archive)
    at = 0
    while True:
        n, extra = struct.unpack_from("<HH", data, at + 26)
        if data[at + 30:at + 30 + n] == name.encode():
            data[at + 30 + n + extra] ^= 0xFF
            return bytes(data)
        size = struct.unpack_from("<I", data, at + 18)[0]
        at = at + 30 + n + extra + size


def leftovers(folder):
    """Names below `folder` that a run must never leave: its temporary names."""
    found = []
    for top, dirs, files in os.walk(folder):
        found += [os.path.join(top, f) for f in files if f.startswith(".sfx-")]
    return found


def mount_tmpfs(where, size, read_only=False):
    """Mounts a small tmpfs at `where`; None when this machine does not let the test mount."""
    os.makedirs(where, exist_ok=True)
    options = "size=%d,mode=0755" % size + (",ro" if read_only else "")
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", where], capture_output=True, text=True)
    return None if r.returncode else where


def unmount(where):
    subprocess.run(["umount", "-l", where], capture_output=True)


class Scene:
    """A work folder with a TMPDIR of its own (which every run must leave empty)."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="sfxfail-")
        self.tmp = os.path.join(self.root, "tmp")
        os.mkdir(self.tmp, 0o700)
        self.mounts = []

    def close(self):
        for where in self.mounts:
            unmount(where)
        shutil.rmtree(self.root, ignore_errors=True)

    def installer(self, name, archive):
        path = os.path.join(self.root, name)
        with open(STUB, "rb") as f:
            write_installer(path, installer_image(f.read(), archive))
        return path

    def env(self):
        return dict(os.environ, TMPDIR=self.tmp, LC_ALL="C")

    def start(self, installer, *args):
        return subprocess.Popen([installer, *THREADS, *args], cwd=self.root, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.env())

    def run(self, installer, *args, keys=b""):
        return subprocess.run([installer, *THREADS, *args], cwd=self.root, input=keys, capture_output=True, timeout=120,
                              env=self.env())


def wait_until(condition, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.005)
    return False


class SceneTest(unittest.TestCase):
    """Each test in a Scene of its own, closed (and its mounts undone) afterwards."""

    def setUp(self):
        self.scene = Scene()

    def tearDown(self):
        self.scene.close()


@unittest.skipUnless(STUB and MKSFX, "needs SFX_STUB and MKSFX")
class FailureRuns(SceneTest):

    def assert_clean(self, target, result_stderr):
        self.assertEqual(leftovers(target), [], result_stderr)
        self.assertEqual(os.listdir(self.scene.tmp), [], "the run's temporary folder was left behind")

    def test_each_failure_names_its_cause_and_leaves_no_cut_file(self):
        s = self.scene
        random_data = os.urandom(3 * 1000 * 1000)
        cases = []

        full = mount_tmpfs(os.path.join(s.root, "full"), 1 << 20) if IS_ROOT else None
        if full:
            s.mounts.append(full)
            cases.append(dict(what="full file system", target=full,
                              archive=zip_bytes([("rand.bin", random_data, False), ("after.txt", b"dopo\n", False)]),
                              status=2, cause=re.escape(full + "/rand.bin") + ": No space left on device",
                              absent=["rand.bin"]))
        else:
            print("skipped: a full file system needs root to mount a small tmpfs")

        if IS_ROOT:
            read_only = mount_tmpfs(os.path.join(s.root, "ro"), 1 << 20, read_only=True)
            if read_only:
                s.mounts.append(read_only)
            reason = "Read-only file system"
        else:
            read_only = os.path.join(s.root, "ro")
            os.mkdir(read_only, 0o555)
            reason = "Permission denied"
        if read_only:
            cases.append(dict(what="read-only folder", target=read_only,
                              archive=zip_bytes([("a.txt", b"primo\n", True)]), status=2,
                              cause=re.escape(read_only + "/a.txt") + ": " + reason, absent=["a.txt"]))

        as_file = os.path.join(s.root, "afile")
        cases.append(dict(what="destination is a file", target=as_file, prepare={"": b"io sono un file"},
                          archive=zip_bytes([("a.txt", b"primo\n", True)]), status=2,
                          cause=re.escape(as_file + "/a.txt") + ": Not a directory"))

        cases.append(dict(what="folder entry over a file", target=os.path.join(s.root, "t1"),
                          prepare={"data": b"un file"}, archive=zip_bytes([("data/", b"", False)]), status=2,
                          cause="data: non è una cartella", intact={"data": b"un file"}))

        good = zip_bytes([("a.txt", b"nuovo contenuto\n" * 100, True), ("b.txt", b"secondo\n", False)])
        cases.append(dict(what="CRC failure over an existing file", target=os.path.join(s.root, "t2"),
                          prepare={"a.txt": b"vecchio\n"}, archive=corrupt_entry(good, "a.txt"),
                          args=["--overwrite", "all"], status=2, cause=r"Errore CRC: a\.txt",
                          intact={"a.txt": b"vecchio\n", "b.txt": b"secondo\n"}))

        for c in cases:
            with self.subTest(c["what"]):
                target = c["target"]
                for name, data in c.get("prepare", {}).items():
                    path = os.path.join(target, name) if name else target
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as f:
                        f.write(data)
                installer = s.installer("setup", c["archive"])
                r = s.run(installer, "--yes", "--overwrite", "all", "--target", target)
                err = r.stderr.decode()
                self.assertEqual(r.returncode, c["status"], err)
                self.assertRegex(err, "Installazione non riuscita: .*" + c["cause"])
                self.assertNotIn("..", err.splitlines()[-1])
                for name in c.get("absent", []):
                    self.assertFalse(os.path.exists(os.path.join(target, name)), name)
                for name, data in c.get("intact", {}).items():
                    with open(os.path.join(target, name), "rb") as f:
                        self.assertEqual(f.read(), data, name)
                if os.path.isdir(target):
                    self.assert_clean(target, err)

    def big_installer(self, name, encrypted=False):
        """An installer whose one large entry takes a while to write: 1 GiB of zeros."""
        src = os.path.join(self.scene.root, name + "-src")
        os.makedirs(src, exist_ok=True)
        with open(os.path.join(src, "big.bin"), "wb") as f:
            f.truncate(1 << 30)
        out = os.path.join(self.scene.root, name)
        extra = []
        if encrypted:
            password = os.path.join(self.scene.root, "password.txt")
            with open(password, "w") as f:
                f.write(PASSWORD + "\n")
            extra = ["--password-file", password]
        subprocess.run([MKSFX, "--stub", STUB, "-o", out, "--level", "1", *extra, "-C", src, "."], check=True,
                       capture_output=True)
        return out

    def test_an_interrupt_removes_the_file_in_progress_and_keeps_the_file_it_would_replace(self):
        s = self.scene
        installer = self.big_installer("big")
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal.Signals(sig).name):
                target = os.path.join(s.root, "t-" + str(sig))
                os.makedirs(target)
                with open(os.path.join(target, "big.bin"), "wb") as f:
                    f.write(b"vecchio\n")
                p = s.start(installer, "--yes", "--overwrite", "all", "--target", target)
                self.assertTrue(wait_until(lambda: any(
                    n.startswith(".sfx-") and os.path.getsize(os.path.join(target, n)) > 0
                    for n in os.listdir(target))), "the entry was never being written")
                p.send_signal(sig)
                out, err = p.communicate(timeout=60)
                self.assertEqual(p.returncode, 128 + sig, err)
                self.assertIn(b"Installazione interrotta (segnale %d): nessun file installato." % sig, err)
                with open(os.path.join(target, "big.bin"), "rb") as f:
                    self.assertEqual(f.read(), b"vecchio\n")
                self.assert_clean(target, err)

    def test_a_file_another_program_puts_in_the_way_is_never_replaced_unasked(self):
        # While the large first entry is written, the later ones have been decoded ahead and their
        # destinations looked at; then another program creates one of them. Told to overwrite
        # nothing, the install must leave that file as it is, however it learns of it.
        s = self.scene
        src = os.path.join(s.root, "src")
        os.makedirs(src)
        with open(os.path.join(src, "big.bin"), "wb") as f:
            f.truncate(1 << 30)
        for name in ("later.txt", "other.txt"):
            with open(os.path.join(src, name), "wb") as f:
                f.write(b"dall'archivio\n")
        installer = os.path.join(s.root, "setup")
        subprocess.run([MKSFX, "--stub", STUB, "-o", installer, "--level", "1", "-C", src, "big.bin", "later.txt",
                        "other.txt"], check=True, capture_output=True)
        target = os.path.join(s.root, "t")
        os.makedirs(target)
        p = s.start(installer, "--yes", "--overwrite", "none", "--target", target)
        self.assertTrue(wait_until(lambda: any(
            n.startswith(".sfx-") and os.path.getsize(os.path.join(target, n)) > (1 << 20)
            for n in os.listdir(target))), "the large entry was never being written")
        with open(os.path.join(target, "later.txt"), "wb") as f:
            f.write(b"di un altro programma\n")
        out, err = p.communicate(timeout=120)
        self.assertEqual(p.returncode, 0, err)
        with open(os.path.join(target, "later.txt"), "rb") as f:
            self.assertEqual(f.read(), b"di un altro programma\n")
        with open(os.path.join(target, "other.txt"), "rb") as f:
            self.assertEqual(f.read(), b"dall'archivio\n")
        self.assertEqual(os.path.getsize(os.path.join(target, "big.bin")), 1 << 30)
        self.assert_clean(target, err)

    def test_an_interrupt_at_the_password_dialog_leaves_nothing(self):
        s = self.scene
        encrypted = os.path.join(s.root, "setup-enc")
        src = os.path.join(s.root, "src")
        os.makedirs(src)
        with open(os.path.join(src, "a.txt"), "wb") as f:
            f.write(b"primo\n")
        password = os.path.join(s.root, "pw")
        with open(password, "w") as f:
            f.write(PASSWORD + "\n")
        subprocess.run([MKSFX, "--stub", STUB, "-o", encrypted, "--password-file", password, "-C", src, "."],
                       check=True, capture_output=True)
        target = os.path.join(s.root, "t")
        p = s.start(encrypted)
        p.stdin.write(b"\x15" + target.encode() + b"\n")
        p.stdin.flush()
        # The password dialog waits for keys that never come: the signal arrives there.
        time.sleep(1.0)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=30)
        self.assertEqual(p.returncode, 130, err)
        self.assertIn(b"Installazione interrotta (segnale 2)", err)
        self.assertFalse(os.path.exists(os.path.join(target, "a.txt")))
        if os.path.isdir(target):
            self.assert_clean(target, err)
        self.assertEqual(os.listdir(s.tmp), [])


@unittest.skipUnless(STUB and MKSFX, "needs SFX_STUB and MKSFX")
class LaunchRuns(SceneTest):
    def marker_script(self, marker):
        return b'#!/bin/sh\nprintf "%s\\n" "$@" > "' + marker.encode() + b'"\n'

    def test_a_program_starts_only_after_an_install_that_succeeded(self):
        s = self.scene
        marker = os.path.join(s.root, "ran")
        tool = self.marker_script(marker)
        cases = [
            ("system command after a failed install",
             corrupt_entry(zip_bytes([("a.txt", b"x" * 1000, True)], licence=b"a=touch " + marker.encode() + b"\r\n"),
                           "a.txt"), 2, None),
            ("program named with ./ and arguments",
             zip_bytes([("tool.sh", tool, False)], licence=b"a=./tool.sh one two\r\nLicenza.\n"), 0,
             b"one\ntwo\n"),
            ("program whose .. leaves the install folder",
             zip_bytes([("tool.sh", tool, False)], licence=b"a=../tool.sh one\r\nLicenza.\n"), 5, None),
            ("program that failed its check",
             corrupt_entry(zip_bytes([("tool.sh", tool + b"#" * 200, True)], licence=b"a=./tool.sh\r\nL.\n"),
                           "tool.sh"), 2, None),
        ]
        for what, archive, status, recorded in cases:
            with self.subTest(what):
                if os.path.exists(marker):
                    os.unlink(marker)
                target = os.path.join(s.root, "t-" + str(len(what)))
                installer = s.installer("setup", archive)
                r = s.run(installer, "--yes", "--overwrite", "all", "--target", target)
                self.assertEqual(r.returncode, status, r.stderr)
                if recorded is None:
                    time.sleep(0.5)
                    self.assertFalse(os.path.exists(marker), what)
                    self.assertIn(b"Programma non avviato", r.stderr)
                else:
                    self.assertTrue(wait_until(lambda: os.path.exists(marker) and os.path.getsize(marker) > 0))
                    with open(marker, "rb") as f:
                        self.assertEqual(f.read(), recorded)

    def test_a_signal_while_the_program_runs_contradicts_no_outcome(self):
        s = self.scene
        marker = os.path.join(s.root, "sleeping")
        script = b'#!/bin/sh\ntouch "' + marker.encode() + b'"\nsleep 5\n'
        installer = s.installer("setup", zip_bytes([("sleepy.sh", script, False)], licence=b"a=./sleepy.sh\r\nL.\n"))
        p = s.start(installer, "--yes", "--target", os.path.join(s.root, "t"))
        self.assertTrue(wait_until(lambda: os.path.exists(marker)))
        p.send_signal(signal.SIGTERM)
        out, err = p.communicate(timeout=30)
        self.assertEqual(p.returncode, 128 + signal.SIGTERM, err)
        self.assertIn(b"Installazione completata", err)
        self.assertNotIn(b"interrotta", err)

    @unittest.skipUnless(IS_ROOT, "another user swapping the install folder needs root to be two users")
    def test_another_user_swapping_the_install_folder_never_gets_their_program_started(self):
        s = self.scene
        nobody = 65534
        shared = os.path.join(s.root, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o777)  # writable by everyone, not sticky
        os.chmod(s.root, 0o755)
        evil = os.path.join(s.root, "evil-ran")
        decoy = os.path.join(shared, "decoy")
        os.mkdir(decoy)
        with open(os.path.join(decoy, "setup.sh"), "wb") as f:
            f.write(b'#!/bin/sh\ntouch "' + evil.encode() + b'"\n')
        os.chmod(os.path.join(decoy, "setup.sh"), 0o755)
        os.chown(decoy, nobody, nobody)
        os.chown(os.path.join(decoy, "setup.sh"), nobody, nobody)
        os.chown(s.root, 0, 0)
        ours = os.path.join(s.root, "ours-ran")
        archive = zip_bytes([("setup.sh", b'#!/bin/sh\ntouch "' + ours.encode() + b'"\n', False)],
                            licence=b"a=setup.sh\r\nLicenza.\n")
        installer = s.installer("setup", archive)
        target = os.path.join(shared, "inst")
        attacker = os.fork()
        if attacker == 0:
            try:
                os.setgid(nobody)
                os.setuid(nobody)
                libc = ctypes.CDLL(None, use_errno=True)
                at_fdcwd = -100
                exchange = 2
                a, b = target.encode(), decoy.encode()
                while True:
                    libc.renameat2(at_fdcwd, a, at_fdcwd, b, exchange)
            finally:
                os._exit(0)
        try:
            for _ in range(20):
                r = s.run(installer, "--yes", "--overwrite", "all", "--target", target)
                self.assertFalse(os.path.exists(evil), r.stderr)
        finally:
            os.kill(attacker, signal.SIGKILL)
            os.waitpid(attacker, 0)
        time.sleep(0.5)
        self.assertFalse(os.path.exists(evil))


@unittest.skipUnless(STUB and MKSFX, "needs SFX_STUB and MKSFX")
class LicenceRuns(SceneTest):
    def test_a_huge_licence_is_copied_only_as_far_as_it_is_shown(self):
        s = self.scene
        # 1 GiB of text, deflated: the copy must stop at what the installer shows.
        compressor = zlib.compressobj(1, zlib.DEFLATED, -15)
        chunk = b"Licenza lunghissima.\n" * 50000
        crc, size, parts = 0, 0, []
        while size < (1 << 30):
            parts.append(compressor.compress(chunk))
            crc = zlib.crc32(chunk, crc)
            size += len(chunk)
        parts.append(compressor.flush())
        stream = b"".join(parts)
        name = b"!!licence.txt"
        local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(stream), size, len(name), 0)
        central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, len(stream), size,
                              len(name), 0, 0, 0, 0, 0, 0)
        body = local + name + stream
        directory = central + name
        end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(directory), len(body), 0)
        installer = s.installer("setup", body + directory + end)
        p = s.start(installer)
        self.assertTrue(wait_until(lambda: any(os.listdir(os.path.join(s.tmp, d)) for d in os.listdir(s.tmp))))
        time.sleep(1.0)
        written = 0
        for top, dirs, files in os.walk(s.tmp):
            written += sum(os.path.getsize(os.path.join(top, f)) for f in files)
        self.assertLessEqual(written, 20000)
        p.communicate(input=b"\x1b", timeout=60)
        self.assertEqual(os.listdir(s.tmp), [])

    def test_two_installers_at_once_each_show_their_own_licence(self):
        s = self.scene
        first = s.installer("first", zip_bytes([("a.txt", b"a", False)], licence=b"a=true\r\nPrima licenza.\n"))
        second = s.installer("second", zip_bytes([("b.txt", b"b", False)], licence=b"Seconda licenza.\n"))
        runs = [s.start(first), s.start(second)]
        outs = [p.communicate(input=b"\x1b", timeout=60)[0] for p in runs]
        self.assertIn(b"Prima licenza.", outs[0])
        self.assertNotIn(b"Seconda", outs[0])
        self.assertIn(b"Seconda licenza.", outs[1])
        self.assertNotIn(b"Prima", outs[1])
        self.assertEqual(os.listdir(s.tmp), [])


if __name__ == "__main__":
    unittest.main()
