#!/usr/bin/env python3
"""The POSIX stub's options, run on installers that mksfx makes at test time.

Each option alone and in the combinations scripts use, with the installed tree (compared with
what Info-ZIP unzip extracts from the same installer), the exit status and whether the program
named by --run was started; then the usages that must be refused, each with its message and
status 4 and nothing installed.

Environment: SFX_STUB (the padded POSIX stub) and MKSFX.
"""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile

from file_trees import tree_of

STUB = os.environ.get("SFX_STUB", "")
MKSFX = os.environ.get("MKSFX", "")
PASSWORD = "s3greto di prova"
FILES = {"a.txt": b"primo file\n" * 40, "sub/b.txt": b"secondo\n", "bin/start.sh":
         b'#!/bin/sh\necho started > "$PWD/started-marker"\n'}
MARKER = "started-marker"


# SFX_STUB_THREADS: the installers of every run decode on that many threads (--threads first).
THREADS = os.environ.get("SFX_STUB_THREADS", "")


def run(args, cwd, stdin=subprocess.DEVNULL, input_bytes=None, env=None):
    if THREADS and args and args[0] != MKSFX:
        args = [args[0], "--threads", THREADS, *args[1:]]
    return subprocess.run(args, cwd=cwd, stdin=None if input_bytes is not None else stdin,
                          input=input_bytes, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                          env=env)



def wait_for(path):
    """A program not waited for (--no-wait) may run on: give it a moment to leave its marker."""
    for _ in range(100):
        if os.path.exists(path):
            return True
        time.sleep(0.1)
    return False


def refused_password(installer):
    """A wrong password that the check byte of the installer's first encrypted file refuses, so
    that it is told apart from a right one before any data is decoded."""
    with zipfile.ZipFile(installer) as z:
        first = next(i for i in z.infolist() if not i.is_dir() and i.flag_bits & 1)
        for n in range(1000):
            candidate = "sbagliata%d" % n
            try:
                z.open(first, pwd=candidate.encode()).close()
            except RuntimeError:
                return candidate
    raise AssertionError("no refused password found")


class Fixture:
    """A plain and an encrypted installer of FILES, and unzip's extraction of the plain one."""

    def __init__(self, root):
        self.root = root
        src = os.path.join(root, "src")
        for name, data in FILES.items():
            os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        os.chmod(os.path.join(src, "bin/start.sh"), 0o755)
        with open(os.path.join(root, "licence.txt"), "w") as f:
            f.write("Licenza di prova.\n")
        self.password_file = os.path.join(root, "password.txt")
        with open(self.password_file, "w") as f:
            f.write(PASSWORD + "\nseconda riga\n")
        self.plain = self.pack("setup")
        self.encrypted = self.pack("setup-enc", "--password-file", self.password_file)
        reference = os.path.join(root, "unzipped")
        subprocess.run(["unzip", "-qq", "-o", self.plain, "-d", reference], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.expected = tree_of(reference)

    def pack(self, name, *extra):
        out = os.path.join(self.root, name)
        subprocess.run([MKSFX, "--stub", STUB, "-o", out, "--licence", os.path.join(self.root, "licence.txt"),
                        "--run", "bin/start.sh", *extra, "-C", os.path.join(self.root, "src"), "."],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return out


@unittest.skipUnless(STUB and MKSFX, "needs SFX_STUB and MKSFX")
class OptionRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="sfx-options-")
        cls.fixture = Fixture(cls.tmp)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def workdir(self):
        return tempfile.mkdtemp(dir=self.tmp)

    def test_install_runs_answer_the_dialogs_as_the_options_say(self):
        f = self.fixture
        pw = f.password_file
        # (name, installer, arguments, standard input, exit status, tree installed, program started,
        #  transcript on standard output)
        cases = [
            ("target and yes", f.plain, ["--target", "dest", "--yes", "--overwrite", "all"], None, 0, True, True, True),
            ("short forms grouped", f.plain, ["-yq", "-tdest", "--overwrite=none"], None, 0, True, True, False),
            ("no-run", f.plain, ["-y", "-t", "dest", "--overwrite", "all", "--no-run"], None, 0, True, False, True),
            ("quiet", f.plain, ["--yes", "--target=dest", "--overwrite", "all", "--quiet"], None, 0, True, True, False),
            ("password file", f.encrypted, ["-y", "-t", "dest", "--overwrite", "all", "--password-file", pw],
             None, 0, True, True, True),
            ("password on standard input", f.encrypted,
             ["-y", "-t", "dest", "--overwrite", "all", "--password-file", "-"], PASSWORD.encode() + b"\n",
             0, True, True, True),
            # A pipe opened by name, as a FIFO is.
            ("password from a pipe by name", f.encrypted,
             ["-y", "-t", "dest", "--overwrite", "all", "--password-file", "/dev/stdin"], PASSWORD.encode() + b"\n",
             0, True, True, True),
            ("wrong password stops the install", f.encrypted,
             ["-y", "-t", "dest", "--overwrite", "all", "--password-file", "-"], b"sbagliata\n", 2, False, False,
             True),
            # Without --yes the user still answers: here the end of input leaves before installing.
            ("target alone only fills the field", f.plain, ["--target", "dest"], b"", 1, False, False, True),
            ("target alone, the user presses Enter", f.plain, ["--target", "dest"], b"\n", 0, True, True, True),
            ("options ended by --", f.plain, ["-y", "--overwrite", "all", "--"], None, 0, True, True, True),
        ]
        for name, installer, args, stdin, status, installs, started, transcript in cases:
            with self.subTest(name):
                cwd = self.workdir()
                result = run([installer, *args], cwd, input_bytes=stdin)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertNotEqual(result.stderr, b"", "the outcome line stays on standard error")
                self.assertEqual(result.stdout != b"", transcript, result.stdout)
                # "--" alone installs into the default folder, kvr.
                dest = os.path.join(cwd, "dest" if "dest" in "".join(args) else "kvr")
                if installs:
                    tree = tree_of(dest)
                    tree.pop(MARKER, None)
                    tree.pop("!!licence.txt", None)
                    expected = dict(f.expected)
                    expected.pop("!!licence.txt", None)
                    self.assertEqual(tree, expected)
                else:
                    self.assertFalse(os.path.exists(os.path.join(dest, "a.txt")))
                marker = os.path.join(dest, MARKER)
                if started:
                    self.assertTrue(wait_for(marker), "the program was not started")
                else:
                    self.assertFalse(os.path.exists(marker), "the program was started")

    def test_overwrite_answers_decide_for_an_existing_tree(self):
        # (value, what a.txt holds afterwards)
        cases = [("all", FILES["a.txt"]), ("none", b"changed by the user\n")]
        for value, expected in cases:
            with self.subTest(value):
                cwd = self.workdir()
                first = run([self.fixture.plain, "-y", "-t", "dest", "--overwrite", "all", "--no-run"], cwd)
                self.assertEqual(first.returncode, 0)
                with open(os.path.join(cwd, "dest/a.txt"), "wb") as f:
                    f.write(b"changed by the user\n")
                os.remove(os.path.join(cwd, "dest/sub/b.txt"))
                again = run([self.fixture.plain, "-y", "-t", "dest", "--overwrite", value, "--no-run"], cwd)
                self.assertEqual(again.returncode, 0, again.stderr)
                with open(os.path.join(cwd, "dest/a.txt"), "rb") as f:
                    self.assertEqual(f.read(), expected)
                with open(os.path.join(cwd, "dest/sub/b.txt"), "rb") as f:
                    self.assertEqual(f.read(), FILES["sub/b.txt"], "a missing file is installed either way")

    def test_yes_alone_installs_a_fresh_target_and_writes_nothing_over_existing_files(self):
        f = self.fixture
        cwd = self.workdir()
        fresh = run([f.plain, "--yes", "--target", "dest", "--no-run"], cwd)
        self.assertEqual(fresh.returncode, 0, fresh.stderr)
        installed = tree_of(os.path.join(cwd, "dest"))
        self.assertEqual(installed, f.expected)

        # Each case changes the installed tree, then runs --yes alone again: nobody can be asked
        # about the files that exist, so nothing is written and the first three are named.
        # (name, change, paths named, how many more)
        cases = [
            ("every file there", lambda dest: None, 3, " e altri 1"),
            ("one file there", lambda dest: [os.remove(os.path.join(dest, n)) for n in
                                             ("a.txt", "sub/b.txt", "bin/start.sh")], 1, None),
        ]
        for name, change, named, more in cases:
            with self.subTest(name):
                dest = os.path.join(cwd, "dest")
                shutil.rmtree(dest)
                self.assertEqual(run([f.plain, "-y", "-t", "dest", "--no-run"], cwd).returncode, 0)
                with open(os.path.join(dest, "a.txt"), "wb") as out:
                    out.write(b"changed by the user\n")
                change(dest)
                before = tree_of(dest)
                again = run([f.plain, "--yes", "--target", "dest"], cwd)
                self.assertEqual(again.returncode, 2, again.stderr)
                self.assertEqual(tree_of(dest), before, "nothing is written before the refusal")
                outcome = again.stderr.decode().strip().splitlines()[-1]
                self.assertIn("--overwrite all", outcome)
                self.assertIn("--overwrite none", outcome)
                existing = sorted(n for n in before if n != MARKER)
                shown = [n for n in existing if "dest/" + n in outcome]
                self.assertEqual(len(shown), named, outcome)
                if more:
                    self.assertIn(more, outcome)
                self.assertFalse(os.path.exists(os.path.join(dest, MARKER)), "nothing is started")

    def test_an_encrypted_installer_run_unattended_needs_its_password_before_writing_anything(self):
        f = self.fixture
        wrong = refused_password(f.encrypted)
        # (name, arguments, standard input, exit status, text of the outcome line)
        cases = [
            ("no password", ["-y", "-t", "dest"], None, 4, "--password-file"),
            ("no password, overwrite answered", ["-y", "-t", "dest", "--overwrite", "all"], None, 4,
             "--password-file"),
            ("quiet at no terminal", ["-yq", "-t", "dest"], None, 4, "--password-file"),
            ("a password that unlocks nothing", ["-y", "-t", "dest", "--password-file", "-"],
             wrong.encode() + b"\n", 2, "password errata"),
        ]
        for name, args, stdin, status, text in cases:
            with self.subTest(name):
                cwd = self.workdir()
                result = run([f.encrypted, *args], cwd, input_bytes=stdin)
                self.assertEqual(result.returncode, status, result.stderr)
                outcome = result.stderr.decode().strip().splitlines()[-1]
                self.assertIn(text, outcome)
                if status == 4:
                    self.assertEqual(os.listdir(cwd), [], "nothing is written")
                else:
                    # The licence is stored unencrypted, so that it can be shown before the password.
                    self.assertEqual(list(tree_of(cwd)), ["dest/!!licence.txt"], "no encrypted file is installed")

    def test_the_started_program_is_waited_for_given_the_arguments_after_dash_dash_and_its_failure_is_status_5(self):
        src = os.path.join(self.tmp, "program-src")
        os.makedirs(os.path.join(src, "bin"), exist_ok=True)
        with open(os.path.join(src, "bin/prog.sh"), "w") as f:
            f.write('#!/bin/sh\nprintf "uscita del programma\\n"\nprintf "%s\\n" "$@" > args\n'
                    'case "$2" in\n  exit) exit "$3" ;;\n  sleep) sleep "$3"; echo slept > slept ;;\n'
                    '  signal) kill -TERM $$ ;;\nesac\n')
        installer = os.path.join(self.tmp, "setup-program")
        subprocess.run([MKSFX, "--stub", STUB, "-o", installer, "--run", "bin/prog.sh licenza", "-C", src, "."],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # (name, arguments, status, the last line of standard error holds, whether the run waited
        #  for the program's 2 s)
        cases = [
            ("ends with 0", ["--", "exit", "0"], 0, "Installazione completata", None),
            ("ends with 7", ["--", "exit", "7"], 5, "terminato con stato 7", None),
            ("ended by a signal", ["--", "signal"], 5, "terminato dal segnale 15", None),
            ("sleeps 2 s", ["--", "sleep", "2"], 0, "Installazione completata", True),
            ("sleeps 2 s, --no-wait", ["--no-wait", "--", "sleep", "2"], 0, "Installazione completata", False),
            ("--quiet", ["-q", "--", "exit", "0"], 0, "Installazione completata", None),
            ("options after -- are the program's", ["--", "-y", "--no-run"], 0, "Installazione completata",
             None),
        ]
        for name, args, status, last, waited in cases:
            with self.subTest(name):
                cwd = self.workdir()
                # Files, not pipes: a program not waited for keeps a pipe open after the installer.
                out_path, err_path = os.path.join(self.tmp, "out"), os.path.join(self.tmp, "err")
                with open(out_path, "wb") as out, open(err_path, "wb") as err:
                    began = time.monotonic()
                    returncode = subprocess.run([installer, "-y", "-t", "dest", *args], cwd=cwd,
                                                stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                                timeout=60).returncode
                    elapsed = time.monotonic() - began
                with open(err_path, "rb") as f:
                    stderr = f.read()
                self.assertEqual(returncode, status, stderr)
                self.assertIn(last, stderr.decode().strip().splitlines()[-1])
                dest = os.path.join(cwd, "dest")
                wait_for(os.path.join(dest, "args"))
                with open(out_path, "rb") as f:
                    self.assertIn(b"uscita del programma\n", f.read(), "the program's output is its own")
                extra = args[args.index("--") + 1:]
                with open(os.path.join(dest, "args")) as f:
                    self.assertEqual(f.read().splitlines(), ["licenza", *extra])
                if waited is not None:
                    slept = os.path.join(dest, "slept")
                    self.assertEqual(os.path.exists(slept), waited)
                    self.assertEqual(elapsed >= 2, waited, elapsed)
                    if not waited:
                        self.assertTrue(wait_for(slept), "the program went on after the installer ended")

        # On one stream, the program writes after the installer's last line.
        cwd = self.workdir()
        both = subprocess.run([installer, "-y", "-t", "dest"], cwd=cwd, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(both.returncode, 0, both.stdout)
        lines = both.stdout.decode().splitlines()
        self.assertEqual(lines[-1], "uscita del programma", lines)
        self.assertTrue(lines[-2].startswith("Installazione completata"), lines)

    def test_a_launch_skipped_for_safety_is_named_and_ends_with_status_5(self):
        f = self.fixture
        cwd = self.workdir()
        dest = os.path.join(cwd, "dest")
        os.makedirs(dest)
        os.chmod(dest, 0o777)
        result = run([f.plain, "-y", "-t", "dest"], cwd)
        self.assertEqual(result.returncode, 5, result.stderr)
        outcome = result.stderr.decode().strip().splitlines()[-1]
        self.assertIn("Installazione completata", outcome)
        self.assertIn("Programma non avviato", outcome)
        self.assertIn("altri utenti", outcome)
        self.assertFalse(os.path.exists(os.path.join(dest, MARKER)))
        self.assertEqual(run([f.plain, "-y", "-t", "dest", "--overwrite", "all", "--no-run"], cwd).returncode, 0,
                         "a program not asked for is no failure")

    def test_list_shows_what_unzip_lists_and_the_program(self):
        cwd = self.workdir()
        result = run([self.fixture.plain, "--list"], cwd)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        with zipfile.ZipFile(self.fixture.plain) as z:
            for info in z.infolist():
                self.assertTrue(any(line.split()[0] == str(info.file_size) and line.endswith(" " + info.filename)
                                    for line in lines), info.filename)
        self.assertIn("Programma avviato: bin/start.sh", lines)
        self.assertEqual(os.listdir(cwd), [], "a listing writes nothing")

    def test_check_verifies_every_entry_and_writes_nothing(self):
        f = self.fixture
        damaged_data = self.damaged(f.plain, "data")
        damaged_directory = self.damaged(f.plain, "directory")
        # (name, installer, arguments, exit status, text in the report)
        cases = [
            ("good installer", f.plain, [], 0, "4 voci verificate, 0 con errori"),
            ("encrypted with its password", f.encrypted, ["--password-file", f.password_file], 0,
             "0 con errori"),
            ("encrypted without a password", f.encrypted, [], 2, "serve una password"),
            ("changed entry data", damaged_data, [], 2, "Errore CRC"),
            ("damaged central directory", damaged_directory, [], 3, "Impossibile leggere header"),
        ]
        for name, installer, args, status, text in cases:
            with self.subTest(name):
                cwd = self.workdir()
                result = run([installer, "--check", *args], cwd)
                self.assertEqual(result.returncode, status, result.stdout)
                # Failures go to standard error, the verified entries and the count to standard output.
                where = result.stdout if status == 0 else result.stderr
                self.assertIn(text, where.decode())
                if status != 0:
                    self.assertNotIn(text, result.stdout.decode())
                    self.assertNotIn(b"ERRORE", result.stdout)
                self.assertEqual(os.listdir(cwd), [], "a check writes nothing")
                quiet = run([installer, "--check", "--quiet", *args], cwd)
                self.assertEqual((quiet.returncode, quiet.stdout), (status, b""))
                self.assertEqual(quiet.stderr != b"", status != 0, "--quiet keeps the failures")

    def test_typed_folders_read_a_leading_tilde_as_home_and_the_outcome_names_the_absolute_folder(self):
        # (name, arguments, keys on standard input, folder installed into: below "home" or the
        #  current folder)
        cases = [
            ("--target below home", ["-y", "--overwrite", "all", "--target", "~/app"], None, "home/app"),
            ("--target home itself", ["-y", "--overwrite", "all", "-t~"], None, "home"),
            ("--target relative", ["-y", "--overwrite", "all", "--target", "./dest/"], None, "cwd/dest"),
            ("--target naming a user stays as typed", ["-y", "--overwrite", "all", "--target", "~nobody/x"], None,
             "cwd/~nobody/x"),
            ("typed in the folder field", ["--overwrite", "all"], b"\x15~/typed\n", "home/typed"),
            ("the empty field is the current folder", ["--overwrite", "all"], b"\x15\n", "cwd"),
        ]
        for name, args, keys, where in cases:
            with self.subTest(name):
                root = self.workdir()
                home = os.path.join(root, "home")
                cwd = os.path.join(root, "cwd")
                os.makedirs(home)
                os.makedirs(cwd)
                env = dict(os.environ, HOME=home)
                # The program is started from the install folder, after which the outcome line
                # is written: the folder named must still be the one installed into.
                result = run([self.fixture.plain, *args], cwd, input_bytes=keys, env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                dest = os.path.join(root, where)
                self.assertTrue(os.path.isfile(os.path.join(dest, "a.txt")), os.listdir(root))
                self.assertFalse(os.path.exists(os.path.join(cwd, "~")), "a folder named ~ was made")
                outcome = result.stderr.decode().strip().splitlines()[-1]
                self.assertEqual(outcome, "Installazione completata in %s." % dest)

    def test_porcelain_listings_agree_with_zipfile_for_names_with_tabs_line_breaks_and_utf8(self):
        src = os.path.join(self.tmp, "odd-names")
        names = ["tab\there.txt", "line\nbreak.txt", "caff\u00e8 \u65e5\u672c.txt", "question?.txt", "sub/plain.txt"]
        for name in names:
            path = os.path.join(src, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(name.encode() * 20)
        installer = os.path.join(self.tmp, "setup-odd")
        subprocess.run([MKSFX, "--stub", STUB, "-o", installer, "-C", src, "."], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with zipfile.ZipFile(installer) as z:
            expected = [(str(i.file_size), str(i.compress_size),
                         {zipfile.ZIP_STORED: "stored", zipfile.ZIP_DEFLATED: "deflated"}[i.compress_type],
                         "%08x" % i.CRC, i.filename) for i in z.infolist()]

        def unescape(field):
            return re.sub(r"\\(x[0-9a-f]{2}|.)", lambda m: {"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}.get(
                m.group(1), chr(int(m.group(1)[1:], 16)) if m.group(1)[0] == "x" else None), field)

        cwd = self.workdir()
        porcelain = run([installer, "--list", "--porcelain"], cwd)
        self.assertEqual(porcelain.returncode, 0, porcelain.stderr)
        lines = porcelain.stdout.decode().split("\n")
        self.assertEqual(lines.pop(), "", "every record ends with a line break")
        records = [line.split("\t") for line in lines]
        self.assertTrue(all(len(r) == 5 for r in records), records)
        self.assertEqual([tuple(r[:4]) + (unescape(r[4]),) for r in records], expected)

        for flag in ["-0", "--null", "--porcelain --null"]:
            with self.subTest(flag):
                nul = run([installer, "--list", *flag.split()], cwd)
                self.assertEqual(nul.returncode, 0, nul.stderr)
                records = nul.stdout.decode().split("\0")
                self.assertEqual(records.pop(), "", "every record ends with a NUL")
                self.assertEqual([tuple(r.split("\t", 4)) for r in records], expected)
        self.assertEqual(os.listdir(cwd), [], "a listing writes nothing")

    def test_a_damaged_archive_is_reported_on_standard_error_in_every_listing(self):
        damaged = self.damaged(self.fixture.plain, "directory")
        for args in (["--list"], ["--list", "--porcelain"], ["--list", "-0"]):
            with self.subTest(args=args):
                result = run([damaged, *args], self.workdir())
                self.assertEqual(result.returncode, 3)
                self.assertIn(b"Impossibile leggere header", result.stderr)
                self.assertNotIn(b"Impossibile leggere header", result.stdout)

    def damaged(self, installer, where):
        with open(installer, "rb") as f:
            image = bytearray(f.read())
        if where == "data":
            at = image.index(b"secondo\n")  # stored: too small to deflate
            image[at] ^= 0x20
        else:
            image[image.rindex(b"PK\x01\x02") + 1] ^= 0xFF
        path = installer + "-" + where
        with open(path, "wb") as f:
            f.write(image)
        os.chmod(path, 0o755)
        return path

    def test_help_and_version(self):
        cwd = self.workdir()
        help_run = run([self.fixture.plain, "--help"], cwd)
        self.assertEqual(help_run.returncode, 0)
        text = help_run.stdout.decode()
        for option in ["--target", "--yes", "--overwrite", "--password-file", "--threads", "--no-run", "--no-wait", "--list",
                       "--check", "--quiet", "--help", "--version"]:
            self.assertIn(option, text)
        for status in "012345":
            self.assertRegex(text, r"\n  %s  " % status)
        self.assertEqual(run([self.fixture.plain, "-h"], cwd).stdout, help_run.stdout)
        version = run([self.fixture.plain, "--version"], cwd)
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout.decode(), r"^sfxkit-stub \d+\.\d+\.\d+\n$")
        self.assertEqual(os.listdir(cwd), [])

    def test_bad_usages_are_refused_with_status_4(self):
        missing = os.path.join(self.tmp, "no-such-file")
        empty = os.path.join(self.tmp, "empty-password")
        open(empty, "w").close()
        long_password = os.path.join(self.tmp, "long-password")
        with open(long_password, "w") as f:
            f.write("x" * 80 + "\n")
        # (arguments, text the message names)
        cases = [
            (["--bogus"], "'--bogus'"),
            (["-x"], "'-x'"),
            (["--target"], "--target"),
            (["-t"], "--target"),
            (["--yes=1"], "--yes"),
            (["--overwrite", "maybe"], "'maybe'"),
            (["--list", "--check"], "--list"),
            (["--list", "--target", "dest"], "--target"),
            (["--check", "--yes"], "--yes"),
            (["stray"], "'stray'"),
            (["--list", "--", "x"], "--list"),
            (["--check", "--", "x"], "--check"),
            (["-y", "--overwrite", "all", "--no-run", "--", "x"], "--no-run"),
            (["--list", "--no-wait"], "--no-wait"),
            (["--yes", "--overwrite", "ask"], "--overwrite ask"),
            (["--target", "d" * 256], "--target"),
            (["--target", ""], "--target ."),
            (["-y", "--overwrite", "all", "--target="], "--target"),
            (["--threads", "0"], "'0'"),
            (["--threads=33"], "'33'"),
            (["--threads", "2x"], "'2x'"),
            (["--threads", "-1"], "'-1'"),
            (["--threads"], "--threads"),
            (["--porcelain"], "--porcelain"),
            (["--check", "-0"], "--null"),
            (["--list", "--porcelain", "--check"], "--check"),
            (["-y", "--overwrite", "all", "--password-file", missing], missing),
            (["-y", "--overwrite", "all", "--password-file", empty], empty),
            (["-y", "--overwrite", "all", "--password-file", long_password], "79"),
            (["-y", "--overwrite", "all", "--password-file", "/dev/zero"], "/dev/zero"),
            (["-y", "--overwrite", "all", "--password-file", self.tmp], self.tmp),
        ]
        for args, named in cases:
            with self.subTest(args=args[:3]):
                cwd = self.workdir()
                result = run([self.fixture.plain, *args], cwd)
                self.assertEqual(result.returncode, 4, result.stderr)
                self.assertIn(named, result.stderr.decode())
                self.assertIn("--help", result.stderr.decode())
                self.assertEqual(result.stdout, b"")
                self.assertEqual(os.listdir(cwd), [], "a refused usage installs nothing")


if __name__ == "__main__":
    unittest.main()
