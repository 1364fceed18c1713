#!/usr/bin/env python3
"""Lists a compound file's tree with the size of every stream, or prints one
stream's content as a typed value, through the Tarvix automation objects.

    cfb_tree.py FILE                      the tree
    cfb_tree.py FILE STREAM [--as KIND]   STREAM's value ("/" between storage
                                          names); KIND is variant (the
                                          default), long, double, bool,
                                          string or bytes

Tarvix must be registered (./run.sh does it). The file is opened read-only
(OpenReadOnly): shared with other readers, and nothing about it changes.
"""

import argparse
import sys

import tarvix

STORAGE, STREAM = 1, 2
SEEK_BEGINNING = 0


def shown(name):
    """The name with control characters (as in "\\x05SummaryInformation")
    written as escapes."""
    return "".join(c if c.isprintable() else f"\\x{ord(c):02x}" for c in name)


def print_tree(storage, depth=0):
    for element in sorted(storage.EnumElements(), key=lambda e: e.Name):
        if element.Type == STORAGE:
            print(f"{'  ' * depth}{shown(element.Name)}/")
            print_tree(storage.OpenStorage(element.Name), depth + 1)
        else:
            print(f"{'  ' * depth}{shown(element.Name)}  {element.Size:,} bytes")


def open_stream(root, path):
    *storages, name = path.strip("/").split("/")
    storage = root
    for storage_name in storages:
        storage = storage.OpenStorage(storage_name)
    return storage.OpenStream(name)


def read_value(stream, kind):
    stream.Seek(0, SEEK_BEGINNING)
    if kind == "bytes":
        size = stream.Stat().Size
        return stream.Read(size) if size else b""
    default = {"variant": None, "long": 0, "double": 0.0, "bool": False, "string": ""}[kind]
    return getattr(stream, "Read" + kind.capitalize())(default)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("stream", nargs="?")
    parser.add_argument("--as", dest="kind", default="variant",
                        choices=["variant", "long", "double", "bool", "string", "bytes"])
    args = parser.parse_args()
    try:
        compound_file = tarvix.Dispatch("Tarvix.SSFile")
        compound_file.OpenReadOnly(args.file)
        root = compound_file.Root
        if args.stream is None:
            print_tree(root)
            return 0
        value = read_value(open_stream(root, args.stream), args.kind)
    except (tarvix.ComError, tarvix.PlatformNotFound) as error:
        print(f"cfb_tree: {error}", file=sys.stderr)
        return 1
    if isinstance(value, bytes):
        for offset in range(0, len(value), 16):
            row = value[offset:offset + 16]
            print(f"{offset:08x}  {row.hex(' '):<47}  {''.join(chr(b) if 32 <= b < 127 else '.' for b in row)}")
    else:
        print(f"{type(value).__name__}: {value!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
