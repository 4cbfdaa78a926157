#!/usr/bin/env python3
"""The POSIX stub runs on any x86-64 Linux: it needs no shared library (its ELF file has no
NEEDED entry, nor a program interpreter), and an installer made from it installs completely in
plain mode inside an empty root that holds nothing but the installer: no /proc, no /tmp, no
terminfo, no C library.

Usage: portable_stub_test.py STUB MKSFX EXAMPLES_FOLDER
Exit status: 0 passed, 1 failed, 77 skipped (chroot needs root).
"""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile


def dynamic_needs(path):
    out = subprocess.run(["readelf", "-d", "-l", path], capture_output=True, text=True, check=True).stdout
    return [line.strip() for line in out.splitlines() if "(NEEDED)" in line or "Requesting program interpreter" in line]


def same_tree(left, right):
    compared = filecmp.dircmp(left, right)
    if compared.left_only or compared.right_only or compared.diff_files or compared.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(left, right, compared.common_files, shallow=False)
    return not mismatch and not errors and all(
        same_tree(os.path.join(left, d), os.path.join(right, d)) for d in compared.common_dirs)


def main():
    stub, mksfx, examples = sys.argv[1:4]
    needs = dynamic_needs(stub)
    if needs:
        print("the stub needs: %s" % needs)
        return 1
    if os.geteuid() != 0:
        print("skipped: chroot needs root")
        return 77
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "root")
        os.mkdir(root)
        installer = os.path.join(root, "setup")
        subprocess.run([mksfx, "--stub", stub, "-o", installer, "--licence",
                        os.path.join(examples, "licence.txt"), "-C", os.path.join(examples, "payload"), "."],
                       check=True, capture_output=True)
        run = subprocess.run(["chroot", root, "/setup"], input=b"\x15/installed\n", capture_output=True, timeout=60)
        if run.returncode != 0:
            print("status %d: %s %s" % (run.returncode, run.stdout.decode(errors="replace"), run.stderr.decode(errors="replace")))
            return 1
        reference = os.path.join(work, "reference")
        subprocess.run(["unzip", "-q", "-d", reference, installer], check=True, capture_output=True)
        if not same_tree(os.path.join(root, "installed"), reference):
            print("the tree installed in the empty root differs from unzip's")
            return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
