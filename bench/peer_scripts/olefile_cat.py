"""Writes every stream of a compound file to standard output with olefile."""
import sys

import olefile

with olefile.OleFileIO(sys.argv[1]) as ole:
    out = sys.stdout.buffer
    for path in ole.listdir(streams=True, storages=False):
        with ole.openstream(path) as stream:
            out.write(stream.read())
