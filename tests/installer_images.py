"""Installers as the end-to-end tests make them: the padded stub, the 8-byte prefix that holds
the image's total size (then four zero bytes), and the ZIP archive appended unchanged."""
import os
import struct


def installer_image(stub, archive):
    """The image of `stub` (bytes, already padded to its image size) with `archive` (bytes)."""
    total = len(stub) + 8 + len(archive)
    return stub + struct.pack("<II", total, 0) + archive


def write_installer(path, image):
    """Writes `image` to `path` as a program its owner may run."""
    with open(path, "wb") as f:
        f.write(image)
    os.chmod(path, 0o755)
