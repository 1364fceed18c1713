"""Elements that only their entry tells apart or reaches: twins (two
children of one storage with one name, as libgsf can leave them), names with
a lone surrogate or a NUL; and the times libgsf stores on streams, which every
command shows and keeps."""

import json
import os
import shutil
import tempfile
import unittest

import olefile

import cfbtool_support as tool
from cfbtool_support import run, run_ok

TWIN_FIRST = 21   # "many/item01" as libgsf wrote it
TWIN_SECOND = 27  # "many/item02", renamed "item01" in the copy


def patch_name(path, old, new):
    """Replaces the stored UTF-16 name `old` (with its terminator, found
    once) by `new`, a list of units of the same length."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    stored = old.encode("utf-16-le") + b"\0\0"
    at = data.find(stored)
    assert at >= 0 and data.find(stored, at + 1) < 0, old
    assert len(new) == len(old)
    data[at:at + 2 * len(new)] = b"".join(unit.to_bytes(2, "little") for unit in new)
    with open(path, "wb") as f:
        f.write(data)


def units(text):
    return [ord(c) for c in text]


def stream_times(path):
    """{stream path: modification time as stored} read by olefile."""
    with olefile.OleFileIO(path) as ole:
        return {"/".join(p): ole.getmtime(p) for p in ole.listdir(streams=True, storages=False)}


class NamesTestCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cfbtool_names.")
        self.addCleanup(shutil.rmtree, self.dir)
        self.tree = os.path.join(tool.CORPUS, "real", "gsf-tree.cfb")
        with open(self.tree + ".streams.json") as f:
            self.recorded = json.load(f)


class TwinsTest(NamesTestCase):
    def setUp(self):
        super().setUp()
        self.file = os.path.join(self.dir, "twins.cfb")
        shutil.copy(self.tree, self.file)
        patch_name(self.file, "item02", units("item01"))

    def test_each_twin_is_listed_with_its_entry_and_read_by_it(self):
        listing = run_ok("ls", self.file, "/many").lines
        first, second = "item01\\#%d" % TWIN_FIRST, "item01\\#%d" % TWIN_SECOND
        self.assertIn(first, listing)
        self.assertIn(second, listing)
        self.assertNotIn("item01", listing)
        self.assertIn("/many/" + first, run_ok("ls", "-R", self.file).lines)
        paths = [e["path"] for e in json.loads(run_ok("ls", "--json", self.file, "/many").text)["entries"]]
        self.assertIn("/many/" + second, paths)
        for written, recorded in ((first, "many/item01"), (second, "many/item02"),
                                  ("\\#%d" % TWIN_SECOND, "many/item02")):
            with self.subTest(written):
                data = run_ok("cat", self.file, "/many/" + written).out
                self.assertEqual(tool.sha256(data), self.recorded[recorded]["sha256"])
                stat = run_ok("stat", self.file, "/many/" + written).text
                self.assertIn("size: %d\n" % self.recorded[recorded]["size"], stat)
        wrong = run("cat", self.file, "/many/item03\\#%d" % TWIN_SECOND)
        self.assertEqual(wrong.code, 1, wrong)

    def test_extract_writes_both_twins(self):
        out = os.path.join(self.dir, "out")
        run_ok("extract", self.file, out)
        hashes = set()
        for name in os.listdir(os.path.join(out, "many")):
            if name.startswith("item01"):
                with open(os.path.join(out, "many", name), "rb") as f:
                    hashes.add(tool.sha256(f.read()))
        self.assertEqual(hashes, {self.recorded["many/item01"]["sha256"], self.recorded["many/item02"]["sha256"]})

    def test_a_change_among_twins_is_refused_naming_them_until_one_is_renamed(self):
        with open(self.file, "rb") as f:
            before = f.read()
        for command in (["mkdir", self.file, "/many/x"], ["rm", self.file, "/many/item03"],
                        ["put", self.file, "/many/new"]):
            with self.subTest(command[0]):
                result = run(*command, input=b"")
                self.assertEqual(result.code, 1, result)
                self.assertIn('"item01", entries %d and %d' % (TWIN_FIRST, TWIN_SECOND), result.err)
                with open(self.file, "rb") as f:
                    self.assertEqual(f.read(), before)
        run_ok("mv", self.file, "/many/item01\\#%d" % TWIN_SECOND, "/many/item02")
        run_ok("mkdir", self.file, "/many/x")
        with olefile.OleFileIO(self.file) as ole:
            for path, facts in self.recorded.items():
                self.assertEqual(tool.sha256(ole.openstream(path).read()), facts["sha256"], path)


class StoredTimesTest(NamesTestCase):
    MODIFIED = "2024-01-02T03:04:05Z"

    def test_stat_and_ls_show_a_streams_stored_times(self):
        self.assertIn("modified: %s\n" % self.MODIFIED, run_ok("stat", self.tree, "/big.bin").text)
        line = [l for l in run_ok("ls", "-l", self.tree).lines if l.endswith(" big.bin")]
        self.assertEqual(len(line), 1)
        self.assertIn(self.MODIFIED, line[0])
        entry = json.loads(run_ok("stat", "--json", self.tree, "/big.bin").text)
        self.assertEqual(entry["modified"], "2024-01-02T03:04:05.0000000Z")

    def test_changes_elsewhere_keep_every_streams_times(self):
        times = stream_times(self.tree)
        self.assertTrue(any(t is not None for t in times.values()))
        file = os.path.join(self.dir, "changed.cfb")
        shutil.copy(self.tree, file)
        run_ok("mkdir", file, "/x")
        run_ok("put", file, "/docs/new", input=b"new")
        run_ok("rm", file, "/empty.dat")
        after = stream_times(file)
        for path, time in times.items():
            if path != "empty.dat":
                self.assertEqual(after[path], time, path)

    def test_extract_and_pack_keep_them(self):
        out = os.path.join(self.dir, "out")
        packed = os.path.join(self.dir, "packed.cfb")
        run_ok("extract", self.tree, out)
        run_ok("pack", out, packed)
        self.assertEqual(stream_times(packed), stream_times(self.tree))
        self.assertEqual(run_ok("diff", self.tree, packed).out, b"")


class IllFormedNamesTest(NamesTestCase):
    """Names with a lone high surrogate, a lone low surrogate and a NUL."""
    NAMES = {
        "high": ([0x61, 0xD800, 0x62], "a\\uD800b", b"a\xed\xa0\x80b"),
        "low": ([0x61, 0xDC00, 0x63], "a\\uDC00c", b"a\xed\xb0\x80c"),
        "nul": ([0x61, 0x0000, 0x64], "a\\x00d", None),
    }

    def setUp(self):
        super().setUp()
        self.file = os.path.join(self.dir, "names.cfb")
        run_ok("new", self.file)
        for placeholder, (stored, _, _) in zip(("aHb", "aLc", "aNd"), self.NAMES.values()):
            run_ok("put", self.file, "/" + placeholder, input=placeholder.encode() * 100)
            patch_name(self.file, placeholder, stored)
        self.content = dict(zip(self.NAMES, (p.encode() * 100 for p in ("aHb", "aLc", "aNd"))))

    def listed(self):
        return {line: line for line in run_ok("ls", self.file).lines}

    def test_every_listed_name_opens_its_element(self):
        listing = run_ok("ls", self.file).lines
        self.assertEqual(len(listing), 3)
        for kind, (_, written, wtf8) in self.NAMES.items():
            with self.subTest(kind):
                shown = [l for l in listing if l.startswith(written)]
                self.assertEqual(len(shown), 1, listing)
                if kind == "nul":
                    self.assertRegex(shown[0], r"^a\\x00d\\#\d+$")
                else:
                    self.assertEqual(shown[0], written)
                forms = ["/" + shown[0], "/" + written]
                if wtf8 is not None:
                    forms.append(os.fsdecode(b"/" + wtf8))
                for form in forms:
                    self.assertEqual(run_ok("cat", self.file, form).out, self.content[kind], form)
                    self.assertIn("size: 300\n", run_ok("stat", self.file, form).text)
                entry = [e for e in json.loads(run_ok("ls", "--json", self.file).text)["entries"]
                         if e["path"] == "/" + shown[0]]
                self.assertEqual(len(entry), 1)

    def test_extract_writes_them_escaped(self):
        out = os.path.join(self.dir, "out")
        run_ok("extract", self.file, out)
        for kind, (_, written, _) in self.NAMES.items():
            with self.subTest(kind):
                with open(os.path.join(out, written), "rb") as f:
                    self.assertEqual(f.read(), self.content[kind])


if __name__ == "__main__":
    unittest.main(argv=tool.take_arguments())
