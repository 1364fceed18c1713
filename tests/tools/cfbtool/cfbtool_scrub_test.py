"""cfbtool scrub: what a file holds but does not use (a deleted element's
sectors and entry, sectors nothing reaches, slack) is zero afterwards as
map shows it, every element stays as it was, and files it may not change
are refused with the usual one-line messages."""

import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import cfbtool_support as tool
from cfbtool_recover_test import END, FREE, Layout, pattern, tree
from cfbtool_support import run, run_ok


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def zeros_digest(n):
    return hashlib.sha256(bytes(n)).hexdigest()


class ScrubTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name

    def tearDown(self):
        self.temp.cleanup()

    def build(self):
        """A file with a deleted stream whose entry keeps its name, start and
        size, a sector marked used that nothing reaches, and slack."""
        file = tempfile.mktemp(suffix=".cfb", dir=self.dir)
        run_ok("new", file)
        for name, data in (("Keep", pattern(3000, 1)), ("Gone", pattern(9000, 2)), ("Tail", pattern(5001, 3))):
            source = os.path.join(self.dir, "source")
            with open(source, "wb") as f:
                f.write(data)
            run_ok("put", file, "/" + name, source)
        layout = Layout(file)
        gone = layout.find("Gone")
        # Deleted as other writers delete: the entry loses its type and
        # links, keeps the rest, and the chain is freed.
        layout.set_field(gone, 66, 0, "<B")
        for s in layout.chain(layout.start(gone)):
            layout.set_fat(s, FREE)
        # The survivors are linked under the root again, whatever shape the
        # tree had with Gone in it.
        keep, tail = layout.find("Keep"), layout.find("Tail")
        layout.set_field(0, 76, keep)
        layout.set_field(keep, 68, FREE)
        layout.set_field(keep, 72, tail)
        layout.set_field(tail, 68, FREE)
        layout.set_field(tail, 72, FREE)
        s = len(layout.data) // layout.ss - 1
        layout.data += pattern(layout.ss, 4)
        layout.set_fat(s, END)
        layout.save()
        return file

    def test_what_is_not_used_reads_as_zeros_afterwards(self):
        file = self.build()
        before = tree(self.extract(file))
        mapped = json.loads(run_ok("map", "--json", file).text)
        self.assertGreater(mapped["free"]["bytes"] + mapped["unreachable"]["bytes"], 0)
        self.assertNotEqual(mapped["free"]["sha256"], zeros_digest(mapped["free"]["bytes"]))
        result = run_ok("scrub", file)
        self.assertRegex(result.text, r"^%s: [1-9][0-9]* bytes cleared\n$" % file)
        mapped = json.loads(run_ok("map", "--json", file).text)
        for kind in ("free", "unreachable", "slack"):
            with self.subTest(kind=kind):
                self.assertEqual(mapped[kind]["sha256"], zeros_digest(mapped[kind]["bytes"]))
        self.assertIn("0 unused holding a deleted element's remains", run_ok("map", file).text)
        self.assertEqual(tree(self.extract(file)), before)
        self.assertEqual(run_ok("scrub", file).text, "%s: 0 bytes cleared\n" % file)

    def test_a_kill_at_any_changing_system_call_leaves_every_element_as_it_was(self):
        if shutil.which("strace") is None or subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"]).returncode != 0:
            self.skipTest("strace is missing or may not trace here")
        # The leak checker cannot run under a tracer.
        env = dict(tool._ENV, ASAN_OPTIONS=tool._ENV["ASAN_OPTIONS"] + ":detect_leaks=0")
        original = read_bytes(self.build())
        expected = None
        calls = "pwrite64,pwritev,write,fsync,fdatasync,ftruncate"
        for nth in range(1, 1000):
            file = os.path.join(self.dir, "killed.cfb")
            with open(file, "wb") as f:
                f.write(original)
            if expected is None:
                expected = tree(self.extract(file))
            result = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + calls, "-e",
                                     "inject=%s:signal=KILL:when=%d" % (calls, nth), tool.CFBTOOL, "scrub", file],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
            killed = result.returncode in (-9, 137)
            with self.subTest(killed_at=nth):
                self.assertEqual(tree(self.extract(file)), expected)
                self.assertEqual(run("check", file).code, 0)
            if not killed:
                self.assertEqual(result.returncode, 0, result.stderr)
                break
        self.assertGreater(nth, 5)

    def extract(self, file):
        out = tempfile.mkdtemp(dir=self.dir)
        os.rmdir(out)
        run_ok("extract", file, out)
        return out

    def test_refusals(self):
        """(case, how the file is held or what it is, message)."""
        text = os.path.join(self.dir, "text.txt")
        with open(text, "w") as f:
            f.write("plain text" * 100)
        cases = [("held by a writer", "writer", "is open in another program"),
                 ("held by a reader", "reader", "is open in another program"),
                 ("not a compound file", None, "not a compound file"),
                 ("missing", None, "no such file")]
        for name, holder, message in cases:
            with self.subTest(case=name):
                file = self.build() if holder else (text if name == "not a compound file" else
                                                    os.path.join(self.dir, "missing.cfb"))
                if holder == "writer":
                    tool.hold(self, ["put", file, "/held", "-"], stdin=subprocess.PIPE)
                    tool.wait_until_held(self, file, by_writer=True)
                elif holder == "reader":
                    big = os.path.join(self.dir, "big")
                    with open(big, "wb") as f:
                        f.write(pattern(1 << 20, 5))
                    run_ok("put", file, "/Big", big)
                    tool.hold(self, ["cat", file, "/Big"])
                    tool.wait_until_held(self, file, by_writer=False)
                before = read_bytes(file) if os.path.exists(file) else None
                result = run("scrub", file)
                self.assertEqual(result.code, 1, result)
                self.assertEqual(result.err, "cfbtool: %s: %s\n" % (file, message))
                if before is not None:
                    self.assertEqual(read_bytes(file), before)
        self.assertEqual(run("scrub").code, 2)
        self.assertEqual(run("scrub", "-").err, "cfbtool: -: standard input can only be read\n")


if __name__ == "__main__":
    unittest.main(argv=tool.take_arguments())
