"""diff: each kind of difference on its own line in a stable order, exit 0
when the same, 1 when different, 2 on trouble, times left out on request."""

import os
import shutil
import tempfile
import unittest

import cfbtool_support as tool
from cfbtool_support import run, run_ok

CLSID = "{01234567-89AB-CDEF-0123-456789ABCDEF}"


def build(file):
    run_ok("new", file)
    run_ok("mkdir", "-p", file, "/Dir/Sub")
    run_ok("mkdir", file, "/Empty")
    run_ok("put", file, "/Dir/Sub/leaf", input=b"12345")
    run_ok("put", file, "/Dir/big", input=bytes(range(256)) * 12000)
    run_ok("put", file, "/\\x05Summary", input=b"summary")


class DiffTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cfbtool_diff.")
        self.addCleanup(shutil.rmtree, self.dir)
        self.a = os.path.join(self.dir, "a.cfb")
        self.b = os.path.join(self.dir, "b.cfb")
        build(self.a)

    def apply(self, change):
        """change: cfbtool's arguments with FILE for the copy, and the bytes
        for standard input last when there are any."""
        data = change[-1] if isinstance(change[-1], bytes) else None
        args = change[:-1] if data is not None else change
        run_ok(*[self.b if arg == "FILE" else arg for arg in args], input=data)

    def test_differences(self):
        big = bytearray(bytes(range(256)) * 12000)
        big[-1] ^= 1
        cases = {
            "same": ([], 0, []),
            "one byte at the end of a big stream": ([("put", "FILE", "/Dir/big", bytes(big))], 1,
                                                     ["differs: /Dir/big: content"]),
            "size": ([("put", "FILE", "/Dir/Sub/leaf", b"123")], 1, ["differs: /Dir/Sub/leaf: size 5 -> 3"]),
            "only in A, a storage with its contents": ([("rm", "-r", "FILE", "/Dir")], 1, ["only in A: /Dir/"]),
            "only in B": ([("put", "FILE", "/Dir/new", b"")], 1, ["only in B: /Dir/new"]),
            "type": ([("rm", "FILE", "/\\x05Summary"), ("mkdir", "FILE", "/\\x05Summary")], 1,
                     ["differs: /\\x05Summary: type stream -> storage"]),
            "class and state bits": ([("setclass", "FILE", "/Empty", CLSID), ("setstate", "FILE", "/Empty", "0x10")], 1,
                                     ["differs: /Empty/: class {00000000-0000-0000-0000-000000000000} -> %s, "
                                      "state bits 0x00000000 -> 0x00000010" % CLSID]),
            "root class": ([("setclass", "FILE", "/", CLSID)], 1,
                           ["differs: /: class {00000000-0000-0000-0000-000000000000} -> %s" % CLSID]),
            "several, in name order": ([("put", "FILE", "/A", b""), ("rm", "FILE", "/Dir/big"), ("put", "FILE", "/Dir/Sub/leaf", b"54321")],
                                       1, ["only in B: /A", "only in A: /Dir/big",
                                           "differs: /Dir/Sub/leaf: content"]),
        }
        for name, (changes, code, lines) in cases.items():
            with self.subTest(name):
                shutil.copyfile(self.a, self.b)
                for change in changes:
                    self.apply(change)
                result = run("diff", self.a, self.b)
                self.assertEqual((result.code, result.lines), (code, lines), result)
                reverse = run("diff", self.b, self.a)
                self.assertEqual(reverse.code, code, reverse)

    def test_every_corpus_file_equals_itself(self):
        for name in sorted(os.listdir(os.path.join(tool.CORPUS, "real"))):
            if name.endswith(".json"):
                continue
            with self.subTest(name):
                file = os.path.join(tool.CORPUS, "real", name)
                result = run("diff", file, file)
                self.assertEqual((result.code, result.out), (0, b""), result)

    def test_errors_exit_two_with_one_line(self):
        text = os.path.join(self.dir, "plain.txt")
        with open(text, "wb") as f:
            f.write(b"not a compound file")
        cases = {
            "missing A": ((os.path.join(self.dir, "missing.cfb"), self.a), "missing.cfb: "),
            "missing B": ((self.a, os.path.join(self.dir, "missing.cfb")), "missing.cfb: "),
            "not a compound file": ((self.a, text), "plain.txt: "),
            "damaged": ((self.a, os.path.join(tool.CORPUS, "malformed", "gsf-v4-broken.cfb")), "gsf-v4-broken"),
        }
        for name, (args, needle) in cases.items():
            with self.subTest(name):
                result = run("diff", *args)
                self.assertEqual(result.code, 2, result)
                self.assertEqual(len(result.err.splitlines()), 1, result.err)
                self.assertIn(needle, result.err)
        for args in ((self.a,), (self.a, self.b, self.b), ("--times", self.a, self.a)):
            with self.subTest(usage=args):
                self.assertEqual(run("diff", *args).code, 2)


if __name__ == "__main__":
    unittest.main(argv=tool.take_arguments())
