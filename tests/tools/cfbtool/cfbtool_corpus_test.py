"""Compound files written by other programs (the corpus): every stream is
read back through cfbtool with its recorded size and SHA-256; a copy changed
through cfbtool (a stream added, one renamed, one destroyed, one rewritten)
still reads in olefile with every untouched stream intact; malformed files
are refused or read without a crash."""

import glob
import json
import os
import shutil
import stat
import tempfile
import unittest

import olefile

import cfbtool_support as tool
from cfbtool_support import run, run_ok


def real_files():
    files = sorted(glob.glob(os.path.join(tool.CORPUS, "real", "*.streams.json")))
    if not files:
        raise AssertionError("no real files at %s" % tool.CORPUS)
    return [f[:-len(".streams.json")] for f in files]


def malformed_files():
    return sorted(f for f in glob.glob(os.path.join(tool.CORPUS, "malformed", "*")) if not f.endswith(".json"))


def recorded_streams(file):
    """{path tuple: (size, sha256)} from FILE.streams.json."""
    with open(file + ".streams.json", encoding="utf-8") as f:
        table = json.load(f)
    return {tuple(path.split("/")): (entry["size"], entry["sha256"]) for path, entry in table.items()}


def split_by_sizes(data, paths, sizes):
    out, at = {}, 0
    for path in paths:
        out[path] = data[at:at + sizes[path]]
        at += sizes[path]
    return out, at


class RealFilesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cfbtool_corpus.")
        self.addCleanup(shutil.rmtree, self.dir)

    def test_every_stream_reads_back_with_its_hash(self):
        for file in real_files():
            with self.subTest(os.path.basename(file)):
                recorded = recorded_streams(file)
                listed = [line for line in run_ok("ls", "--no-msi-names", "-R", file).lines if not line.endswith("/")]
                self.assertEqual(sorted(listed), sorted(tool.escape_path(p) for p in recorded))
                paths = sorted(recorded)
                out = run_ok("cat", file, *[tool.escape_path(p) for p in paths]).out
                parts, total = split_by_sizes(out, paths, {p: recorded[p][0] for p in paths})
                self.assertEqual(len(out), total)
                for path in paths:
                    self.assertEqual((len(parts[path]), tool.sha256(parts[path])), recorded[path], path)

    def test_check_finds_no_damage(self):
        """Real writers' habits are deviations: the check passes with a
        verdict line, and only --strict fails on them."""
        for file in real_files():
            with self.subTest(os.path.basename(file)):
                result = run("check", file)
                self.assertEqual(result.code, 0, result)
                self.assertFalse([line for line in result.lines if line.startswith("damage:")], result)
                if result.lines:
                    self.assertIn(": no damage; ", result.lines[-1])
                    self.assertEqual(run("check", "--strict", file).code, 1)
                verdict = json.loads(run("check", "--json", file).text)
                self.assertEqual(verdict["damage"], 0)
                self.assertEqual(verdict["verdict"], "deviations" if verdict["deviations"] else "sound")
                self.assertTrue(all(f["severity"] == "deviation" for f in verdict["findings"]))

    def test_map_accounts_for_every_sector_once(self):
        for file in real_files() + malformed_files():
            with self.subTest(os.path.basename(file)):
                result = run("map", "-v", "--json", file)
                self.assertEqual(result.code, 0, result)
                layout = json.loads(result.text)
                owners = layout["owners"]
                size = os.path.getsize(file)
                self.assertEqual(sum(o["sectors"] for o in owners.values()), layout["sectors"] + 1)
                self.assertEqual(sum(o["bytes"] for o in owners.values()), size)
                sector_size = layout["sector_size"]
                self.assertEqual(layout["sectors"], -(-(size - sector_size) // sector_size))
                # The runs follow each other from sector 0 to the last.
                runs = layout["runs"]
                self.assertEqual(runs[0]["owner"], "header")
                at = 0
                for r in runs[1:]:
                    self.assertEqual((r["first"], r["offset"]), (at, (at + 1) * sector_size))
                    at += r["count"]
                self.assertEqual(at, layout["sectors"])
                # A stream's runs are held by the stream at that path.
                if file in real_files():
                    paths = {tool.escape_path(p) for p in recorded_streams(file)}
                    for r in runs + layout["mini_runs"]:
                        if r["owner"] == "stream":
                            self.assertIn(r["path"], paths)
                text = run_ok("map", file).lines
                self.assertTrue(text[0].startswith(file + ": version "), text)

    def test_changed_copy_keeps_untouched_streams(self):
        for file in real_files():
            with self.subTest(os.path.basename(file)):
                self.change_and_verify(file)

    def change_and_verify(self, file):
        copy = os.path.join(self.dir, os.path.basename(file))
        shutil.copyfile(file, copy)
        os.chmod(copy, stat.S_IRUSR | stat.S_IWUSR)
        recorded = recorded_streams(file)
        expected = {p: entry[1] for p, entry in recorded.items()}
        streams = sorted(recorded)

        added = ("cfbtool added",)
        run_ok("put", copy, tool.escape_path(added), input=b"added" * 1000)
        expected[added] = tool.sha256(b"added" * 1000)
        if streams:
            rewritten = streams.pop()
            run_ok("put", copy, tool.escape_path(rewritten), input=b"rewritten")
            expected[rewritten] = tool.sha256(b"rewritten")
        if streams:
            renamed = streams.pop(0)
            new_path = renamed[:-1] + ("renamed by cfbtool",)
            run_ok("mv", copy, tool.escape_path(renamed), tool.escape_path(new_path))
            expected[new_path] = expected.pop(renamed)
        if streams:
            destroyed = streams.pop(len(streams) // 2)
            run_ok("rm", copy, tool.escape_path(destroyed))
            del expected[destroyed]

        with olefile.OleFileIO(copy) as ole:
            self.assertEqual({tuple(p) for p in ole.listdir(streams=True, storages=False)}, set(expected))
            sizes = {}
            for path, digest in expected.items():
                content = ole.openstream(list(path)).read()
                self.assertEqual(tool.sha256(content), digest, path)
                sizes[path] = len(content)
        # libgsf lists the changed copy too, every stream with its size.
        listed = tool.gsf_listing(copy)
        self.assertEqual({p: listed.get(p) for p in sizes}, sizes)


class MalformedFilesTest(unittest.TestCase):
    def test_read_or_refused_without_a_crash(self):
        files = sorted(f for f in glob.glob(os.path.join(tool.CORPUS, "malformed", "*"))
                       if not f.endswith(".json"))
        if not files:
            self.fail("no malformed files at %s" % tool.CORPUS)
        for file in files:
            for args in (["ls", "-lR", file], ["cat", "-R", file, "/"], ["check", file], ["stat", file]):
                with self.subTest(os.path.basename(file), command=args[0]):
                    result = run(*args)
                    self.assertIn(result.code, (0, 1), result)
                    if result.code == 1:
                        self.assertTrue(result.err.startswith("cfbtool: "), result.err)


if __name__ == "__main__":
    unittest.main(argv=tool.take_arguments())
