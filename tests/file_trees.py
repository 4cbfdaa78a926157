"""Trees of installed files as the end-to-end tests compare them."""
import os


def tree_of(root):
    """Relative path -> content of every file below `root` (folders themselves left out)."""
    found = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found
