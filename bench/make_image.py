#!/usr/bin/env python3
"""make_image.py STUB ZIP IMAGE: an installer made of the stub, the 8-byte prefix holding the
total size, and the archive appended unchanged, so the installer and its peers decode the very
same streams."""
import os
import shutil
import struct
import sys

stub, zip_path, image = sys.argv[1:]
total = os.path.getsize(stub) + 8 + os.path.getsize(zip_path)
with open(image, 'wb') as out:
    with open(stub, 'rb') as f:
        shutil.copyfileobj(f, out)
    out.write(struct.pack('<II', total, 0))
    with open(zip_path, 'rb') as f:
        shutil.copyfileobj(f, out, 1 << 20)
os.chmod(image, 0o755)
