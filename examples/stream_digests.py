#!/usr/bin/env python3
"""Prints the size and SHA-256 of every stream of a compound file, opened
read-only: the file is shared with other readers (a writer is refused while
it is open), and nothing about it changes, not a byte and not a time.

    stream_digests.py FILE...

One line per stream: its path ("/" between storage names, control
characters written as escapes), its size and its SHA-256. Tarvix must be
registered (./run.sh does it).
"""

import hashlib
import sys

import tarvix

STORAGE, STREAM = 1, 2


def shown(name):
    return "".join(c if c.isprintable() else f"\\x{ord(c):02x}" for c in name)


def digests(storage, prefix=""):
    """(path, size, SHA-256) of every stream below storage, in name order."""
    for element in sorted(storage.EnumElements(), key=lambda e: e.Name):
        path = f"{prefix}/{shown(element.Name)}"
        if element.Type == STORAGE:
            yield from digests(storage.OpenStorage(element.Name), path)
        elif element.Type == STREAM:
            stream = storage.OpenStream(element.Name)
            data = stream.Read(element.Size) if element.Size else b""
            yield path, element.Size, hashlib.sha256(data).hexdigest()


def main(files):
    if not files:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    status = 0
    for file in files:
        try:
            compound_file = tarvix.Dispatch("Tarvix.SSFile")
            compound_file.OpenReadOnly(file)
            for path, size, digest in digests(compound_file.Root):
                print(f"{file}:{path}  {size}  {digest}")
        except (tarvix.ComError, tarvix.PlatformNotFound) as error:
            # Why an open failed is in the text: "FILE: not a compound file" ...
            print(f"stream_digests: {error}", file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
