"""A stream past 4 GiB in a version-4 file, read back through cfbtool. The
file is written sparse by hand (tables first, then the stream's sectors, the
holes reading as zeros), so it costs a few megabytes of disk."""

import hashlib
import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

import cfbtool_support as tool
from cfbtool_support import run, run_ok

SECTOR = 4096
ENTRIES = SECTOR // 4
FREE, END, FAT_MARK, DIFAT_MARK = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC
FOUR_GIB = 1 << 32
STREAM_SIZE = FOUR_GIB + 3 * 1024 * 1024 + 123
MARKERS = {0: b"first bytes", FOUR_GIB - 5: b"across 4 GiB", FOUR_GIB + 4090: b"across a sector past 4 GiB",
           STREAM_SIZE - 9: b"last 9 by"}


def directory_entry(name, kind, child, start, size):
    encoded = (name + "\0").encode("utf-16-le") if name else b""
    entry = bytearray(128)
    entry[0:len(encoded)] = encoded
    struct.pack_into("<HBB", entry, 64, len(encoded), kind, 1)
    struct.pack_into("<III", entry, 68, FREE, FREE, child)
    struct.pack_into("<IQ", entry, 116, start, size)
    return bytes(entry)


def write_sparse_file(path):
    """One stream "Big" of STREAM_SIZE bytes; its chain skips the sector
    holding the range-lock bytes at 2 GiB, which is marked end-of-chain."""
    data_sectors = (STREAM_SIZE + SECTOR - 1) // SECTOR
    range_lock = 0x7FFFFF00 // SECTOR - 1
    fat = 1
    while True:
        difat = (fat - 109 + ENTRIES - 2) // (ENTRIES - 1) if fat > 109 else 0
        if fat + difat + 1 + data_sectors + 1 <= fat * ENTRIES:
            break
        fat += 1
    directory = fat + difat
    chain = [s for s in range(directory + 1, directory + 2 + data_sectors) if s != range_lock][:data_sectors]
    table = [FREE] * (fat * ENTRIES)
    table[:fat] = [FAT_MARK] * fat
    table[fat:directory] = [DIFAT_MARK] * difat
    table[directory] = END
    table[range_lock] = END
    for here, following in zip(chain, chain[1:]):
        table[here] = following
    table[chain[-1]] = END

    header = bytearray(SECTOR)
    header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    struct.pack_into("<HHHHH", header, 24, 0x3E, 4, 0xFFFE, 12, 6)
    struct.pack_into("<IIIIIIIII", header, 40, 1, fat, directory, 0, 4096, END, 0,
                     fat if difat else END, difat)
    struct.pack_into("<109I", header, 76, *[i if i < fat else FREE for i in range(109)])
    with open(path, "wb") as f:
        f.write(header)
        f.write(struct.pack("<%dI" % len(table), *table))
        for d in range(difat):
            listed = [109 + d * (ENTRIES - 1) + i for i in range(ENTRIES - 1)]
            f.write(struct.pack("<%dI" % ENTRIES, *[n if n < fat else FREE for n in listed],
                                fat + d + 1 if d + 1 < difat else END))
        entries = directory_entry("Root Entry", 5, 1, END, 0) + directory_entry("Big", 2, FREE, chain[0], STREAM_SIZE)
        entries += directory_entry("", 0, FREE, 0, 0) * (SECTOR // 128 - 2)
        f.write(entries)
        for offset, text in MARKERS.items():
            for i, byte in enumerate(text):
                at = offset + i
                f.seek((chain[at // SECTOR] + 1) * SECTOR + at % SECTOR)
                f.write(bytes([byte]))
        f.truncate((chain[-1] + 2) * SECTOR)


def expected_digest():
    """SHA-256 of the stream: zeros with the markers, computed in pieces."""
    digest = hashlib.sha256()
    position = 0
    zeros = bytes(1 << 24)
    for offset, text in sorted(MARKERS.items()):
        while position < offset:
            n = min(offset - position, len(zeros))
            digest.update(zeros[:n])
            position += n
        digest.update(text)
        position += len(text)
    while position < STREAM_SIZE:
        n = min(STREAM_SIZE - position, len(zeros))
        digest.update(zeros[:n])
        position += n
    return digest.hexdigest()


class LargeStreamTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="cfbtool_large.")
        cls.file = os.path.join(cls.dir, "large.cfb")
        write_sparse_file(cls.file)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_the_file_is_sparse(self):
        self.assertGreater(os.path.getsize(self.file), FOUR_GIB)
        self.assertLess(os.stat(self.file).st_blocks * 512, 64 << 20)

    def test_listing_and_stat_give_the_size(self):
        self.assertEqual(run_ok("ls", "-l", self.file).lines[0].split()[:2], ["stream", str(STREAM_SIZE)])
        self.assertEqual(json.loads(run_ok("stat", "--json", self.file, "/Big").text)["size"], STREAM_SIZE)
        result = run("check", self.file)
        self.assertEqual((result.code, result.text), (0, ""), result)

    def test_cat_reads_every_byte(self):
        process = subprocess.Popen([tool.CFBTOOL, "cat", self.file, "/Big"], stdout=subprocess.PIPE)
        digest = hashlib.sha256()
        size = 0
        while True:
            chunk = process.stdout.read(1 << 22)
            if not chunk:
                break
            digest.update(chunk)
            size += len(chunk)
        process.stdout.close()
        self.assertEqual(process.wait(), 0)
        self.assertEqual(size, STREAM_SIZE)
        self.assertEqual(digest.hexdigest(), expected_digest())


if __name__ == "__main__":
    unittest.main(argv=tool.take_arguments())
