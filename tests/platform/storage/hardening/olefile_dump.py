"""Prints every storage and stream of a compound file as olefile reads it.

One line per element: "D <path>" for a storage, "S <path> <bytes>" for a
stream, where a path is its names joined with "/", each name written as the
hex of its UTF-16LE code units, and bytes is the stream's content in hex.
"""
import sys

import olefile


def main():
    ole = olefile.OleFileIO(sys.argv[1])
    for entry in ole.listdir(streams=True, storages=True):
        path = "/".join(name.encode("utf-16-le", "surrogatepass").hex() for name in entry)
        if ole.get_type(entry) == olefile.STGTY_STREAM:
            print("S", path, ole.openstream(entry).read().hex())
        else:
            print("D", path)
    ole.close()


if __name__ == "__main__":
    main()
