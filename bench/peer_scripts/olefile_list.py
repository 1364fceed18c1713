"""Lists every entry of a compound file with olefile (a peer in bench/peers)."""
import sys

import olefile

with olefile.OleFileIO(sys.argv[1]) as ole:
    out = sys.stdout
    for path in ole.listdir(streams=True, storages=True):
        name = "/".join(path)
        kind = ole.get_type(path)
        size = ole.get_size(path) if kind == olefile.STGTY_STREAM else 0
        out.write(f"{kind} {size} {name}\n")
