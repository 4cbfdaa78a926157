#!/usr/bin/env python3
"""End-to-end tests of the Windows stub under Wine, driven by keys as a person would drive it.

One session (a virtual X display with a window manager, and one Wine prefix) serves every case
of a run:

    wine_e2e.py --session DIR --stub STUB --shots DIR setup
    wine_e2e.py --session DIR --stub STUB --shots DIR case NAME
    wine_e2e.py --session DIR --stub STUB --shots DIR cleanup
    wine_e2e.py --session DIR --stub STUB --shots DIR list      (the case names)

Each case builds its installer from the padded stub, the 8-byte prefix and a ZIP made by
Info-ZIP zip (7-Zip for encrypted entries), runs it with wine64, finds its windows with xdotool, reads their controls with a
small helper program running in the same prefix, types keys, and compares what was installed
with unzip's extraction of the same archive. A screenshot of each dialog goes to the shots
folder. Exit status 77 means the case was skipped (no Windows stub was built).
"""
import argparse
import calendar
import filecmp
import io
import json
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
from installer_images import installer_image  # noqa: E402

SKIP = 77
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
CROSS_CC = "x86_64-w64-mingw32-gcc"
CROSS_CXX = "x86_64-w64-mingw32-g++"
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
# Waits below are upper bounds for slow machines, not measurements: each returns as soon as
# what it waits for has happened.
WINDOW_WAIT = 120
EXIT_WAIT = 180
CONTROLS_WAIT = 10

MAIN = "Installazione Ebook"
FILE_EXIST = "Conferma sovrascrittura di..."
PASSWD = "Inserisci Password..."
ERROR = "Errore"


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ------------------------------------------------------------------------------------------
# The session


def load_state(session):
    with open(os.path.join(session, "state.json")) as f:
        return json.load(f)


def wine_env(state):
    env = dict(os.environ)
    env.update(
        DISPLAY=state["display"],
        WINEPREFIX=state["prefix"],
        WINEDEBUG="-all",
        # No Mono or Gecko download prompts, no desktop menu entries.
        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
        LC_ALL="C.UTF-8",
    )
    return env


def detached(args, env, log):
    """Starts a long-lived helper in its own session, its output in `log`, so that the test
    that started it can end while it runs on."""
    with open(log, "ab") as out:
        return subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT, start_new_session=True)


def run_wine(state, args, cwd=None):
    """Runs a Windows console program to its end; returns its status and output. The output
    goes through a file, not a pipe: the first program of a session starts Wine's own helper
    processes, which would inherit a pipe and hold it open long after the program ended."""
    with tempfile.TemporaryFile() as out:
        process = subprocess.Popen([WINE, *args], cwd=cwd, env=wine_env(state),
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        try:
            process.wait(EXIT_WAIT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise Failure("%s did not end" % os.path.basename(args[0]))
        out.seek(0)
        return process.returncode, out.read()


def wait_until(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(0.25)
    raise Failure("gave up waiting for " + what)


def setup(args):
    session = args.session
    os.makedirs(session, exist_ok=True)
    prefix = tempfile.mkdtemp(prefix="sfxkit-wine-")
    state = {"prefix": prefix, "pids": []}
    log = os.path.join(session, "session.log")

    read_end, write_end = os.pipe()
    with open(log, "ab") as out:
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, pass_fds=(write_end,),
            start_new_session=True)
    os.close(write_end)
    state["pids"].append(xvfb.pid)
    number = b""
    with os.fdopen(read_end, "rb") as r:
        while not number.endswith(b"\n"):
            chunk = r.read(1)
            if not chunk:
                break
            number += chunk
    check(number.strip(), "Xvfb did not start (see %s)" % log)
    state["display"] = ":" + number.decode().strip()
    save_state(session, state)

    env = wine_env(state)
    openbox = detached(["openbox", "--sm-disable"], env, log)
    state["pids"].append(openbox.pid)
    save_state(session, state)
    wait_until(lambda: subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                      capture_output=True, text=True).stdout.count("window id"),
               60, "the window manager")

    subprocess.run([WINE, "wineboot", "--init"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    subprocess.run([WINESERVER, "-w"], env=env, check=True)
    # One server for the whole session: no case waits for a server to start or to time out,
    # and no server started by a case holds that case's output open. Cleanup ends it.
    detached([WINESERVER, "-p"], env, log)

    tools = os.path.join(prefix, "drive_c", "sfxtest")
    os.makedirs(tools, exist_ok=True)
    subprocess.run([CROSS_CC, "-O2", "-o", os.path.join(tools, "wintext.exe"),
                    os.path.join(HERE, "wintext.c")], check=True)
    subprocess.run([CROSS_CC, "-O2", "-mwindows", "-o", os.path.join(tools, "launched.exe"),
                    os.path.join(HERE, "launched.c")], check=True)
    os.makedirs(args.shots, exist_ok=True)
    print("Wine session on display %s, prefix %s" % (state["display"], prefix))
    return 0


def save_state(session, state):
    with open(os.path.join(session, "state.json"), "w") as f:
        json.dump(state, f)


def cleanup(args):
    path = os.path.join(args.session, "state.json")
    if not os.path.exists(path):
        return 0
    state = load_state(args.session)
    if "display" in state:
        subprocess.run([WINESERVER, "-k"], env=wine_env(state), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    for pid in reversed(state["pids"]):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    shutil.rmtree(state["prefix"], ignore_errors=True)
    os.remove(path)
    return 0


# ------------------------------------------------------------------------------------------
# Driving the installer


class Installer:
    """One run of an installer in the session: its windows, its keys, its process."""

    def __init__(self, state, shots, name, image, folder="sfxtest", env=None):
        """Runs `image` as NAME.exe from `folder` (below C:\\, also its current folder), with
        `env` added to the session's environment."""
        self.state = state
        self.env = dict(wine_env(state), **(env or {}))
        self.shots = shots
        self.drive_c = os.path.join(state["prefix"], "drive_c")
        work = os.path.join(self.drive_c, folder)
        os.makedirs(work, exist_ok=True)
        self.path = os.path.join(work, name + ".exe")
        with open(self.path, "wb") as f:
            f.write(image)
        self.log = open(os.path.join(self.drive_c, "sfxtest", name + ".log"), "wb")
        self.process = subprocess.Popen([WINE, self.path], cwd=work, env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)

    def windows(self, caption):
        pattern = "".join("\\" + ch if ch in ".^$*+?()[]{}|\\" else ch for ch in caption)
        result = self.xdotool("search", "--name", "^%s$" % pattern)
        return set(result.stdout.split())

    def wait_window(self, caption, seen=()):
        """The X window of a new top-level window with this caption, once it is shown."""
        def found():
            check(self.process.poll() is None,
                  "the installer ended while a window \"%s\" was awaited" % caption)
            fresh = self.windows(caption) - set(seen)
            return max(fresh, key=int) if fresh else None
        window = wait_until(found, WINDOW_WAIT, "the window \"%s\"" % caption)
        wait_until(lambda: self.xdotool("windowactivate", "--sync", window).returncode == 0,
                   WINDOW_WAIT, "the window \"%s\" to take the focus" % caption)
        # The window is mapped before its controls exist; keys typed earlier would be lost.
        wait_until(lambda: self.read_controls(caption), WINDOW_WAIT,
                   "the controls of the window \"%s\"" % caption)
        return window

    def keys(self, *keys):
        self.xdotool("key", "--delay", "80", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "80", text)

    def controls(self, caption):
        """{id: (class, text)} of the window with this caption, read from inside Wine."""
        # One read can fail on a loaded machine although the window stands (Wine's console
        # program start is not always clean), so a failed read is tried again before it counts.
        def read():
            found = self.read_controls(caption)
            return None if found is None else (found,)
        try:
            return wait_until(read, CONTROLS_WAIT, "the controls of the window \"%s\"" % caption)[0]
        except Failure:
            raise Failure("no window \"%s\" to read" % caption)

    def read_controls(self, caption):
        """The controls of the window with this caption, or None when there is no such window."""
        tool = os.path.join(self.drive_c, "sfxtest", "wintext.exe")
        status, output = run_wine(self.state, [tool, caption])
        if status != 0:
            return None
        found = {}
        for line in output.decode("utf-8").splitlines():
            ident, cls, text = line.split("\t", 2)
            found[int(ident)] = (cls.lower(), text.replace("\\r", "\r").replace("\\n", "\n"))
        return found

    def screenshot(self, name):
        subprocess.run(["import", "-window", "root", os.path.join(self.shots, name + ".png")],
                       env=self.env, check=True)

    def wait_exit(self):
        """Waits for the installer to end; returns its exit status."""
        try:
            return self.process.wait(EXIT_WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure("the installer did not end")
        finally:
            self.log.close()

    def main_window(self):
        return self.wait_window(MAIN)


# ------------------------------------------------------------------------------------------
# Archives and trees


LICENCE = b"Contratto di licenza di prova.\r\nInstallando si accettano queste condizioni.\r\n"


def payload_files(rng):
    """A tree with folders, stored and deflated, empty, binary and multi-window entries."""
    words = [b"capitolo", b"pagina", b"libro", b"indice", b"nota", b"autore", b"testo"]
    long_text = b" ".join(rng.choice(words) for _ in range(80000))
    return {
        "leggimi.txt": b"Benvenuti.\r\n",
        "vuoto.txt": b"",
        "docs/capitolo 1/testo.txt": long_text,
        "docs/immagine.bin": bytes(rng.getrandbits(8) for _ in range(70000)),
        "docs/note/indice.txt": b"indice\r\n" * 500,
    }


def make_zip(folder, files, zip_path, password=None):
    """Writes the files below `folder` and packs them, .bin entries stored and the others
    deflated, with no extra fields, data descriptors or folder entries. Info-ZIP zip packs
    plain archives (the licence first); 7-Zip packs encrypted ones, since zip gives every
    encrypted entry a data descriptor."""
    files = dict(files, **{"!!licenza.txt": LICENCE})
    for name, data in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    stored = sorted(n for n in files if n.endswith(".bin"))
    deflated = ["!!licenza.txt"] + sorted(n for n in files if n not in stored and n != "!!licenza.txt")
    if password:
        seven = ["7z", "a", "-bd", "-tzip", "-p" + password, "-mem=ZipCrypto", "-mtc=off",
                 "-mta=off", "-mtm=off", zip_path]
        for level, names in (("-mx=0", stored), ("-mx=5", deflated)):
            subprocess.run(seven + [level, "--"] + names, cwd=folder, check=True,
                           stdout=subprocess.DEVNULL)
    else:
        subprocess.run(["zip", "-q", "-X", "-D", "-n", ".bin", zip_path, "!!licenza.txt"] +
                       sorted(n for n in files if n != "!!licenza.txt"),
                       cwd=folder, check=True)
    with zipfile.ZipFile(zip_path) as z:
        for info in z.infolist():
            check(info.flag_bits & 8 == 0, "a data descriptor for " + info.filename)
            check(not info.extra, "an extra field for " + info.filename)
            check(not info.filename.endswith("/"), "a folder entry " + info.filename)
            check(bool(info.flag_bits & 1) == bool(password), "encryption of " + info.filename)
            check(info.filename not in stored or info.compress_type == zipfile.ZIP_STORED,
                  "the method of " + info.filename)
        check(any(i.compress_type == zipfile.ZIP_DEFLATED for i in z.infolist()),
              "no deflated entry")
    with open(zip_path, "rb") as f:
        return f.read()


def unzip_tree(zip_path, folder, password=None):
    command = ["unzip", "-q", "-o"]
    if password:
        command += ["-P", password]
    subprocess.run(command + [zip_path, "-d", folder], check=True)


def tree(folder):
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder)] = path
    return found


def check_same_tree(expected_folder, actual_folder):
    expected, actual = tree(expected_folder), tree(actual_folder)
    check(sorted(actual) == sorted(expected),
          "installed files %s, unzip made %s" % (sorted(actual), sorted(expected)))
    for name in expected:
        check(filecmp.cmp(expected[name], actual[name], shallow=False),
              "%s differs from unzip's copy" % name)


# ------------------------------------------------------------------------------------------
# The cases


class Case:
    def __init__(self, args, name):
        self.state = load_state(args.session)
        with open(args.stub, "rb") as f:
            self.stub = f.read()
        self.stub_path = args.stub
        self.mksfx = args.mksfx
        self.shots = args.shots
        self.name = name
        self.scratch = tempfile.mkdtemp(prefix="sfxkit-case-")
        self.drive_c = os.path.join(self.state["prefix"], "drive_c")
        self.rng = random.Random(name)
        self.installers = []

    def archive(self, files, password=None):
        self.zip_path = os.path.join(self.scratch, "payload.zip")
        return make_zip(os.path.join(self.scratch, "src"), files, self.zip_path, password)

    def reference(self, password=None):
        folder = os.path.join(self.scratch, "unzip")
        unzip_tree(self.zip_path, folder, password)
        return folder

    def run(self, image, folder="sfxtest", env=None):
        installer = Installer(self.state, self.shots, self.name, image, folder, env)
        self.installers.append(installer)
        return installer

    def close_installers(self):
        """Ends the installers still running, so that no later run meets their windows."""
        for installer in self.installers:
            if installer.process.poll() is None:
                installer.process.kill()
                installer.process.wait()

    def close(self):
        """Ends what a failed case left running, so that no later case meets its windows."""
        self.close_installers()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def fresh_folder(self, name):
        path = os.path.join(self.drive_c, name)
        shutil.rmtree(path, ignore_errors=True)
        return path


def check_status(status, expected):
    check(status == expected, "exit status %d, expected %d" % (status, expected))


def case_main_window_then_escape(c):
    image = installer_image(c.stub, c.archive(payload_files(c.rng)))
    kvr = c.fresh_folder("kvr")
    run = c.run(image)
    run.main_window()
    controls = run.controls(MAIN)
    check(controls[101][1] == "c:\\kvr", "the folder field shows %r" % controls[101][1])
    check("Contratto di licenza di prova." in controls[701][1],
          "the licence box shows %r" % controls[701][1])
    check(controls[1][1] == "&Installa" and controls[2][1] == "E&sci",
          "the buttons read %r and %r" % (controls[1][1], controls[2][1]))
    run.screenshot("main-window")
    run.keys("Escape")
    check_status(run.wait_exit(), 1)
    check(not os.path.exists(kvr), "Esc installed files")


def case_typed_folder_installs_the_archive(c):
    image = installer_image(c.stub, c.archive(payload_files(c.rng)))
    target = c.fresh_folder("libri")
    run = c.run(image)
    run.main_window()
    run.keys("End", "shift+Home", "BackSpace")
    run.type("c:\\libri\\nuovi")
    run.keys("Return")
    check_status(run.wait_exit(), 0)
    check_same_tree(c.reference(), os.path.join(target, "nuovi"))


def case_yes_to_all_overwrites_every_existing_file(c):
    files = payload_files(c.rng)
    image = installer_image(c.stub, c.archive(files))
    kvr = c.fresh_folder("kvr")
    for name in ("leggimi.txt", "docs/immagine.bin", "docs/note/indice.txt"):
        path = os.path.join(kvr, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"vecchio contenuto")
    run = c.run(image)
    run.main_window()
    run.keys("Return")
    run.wait_window(FILE_EXIST)
    controls = run.controls(FILE_EXIST)
    check(controls[101][1] == "immagine.bin  esiste, sovrascrivo?",
          "the question reads %r" % controls[101][1])
    check(controls[1][1] == "&Sì" and controls[401][1] == "Sì a &tutti",
          "the choices read %r and %r" % (controls[1][1], controls[401][1]))
    run.screenshot("file-exist")
    run.keys("alt+t", "Return")
    check_status(run.wait_exit(), 0)
    check_same_tree(c.reference(), kvr)


def passes_password_check(archive, password):
    """Whether `password` passes the one-byte check of the first encrypted entry of `archive`.

    A wrong password slips through with a chance of 1 in 256, depending on the random encryption
    header the archiver wrote, so a test that needs one refused picks it with this."""
    crc_table = []
    for n in range(256):
        value = n
        for _ in range(8):
            value = (value >> 1) ^ 0xEDB88320 if value & 1 else value >> 1
        crc_table.append(value)
    header = 0
    while True:
        flags, = struct.unpack_from("<H", archive, header + 6)
        size, = struct.unpack_from("<I", archive, header + 18)
        name_length, extra_length = struct.unpack_from("<HH", archive, header + 26)
        data = header + 30 + name_length + extra_length
        if flags & 1:
            break
        header = data + size
        if flags & 8:
            header += 16 if archive[header:header + 4] == b"PK\x07\x08" else 12
    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(byte):
        keys[0] = crc_table[(keys[0] ^ byte) & 0xFF] ^ (keys[0] >> 8)
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = crc_table[(keys[2] ^ (keys[1] >> 24)) & 0xFF] ^ (keys[2] >> 8)

    for byte in password.encode("cp1252"):
        update(byte)
    plain = 0
    for byte in archive[data:data + 12]:
        t = (keys[2] & 0xFFFF) | 2
        plain = byte ^ (((t * (t ^ 1)) >> 8) & 0xFF)
        update(plain)
    time_field, = struct.unpack_from("<H", archive, header + 10)
    crc, = struct.unpack_from("<I", archive, header + 14)
    return plain == ((time_field >> 8) if flags & 8 else (crc >> 24))


def case_password_is_asked_again_until_right(c):
    archive = c.archive(payload_files(c.rng), password="segreto")
    wrong = next(w for w in ("sbagliata%d" % i for i in range(1000))
                 if not passes_password_check(archive, w))
    image = installer_image(c.stub, archive)
    kvr = c.fresh_folder("kvr")
    run = c.run(image)
    run.main_window()
    run.keys("Return")
    first = run.wait_window(PASSWD)
    run.screenshot("password")
    run.type(wrong)
    run.keys("Return")
    run.wait_window(PASSWD, seen={first})
    run.type("segreto")
    run.keys("Return")
    check_status(run.wait_exit(), 0)
    check_same_tree(c.reference("segreto"), kvr)


def case_corrupted_entry_reports_crc_error(c):
    # The entry that fails its check overwrites a file: the old file must come through whole, and
    # no temporary name may be left.
    archive = bytearray(c.archive(payload_files(c.rng)))
    with zipfile.ZipFile(c.zip_path) as z:
        info = z.getinfo("docs/immagine.bin")
    check(info.compress_type == zipfile.ZIP_STORED, "immagine.bin should be stored")
    name_length, extra_length = struct.unpack_from("<HH", archive, info.header_offset + 26)
    archive[info.header_offset + 30 + name_length + extra_length + 1000] ^= 0x55
    kvr = c.fresh_folder("kvr")
    old = os.path.join(kvr, "docs", "immagine.bin")
    os.makedirs(os.path.dirname(old))
    with open(old, "wb") as f:
        f.write(b"vecchio contenuto")
    run = c.run(installer_image(c.stub, bytes(archive)))
    run.main_window()
    run.keys("Return")
    run.wait_window(FILE_EXIST)
    run.keys("Return")
    run.wait_window(ERROR)
    texts = [text for _, text in run.controls(ERROR).values()]
    check("Errore CRC" in texts, "the message box reads %r" % texts)
    run.screenshot("crc-error")
    run.keys("Return")
    check_status(run.wait_exit(), 2)
    with open(old, "rb") as f:
        check(f.read() == b"vecchio contenuto", "the file the entry would have replaced was changed")
    left = [os.path.join(top, name) for top, _, names in os.walk(kvr) for name in names if name.startswith(".sfx-")]
    check(not left, "temporary files left behind: %r" % left)


# Names that Windows would take for a device, cut silently or read as an alternate data stream;
# names holding control characters; names as long as MAX_PATH, one of them 130 folders deep.
UNSAFE_NAMES = ["NUL", "docs/com1.txt", "Aux.log", "nome.", "spazio ", "flusso.txt:nascosto",
                "riga\nnuova.txt", "canc\x7f.txt", "a/" * 130 + "f", "n" * 260]


def case_unsafe_names_are_refused(c):
    for bad in UNSAFE_NAMES:
        zip_path = os.path.join(c.scratch, "devices.zip")
        with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("!!licenza.txt", LICENCE)
            z.writestr("leggimi.txt", b"Benvenuti.\r\n")
            z.writestr(bad, b"contenuto")
        with open(zip_path, "rb") as f:
            archive = f.read()
        kvr = c.fresh_folder("kvr")
        run = c.run(installer_image(c.stub, archive))
        run.wait_window(ERROR)
        texts = [text for _, text in run.controls(ERROR).values()]
        check("Errore di filename in archivio." in texts, "%r: the message box reads %r" % (bad[:40], texts))
        run.keys("Return")
        run.main_window()
        run.keys("Escape")
        check_status(run.wait_exit(), 1)
        check(not os.path.exists(kvr), "%r: files were installed" % bad[:40])


def case_installed_files_keep_the_archive_times(c):
    """Each file gets the time its archive records: the extended timestamp of the local header,
    else of the central directory (to the second, which a DOS time cannot hold), else the DOS
    time as local time. The run is in UTC, so local time is UTC; so is this machine's."""
    os.environ["TZ"] = "UTC"
    local_stamp, central_stamp = 1600000001, 1700000003
    dos_time = (2021, 7, 6, 12, 30, 40)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, stamp in (("tempo/locale.txt", local_stamp), ("tempo/centrale.txt", central_stamp)):
            info = zipfile.ZipInfo(name, date_time=time.gmtime(stamp - 3601)[:6])
            info.extra = struct.pack("<HHBI", 0x5455, 5, 1, stamp)
            z.writestr(info, name.encode() + b"\r\n")
        z.writestr(zipfile.ZipInfo("tempo/dos.txt", date_time=dos_time), b"dos\r\n")
    archive = bytearray(out.getvalue())
    with zipfile.ZipFile(io.BytesIO(bytes(archive))) as z:
        info = z.getinfo("tempo/centrale.txt")
    # Its local header keeps an extra block of the same size under a tag nobody reads.
    name_length = struct.unpack_from("<H", archive, info.header_offset + 26)[0]
    struct.pack_into("<H", archive, info.header_offset + 30 + name_length, 0xCAFE)
    kvr = c.fresh_folder("kvr")
    run = c.run(installer_image(c.stub, bytes(archive)))
    run.main_window()
    run.keys("Return")
    check_status(run.wait_exit(), 0)
    expected = {"locale.txt": local_stamp, "centrale.txt": central_stamp, "dos.txt": calendar.timegm(dos_time)}
    found = {name: int(os.stat(os.path.join(kvr, "tempo", name)).st_mtime) for name in expected}
    check(found == expected, "installed times %r, the archive records %r" % (found, expected))


def launch_record(folder, what="the installed program"):
    """(arguments, current folder, own path) of the launched.exe that ran in `folder`, once it
    has written them."""
    marker = os.path.join(folder, "launched.txt")
    wait_until(lambda: os.path.exists(marker) and open(marker, "rb").read().count(b"\n") == 3,
               WINDOW_WAIT, what + " to run")
    with open(marker, "rb") as f:
        return tuple(f.read().decode("utf-8").splitlines())


def case_installed_launcher_is_started(c):
    with open(os.path.join(c.drive_c, "sfxtest", "launched.exe"), "rb") as f:
        launcher = f.read()
    files = dict(payload_files(c.rng), **{"bin/zantdemo.exe": launcher})
    image = installer_image(c.stub, c.archive(files))
    kvr = c.fresh_folder("kvr")
    run = c.run(image)
    run.main_window()
    run.keys("Return")
    check_status(run.wait_exit(), 0)
    arguments, folder, program = launch_record(kvr)
    check(arguments == "/INIT", "the program got the arguments %r" % arguments)
    check(folder.lower() == "c:\\kvr", "the program ran in %r" % folder)
    check(program.lower() == "c:\\kvr\\bin\\zantdemo.exe", "%r ran" % program)


def case_mksfx_installer_asks_password_and_runs_its_command(c):
    """An installer packed by mksfx with the Windows stub: licence, password and a command to
    run, installed by keys; what it installs equals unzip's extraction of the installer."""
    if not c.mksfx:
        raise Skip("no mksfx was built to pack with")
    files = dict(payload_files(c.rng))
    with open(os.path.join(c.drive_c, "sfxtest", "launched.exe"), "rb") as f:
        files["launched.exe"] = f.read()
    source = os.path.join(c.scratch, "src")
    for name, data in files.items():
        path = os.path.join(source, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    licence = os.path.join(c.scratch, "licenza.txt")
    with open(licence, "wb") as f:
        f.write(LICENCE)
    password = os.path.join(c.scratch, "password")
    with open(password, "w") as f:
        f.write("segreto\n")
    installer = os.path.join(c.scratch, "setup.exe")
    subprocess.run([c.mksfx, "--stub", c.stub_path, "-o", installer, "--licence", licence,
                    "--password-file", password, "--run", "launched.exe", "-C", source, "."],
                   check=True, stdout=subprocess.DEVNULL)
    reference = os.path.join(c.scratch, "unzip")
    unzip_tree(installer, reference, "segreto")
    with open(installer, "rb") as f:
        image = f.read()

    kvr = c.fresh_folder("kvr")
    run = c.run(image)
    run.main_window()
    check("Contratto di licenza di prova." in run.controls(MAIN)[701][1], "the licence is not shown")
    run.keys("Return")
    run.wait_window(PASSWD)
    run.type("segreto")
    run.keys("Return")
    check_status(run.wait_exit(), 0)
    arguments, folder, _ = launch_record(kvr)
    check(arguments == "/INIT" and folder.lower() == "c:\\kvr",
          "the program ran with %r in %r" % (arguments, folder))
    os.remove(os.path.join(kvr, "launched.txt"))
    check_same_tree(reference, kvr)


UTF8_NAMES = {
    "caff\u00e8.txt": b"caffe\r\n",
    "citt\u00e0/\u30ce\u30fc\u30c8.txt": b"nota\r\n" * 40,
    "\u65e5\u672c/\u00fcbersicht \u20ac.txt": b"uebersicht\r\n",
    "leggimi.txt": b"Benvenuti.\r\n",
}


def case_utf8_names_install_under_their_real_names(c):
    """Names marked UTF-8, packed by Python's zipfile, 7-Zip and mksfx, some outside
    code page 1252: installed under those names, as unzip extracts them; the overwrite question
    shows the real name."""
    source = os.path.join(c.scratch, "src")
    for name, data in UTF8_NAMES.items():
        path = os.path.join(source, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    # Info-ZIP zip 3.0 leaves the mark off (it stores the UTF-8 bytes unmarked, which the
    # Windows stub takes as code page bytes, as every unmarked name); Python's zipfile and 7-Zip
    # with -mcu=on mark every name that is not ASCII.
    images = []
    zipped = os.path.join(c.scratch, "python.zip")
    with zipfile.ZipFile(zipped, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in UTF8_NAMES.items():
            z.writestr(name, data)
    seven = os.path.join(c.scratch, "7z.zip")
    subprocess.run(["7z", "a", "-bd", "-tzip", "-mcu=on", "-mtc=off", "-mta=off", "-mtm=off",
                    seven, "."], cwd=source, check=True, stdout=subprocess.DEVNULL)
    for label, archive in (("python", zipped), ("7z", seven)):
        with open(archive, "rb") as f:
            images.append((label, archive, installer_image(c.stub, f.read())))
    if c.mksfx:
        packed = os.path.join(c.scratch, "setup.exe")
        subprocess.run([c.mksfx, "--stub", c.stub_path, "-o", packed, "-C", source, "."],
                       check=True, stdout=subprocess.DEVNULL)
        with open(packed, "rb") as f:
            images.append(("mksfx", packed, f.read()))
    for label, archive, image in images:
        with zipfile.ZipFile(archive) as z:
            for info in z.infolist():
                check(info.filename.isascii() or info.flag_bits & 0x800,
                      "%s left %s unmarked" % (label, info.filename))
        reference = os.path.join(c.scratch, "unzip-" + label)
        subprocess.run(["unzip", "-q", "-o", archive, "-d", reference], check=True,
                       env=dict(os.environ, LC_ALL="C.UTF-8"))
        kvr = c.fresh_folder("kvr")
        existing = os.path.join(kvr, "citt\u00e0", "\u30ce\u30fc\u30c8.txt")
        os.makedirs(os.path.dirname(existing))
        with open(existing, "wb") as f:
            f.write(b"vecchio")
        run = c.run(image)
        run.main_window()
        run.keys("Return")
        run.wait_window(FILE_EXIST)
        question = run.controls(FILE_EXIST)[101][1]
        check(question == "\u30ce\u30fc\u30c8.txt  esiste, sovrascrivo?",
              "%s: the question reads %r" % (label, question))
        run.keys("Return")
        check_status(run.wait_exit(), 0)
        check_same_tree(reference, kvr)


SIZE_MESSAGE = "Errore nella dimensione del file. Ripetere il download."


def self_signed_certificate(c):
    """A certificate made for this run and its key, encrypted with the password on the first
    line of the returned password file."""
    cert, key, password = (os.path.join(c.scratch, n) for n in ("cert.pem", "key.pem", "pass.txt"))
    with open(password, "w") as f:
        f.write("firma segreta\n")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-days", "2",
                    "-subj", "/CN=sfxkit test publisher", "-keyout", key, "-out", cert,
                    "-passout", "file:" + password], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return cert, key, password


def check_signature_intact(path, cert):
    """osslsigncode finds one signature whose digest matches the file, and with the certificate
    as the trusted root the signature verifies (without it the self-signed chain cannot)."""
    result = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", path],
                            capture_output=True, text=True)
    out = result.stdout + result.stderr
    digests = [line.split(":", 1)[1].strip() for line in out.splitlines()
               if line.startswith(("Current message digest", "Calculated message digest"))]
    check(len(digests) == 2 and digests[0] == digests[1],
          "%s: message digests %r" % (os.path.basename(path), digests))
    check(result.returncode == 0 and "Signature verification: ok" in out,
          "%s: osslsigncode verify says\n%s" % (os.path.basename(path), out))
    test = subprocess.run(["unzip", "-t", path], capture_output=True, text=True)
    check(test.returncode == 0 and "No errors detected" in test.stdout,
          "%s no longer opens as a ZIP:\n%s%s" % (os.path.basename(path), test.stdout, test.stderr))


def signed_installers(c):
    """The same installer signed by osslsigncode directly and by mksfx: {how: path}."""
    cert, key, password = self_signed_certificate(c)
    c.archive(payload_files(c.rng))
    if not c.mksfx:
        raise Skip("no mksfx was built to pack with")
    # The two-step way: mksfx packs (offsets that make the installer a ZIP), osslsigncode signs.
    unsigned = os.path.join(c.scratch, "unsigned.exe")
    subprocess.run([c.mksfx, "--stub", c.stub_path, "-o", unsigned, c.zip_path], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    made = {"osslsigncode": os.path.join(c.scratch, "signed-directly.exe")}
    subprocess.run(["osslsigncode", "sign", "-h", "sha256", "-certs", cert, "-key", key,
                    "-readpass", password, "-in", unsigned, "-out", made["osslsigncode"]],
                   check=True, stdout=subprocess.DEVNULL)
    made["mksfx"] = os.path.join(c.scratch, "signed-by-mksfx.exe")
    subprocess.run([c.mksfx, "--stub", c.stub_path, "-o", made["mksfx"], "--sign-cert", cert,
                    "--sign-key", key, "--sign-pass-file", password, c.zip_path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for path in made.values():
        check_signature_intact(path, cert)
    return made


def case_signed_installers_install_completely(c):
    reference = None
    for how, path in signed_installers(c).items():
        with open(path, "rb") as f:
            image = f.read()
        check(len(image) > os.path.getsize(os.path.join(c.scratch, "unsigned.exe")),
              "signing by %s appended nothing" % how)
        if reference is None:
            reference = c.reference()
        kvr = c.fresh_folder("kvr")
        run = c.run(image)
        run.main_window()
        run.keys("Return")
        run.wait_exit()
        check(run.process.returncode == 0,
              "the installer signed by %s ended with status %d" % (how, run.process.returncode))
        check_same_tree(reference, kvr)


def case_signed_installer_cut_or_extended_is_refused(c):
    signed = signed_installers(c)["osslsigncode"]
    with open(signed, "rb") as f:
        image = f.read()
    for how, damaged in (("a byte cut off", image[:-1]), ("a byte appended", image + b"\0")):
        kvr = c.fresh_folder("kvr")
        run = c.run(damaged)
        run.wait_window(ERROR)
        texts = [text for _, text in run.controls(ERROR).values()]
        check(SIZE_MESSAGE in texts, "with %s the message box reads %r" % (how, texts))
        run.keys("Return")
        run.main_window()
        run.keys("Escape")
        run.wait_exit()
        check(run.process.returncode == 3,
              "with %s the installer ended with status %d" % (how, run.process.returncode))
        check(not os.path.exists(kvr), "with %s files were installed" % how)


def case_backend_keeps_its_promises(c):
    """The backend's own checks (platform/win32/backend_test.cpp), built from the same
    sources as the stub's backend and run in a fresh folder."""
    folder = c.fresh_folder("backend")
    os.makedirs(folder)
    backend = os.path.join(SOURCE, "platform", "win32")
    program = os.path.join(folder, "backend_test.exe")
    subprocess.run([CROSS_CXX, "-std=c++17", "-O2", "-I" + SOURCE, "-o", program,
                    os.path.join(backend, "backend_test.cpp"), os.path.join(backend, "files.cpp"),
                    os.path.join(backend, "names.cpp"),
                    os.path.join(backend, "windows.cpp")], check=True)
    status, output = run_wine(c.state, [program], cwd=folder)
    sys.stdout.write(output.decode())
    check(status == 0, "the backend failed its checks")


def zip_image(c, entries, licence=LICENCE, flips=()):
    """An installer of the (name, data) pairs `entries`, the licence first, packed by Python's
    zipfile (names outside ASCII marked UTF-8; the same name twice allowed), each entry stored.
    `flips` names entries whose data gets one byte changed after packing, so its CRC fails."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        if licence is not None:
            z.writestr("!!licenza.txt", licence)
        for name, data in entries:
            z.writestr(name, data)
    archive = bytearray(out.getvalue())
    with zipfile.ZipFile(io.BytesIO(bytes(archive))) as z:
        for info in z.infolist():
            if info.filename in flips:
                name_length, extra_length = struct.unpack_from("<HH", archive, info.header_offset + 26)
                archive[info.header_offset + 30 + name_length + extra_length + info.file_size // 2] ^= 0x55
    return installer_image(c.stub, bytes(archive))


def drive_c_path(c, windows_path):
    """The host path of a path on drive C: of the prefix."""
    check(windows_path[:3].lower() == "c:\\", "%r is not on drive C:" % windows_path)
    return os.path.join(c.drive_c, *windows_path[3:].split("\\"))


def launcher(c):
    with open(os.path.join(c.drive_c, "sfxtest", "launched.exe"), "rb") as f:
        return f.read()


# Which copy of a program a command starts: (what, the licence's first line or None, the archive's
# entries (l: a copy of launched.exe), copies planted before the run, the answers to the
# overwrite questions, the program that must run or None, the exit status). Every copy records
# its own path where it runs (the install folder, its current folder).
LAUNCH_CASES = [
    ("a copy planted beside the installer", "a setup.exe /S", [("setup.exe", "l")],
     ["C:\\sfxtest\\setup.exe"], [], "C:\\kvr\\setup.exe", 0),
    ("a system command, found on PATH alone", "a sfxcmd.exe /S", [("leggimi.txt", b"x")],
     ["C:\\sfxtest\\sfxcmd.exe", "C:\\kvr\\sfxcmd.exe", "C:\\kvr\\rel\\sfxcmd.exe",
      "C:\\onpath\\sfxcmd.exe"], [], "C:\\onpath\\sfxcmd.exe", 0),
    ("a rooted path outside the install folder", "a C:\\outside\\m.exe", [("m.exe", "l")],
     ["C:\\outside\\m.exe"], [], None, 0),
    ("a bare name no entry has", "a other.exe", [("leggimi.txt", b"x")],
     ["C:\\sfxtest\\other.exe", "C:\\kvr\\other.exe"], [], None, 0),
    ("a name with a fullwidth letter (best fit: zanta.exe)", None, [("zant\uff41.exe", "l")],
     ["C:\\sfxtest\\zanta.exe", "C:\\kvr\\zanta.exe"], [], "C:\\kvr\\zant\uff41.exe", 0),
    ("a later entry of another case whose CRC fails, answered S\u00ec", None,
     [("zant.exe", "l"), ("ZANT.EXE", "bad")], [], ["Return"], None, 2),
    ("a command in another case than its entry", "a=SETUP.EXE /INIT x", [("setup.exe", "l")],
     ["C:\\sfxtest\\SETUP.EXE"], [], "C:\\kvr\\setup.exe", 0),
    ("a rooted path into the install folder in another case", "a=C:\\KVR\\tool.exe",
     [("tool.exe", "l")], [], [], "C:\\kvr\\tool.exe", 0),
    ("a program named .\\x.exe", "a .\\x.exe /S", [("x.exe", "l")], ["C:\\sfxtest\\x.exe"], [],
     "C:\\kvr\\x.exe", 0),
    ("a quoted path with spaces", "a \"c:\\kvr\\Mie App\\x.exe\" /S", [("Mie App/x.exe", "l")],
     ["C:\\kvr\\Mie.exe", "C:\\sfxtest\\x.exe"], [], "C:\\kvr\\Mie App\\x.exe", 0),
]
# A program that the installer did not start has no later chance to: it would have been
# created before the installer ended. This bounds the wait for its record.
NOT_STARTED_WAIT = 4


def case_each_command_starts_exactly_its_verified_program(c):
    """A command starts the file this run installed and verified, by its full path, or a system
    command from the system folder or PATH; never a copy beside the installer, in the current
    folder, or reached by a relative or empty PATH entry, a best-fit name or another case."""
    program = launcher(c)
    # Relative and empty entries come first: were they searched, the install folder (the
    # current folder when the command starts) would answer.
    env = {"WINEPATH": ";.;rel;C:\\onpath"}
    failures = []
    for what, directive, entries, planted, answers, expected, status in LAUNCH_CASES:
        kvr = c.fresh_folder("kvr")
        made = []
        try:
            for path in planted:
                host = drive_c_path(c, path)
                os.makedirs(os.path.dirname(host), exist_ok=True)
                with open(host, "wb") as f:
                    f.write(program)
                made.append(host)
            licence = LICENCE if directive is None else directive.encode("utf-8") + b"\r\n" + LICENCE
            data = [(name, program if d in ("l", "bad") else d) for name, d in entries]
            image = zip_image(c, data, licence, flips=[n for n, d in entries if d == "bad"])
            run = c.run(image, env=env)
            run.main_window()
            run.keys("Return")
            for answer in answers:
                run.wait_window(FILE_EXIST)
                run.keys(answer)
            if status == 2:
                run.wait_window(ERROR)
                texts = [text for _, text in run.controls(ERROR).values()]
                check("Errore CRC" in texts, "%s: the message box reads %r" % (what, texts))
                run.keys("Return")
            ended = run.wait_exit()
            check(ended == status, "%s: exit status %d, expected %d" % (what, ended, status))
            marker = os.path.join(kvr, "launched.txt")
            if expected is None:
                time.sleep(NOT_STARTED_WAIT)
                if os.path.exists(marker):
                    with open(marker, "rb") as f:
                        ran = f.read().decode("utf-8", "replace").splitlines()[-1:]
                    raise Failure("%s: %r ran, nothing should" % (what, ran))
            else:
                ran = launch_record(kvr, what)[2]
                check(ran.lower() == expected.lower(), "%s: %r ran, not %r" % (what, ran, expected))
            if any(d == "bad" for _, d in entries):
                with open(os.path.join(kvr, "zant.exe"), "rb") as f:
                    check(f.read() == program, "%s: the verified file was replaced" % what)
        except Failure as failure:
            failures.append(str(failure))
            c.close_installers()
        finally:
            for host in made:
                if os.path.exists(host):
                    os.remove(host)
    check(not failures, "\n".join(failures))


# Names Windows cannot create: refused as unsafe before the main window, in either pass, with
# nothing written. (Name as stored, marked UTF-8 where not ASCII; bytes for a name of code page
# 1252, stored unmarked.)
WINDOWS_REFUSED_NAMES = [
    "NUL .txt", "nul  . .txt", "Con..txt", "docs/aux .log", "CONIN$", "conout$.txt", "COM0",
    "lpt0.txt", "COM\u00b9.txt", "lpt\u00b2", "Com\u00b3 .x", b"LPT\xb9.txt",
    "a*.txt", "be?ore.txt", "pipe|.txt", "quote\".txt", "less<.txt", "more>.txt", "col:on.txt",
    "ctl\x01.txt", "ctl\x1f.txt", "cartella./f.txt", "cartella /f.txt", "cartella ./f.txt",
]
# Names close to those that Windows creates as they are, each installed under exactly its name.
WINDOWS_CREATED_NAMES = [
    "com10.txt", "lpt1x.txt", "console.txt", "nul_.txt", "conin.txt", "con$.txt",
    "com\u00b94.txt", "caff\u00e8 .txt", "punto.in.mezzo.txt", "docs/aux_log/x.txt",
    "spazio in mezzo/f.txt",
]


def stored_name_archive(c, name):
    """An installer holding leggimi.txt and then an entry of the name `name` (str, or bytes of
    code page 1252 stored unmarked)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        z.writestr("!!licenza.txt", LICENCE)
        z.writestr("leggimi.txt", b"Benvenuti.\r\n")
        z.writestr(name if isinstance(name, str) else "x" * len(name), b"contenuto")
    archive = out.getvalue()
    if not isinstance(name, str):
        # The same length in both headers: only the name's bytes change.
        archive = archive.replace(b"x" * len(name), name)
    return installer_image(c.stub, archive)


def case_names_windows_cannot_create_are_refused_before_anything_is_written(c):
    """The catalogue refuses the name when the installer starts; Installa, pressed after that,
    refuses it again before the entry listed ahead of it is written."""
    failures = []
    for name in WINDOWS_REFUSED_NAMES:
        kvr = c.fresh_folder("kvr")
        try:
            run = c.run(stored_name_archive(c, name))
            run.wait_window(ERROR)
            texts = [text for _, text in run.controls(ERROR).values()]
            check("Errore di filename in archivio." in texts, "%r: the message box reads %r" % (name, texts))
            run.keys("Return")
            run.main_window()
            run.keys("Return")
            run.wait_window(ERROR)
            texts = [text for _, text in run.controls(ERROR).values()]
            check("Errore di filename in archivio." in texts, "%r: the install pass says %r" % (name, texts))
            run.keys("Return")
            status = run.wait_exit()
            check(status == 2, "%r: exit status %d, expected 2" % (name, status))
            check(not os.path.exists(kvr), "%r: %r were written" % (name, sorted(tree(kvr)) if os.path.exists(kvr) else kvr))
        except Failure as failure:
            failures.append(str(failure))
            c.close_installers()
    check(not failures, "\n".join(failures))


def case_names_windows_can_create_are_installed_as_they_are(c):
    files = [(name, name.encode("utf-8") + b"\r\n") for name in WINDOWS_CREATED_NAMES]
    kvr = c.fresh_folder("kvr")
    run = c.run(zip_image(c, files))
    run.main_window()
    run.keys("Return")
    check_status(run.wait_exit(), 0)
    expected = {name.replace("/", os.sep) for name in WINDOWS_CREATED_NAMES} | {"!!licenza.txt"}
    found = set(tree(kvr))
    check(found == expected, "installed %r, expected %r" % (sorted(found), sorted(expected)))
    for name, data in files:
        with open(os.path.join(kvr, name), "rb") as f:
            check(f.read() == data, "%r holds other data" % name)


def case_the_path_limit_is_met_before_anything_is_written(c):
    """c:\\kvr\\ and the name: 259 characters are a path Windows opens, 260 are not; a name
    that passes reading but not the limit below the folder typed is refused by Installa."""
    for length, fits in ((259, True), (260, False)):
        name = "d" * 100 + "/" + "\u00e8" * 100 + "/" + "f" * (length - len("c:\\kvr\\") - 202)
        kvr = c.fresh_folder("kvr")
        run = c.run(zip_image(c, [("leggimi.txt", b"x"), (name, b"lungo")]))
        run.main_window()
        run.keys("Return")
        if fits:
            check_status(run.wait_exit(), 0)
            with open(os.path.join(kvr, name), "rb") as f:
                check(f.read() == b"lungo", "the %d-character path holds other data" % length)
        else:
            run.wait_window(ERROR)
            texts = [text for _, text in run.controls(ERROR).values()]
            check("Errore di filename in archivio." in texts, "%d characters: the message box reads %r" % (length, texts))
            run.keys("Return")
            check_status(run.wait_exit(), 2)
            check(not os.path.exists(kvr), "%d characters: something was written" % length)


def type_install_folder(run, folder):
    # xdotool types a character outside the keyboard's layout by remapping a key for it, and on a
    # loaded machine such a character is now and then lost on the way: the field is typed again
    # then, and what counts is what it reads in the end.
    for _ in range(3):
        run.keys("End", "shift+Home", "BackSpace")
        run.type(folder)
        if run.controls(MAIN)[101][1] == folder:
            break
    check(run.controls(MAIN)[101][1] == folder, "the folder field reads %r" % run.controls(MAIN)[101][1])
    run.keys("Return")


def case_folders_outside_the_code_page_work_from_start_to_end(c):
    """Run from a folder named in Greek; installed exactly where typed, in Greek and in
    Japanese; the installed program started there; nothing under a best-fit name."""
    files = dict(payload_files(c.rng), **{"bin/zantdemo.exe": launcher(c)})
    image = installer_image(c.stub, c.archive(files))
    reference = c.reference()
    os.remove(os.path.join(reference, "bin", "zantdemo.exe"))
    home = "\u0394\u03bf\u03ba\u03b9\u03bc\u03ae"
    for typed, best_fit in (("C:\\t_\u03a9mega", "t_Omega"),
                            ("C:\\\u65e5\u672c\u8a9e\\\u30a4\u30f3\u30b9\u30c8\u30fc\u30eb", "???")):
        target = drive_c_path(c, typed)
        shutil.rmtree(os.path.dirname(target) if typed.count("\\") > 1 else target, ignore_errors=True)
        run = c.run(image, folder=home)
        run.main_window()
        check("Contratto di licenza di prova." in run.controls(MAIN)[701][1],
              "run from %s the licence is not shown" % home)
        type_install_folder(run, typed)
        check_status(run.wait_exit(), 0)
        arguments, where, program = launch_record(target)
        check(where == typed and program == typed + "\\bin\\zantdemo.exe",
              "%r ran in %r" % (program, where))
        os.remove(os.path.join(target, "launched.txt"))
        os.remove(os.path.join(target, "bin", "zantdemo.exe"))
        check_same_tree(reference, target)
        check(not os.path.exists(os.path.join(c.drive_c, best_fit)), "something went to C:\\%s" % best_fit)


def temp_folder(c):
    """The host path of %TEMP% in the session's prefix."""
    status, output = run_wine(c.state, ["cmd", "/c", "echo %TEMP%"])
    check(status == 0, "cmd could not tell %TEMP%")
    return drive_c_path(c, output.decode().strip())


def case_the_licence_copy_meets_no_file_of_the_user(c):
    """The licence is copied into a folder of the run's own: a file of the user's named like the
    copy stays as it was, a licence in a folder makes no folder of that name in %TEMP%, and
    nothing of the run is left there. A NUL that ends the directive line ends it as an LF would."""
    temp = temp_folder(c)
    os.makedirs(temp, exist_ok=True)
    mine = os.path.join(temp, "!!licenza.txt")
    with open(mine, "wb") as f:
        f.write(b"il mio file")
    before = set(os.listdir(temp))
    for licence_name, text, action in (("!!licenza.txt", LICENCE, "Return"),
                                       ("docs/!!licenza.txt", LICENCE, "Escape"),
                                       ("!!licenza.txt", b"d\0" + LICENCE + b"\0nascosto", "Escape")):
        kvr = c.fresh_folder("kvr")
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr(licence_name, text)
            z.writestr("leggimi.txt", b"Benvenuti.\r\n")
        run = c.run(installer_image(c.stub, out.getvalue()))
        run.main_window()
        shown = run.controls(MAIN)[701][1]
        check(shown == LICENCE.decode(), "%s: the licence box shows %r" % (licence_name, shown))
        run.keys(action)
        check_status(run.wait_exit(), 0 if action == "Return" else 1)
        check(os.path.isfile(mine) and open(mine, "rb").read() == b"il mio file",
              "%s: the user's file was changed or removed" % licence_name)
        after = set(os.listdir(temp))
        check(after == before, "%s: %r left in %%TEMP%%" % (licence_name, sorted(after - before)))
    os.remove(mine)


def case_a_long_name_keeps_the_question_in_view(c):
    """The overwrite question of a name wider than the dialog shows both ends of the name and
    the whole question, on its one line."""
    names = ["un_nome_molto_lungo_per_vedere_come_viene_mostrata_la_domanda_di_sovrascrittura.txt",
             "\U0001f600" * 40 + ".txt"]
    kvr = c.fresh_folder("kvr")
    os.makedirs(kvr)
    for name in names:
        with open(os.path.join(kvr, name), "wb") as f:
            f.write(b"vecchio")
    run = c.run(zip_image(c, [(name, b"nuovo") for name in names]))
    run.main_window()
    run.keys("Return")
    seen = set()
    for number, name in enumerate(names):
        window = run.wait_window(FILE_EXIST, seen)
        seen.add(window)
        question = run.controls(FILE_EXIST)[101][1]
        check(question.endswith("  esiste, sovrascrivo?") and "..." in question,
              "the question reads %r" % question)
        shown = question[:-len("  esiste, sovrascrivo?")]
        head, tail = shown.split("...")
        check(name.startswith(head) and name.endswith(tail) and len(head) >= 4 and len(tail) >= 4,
              "the question shows %r of %r" % (shown, name))
        status, lines = run_wine(c.state, [os.path.join(c.drive_c, "sfxtest", "wintext.exe"), FILE_EXIST, "101"])
        check(status == 0 and lines.strip() == b"1", "the question takes %r lines" % lines.strip())
        run.screenshot("file-exist-long-name-%d" % number)
        run.keys("Return")
    check_status(run.wait_exit(), 0)
    for name in names:
        with open(os.path.join(kvr, name), "rb") as f:
            check(f.read() == b"nuovo", "%r was not overwritten" % name)


CASES = {
    "backend_keeps_its_promises": case_backend_keeps_its_promises,
    "mksfx_installer_asks_password_and_runs_its_command":
        case_mksfx_installer_asks_password_and_runs_its_command,
    "main_window_then_escape": case_main_window_then_escape,
    "typed_folder_installs_the_archive": case_typed_folder_installs_the_archive,
    "yes_to_all_overwrites_every_existing_file": case_yes_to_all_overwrites_every_existing_file,
    "password_is_asked_again_until_right": case_password_is_asked_again_until_right,
    "corrupted_entry_reports_crc_error": case_corrupted_entry_reports_crc_error,
    "installed_launcher_is_started": case_installed_launcher_is_started,
    "unsafe_names_are_refused": case_unsafe_names_are_refused,
    "installed_files_keep_the_archive_times": case_installed_files_keep_the_archive_times,
    "utf8_names_install_under_their_real_names": case_utf8_names_install_under_their_real_names,
    "signed_installers_install_completely": case_signed_installers_install_completely,
    "signed_installer_cut_or_extended_is_refused": case_signed_installer_cut_or_extended_is_refused,
    "each_command_starts_exactly_its_verified_program": case_each_command_starts_exactly_its_verified_program,
    "names_windows_cannot_create_are_refused_before_anything_is_written":
        case_names_windows_cannot_create_are_refused_before_anything_is_written,
    "names_windows_can_create_are_installed_as_they_are": case_names_windows_can_create_are_installed_as_they_are,
    "the_path_limit_is_met_before_anything_is_written": case_the_path_limit_is_met_before_anything_is_written,
    "folders_outside_the_code_page_work_from_start_to_end": case_folders_outside_the_code_page_work_from_start_to_end,
    "the_licence_copy_meets_no_file_of_the_user": case_the_licence_copy_meets_no_file_of_the_user,
    "a_long_name_keeps_the_question_in_view": case_a_long_name_keeps_the_question_in_view,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--session", required=True)
    parser.add_argument("--stub", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--mksfx", default="", help="the packer, for the cases that use it")
    parser.add_argument("action", choices=["setup", "case", "cleanup", "list"])
    parser.add_argument("case", nargs="?")
    args = parser.parse_args()
    if args.action == "list":
        print("\n".join(CASES))
        return 0
    if args.action == "cleanup":
        return cleanup(args)
    if not os.path.isfile(args.stub):
        print("SKIP: no Windows stub at %s; build it with `cmake --preset mingw && "
              "cmake --build --preset mingw`" % args.stub)
        return SKIP
    try:
        if args.action == "setup":
            return setup(args)
        case = Case(args, args.case)
        try:
            CASES[args.case](case)
        finally:
            case.close()
        print("PASS " + args.case)
        return 0
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    except Skip as skip:
        print("SKIP: %s" % skip)
        return SKIP


if __name__ == "__main__":
    sys.exit(main())
