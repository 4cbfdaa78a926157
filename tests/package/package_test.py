#!/usr/bin/env python3
"""The installed layout and the Debian package: `cmake --install` into a scratch prefix and the
.deb that `cpack -G DEB` makes, unpacked with dpkg-deb, each give an mksfx that finds its stubs
relative to itself (no path of the build tree in it), makes an installer that installs in plain
mode, compressed manual pages that man reads without a warning, and a bash completion that
completes as a table of typed lines says. lintian, where it is installed, finds no error in the
package.

Environment: SFX_BUILD_DIR (the native build tree), CMAKE_COMMAND,
CPACK_COMMAND, SFX_WIN32_STUB (the Windows stub, installed too when it was built)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
from file_trees import tree_of  # noqa: E402

BUILD = os.environ["SFX_BUILD_DIR"]
CMAKE = os.environ["CMAKE_COMMAND"]
CPACK = os.environ["CPACK_COMMAND"]
WIN32_STUB = os.environ.get("SFX_WIN32_STUB", "")

PAYLOAD = {
    "readme.txt": b"Leggimi.\n" * 50,
    "bin/start.sh": b"#!/bin/sh\necho ciao\n",
    "data/empty.dat": b"",
}


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, **kwargs)



def needed_libraries(program):
    """The sonames in the program's NEEDED entries."""
    out = run(["readelf", "-d", program]).stdout.decode()
    return {line.split("[")[1].split("]")[0] for line in out.splitlines() if "(NEEDED)" in line}


def package_of(soname):
    """The Debian package that holds the installed library `soname`."""
    out = run(["dpkg", "-S", "*/" + soname]).stdout.decode()
    return out.split(":")[0]


class Layout(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sfx-package-test-")
        self.src = os.path.join(self.dir, "src")
        for name, data in PAYLOAD.items():
            os.makedirs(os.path.dirname(os.path.join(self.src, name)), exist_ok=True)
            with open(os.path.join(self.src, name), "wb") as f:
                f.write(data)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def check_installed(self, prefix):
        """The programs and manual pages below `prefix` (bin/, lib/sfxkit/, share/man/man1/)."""
        mksfx = os.path.join(prefix, "bin", "mksfx")
        stubs = sorted(os.listdir(os.path.join(prefix, "lib", "sfxkit")))
        self.assertEqual(stubs, ["sfxkit-stub", "sfxkit-stub.exe"] if os.path.isfile(WIN32_STUB)
                         else ["sfxkit-stub"])
        # Constants live in .rodata; debug information may name the build tree, harmlessly.
        # A sanitized build names its own object files in its constants by design; the check is
        # for the mksfx that ships.
        if not any(lib.startswith("libasan") for lib in needed_libraries(mksfx)):
            constants = os.path.join(self.dir, "rodata")
            r = run(["objcopy", "-O", "binary", "--only-section=.rodata", mksfx, constants])
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(constants, "rb") as f:
                self.assertFalse(os.path.realpath(BUILD).encode() in f.read(),
                                 "a path of the build tree is compiled into mksfx")

        r = run([mksfx, "--version"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, rb"^mksfx \d+\.\d+\.\d+\n$")

        for stub in stubs:
            with self.subTest(stub=stub):
                choice = "win32" if stub.endswith(".exe") else "posix"
                out = os.path.join(self.dir, "setup-" + choice)
                r = run([mksfx, "-o", out, "--stub", choice, "-C", self.src, "."], cwd=self.dir)
                self.assertEqual(r.returncode, 0, r.stderr)
                r = run(["unzip", "-t", out])
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

        dest = os.path.join(self.dir, "installed")
        r = run([os.path.join(self.dir, "setup-posix")], input=b"\x15" + dest.encode() + b"\n")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(tree_of(dest), {os.path.normpath(k): v for k, v in PAYLOAD.items()})

        for page in ("mksfx.1.gz", "sfxkit-stub.1.gz"):
            with self.subTest(page=page):
                path = os.path.join(prefix, "share", "man", "man1", page)
                r = run(["man", "--warnings", "-l", path], env=dict(os.environ, MANWIDTH="80"))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"", page)
                self.assertIn(b"EXIT STATUS", r.stdout)

        completion = os.path.join(prefix, "share", "bash-completion", "completions", "mksfx")
        folder = os.path.join(self.dir, "completing")
        os.makedirs(os.path.join(folder, "dist", "app dir"))
        for name in ("my file.txt", "my notes.txt", "dist/inner.txt", "dist/app dir/run.sh"):
            open(os.path.join(folder, name), "w").close()
        # (words typed, the last being completed) -> what bash offers, one candidate a line
        cases = [
            (["mksfx", "--lev"], ["--level"]),
            (["mksfx", "--stub", "w"], ["win32"]),
            (["mksfx", "--level", "1"], ["1", "10", "11", "12"]),
            (["mksfx", "--pass"], ["--password-file", "--password-prompt"]),
            (["mksfx", "-o", "setup", "my"], ["my file.txt", "my notes.txt"]),
            (["mksfx", "--licence", "my f"], ["my file.txt"]),
            (["mksfx", "-C", "dist", "-o", "setup", "in"], ["inner.txt"]),
            (["mksfx", "--directory", "dist", "app"], ["app dir/"]),
            (["mksfx", "-C", "dist", "app dir/"], ["app dir/run.sh"]),
            (["mksfx", "in"], []),
            (["mksfx", "--threads", ""], [str(n) for n in range(1, len(os.sched_getaffinity(0)) + 1)]),
        ]
        for words, offered in cases:
            with self.subTest(completion=words):
                script = 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _mksfx; ' \
                         '(( ${#COMPREPLY[@]} )) && printf "%s\\n" "${COMPREPLY[@]}"; true'
                r = run(["bash", "-c", script, "bash", completion, *words], cwd=folder)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(sorted(r.stdout.decode().splitlines()), sorted(offered))

    def test_an_installed_mksfx_works_from_its_prefix(self):
        prefix = os.path.join(self.dir, "prefix")
        r = run([CMAKE, "--install", BUILD, "--prefix", prefix])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.check_installed(prefix)

    def test_the_debian_package_holds_the_same_layout_and_mksfx_dependencies_only(self):
        out = os.path.join(self.dir, "deb")
        r = run([CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                 "-B", out])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        [deb] = [os.path.join(out, n) for n in os.listdir(out) if n.endswith(".deb")]
        depends = [d.split()[0] for d in
                   run(["dpkg-deb", "-f", deb, "Depends"]).stdout.decode().split(",")]
        root = os.path.join(self.dir, "root")
        r = run(["dpkg-deb", "-x", deb, root])
        self.assertEqual(r.returncode, 0, r.stderr)
        for package in ("libdeflate0", "libbz2-1.0", "liblzma5", "libc6"):
            self.assertIn(package, depends)
        # The packages of libraries that only the POSIX stub loads are no dependency.
        stub_only = (needed_libraries(os.path.join(root, "usr/lib/sfxkit/sfxkit-stub")) -
                     needed_libraries(os.path.join(root, "usr/bin/mksfx")))
        for library in stub_only:
            with self.subTest(library=library):
                self.assertNotIn(package_of(library), depends)
        self.check_installed(os.path.join(root, "usr"))
        with open(os.path.join(root, "usr/share/doc/sfxkit/copyright")) as f:
            self.assertTrue(f.readline().startswith("Format: https://www.debian.org/doc/packaging-manuals/"))
        maintainer = run(["dpkg-deb", "-f", deb, "Maintainer"]).stdout.decode()
        self.assertNotIn("localhost", maintainer)

        # Only the package as shipped is reviewed: the sanitized tree's stub links its runtime
        # dynamically and keeps its debugging information on purpose.
        if shutil.which("lintian") and os.environ.get("SFX_RELEASE_PACKAGE") == "1":
            # Errors and warnings both count: an override that no longer matches is a warning.
            r = run(["lintian", "--fail-on", "error,warning", deb])
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
