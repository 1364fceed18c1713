"""extract and pack without loss: the manifest keeps class identifiers, state
bits, times, empty storages and the names behind file names that had to
change; every corpus file comes back with the same listing and streams."""

import glob
import json
import os
import shutil
import tempfile
import unittest

import cfbtool_support as tool
from cfbtool_support import run, run_ok

MANIFEST = ".cfbtool-manifest"
CLSID = "{01234567-89AB-CDEF-0123-456789ABCDEF}"


def rename_in_place(file, old, new):
    """Gives the element named `old` the name `new` (as many UTF-16 units) by
    rewriting its directory entry: for names the engine refuses to create,
    which other writers' files may hold."""
    old_bytes, new_bytes = old.encode("utf-16-le") + b"\0\0", new.encode("utf-16-le") + b"\0\0"
    assert len(old_bytes) == len(new_bytes)
    with open(file, "r+b") as f:
        content = f.read()
        # Earlier copies of the directory sector may still be in the file.
        at = content.index(old_bytes)
        while at >= 0:
            f.seek(at)
            f.write(new_bytes)
            at = content.find(old_bytes, at + 1)


class ManifestTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cfbtool_manifest.")
        self.addCleanup(shutil.rmtree, self.dir)
        self.file = os.path.join(self.dir, "test.cfb")
        self.out = os.path.join(self.dir, "out")
        self.again = os.path.join(self.dir, "again.cfb")

    def round_trip(self, file, *pack_flags):
        """Extracts `file`, packs it again and checks the two are the same."""
        shutil.rmtree(self.out, ignore_errors=True)
        run_ok("extract", file, self.out)
        run_ok("pack", "-f", *pack_flags, self.out, self.again)
        self.assertEqual(run_ok("ls", "--no-msi-names", "-l", "-R", self.again).lines,
                         run_ok("ls", "--no-msi-names", "-l", "-R", file).lines)
        result = run("diff", file, self.again)
        self.assertEqual((result.code, result.out), (0, b""), result)
        return self.again

    def folder_names(self, folder=None):
        return sorted(os.listdir(folder or self.out))

    def test_every_corpus_file_comes_back_whole(self):
        files = sorted(f[:-len(".streams.json")] for f in glob.glob(os.path.join(tool.CORPUS, "real", "*.streams.json")))
        self.assertTrue(files)
        for file in files:
            with self.subTest(os.path.basename(file)):
                again = self.round_trip(file)
                with open(file + ".streams.json", encoding="utf-8") as f:
                    recorded = json.load(f)
                paths = sorted(recorded)
                out = run_ok("cat", again, *[tool.escape_path(p.split("/")) for p in paths]).out
                self.assertEqual(len(out), sum(recorded[p]["size"] for p in paths))
                at = 0
                for path in paths:
                    content = out[at:at + recorded[path]["size"]]
                    at += len(content)
                    self.assertEqual(tool.sha256(content), recorded[path]["sha256"], path)

    def test_version_4_round_trip(self):
        again = self.round_trip(os.path.join(tool.CORPUS, "real", "sheetjs-nested.cfb"), "-4")
        with open(again, "rb") as f:
            self.assertEqual(f.read(32)[0x1A], 4)

    def test_names_that_are_not_file_names(self):
        # (names to create, names to give them afterwards in the file's bytes)
        cases = {
            "control characters": (["\x01Ctl\x1f", "tab\there"], {}),
            "dot and dot dot": ([".", ".."], {}),
            "the manifest's own name": ([MANIFEST], {}),
            "equal but for case where the file system ignores case": (["K1", "\u212a1"], {}),
            "a lone surrogate": (["a\ud800b"], {}),
        }
        for name, (names, renames) in cases.items():
            with self.subTest(name):
                self.build_store(names, renames)
                self.round_trip(self.file)
                self.assert_one_usable_file_each(names)

    def test_names_the_engine_cannot_write_extract_but_do_not_pack(self):
        for name, new in {"a slash": "a/b", "a backslash": "a\\b"}.items():
            with self.subTest(name):
                self.build_store(["aXb"], {"aXb": new})
                shutil.rmtree(self.out, ignore_errors=True)
                run_ok("extract", self.file, self.out)
                self.assert_one_usable_file_each([new])
                result = run("pack", "-f", self.out, self.again)
                self.assertEqual(result.code, 1, result)
                self.assertEqual(len(result.err.splitlines()), 1, result.err)
                self.assertIn("/Store/%s: The name is not valid" % tool.escape_name(new), result.err)
                self.assertFalse(os.path.exists(self.again))

    def build_store(self, names, renames):
        run_ok("new", "-f", self.file)
        run_ok("mkdir", self.file, "/Store")
        for i, element in enumerate(names):
            run_ok("put", self.file, "/Store/" + tool.escape_name(element), input=b"%d" % i)
        for old, new in renames.items():
            rename_in_place(self.file, old, new)

    def assert_one_usable_file_each(self, names):
        files = self.folder_names(os.path.join(self.out, "Store"))
        self.assertEqual(len(files), len(names))
        self.assertEqual(len({f.lower() for f in files}), len(names), files)
        for f in files:
            self.assertNotIn(f, (".", "..", ""))
            self.assertNotIn("/", f)

    def test_classes_state_bits_times_and_empty_storages(self):
        run_ok("new", self.file)
        run_ok("mkdir", "-p", self.file, "/Full/Empty")
        run_ok("mkdir", self.file, "/Also empty")
        run_ok("put", self.file, "/Full/s", input=b"x" * 5000)
        run_ok("setclass", self.file, "/", CLSID)
        run_ok("setclass", self.file, "/Full/Empty", CLSID)
        run_ok("setstate", self.file, "/Full", "0xDEADBEEF")
        run_ok("extract", self.file, self.out)
        # Times can only be given through the manifest: set two by hand.
        manifest = os.path.join(self.out, MANIFEST)
        with open(manifest, encoding="utf-8") as f:
            lines = f.read().splitlines()
        for i, line in enumerate(lines):
            fields = line.split("\t")
            if fields[0] == "/Full":
                fields[5:7] = ["2024-05-01T13:45:09.1234567Z", "1999-12-31T23:59:59Z"]
                lines[i] = "\t".join(fields)
        with open(manifest, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        run_ok("pack", self.out, self.again)
        entries = {e["path"]: e for e in json.loads(run_ok("ls", "--json", "-R", self.again).text)["entries"]}
        self.assertEqual((entries["/Full"]["modified"], entries["/Full"]["created"], entries["/Full"]["state_bits"]),
                         ("2024-05-01T13:45:09.1234567Z", "1999-12-31T23:59:59.0000000Z", 0xDEADBEEF))
        self.assertEqual(entries["/Full/Empty"]["clsid"], CLSID)
        self.assertEqual(entries["/Also empty"]["type"], "storage")
        self.assertEqual(json.loads(run_ok("stat", "--json", self.again).text)["clsid"], CLSID)
        # The time shows in diff unless left out.
        result = run("diff", self.file, self.again)
        self.assertEqual((result.code, result.lines), (1, [
            "differs: /Full/: modified - -> 2024-05-01T13:45:09.1234567Z, created - -> 1999-12-31T23:59:59.0000000Z"]))
        ignored = run("diff", "--ignore-times", self.file, self.again)
        self.assertEqual((ignored.code, ignored.out), (0, b""), ignored)
        # And a second round trip keeps it.
        self.round_trip(self.again)

    def test_files_added_to_the_folder_are_packed_too(self):
        run_ok("new", self.file)
        run_ok("put", self.file, "/\\x05Kept", input=b"kept")
        run_ok("extract", self.file, self.out)
        with open(os.path.join(self.out, "added"), "wb") as f:
            f.write(b"new")
        run_ok("pack", self.out, self.again)
        self.assertEqual(run_ok("ls", self.again).lines, ["\\x05Kept", "added"])

    def test_a_folder_without_manifest_packs_as_before(self):
        os.makedirs(os.path.join(self.out, "Dir"))
        with open(os.path.join(self.out, "Dir", "\\x05s"), "wb") as f:
            f.write(b"s")
        run_ok("pack", self.out, self.again)
        self.assertEqual(run_ok("ls", "-R", self.again).lines, ["/Dir/", "/Dir/\\x05s"])

    def test_bad_manifests_fail_with_one_line_and_leave_no_file(self):
        run_ok("new", self.file)
        run_ok("mkdir", self.file, "/Dir")
        run_ok("put", self.file, "/Dir/s", input=b"s")
        cases = {
            "not a manifest": (lambda lines: ["something else"] + lines[1:], "line 1: not a cfbtool manifest"),
            "a field missing": (lambda lines: lines[:2] + [lines[2].rsplit("\t", 1)[0]] + lines[3:],
                                "line 3: expected 7 tab-separated fields, found 6"),
            "a bad class": (lambda lines: [l.replace("{00000000-", "{zzzzzzzz-", 1) if l.startswith("/Dir\t") else l
                                           for l in lines], "clsid: not a CLSID in braces"),
            "a bad time": (lambda lines: [l.rsplit("\t", 1)[0] + "\tyesterday" if l.startswith("/Dir\t") else l
                                          for l in lines], "time: "),
            "listed twice": (lambda lines: lines + [lines[-1]], "is listed twice"),
            "listed but missing": (lambda lines: lines + [lines[-1].replace("Dir/s", "Dir/gone")],
                                   "Dir/gone: listed in the manifest but not in the folder"),
            "a stream listed as a storage": (lambda lines: [l.replace("\tstream\t", "\tstorage\t") for l in lines],
                                             "the manifest has a storage here"),
        }
        for name, (change, needle) in cases.items():
            with self.subTest(name):
                shutil.rmtree(self.out, ignore_errors=True)
                run_ok("extract", self.file, self.out)
                manifest = os.path.join(self.out, MANIFEST)
                with open(manifest, encoding="utf-8") as f:
                    lines = f.read().splitlines()
                with open(manifest, "w", encoding="utf-8") as f:
                    f.write("\n".join(change(lines)) + "\n")
                result = run("pack", self.out, self.again)
                self.assertEqual(result.code, 1, result)
                self.assertEqual(len(result.err.splitlines()), 1, result.err)
                self.assertIn(needle, result.err)
                self.assertFalse(os.path.exists(self.again))

    def test_extract_refuses_an_existing_manifest(self):
        run_ok("new", self.file)
        os.makedirs(self.out)
        with open(os.path.join(self.out, MANIFEST), "w") as f:
            f.write("mine\n")
        result = run("extract", self.file, self.out)
        self.assertEqual(result.code, 1, result)
        self.assertIn(MANIFEST, result.err)
        with open(os.path.join(self.out, MANIFEST)) as f:
            self.assertEqual(f.read(), "mine\n")


if __name__ == "__main__":
    unittest.main(argv=tool.take_arguments())
