#!/usr/bin/env python3
"""End-to-end tests of the stub's terminal front end, run in a tmux pseudo-terminal.

Each case builds an installer at test time (the stub, padded as built, then the 8-byte prefix
with the file's total size, then a ZIP archive made by Info-ZIP zip), runs it in a detached
tmux session of its own, types keys with send-keys and reads the screen with capture-pane.

Screens are waited for with a bounded poll: a case that does not see what it waits for before
its deadline fails and prints the last screen. The captures of the four dialogs and of the
too-small notice are compared with the expected screens in screens/ (paths that differ between
runs are normalised first); --update-screens rewrites those files instead.

The installer runs under a small bash script that records, once the installer has ended, its
exit status and whether the terminal modes are what they were before (stty -g); the test also
asks tmux whether the alternate screen is still on and the cursor shown.

Usage: terminal_e2e.py --stub STUB --screens DIR [--update-screens] CASE|all
       terminal_e2e.py --list      (the case names, separated by ';')
Exit status: 0 passed, 1 failed, 77 skipped (no tmux or zip).
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
from installer_images import installer_image, write_installer  # noqa: E402

DEADLINE = 20.0  # seconds a case waits for one screen or the installer's end
POLL = 0.05
WIDTH, HEIGHT = 80, 24
WORK_PREFIX = "sfxterm-"

LICENCE = ("Licenza d'uso. Sì, è così: questo testo è lungo abbastanza da andare a capo "
           "nella casella della licenza.\n" +
           "".join("riga %02d della licenza\n" % i for i in range(1, 21)))

FILES = {
    "!!licence.txt": LICENCE.encode(),
    "leggimi.txt": "Buona lettura.\n".encode(),
    "libri/primo.txt": ("capitolo uno\n" * 200).encode(),
    "libri/città.txt": "Firenze\n".encode(),
}

# The licence's first line names the program started after the install.
PROGRAM_FILES = {
    "!!licence.txt": "a=prog.sh\r\nLicenza d'uso.\r\n".encode(),
    "prog.sh": "#!/bin/sh\necho uscita del programma\n".encode(),
}

# $1: the temporary folder for the installer; $2: "deleted" runs it from an open descriptor
# after removing its file, so that it cannot open itself. Optional files beside the script:
# env (assignments for env(1), one a line), output (standard output goes to the file it names),
# errors (standard error goes to the file it names), bare (the installer runs in a mount
# namespace where every terminfo folder is empty).
RUNNER = r"""#!/bin/bash
before=$(stty -g)
trap 'true' INT
if [ "$2" = deleted ]; then
  exec 3<installer
  rm installer
  program=/proc/self/fd/3
else
  program=./installer
fi
settings=()
[ -f env ] && mapfile -t settings < env
output=/dev/stdout
[ -f output ] && output=$(cat output)
errors=/dev/stderr
[ -f errors ] && errors=$(cat errors)
prefix=()
[ -f bare ] && prefix=(unshare -m sh -c 'for d in /etc/terminfo /lib/terminfo /usr/share/terminfo "$HOME/.terminfo"; do [ -d "$d" ] && mount -t tmpfs none "$d"; done; exec "$@"' sh)
sh -c 'echo $$ > pid; exec "$@"' sh "${prefix[@]}" env LANG=C.UTF-8 TMPDIR="$1" "${settings[@]}" "$program" > "$output" 2> "$errors"
status=$?
after=$(stty -g)
modes=changed
[ "$before" = "$after" ] && modes=same
echo "$status $modes" > result.tmp
mv result.tmp result
echo "installer ended"
exec sleep 3600
"""


class Failure(Exception):
    pass


class Pane:
    """One detached tmux session with the installer in it, and a private tmux server."""

    def __init__(self, work, width=WIDTH, height=HEIGHT, mode="normal", env=None, output=None,
                 errors=None, bare=False):
        self.work = work
        if errors:
            with open(os.path.join(work, "errors"), "w") as f:
                f.write(errors)
        if env:
            with open(os.path.join(work, "env"), "w") as f:
                f.write("".join("%s=%s\n" % item for item in env.items()))
        if output:
            with open(os.path.join(work, "output"), "w") as f:
                f.write(output)
        if bare:
            open(os.path.join(work, "bare"), "w").close()
        self.socket = os.path.join(work, "tmux.sock")
        config = os.path.join(work, "tmux.conf")
        with open(config, "w") as f:
            # A terminal type that every terminfo database has.
            f.write("set -g default-terminal screen\nset -g status off\n")
        self.base = ["tmux", "-S", self.socket, "-f", config]
        env = dict(os.environ)
        env.pop("TMUX", None)
        runner = os.path.join(work, "run.sh")
        with open(runner, "w") as f:
            f.write(RUNNER)
        os.chmod(runner, 0o755)
        subprocess.run(self.base + ["new-session", "-d", "-x", str(width), "-y", str(height),
                                    "-s", "e2e", "-c", work,
                                    "%s %s %s" % (runner, self.tmp_dir(), mode)],
                       check=True, env=env)

    def tmp_dir(self):
        return os.path.join(self.work, "t")

    def tmux(self, *args):
        return subprocess.run(self.base + list(args), check=True, capture_output=True,
                              text=True).stdout

    def screen(self, joined=False):
        """The screen's lines; `joined`: a line the terminal wrapped is one line again."""
        return self.tmux("capture-pane", "-p", *(["-J"] if joined else []), "-t", "e2e")

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "e2e", *keys)

    def typed(self, text):
        self.tmux("send-keys", "-t", "e2e", "-l", text)

    def click(self, row, column):
        """A press and release of the first button at the cell (row, column), as an xterm-style
        terminal reports it (X10 encoding: 32 + button, 33 + column, 33 + row)."""
        press = [0x1B, 0x5B, 0x4D, 32, 33 + column, 33 + row]
        release = [0x1B, 0x5B, 0x4D, 35, 33 + column, 33 + row]
        self.tmux("send-keys", "-t", "e2e", "-H", *["%02x" % b for b in press + release])

    def wheel(self, row, column, down):
        """One turn of the mouse wheel over the cell (row, column), as an xterm-style terminal
        reports it (buttons 64 and 65 in the X10 encoding)."""
        report = [0x1B, 0x5B, 0x4D, 32 + (65 if down else 64), 33 + column, 33 + row]
        self.tmux("send-keys", "-t", "e2e", "-H", *["%02x" % b for b in report])

    def cursor(self):
        x, y = self.tmux("display", "-p", "-t", "e2e", "#{cursor_x} #{cursor_y}").split()
        return int(y), int(x)

    def resize(self, width, height):
        self.tmux("resize-window", "-t", "e2e", "-x", str(width), "-y", str(height))

    def wait_for(self, what, predicate, joined=False):
        deadline = time.monotonic() + DEADLINE
        while True:
            shown = self.screen(joined)
            if predicate(shown):
                return shown
            if time.monotonic() > deadline:
                raise Failure("timed out waiting for %s; the screen was:\n%s" % (what, shown))
            time.sleep(POLL)

    def settled(self):
        """The screen once two captures a moment apart show the same."""
        deadline = time.monotonic() + DEADLINE
        shown = self.screen()
        while True:
            time.sleep(0.3)
            again = self.screen()
            if again == shown:
                return shown
            if time.monotonic() > deadline:
                raise Failure("the screen kept changing; the last was:\n" + again)
            shown = again

    def wait_text(self, text):
        return self.wait_for(repr(text), lambda shown: text in shown)

    def wait_gone(self, text):
        return self.wait_for("%r to go" % text, lambda shown: text not in shown)

    def result(self):
        """Waits for the installer to end: its exit status and whether the modes came back."""
        path = os.path.join(self.work, "result")
        deadline = time.monotonic() + DEADLINE
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise Failure("the installer did not end; the screen was:\n%s" % self.screen())
            time.sleep(POLL)
        status, modes = open(path).read().split()
        state = self.tmux("display", "-p", "-t", "e2e", "#{alternate_on} #{cursor_flag} #{mouse_any_flag}").split()
        return int(status), modes, state

    def installer_pid(self):
        path = os.path.join(self.work, "pid")
        deadline = time.monotonic() + DEADLINE
        while True:
            if os.path.exists(path):
                text = open(path).read().strip()
                if text:
                    return int(text)
            if time.monotonic() > deadline:
                raise Failure("the installer did not start")
            time.sleep(POLL)

    def close(self):
        subprocess.run(self.base + ["kill-server"], capture_output=True)


def make_installer(stub, work, files, password=None, damaged=False):
    source = os.path.join(work, "source")
    for name, data in files.items():
        path = os.path.join(source, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            if data is None:
                f.truncate(LARGE_SIZE)
            else:
                f.write(data)
    archive = os.path.join(work, "archive.zip")
    # Entries in name order, so the dialogs come in the same order on every file system; the
    # licence stays readable before any password is known.
    names = sorted(files)
    licence = [name for name in names if name.startswith("!!")]
    others = [name for name in names if not name.startswith("!!")]
    command = ["zip", "-q", "-X", "-D"]
    subprocess.run(command + [archive] + licence, cwd=source, check=True)
    if password:
        command += ["-P", password]
    subprocess.run(command + [archive] + others, cwd=source, check=True)
    stub_bytes = open(stub, "rb").read()
    zip_bytes = open(archive, "rb").read()
    installer = os.path.join(work, "installer")
    write_installer(installer, installer_image(stub_bytes, zip_bytes) + (b"\0" if damaged else b""))
    os.makedirs(os.path.join(work, "t"), exist_ok=True)
    return installer


def normalise(screen, work):
    # The random part of the folder's name becomes '#'s, so the columns stay where they are.
    stem = os.path.join(os.path.dirname(work), WORK_PREFIX)
    masked = stem + "#" * (len(work) - len(stem))
    # So does the run's own temporary folder, "run-" and six characters.
    screen = re.sub(r"/run-[A-Za-z0-9]{6}/", "/run-######/", screen.replace(work, masked))
    lines = [line.rstrip() for line in screen.split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    return "\n".join(lines) + "\n"


class Context:
    def __init__(self, args, work, size):
        self.args = args
        self.work = work
        self.size = size

    def compare_screen(self, name, pane):
        """Compares the screen with the stored one and returns it. The caller has waited for the
        part it needs; the rest may still be on its way to the terminal (a screen is drawn in
        more than one write), so a difference counts only once it stays until the deadline."""
        path = os.path.join(self.args.screens, name + ".txt")
        if self.args.update_screens:
            screen = pane.settled()
            with open(path, "w") as f:
                f.write(normalise(screen, self.work))
            return screen
        expected = open(path).read()
        deadline = time.monotonic() + DEADLINE
        while True:
            screen = pane.screen()
            shown = normalise(screen, self.work)
            if shown == expected:
                return screen
            if time.monotonic() > deadline:
                raise Failure("screen %s differs from %s:\n--- expected\n%s--- shown\n%s" %
                              (name, path, expected, shown))
            time.sleep(POLL)


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_restored(pane, expected_status):
    status, modes, (alternate, cursor, mouse) = pane.result()
    check(status == expected_status, "exit status %d, expected %d" % (status, expected_status))
    check(modes == "same", "the terminal modes were not restored")
    check(alternate == "0", "the alternate screen is still on")
    check(cursor == "1", "the cursor is still hidden")
    check(mouse == "0", "the terminal still reports the mouse")


def check_installed(folder, files):
    for name, data in files.items():
        path = os.path.join(folder, name)
        check(os.path.isfile(path), "%s was not installed" % path)
        check(open(path, "rb").read() == data, "%s has other contents" % path)


def licence_rows(screen):
    """The rows of the licence box: the lines that hold two box side lines."""
    return [line for line in screen.split("\n") if line.count("│") >= 4]


# ---- cases ------------------------------------------------------------------------------------

def main_window_then_escape_leaves_without_installing(ctx, pane):
    shown = pane.wait_text("riga 05 della licenza")
    shown = ctx.compare_screen("main_window", pane)
    for text in ("Installazione Ebook", "Path di installazione:", "[kvr ", "Installa", "Esci",
                 "Installando si accetta", "la seguente licenza:",
                 "Licenza d'uso. Sì, è così: questo testo è lungo abbastanza"):
        check(text in shown, "the main window lacks %r" % text)
    check("&" not in shown, "a mnemonic '&' is drawn")
    # Accented letters take one cell each: every licence row ends in the same column.
    rows = licence_rows(shown)
    check(len(rows) == 9, "the licence box shows %d rows, expected 9" % len(rows))
    check(len({len(row.rstrip()) for row in rows}) == 1, "licence rows differ in width:\n" +
          "\n".join(rows))
    pane.keys("Escape")
    check_restored(pane, 1)
    check(not os.path.exists(os.path.join(ctx.work, "kvr")), "Esc installed something")


def licence_box_scrolls_when_focused(ctx, pane):
    pane.wait_text("riga 05 della licenza")
    pane.keys("BTab")  # from the folder field back to the licence box
    # The first paragraph wraps into two lines; a page is the box's 9 rows less one.
    pane.keys("PageDown")
    shown = pane.wait_for("a page further",
                          lambda s: licence_rows(s) and "riga 07" in licence_rows(s)[0])
    check("riga 15 della licenza" in licence_rows(shown)[-1], "page down shows:\n" + shown)
    pane.keys("Down")
    pane.wait_for("a line further", lambda s: "riga 08" in licence_rows(s)[0])
    pane.keys("End")
    shown = pane.wait_for("the last page", lambda s: "riga 20" in licence_rows(s)[-1])
    pane.keys("Home")
    pane.wait_for("the first page", lambda s: "Licenza d'uso" in licence_rows(s)[0])
    pane.keys("Escape")
    check_restored(pane, 1)


def licence_box_takes_the_rows_the_terminal_has(ctx, pane):
    width, height = ctx.size
    shown = pane.wait_text("riga 05 della licenza")
    lines = shown.rstrip("\n").split("\n")
    rows = licence_rows(shown)
    # The main window is 22 rows on a terminal of 23 above the key row; every row beyond those
    # goes to the licence's 8.
    expected = 8 + (height - 1) - 22
    check(len(rows) == expected, "the licence box shows %d rows on %dx%d, expected %d:\n%s" %
          (len(rows), width, height, expected, shown))
    # The layout keeps its order: the status line under the licence, the window's bottom edge on
    # the last row above the key hints.
    last = lines.index(rows[-1])
    check("[" in lines[last + 2] and "└" in lines[height - 2],
          "the status line or the window's edge moved:\n" + shown)
    check(lines[height - 1].startswith("Tab: campo successivo"), "no key hints:\n" + shown)
    pane.keys("Escape")
    check_restored(pane, 1)


def licence_scrolls_by_wheel_and_page_keys_from_the_folder_field(ctx, pane):
    shown = pane.wait_text("riga 05 della licenza")
    row = shown.split("\n").index(licence_rows(shown)[0])
    column = licence_rows(shown)[0].index("Licenza")
    # Line 0 and 1 are the first paragraph, line n + 1 is "riga n"; a page is 9 rows less one.
    steps = [(lambda: pane.wheel(row, column, True), "riga 02"),
             (lambda: pane.wheel(row, column, True), "riga 05"),
             (lambda: pane.wheel(row, column, False), "riga 02"),
             (lambda: pane.keys("PageDown"), "riga 10"),
             (lambda: pane.keys("PageUp"), "riga 02")]
    for step, first in steps:
        step()
        pane.wait_for("%s on the licence's first row" % first,
                      lambda s: licence_rows(s) and first in licence_rows(s)[0])
    # The focus stayed in the folder field.
    pane.typed("x")
    pane.wait_text("[kvrx ")
    pane.keys("Escape")
    check_restored(pane, 1)


def typed_folder_and_enter_install_there(ctx, pane):
    pane.wait_text("[kvr ")
    pane.keys("C-u")
    pane.wait_gone("[kvr ")
    pane.typed("libreria/nuova")
    pane.wait_text("[libreria/nuova ")
    pane.keys("Enter")
    check_restored(pane, 0)
    check_installed(os.path.join(ctx.work, "libreria", "nuova"), FILES)
    check(not os.path.exists(os.path.join(ctx.work, "kvr")), "the default folder was used")


def edit_keys_change_the_folder_field(ctx, pane):
    pane.wait_text("[kvr ")
    pane.keys("Home")
    pane.typed("a/")
    pane.wait_text("[a/kvr ")
    pane.keys("End", "BSpace", "BSpace")
    pane.wait_text("[a/k ")
    pane.keys("Left", "DC")
    pane.wait_text("[a/ ")
    # A plain letter is typed into the field; with Alt it presses the button it names.
    pane.typed("s")
    pane.wait_text("[a/s ")
    pane.keys("M-s")
    check_restored(pane, 1)
    check(not os.path.exists(os.path.join(ctx.work, "a")), "Alt+s installed something")


def overwrite_question_answered_for_all(ctx, pane):
    target = os.path.join(ctx.work, "kvr")
    for name in FILES:
        path = os.path.join(target, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"old\n")
    pane.wait_text("[kvr ")
    pane.keys("Enter")
    shown = pane.wait_text("esiste, sovrascrivo?")
    shown = ctx.compare_screen("file_exist", pane)
    for text in ("Conferma sovrascrittura di...", "[ ] Sì a tutti", "Sì", "No"):
        check(text in shown, "the overwrite question lacks %r" % text)
    # Each file on its own until the one in a folder: its path below the install folder follows
    # the caption.
    for name in ("leggimi.txt", "città.txt"):
        pane.keys("Enter")
        shown = pane.wait_text(name + "  esiste, sovrascrivo?")
    check("Conferma sovrascrittura di... libri/città.txt" in shown,
          "the caption does not name the path:\n" + shown)
    pane.keys("t")
    pane.wait_text("[x] Sì a tutti")
    pane.keys("Enter")
    check_restored(pane, 0)
    check_installed(target, FILES)


def password_typed_in_the_password_dialog(ctx, pane):
    pane.wait_text("[kvr ")
    pane.keys("Enter")
    pane.wait_text("Inserisci Password...")
    pane.typed("segreto")
    shown = pane.wait_text("[*******  ")
    check("segreto" not in shown, "the password is shown")
    shown = ctx.compare_screen("password", pane)
    pane.keys("Enter")
    check_restored(pane, 0)
    check_installed(os.path.join(ctx.work, "kvr"), FILES)


def password_key_row_tells_the_tries_left(ctx, pane):
    pane.wait_text("[kvr ")
    pane.keys("Enter")
    rows = [("", None),
            ("Password errata: ancora 2 tentativi  ", "sbagliata"),
            ("Password errata: ultimo tentativo  ", "errata")]
    for note, wrong in rows:
        if wrong:
            pane.typed(wrong)
            pane.keys("Enter")
        expected = note + "Tab: campo successivo  Invio: conferma"
        # The main window's row begins alike: the password dialog must be the one shown.
        shown = pane.wait_for("the key row %r" % expected,
                              lambda s: "Inserisci Password..." in s and
                              s.rstrip("\n").split("\n")[-1].startswith(expected))
        # Esc does nothing in this dialog: the row does not offer it.
        check("Esc" not in shown.rstrip("\n").split("\n")[-1], "the row offers Esc:\n" + shown)
    pane.typed("segreto")
    pane.keys("Enter")
    check_restored(pane, 0)
    check_installed(os.path.join(ctx.work, "kvr"), FILES)


def message_box_over_the_main_window_dismissed_with_enter(ctx, pane):
    shown = pane.wait_text("Ripetere il download.")
    shown = ctx.compare_screen("message_box", pane)
    check("Installazione Ebook" in shown, "the main window is not under the message box")
    check("< OK >" in shown, "the message box has no OK button")
    pane.keys("Enter")
    shown = pane.wait_gone("Ripetere il download.")
    check("Installazione Ebook" in shown, "the main window went with the message box")
    pane.keys("Escape")
    check_restored(pane, 3)


def long_folder_scrolls_in_its_field_and_wraps_in_a_message_box(ctx, pane):
    folder = "una/cartella/dal/nome/davvero/molto/lungo/che/non/sta/nel/campo"
    # A folder where a file is to go: the file cannot be created there.
    os.makedirs(os.path.join(ctx.work, folder, "leggimi.txt"))
    shown = pane.wait_text("[kvr ")
    field_row = next(line for line in shown.split("\n") if "[kvr " in line)
    right = field_row.index("]")
    pane.keys("C-u")
    pane.typed(folder)
    # The field shows the end of the text, where the caret is; its brackets stay put.
    shown = pane.wait_text("nel/campo ]")
    field_row = next(line for line in shown.split("\n") if "nel/campo" in line)
    check(field_row.index("]") == right, "the field grew:\n" + shown)
    check("[una/" not in field_row, "the field does not scroll:\n" + shown)
    pane.keys("Enter")
    pane.wait_text("esiste, sovrascrivo?")
    pane.keys("Enter")
    shown = pane.wait_text("Impossibile aprire...")
    path = folder + "/leggimi.txt"
    check(path[:60] in shown and path[60:] in shown, "the path is not wrapped at 60:\n" + shown)
    pane.keys("Enter")
    # The file left out is reported at the end of the install.
    pane.wait_text("Errore CRC")
    pane.keys("Enter")
    check_restored(pane, 2)


def message_box_without_a_window_restores_the_terminal(ctx, pane):
    shown = pane.wait_text("Impossibile aprire...")
    check("(deleted)" in shown, "the box does not show the program's path:\n" + shown)
    check("Installazione Ebook" not in shown, "a window is drawn under the box")
    pane.keys("Enter")
    check_restored(pane, 3)


def licence_control_characters_never_reach_the_terminal(ctx, pane):
    shown = pane.wait_text("fine.")
    rows = licence_rows(shown)
    check("?[2Jtesto ?]0;titolo?" in rows[0], "control characters were not replaced:\n" + shown)
    check("\ufffd \ufffd fine." in rows[1], "malformed UTF-8 was not replaced:\n" + shown)
    pane.keys("Escape")
    check_restored(pane, 1)


def escape_typed_during_the_install_is_ignored(ctx, pane):
    pane.wait_text("[kvr ")
    # Both keys arrive at once: the install pass takes the Esc while it runs.
    pane.keys("Enter", "Escape")
    check_restored(pane, 0)
    check_installed(os.path.join(ctx.work, "kvr"), FILES)


def small_terminal_shows_a_notice_until_resized(ctx, pane):
    pane.wait_text("caratteri, ora ")
    shown = ctx.compare_screen("too_small", pane)
    pane.resize(WIDTH, HEIGHT)
    pane.wait_text("riga 05 della licenza")
    pane.keys("Escape")
    check_restored(pane, 1)


def interrupt_restores_the_terminal(ctx, pane):
    pane.wait_text("riga 05 della licenza")
    pane.keys("C-c")
    check_restored(pane, 128 + signal.SIGINT)
    pane.wait_text("Installazione interrotta (segnale 2): nessun file installato.")


def terminate_signal_restores_the_terminal(ctx, pane):
    pane.wait_text("riga 05 della licenza")
    os.kill(pane.installer_pid(), signal.SIGTERM)
    check_restored(pane, 128 + signal.SIGTERM)


def field_cell(screen):
    """The (row, column) of the folder field's first text cell."""
    for row, line in enumerate(screen.split("\n")):
        if "Path di installazione: [" in line:
            return row, line.index("Path di installazione: [") + len("Path di installazione: [")
    raise Failure("no folder field on the screen:\n" + screen)


def folder_field_is_reached_again_from_every_control(ctx, pane):
    shown = pane.wait_text("[kvr ")
    field = field_cell(shown)
    # From the field, Tab visits Installa, Esci, the status line, the hidden entry list and the
    # licence; P alone is a mnemonic only outside edit fields (the status line and the licence
    # are read-only edits).
    ways = [("Alt+P", lambda: pane.keys("M-p"), range(1, 6)),
            ("P", lambda: pane.typed("P"), (1, 2, 4)),
            ("click", lambda: pane.click(*field), range(1, 6))]
    round_ = 0
    for name, reach, tab_counts in ways:
        for tabs in tab_counts:
            round_ += 1
            for _ in range(tabs):
                pane.keys("Tab")
            reach()
            # Typing lands in the field only when it has the focus.
            pane.keys("C-u")
            pane.typed("d%d" % round_)
            pane.wait_for("%s after %d Tabs to reach the field" % (name, tabs),
                          lambda s: "[d%d " % round_ in s)
    pane.keys("Enter")
    check_restored(pane, 0)
    check_installed(os.path.join(ctx.work, "d%d" % round_), FILES)


def click_presses_a_button(ctx, pane):
    shown = pane.wait_text("[   Esci  ]")
    row = next(i for i, line in enumerate(shown.split("\n")) if "[   Esci  ]" in line)
    pane.click(row, shown.split("\n")[row].index("[   Esci  ]") + 4)
    check_restored(pane, 1)
    check(not os.path.exists(os.path.join(ctx.work, "kvr")), "Esci installed something")


def key_hints_and_the_outcome_line(ctx, pane):
    # The field may be drawn a moment before the bottom row: the screen counts once both are.
    shown = pane.wait_for("the folder field and the key hints",
                          lambda shown: "[kvr " in shown and "Tab: campo successivo" in shown)
    last = shown.rstrip("\n").split("\n")[-1]
    check(last.startswith("Tab: campo successivo  Invio: conferma  Esc: annulla"),
          "no key hints on the bottom row:\n" + shown)
    pane.keys("Enter")
    check_restored(pane, 0)
    shown = pane.wait_text("installer ended")
    # The folder typed was relative; the line names it absolute.
    outcome = "Installazione completata in %s." % os.path.join(os.path.realpath(ctx.work), "kvr")
    check(outcome in shown.replace("\n", ""), "no outcome line on the restored terminal:\n" + shown)


def started_program_writes_after_the_outcome_line(ctx, pane):
    pane.wait_text("[kvr ")
    pane.keys("Enter")
    check_restored(pane, 0)
    shown = pane.wait_text("installer ended").replace("\n", "")
    outcome = shown.find("Installazione completata in ")
    output = shown.find("uscita del programma")
    check(outcome >= 0 and output > outcome,
          "the program's output is not on the restored terminal after the outcome line:\n" + shown)


def cancel_states_its_outcome(ctx, pane):
    pane.wait_text("[kvr ")
    pane.keys("Escape")
    check_restored(pane, 1)
    shown = pane.wait_text("installer ended")
    check("Installazione annullata: nessun file installato." in shown,
          "no outcome line on the restored terminal:\n" + shown)


def progress_bar_moves_during_a_large_entry(ctx, pane):
    pane.wait_text("[kvr ")
    pane.keys("Enter")
    bars = set()
    result = os.path.join(ctx.work, "result")
    while not os.path.exists(result):
        shown = pane.screen()
        found = re.search(r"[▮▒]+ +\d+%", shown)
        if found and "grande.bin" in shown:
            bars.add(found.group(0))
    check_restored(pane, 0)
    partial = [bar for bar in bars if "100%" not in bar]
    check(len(partial) >= 2, "the bar did not move while the file was written: %r" % bars)
    check(os.path.getsize(os.path.join(ctx.work, "kvr", "grande.bin")) == LARGE_SIZE,
          "the large file is incomplete")


def dumb_terminal_gets_plain_mode(ctx, pane):
    # Plain mode's transcript: the licence as lines, no window.
    pane.wait_text("riga 20 della licenza")
    # The whole transcript, with the lines that scrolled out of view.
    shown = pane.tmux("capture-pane", "-p", "-S", "-", "-t", "e2e")
    check("File: " in shown and "┌" not in shown, "no plain transcript:\n" + shown)
    pane.keys("Enter")
    check_restored(pane, 0)
    check_installed(os.path.join(ctx.work, "kvr"), FILES)


def plain_mode_prompts_on_standard_error_at_a_terminal(ctx, pane):
    prompt = ("Path di installazione: kvr  [Tab: campo successivo  Invio: conferma  Esc: annulla  "
              "Ctrl+V Ctrl+U: svuota il campo]")
    pane.wait_for(repr(prompt), lambda shown: prompt in shown, joined=True)
    # At a terminal that edits lines, Ctrl+V lets Ctrl+U through to the installer.
    pane.keys("C-v", "C-u")
    pane.typed("altrove")
    pane.keys("Enter")
    check_restored(pane, 0)
    check_installed(os.path.join(ctx.work, "altrove"), FILES)
    check(not os.path.exists(os.path.join(ctx.work, "kvr")), "the default folder was used")


def plain_mode_prompts_nothing_when_standard_error_is_no_terminal(ctx, pane):
    shown = pane.wait_text("riga 20 della licenza")
    pane.keys("Enter")
    check_restored(pane, 0)
    shown = pane.wait_text("installer ended")
    check("[Tab:" not in shown and "Invio: conferma" not in shown,
          "a prompt reached standard output:\n" + shown)
    errors = open(os.path.join(ctx.work, "errors.txt")).read()
    check(errors.startswith("Installazione completata") and errors.count("\n") == 1,
          "standard error holds more than the outcome: %r" % errors)


def redirected_output_keeps_the_full_screen_interface(ctx, pane):
    pane.wait_text("[kvr ")
    pane.keys("C-u")
    pane.wait_gone("[kvr ")
    pane.typed("scelta")
    pane.wait_text("[scelta ")
    pane.keys("Enter")
    check_restored(pane, 0)
    check_installed(os.path.join(ctx.work, "scelta"), FILES)
    check(not os.path.exists(os.path.join(ctx.work, "kvr")), "the default folder was used")
    log = open(os.path.join(ctx.work, "log"), "rb").read()
    check(b"\x1b" not in log, "the screen went to standard output: %r" % log[:200])


def built_in_description_draws_where_the_system_has_none(ctx, pane):
    shown = pane.wait_text("riga 05 della licenza")
    check("Path di installazione:" in shown, "no window:\n" + shown)
    pane.keys("Escape")
    check_restored(pane, 1)
    leftover = os.path.join(ctx.work, "t")
    names = [name for _, _, files in os.walk(leftover) for name in files]
    check(not any(name == "screen" for name in names), "the description was left behind")


CONTROL_LICENCE = dict(FILES)
CONTROL_LICENCE["!!licence.txt"] = b"\x1b[2Jtesto \x1b]0;titolo\x07\n\xff \xc3 fine.\n"

LARGE_SIZE = 300 * 1024 * 1024
LARGE_FILES = dict(FILES)
LARGE_FILES["grande.bin"] = None  # LARGE_SIZE bytes, made when the installer is


class Case:
    """A case: the function, what its installer holds, the terminal it starts in."""

    def __init__(self, run, files=FILES, password=None, damaged=False, size=(WIDTH, HEIGHT),
                 deleted=False, env=None, output=None, errors=None, bare=False, name=None):
        self.name = name or run.__name__
        self.env = env
        self.output = output
        self.errors = errors
        self.bare = bare
        self.run = run
        self.files = files
        self.password = password
        self.damaged = damaged
        self.size = size
        self.deleted = deleted  # the installer runs with its file removed


CASES = {case.name: case for case in [
    Case(main_window_then_escape_leaves_without_installing),
    Case(licence_box_scrolls_when_focused),
    *[Case(licence_box_takes_the_rows_the_terminal_has, size=size,
           name="licence_box_takes_the_rows_of_%dx%d" % size) for size in [(80, 24), (120, 50)]],
    Case(licence_scrolls_by_wheel_and_page_keys_from_the_folder_field),
    Case(password_key_row_tells_the_tries_left, password="segreto"),
    Case(plain_mode_prompts_on_standard_error_at_a_terminal, env={"TERM": "dumb"}),
    Case(plain_mode_prompts_nothing_when_standard_error_is_no_terminal, env={"TERM": "dumb"},
         errors="errors.txt"),
    Case(typed_folder_and_enter_install_there),
    Case(edit_keys_change_the_folder_field),
    Case(overwrite_question_answered_for_all),
    Case(password_typed_in_the_password_dialog, password="segreto"),
    Case(message_box_over_the_main_window_dismissed_with_enter, damaged=True),
    Case(message_box_without_a_window_restores_the_terminal, deleted=True),
    Case(long_folder_scrolls_in_its_field_and_wraps_in_a_message_box),
    Case(licence_control_characters_never_reach_the_terminal, files=CONTROL_LICENCE),
    Case(escape_typed_during_the_install_is_ignored),
    Case(small_terminal_shows_a_notice_until_resized, size=(50, 15)),
    Case(interrupt_restores_the_terminal),
    Case(terminate_signal_restores_the_terminal),
    Case(folder_field_is_reached_again_from_every_control),
    Case(click_presses_a_button),
    Case(key_hints_and_the_outcome_line),
    Case(cancel_states_its_outcome),
    Case(started_program_writes_after_the_outcome_line, files=PROGRAM_FILES),
    Case(progress_bar_moves_during_a_large_entry, files=LARGE_FILES),
    Case(dumb_terminal_gets_plain_mode, env={"TERM": "dumb"}),
    Case(redirected_output_keeps_the_full_screen_interface, output="log"),
    Case(built_in_description_draws_where_the_system_has_none,
         env={"TERMINFO": "/nonexistent", "TERMINFO_DIRS": "/nonexistent", "HOME": "/nonexistent"},
         bare=True),
]}


def main():
    if sys.argv[1:] == ["--list"]:
        print(";".join(sorted(CASES)))
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("--stub", required=True)
    parser.add_argument("--screens", required=True)
    parser.add_argument("--update-screens", action="store_true")
    parser.add_argument("case", choices=sorted(CASES) + ["all"])
    args = parser.parse_args()
    for tool in ("tmux", "zip"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return 77
    names = sorted(CASES) if args.case == "all" else [args.case]
    failed = 0
    for name in names:
        case = CASES[name]
        # A fixed-length folder name keeps the captures the same width from run to run.
        work = tempfile.mkdtemp(prefix=WORK_PREFIX, dir="/tmp")
        pane = None
        try:
            make_installer(args.stub, work, case.files, case.password, case.damaged)
            pane = Pane(work, *case.size, mode="deleted" if case.deleted else "normal",
                        env=case.env, output=case.output, errors=case.errors, bare=case.bare)
            case.run(Context(args, work, case.size), pane)
            print("PASS", name)
        except Failure as error:
            failed += 1
            print("FAIL", name, error, sep="\n")
        except Exception:
            failed += 1
            print("FAIL", name)
            traceback.print_exc()
        finally:
            if pane:
                pane.close()
            shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (len(names) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
