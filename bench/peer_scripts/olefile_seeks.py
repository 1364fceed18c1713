"""Random 16-byte reads in one stream with olefile: FILE STREAM COUNT SEED."""
import random
import sys

import olefile

path, name, count, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(seed)
total = 0
with olefile.OleFileIO(path) as ole:
    size = ole.get_size(name)
    with ole.openstream(name) as stream:
        for _ in range(count):
            stream.seek(rng.randrange(0, size - 16 + 1))
            total += sum(stream.read(16))
print(total)
