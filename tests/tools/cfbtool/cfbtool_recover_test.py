"""cfbtool recover: undamaged files come out as extract writes them, and
files damaged by hand (chains cut, looped, crossed; elements deleted or
orphaned; sectors nothing reaches; appended or missing bytes) give what
they still hold, each item's line saying how much and why it stopped."""

import hashlib
import os
import struct
import tempfile
import unittest

import cfbtool_support as tool
from cfbtool_support import run, run_ok

FREE, END = 0xFFFFFFFF, 0xFFFFFFFE


class Layout:
    """The bytes of a version 3 or 4 file with its FAT, mini FAT and
    directory decoded, for damaging it on purpose."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = bytearray(f.read())
        self.ss = 1 << struct.unpack_from("<H", self.data, 30)[0]
        fat_sectors = [s for s in struct.unpack_from("<109I", self.data, 76)][:struct.unpack_from("<I", self.data, 44)[0]]
        self.fat_at = []  # file offset of each FAT entry
        for s in fat_sectors:
            self.fat_at += [self.offset(s) + 4 * i for i in range(self.ss // 4)]
        self.dir_sectors = self.chain(struct.unpack_from("<I", self.data, 48)[0])
        self.mini_fat_at = []
        for s in self.chain(struct.unpack_from("<I", self.data, 60)[0]):
            self.mini_fat_at += [self.offset(s) + 4 * i for i in range(self.ss // 4)]

    def offset(self, sector):
        return (sector + 1) * self.ss

    def fat(self, s):
        return struct.unpack_from("<I", self.data, self.fat_at[s])[0]

    def set_fat(self, s, value):
        struct.pack_into("<I", self.data, self.fat_at[s], value)

    def set_mini_fat(self, m, value):
        struct.pack_into("<I", self.data, self.mini_fat_at[m], value)

    def chain(self, first):
        out = []
        while first not in (FREE, END) and len(out) < 100000:
            out.append(first)
            first = self.fat(first)
        return out

    def entry_at(self, index):
        per = self.ss // 128
        return self.offset(self.dir_sectors[index // per]) + 128 * (index % per)

    def find(self, name):
        """The index of the entry named `name`."""
        encoded = name.encode("utf-16-le")
        for index in range(len(self.dir_sectors) * (self.ss // 128)):
            at = self.entry_at(index)
            length = struct.unpack_from("<H", self.data, at + 64)[0]
            if length == len(encoded) + 2 and self.data[at:at + len(encoded)] == encoded:
                return index
        raise KeyError(name)

    def field(self, index, offset, fmt="<I"):
        return struct.unpack_from(fmt, self.data, self.entry_at(index) + offset)[0]

    def set_field(self, index, offset, value, fmt="<I"):
        struct.pack_into(fmt, self.data, self.entry_at(index) + offset, value)

    def start(self, index):
        return self.field(index, 116)

    def save(self, path=None):
        with open(path or self.path, "wb") as f:
            f.write(self.data)


def tree(folder):
    """{relative path: bytes or None for a folder} of a folder, without the
    recovery's own folder."""
    out = {}
    for root, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if not (root == folder and d == ".cfbtool-recovery")]
        for d in dirs:
            out[os.path.relpath(os.path.join(root, d), folder)] = None
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                out[os.path.relpath(os.path.join(root, name), folder)] = f.read()
    return out


def report(folder):
    """{FILE: (KIND, ENTRY, READ, SIZE, STOP, NOTE)} of the recovery's report."""
    with open(os.path.join(folder, ".cfbtool-recovery", "report"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    assert lines[0] == "cfbtool recovery 1", lines[0]
    out = {}
    for line in lines[1:]:
        fields = line.split("\t")
        assert len(fields) == 7, line
        out[fields[0]] = (fields[1], fields[2], int(fields[3]), int(fields[4]), fields[5], fields[6])
    return out


def pattern(n, seed):
    return bytes((i * 7 + seed) % 251 for i in range(n))


class RecoverTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name
        self.count = 0

    def tearDown(self):
        self.temp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def build(self, streams, version=3):
        """A new file holding `streams` ({path: bytes}), written in order."""
        self.count += 1
        file = self.path("built%d.cfb" % self.count)
        run_ok("new", "-4", file) if version == 4 else run_ok("new", file)
        for path, data in streams.items():
            parent = os.path.dirname(path)
            if parent != "/":
                run_ok("mkdir", "-p", file, parent)
            source = self.path("source")
            with open(source, "wb") as f:
                f.write(data)
            run_ok("put", file, path, source)
        return file

    def recover(self, file):
        self.count += 1
        out = self.path("out%d" % self.count)
        with open(file, "rb") as f:
            before = hashlib.sha256(f.read()).digest()
        result = run("recover", file, out)
        self.assertEqual(result.code, 0, result)
        with open(file, "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).digest(), before, "recover changed " + file)
        return out

    def test_an_undamaged_file_comes_out_as_extract_writes_it(self):
        files = [self.build({"/A": pattern(10000, 1), "/S/B": pattern(100, 2), "/S/T/C": b"", "/D": pattern(5000, 3)}),
                 self.build({"/Big": pattern(70000, 4), "/small": b"x"}, version=4)]
        if tool.CORPUS:
            real = os.path.join(tool.CORPUS, "real")
            files += [os.path.join(real, n) for n in sorted(os.listdir(real)) if not n.endswith(".json")]
        for file in files:
            with self.subTest(file=os.path.basename(file)):
                extracted = self.path("extract-" + os.path.basename(file))
                run_ok("extract", file, extracted)
                recovered = self.recover(file)
                self.assertEqual(tree(recovered), tree(extracted))
                lines = report(recovered)
                self.assertTrue(all(v[4] == "complete" for v in lines.values()), lines)
                self.assertEqual(os.listdir(os.path.join(recovered, ".cfbtool-recovery")), ["report"])

    def test_damaged_chains(self):
        """(case, damage to the layout of a file whose /Big holds 20000
        bytes in sectors of 512, stop, bytes read)."""
        data = pattern(20000, 5)

        def cut(layout, chain):
            layout.set_fat(chain[4], FREE)

        def end_early(layout, chain):
            layout.set_fat(chain[9], END)

        def loop(layout, chain):
            layout.set_fat(chain[6], chain[2])

        def outside(layout, chain):
            layout.set_fat(chain[3], 0x00FFFFFF)

        def truncate(layout, chain):
            layout.data = layout.data[:layout.offset(chain[12]) + 100]

        cases = [("cut by a free entry", cut, "chain-breaks", 5 * 512),
                 ("ended early", end_early, "chain-ends", 10 * 512),
                 ("looped", loop, "chain-loops", 7 * 512),
                 ("leaving the file", outside, "chain-breaks", 4 * 512),
                 ("file truncated", truncate, "file-ends", 12 * 512 + 100)]
        for name, damage, stop, read in cases:
            with self.subTest(case=name):
                file = self.build({"/Before": b"1" * 5000, "/Big": data})
                layout = Layout(file)
                damage(layout, layout.chain(layout.start(layout.find("Big"))))
                layout.save()
                out = self.recover(file)
                lines = report(out)
                self.assertEqual(lines["Big"][4], stop)
                self.assertEqual(lines["Big"][2], read)
                with open(os.path.join(out, "Big"), "rb") as f:
                    self.assertEqual(f.read(), data[:read])
                self.assertEqual(lines["Before"][4], "complete")
                with open(os.path.join(out, "Before"), "rb") as f:
                    self.assertEqual(f.read(), b"1" * 5000)

    def test_crossed_chains_do_not_multiply_the_output(self):
        streams = {"/Big": pattern(60000, 6)}
        streams.update({"/Copy%02d" % i: pattern(4096, i) for i in range(40)})
        file = self.build(streams)
        layout = Layout(file)
        big = layout.find("Big")
        for i in range(40):
            entry = layout.find("Copy%02d" % i)
            layout.set_field(entry, 116, layout.start(big))
            layout.set_field(entry, 120, 60000)
        layout.save()
        out = self.recover(file)
        size = os.path.getsize(file)
        written = sum(len(v) for k, v in tree(out).items() if v is not None and k != ".cfbtool-manifest")
        blobs = os.path.join(out, ".cfbtool-recovery", "blobs")
        if os.path.isdir(blobs):
            written += sum(os.path.getsize(os.path.join(blobs, n)) for n in os.listdir(blobs))
        self.assertLessEqual(written, 2 * size)
        lines = report(out)
        self.assertEqual(lines["Big"][4], "complete")
        self.assertIn("output-cap", [v[4] for v in lines.values()])
        self.assertIn("also belong to a stream or table before it", lines["Copy00"][5])

    def test_deleted_orphaned_unreachable_and_appended(self):
        """Each case unlinks or marks part of a built file and names the
        file the recovery must hold, its kind, stop and bytes."""
        big, small, stray = pattern(9000, 7), pattern(700, 8), pattern(512, 9)

        def unlink(layout, name):
            # The element leaves the root's tree (it is its only child).
            layout.set_field(0, 76, FREE)
            return layout.find(name)

        def delete_big(layout):
            entry = unlink(layout, "Gone")
            layout.set_field(entry, 66, 0, "<B")
            for s in layout.chain(layout.start(entry)):
                layout.set_fat(s, FREE)

        def delete_small(layout):
            entry = unlink(layout, "Gone")
            layout.set_field(entry, 66, 0, "<B")
            m = layout.start(entry)
            for i in range(11):
                layout.set_mini_fat(m + i, FREE)

        def orphan(layout):
            unlink(layout, "Gone")

        def unreachable(layout):
            s = len(layout.data) // layout.ss - 1
            layout.data += stray
            layout.set_fat(s, END)

        def appended(layout):
            layout.data += stray

        cases = [("deleted, its chain gone", {"/Gone": big}, delete_big,
                  ".cfbtool-recovery/deleted/Gone", big, "deleted", "sectors assumed consecutive"),
                 ("deleted from the mini stream", {"/Gone": small}, delete_small,
                  ".cfbtool-recovery/deleted/Gone", small, "deleted", "sectors assumed consecutive"),
                 ("orphaned", {"/Gone": big}, orphan, ".cfbtool-recovery/orphaned/Gone", big, "orphan", "-"),
                 ("marked used, reached by nothing", {"/Kept": small}, unreachable,
                  ".cfbtool-recovery/blobs/blob-1", stray, "unreachable", "from byte"),
                 ("appended", {"/Kept": small}, appended, ".cfbtool-recovery/blobs/blob-1", stray, "appended",
                  "from byte")]
        for name, streams, damage, where, content, kind, note in cases:
            with self.subTest(case=name):
                file = self.build(streams)
                layout = Layout(file)
                damage(layout)
                layout.save()
                out = self.recover(file)
                with open(os.path.join(out, where), "rb") as f:
                    self.assertEqual(f.read(), content)
                line = report(out)[where]
                self.assertEqual((line[0], line[2], line[4]), (kind, len(content), "complete"))
                self.assertIn(note, line[5])

    def test_refusals(self):
        """(case, arguments, exit status, message)."""
        good = self.build({"/A": b"a"})
        text = self.path("text.txt")
        with open(text, "w") as f:
            f.write("not a compound file at all" * 40)
        full = self.path("full")
        os.mkdir(full)
        with open(os.path.join(full, "keep"), "w") as f:
            f.write("mine")
        cases = [("not a compound file", [text, self.path("o1")], 1, "not a compound file"),
                 ("missing file", [self.path("nothing.cfb"), self.path("o2")], 1, "nothing.cfb"),
                 ("folder not empty", [good, full], 1, "is not empty"),
                 ("one argument", [good], 2, "usage: cfbtool recover FILE DIR")]
        for name, args, code, message in cases:
            with self.subTest(case=name):
                result = run("recover", *args)
                self.assertEqual(result.code, code, result)
                self.assertIn(message, result.err)
                self.assertEqual(len(result.err.strip().splitlines()), 1 if code == 1 else 2, result.err)
        self.assertEqual(os.listdir(full), ["keep"])


if __name__ == "__main__":
    unittest.main(argv=tool.take_arguments())
