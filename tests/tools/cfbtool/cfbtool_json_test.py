"""ls --json and stat --json: one JSON document with every field, names as
their text (a lone surrogate kept as a \\uDXXX escape), paths as the other
commands take them."""

import json
import os
import shutil
import tempfile
import unittest

import olefile

import cfbtool_support as tool
from cfbtool_support import run, run_ok

CLSID = "{01234567-89AB-CDEF-0123-456789ABCDEF}"
ZERO_CLSID = "{00000000-0000-0000-0000-000000000000}"


def lone_surrogate_file(path):
    """A file holding a stream whose name has a lone high surrogate; the
    engine refuses no such name, so cfbtool writes it through an escape."""
    run_ok("new", path)
    run_ok("put", path, "/a\\uD800b", input=b"lone")


class JsonTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cfbtool_json.")
        self.addCleanup(shutil.rmtree, self.dir)
        self.file = os.path.join(self.dir, "test.cfb")

    def build(self):
        run_ok("new", self.file)
        run_ok("mkdir", "-p", self.file, "/Dir/Sub")
        run_ok("put", self.file, "/Dir/Sub/leaf", input=b"12345")
        run_ok("put", self.file, "/\\x05Summary", input=b"x" * 5000)
        run_ok("setclass", self.file, "/Dir", CLSID)
        run_ok("setstate", self.file, "/Dir", "42")

    def ls_json(self, *args):
        return json.loads(run_ok("ls", "--json", *args).text)

    def test_listing_forms(self):
        self.build()
        cases = {
            "root, one level": ((self.file,), ["/Dir", "/\\x05Summary"]),
            "recursive": (("-R", self.file), ["/Dir", "/Dir/Sub", "/Dir/Sub/leaf", "/\\x05Summary"]),
            "recursive below a storage": (("-R", self.file, "/Dir"), ["/Dir/Sub", "/Dir/Sub/leaf"]),
            "a stream lists itself": ((self.file, "/dir/sub/LEAF"), ["/Dir/Sub/leaf"]),
            "an empty storage": ((self.file, "/Dir/Sub/"), ["/Dir/Sub/leaf"]),
            "long form makes no difference": (("-l", self.file), ["/Dir", "/\\x05Summary"]),
        }
        for name, (args, paths) in cases.items():
            with self.subTest(name):
                document = self.ls_json(*args)
                self.assertEqual(document["file"], self.file)
                self.assertEqual(sorted(e["path"] for e in document["entries"]), sorted(paths))

    def test_entries_carry_every_field(self):
        self.build()
        entries = {e["path"]: e for e in self.ls_json("-R", self.file)["entries"]}
        self.assertEqual(entries["/Dir"], {
            "path": "/Dir", "name": "Dir", "type": "storage", "size": 0, "clsid": CLSID, "state_bits": 42,
            "modified": None, "created": None})
        self.assertEqual(entries["/\\x05Summary"]["name"], "\x05Summary")
        self.assertEqual(entries["/\\x05Summary"]["size"], 5000)
        self.assertEqual(entries["/Dir/Sub/leaf"]["type"], "stream")
        self.assertEqual(entries["/Dir/Sub/leaf"]["clsid"], ZERO_CLSID)

    def test_an_empty_storage_is_an_empty_list(self):
        run_ok("new", self.file)
        self.assertEqual(self.ls_json(self.file), {"file": self.file, "path": "/", "entries": []})

    def test_corpus_names_and_sizes_match_olefile(self):
        for file in sorted(f[:-len(".streams.json")] for f in os.listdir(os.path.join(tool.CORPUS, "real"))
                           if f.endswith(".streams.json")):
            path = os.path.join(tool.CORPUS, "real", file)
            with self.subTest(file):
                entries = self.ls_json("-R", path)["entries"]
                with olefile.OleFileIO(path) as ole:
                    expected = {"/".join(p): ole.get_size(p)
                                for p in ole.listdir(streams=True, storages=False)}
                streams = {e["path"][1:]: e for e in entries if e["type"] == "stream"}
                # The name is the text; the path is the escaped form.
                self.assertEqual({"/".join(tool.escape_name(n) for n in p.split("/")): s
                                  for p, s in expected.items()},
                                 {p: e["size"] for p, e in streams.items()})
                for entry in entries:
                    self.assertEqual(tool.escape_name(entry["name"]), entry["path"].rsplit("/", 1)[1])

    def test_lone_surrogate_is_escaped_reversibly(self):
        lone_surrogate_file(self.file)
        result = run_ok("ls", "--json", self.file)
        self.assertIn(b'"name": "a\\ud800b"', result.out)
        entry = json.loads(result.text)["entries"][0]
        self.assertEqual(entry["name"], "a\ud800b")
        self.assertEqual(entry["path"], "/a\\uD800b")
        self.assertEqual(run_ok("cat", self.file, entry["path"]).out, b"lone")

    def test_stat_json(self):
        self.build()
        stat = json.loads(run_ok("stat", "--json", self.file, "/Dir").text)
        self.assertEqual(stat, {"path": "/Dir", "name": "Dir", "type": "storage", "size": 0, "clsid": CLSID,
                                "state_bits": 42, "modified": None, "created": None, "accessed": None})
        root = json.loads(run_ok("stat", "--json", self.file).text)
        self.assertEqual((root["path"], root["name"], root["type"]), ("/", "", "storage"))
        self.assertIsNotNone(root["modified"])
        stream = json.loads(run_ok("stat", "--json", self.file, "/Dir/Sub/leaf").text)
        self.assertEqual((stream["type"], stream["size"]), ("stream", 5))

    def test_help_documents_the_form(self):
        for command in ("ls", "stat"):
            with self.subTest(command):
                self.assertIn("--json", run_ok(command, "--help").text)
        self.assertIn("lone surrogate", run_ok("ls", "--help").text)

    def test_errors(self):
        self.build()
        cases = {
            "missing file": (("ls", "--json", os.path.join(self.dir, "missing.cfb")), 1, "missing.cfb: "),
            "missing element": (("stat", "--json", self.file, "/Nope"), 1, "/Nope: "),
            "unknown long option": (("ls", "--jsonx", self.file), 2, "unknown option --jsonx"),
            "json is not a cat option": (("cat", "--json", self.file, "/x"), 2, "unknown option --json"),
        }
        for name, (args, code, needle) in cases.items():
            with self.subTest(name):
                result = run(*args)
                self.assertEqual(result.code, code, result)
                self.assertIn(needle, result.err)
                self.assertEqual(len(result.err.splitlines()), 1 if code == 1 else 2, result.err)


if __name__ == "__main__":
    unittest.main(argv=tool.take_arguments())
