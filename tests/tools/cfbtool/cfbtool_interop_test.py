"""Files written by the engine through cfbtool, read back by independent
readers: olefile, libgsf's gsf and 7-Zip. Every stream is listed with its
size and read back byte for byte, and the directory's sibling trees must
be proper red-black trees."""

import os
import shutil
import subprocess
import tempfile
import unittest

import olefile

import cfbtool_support as tool
from cfbtool_support import run_ok

CLSID_ROOT = "{00020906-0000-0000-C000-000000000046}"
CLSID_NESTED = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"
SIZES = (0, 1, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097, 8191, 8192, 100000)


def data(seed, size):
    return bytes((i * 131 + seed * 7 + i // 256) % 256 for i in range(size))


def build_tree():
    """The file's content: {name: bytes or dict}, names as stored."""
    return {
        "\x01CompObj": data(1, 76),
        "\x05SummaryInformation": data(2, 300),
        "EmptyStream": b"",
        "EmptyStorage": {},
        "Nested": {"L1": {"L2": {"L3": {"L4": {"leaf": data(3, 777)}}}}},
        "Sizes": {"s%d" % n: data(n, n) for n in SIZES},
        "Many": {"s%04d" % i: data(i, i % 97) for i in range(1000)},
        "Ünïcödé": {"Ελληνικά": data(4, 5000), "日本語のデータ": data(5, 100), "😀 smile": data(6, 4096)},
    }


def write_folder(root, tree):
    os.makedirs(root, exist_ok=True)
    for name, value in tree.items():
        path = os.path.join(root, tool.escape_name(name))
        if isinstance(value, dict):
            write_folder(path, value)
        else:
            with open(path, "wb") as f:
                f.write(value)


def flatten(tree, prefix=()):
    """(streams {path tuple: bytes}, storages {path tuple})."""
    streams, storages = {}, set()
    for name, value in tree.items():
        path = prefix + (name,)
        if isinstance(value, dict):
            storages.add(path)
            inner_streams, inner_storages = flatten(value, path)
            streams.update(inner_streams)
            storages |= inner_storages
        else:
            streams[path] = value
    return streams, storages


def seven_zip_name(name):
    """How 7-Zip shows a name: a control character as [N]."""
    return "".join("[%d]" % ord(c) if ord(c) < 0x20 else c for c in name)


class InteropTest(unittest.TestCase):
    """A version-3 file (pack's default)."""
    PACK_FLAGS = ()
    SECTOR_SIZE = 512

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="cfbtool_interop.")
        cls.file = os.path.join(cls.dir, "interop.cfb")
        tree = build_tree()
        write_folder(os.path.join(cls.dir, "in"), tree)
        run_ok("pack", *cls.PACK_FLAGS, os.path.join(cls.dir, "in"), cls.file)
        # Changes after the first write: streams crossing the mini-stream
        # cutoff both ways, a removal among many siblings, a move.
        run_ok("put", cls.file, "/Sizes/s4095", input=data(7, 5000))
        tree["Sizes"]["s4095"] = data(7, 5000)
        run_ok("put", cls.file, "/Sizes/s4097", input=data(8, 10))
        tree["Sizes"]["s4097"] = data(8, 10)
        run_ok("rm", cls.file, "/Many/s0500")
        del tree["Many"]["s0500"]
        run_ok("mv", cls.file, "/Sizes/s1", "/Nested/moved")
        tree["Nested"]["moved"] = tree["Sizes"].pop("s1")
        run_ok("setclass", cls.file, "/", CLSID_ROOT)
        run_ok("setclass", cls.file, "/Nested", CLSID_NESTED)
        run_ok("setstate", cls.file, "/Nested", "0xA5A5A5A5")
        cls.streams, cls.storages = flatten(tree)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def sample_streams(self):
        """Every stream outside /Many and every tenth one in it (the peers
        start one process per stream)."""
        return [p for p in sorted(self.streams) if p[0] != "Many" or int(p[1][1:]) % 10 == 0]

    def test_olefile_lists_and_reads_everything(self):
        with olefile.OleFileIO(self.file) as ole:
            self.assertEqual({tuple(p) for p in ole.listdir(streams=True, storages=False)}, set(self.streams))
            self.assertEqual({tuple(p) for p in ole.listdir(streams=False, storages=True)}, self.storages)
            for path, content in self.streams.items():
                self.assertEqual(ole.get_size(list(path)), len(content), path)
                self.assertEqual(ole.openstream(list(path)).read(), content, path)
            self.assertEqual(ole.root.clsid, CLSID_ROOT[1:-1])
            self.assertEqual(ole.getclsid(["Nested"]), CLSID_NESTED[1:-1])
            nested = [e for e in ole.direntries if e is not None and e.name == "Nested"]
            self.assertEqual([e.dwUserFlags for e in nested], [0xA5A5A5A5])

    def test_format_version_and_directory_size(self):
        with olefile.OleFileIO(self.file) as ole:
            self.assertEqual(ole.sectorsize, self.SECTOR_SIZE)
            self.assertEqual(ole.dll_version, 3 if self.SECTOR_SIZE == 512 else 4)
            # More than one 4096-byte sector of directory entries.
            self.assertGreater(sum(e is not None for e in ole.direntries) * 128, 4096)

    def test_directory_trees_are_red_black(self):
        with olefile.OleFileIO(self.file) as ole:
            self.assertEqual(tool.red_black_problems(ole), [])

    def test_strict_check_finds_nothing(self):
        result = tool.run("check", self.file)
        self.assertEqual((result.code, result.text), (0, ""), result)

    def test_cfbtool_reads_back_everything(self):
        paths = sorted(self.streams)
        result = run_ok("cat", self.file, *[tool.escape_path(p) for p in paths])
        self.assertEqual(result.out, b"".join(self.streams[p] for p in paths))

    def test_gsf_lists_and_reads_everything(self):
        entries = tool.gsf_listing(self.file)
        expected = {p: len(c) for p, c in self.streams.items()}
        # gsf shows an empty storage as an empty file.
        expected.update({p: 0 for p in self.storages})
        self.assertEqual(entries, expected)
        for path in self.sample_streams():
            content = subprocess.run(["gsf", "cat", self.file, "/".join(path)], stdout=subprocess.PIPE,
                                     check=True).stdout
            self.assertEqual(content, self.streams[path], path)

    def test_7z_lists_and_reads_everything(self):
        listing = subprocess.run(["7z", "l", "-slt", self.file], stdout=subprocess.PIPE, check=True).stdout
        blocks = listing.decode("utf-8").split("\n\n")
        entries = {}
        for block in blocks:
            fields = dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
            if "Path" in fields and "Packed Size" in fields:
                entries[fields["Path"]] = fields.get("Size", "")
        expected = {"/".join(seven_zip_name(n) for n in p): str(len(c)) for p, c in self.streams.items()}
        expected.update({"/".join(seven_zip_name(n) for n in p): "" for p in self.storages})
        self.assertEqual(entries, expected)
        for path in self.sample_streams():
            name = "/".join(seven_zip_name(n) for n in path)
            content = subprocess.run(["7z", "x", "-so", self.file, name], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, check=True).stdout
            self.assertEqual(content, self.streams[path], path)


class Version4InteropTest(InteropTest):
    """The same tree in a version-4 file (pack -4)."""
    PACK_FLAGS = ("-4",)
    SECTOR_SIZE = 4096


class NewVersion4Test(unittest.TestCase):
    def test_new_4_then_changes_reads_in_every_peer(self):
        folder = tempfile.mkdtemp(prefix="cfbtool_interop.")
        self.addCleanup(shutil.rmtree, folder)
        file = os.path.join(folder, "new4.cfb")
        run_ok("new", "-4", file)
        run_ok("mkdir", "-p", file, "/A/B")
        streams = {("A", "B", "small"): data(1, 100), ("A", "large"): data(2, 70000), ("top",): data(3, 4096)}
        for path, content in streams.items():
            run_ok("put", file, tool.escape_path(path), input=content)
        with open(file, "rb") as f:
            header = f.read(512)
        self.assertEqual((header[0x1A], header[0x1E]), (4, 12))
        self.assertEqual(os.path.getsize(file) % 4096, 0)
        with olefile.OleFileIO(file) as ole:
            for path, content in streams.items():
                self.assertEqual(ole.openstream(list(path)).read(), content, path)
        for path, content in streams.items():
            out = subprocess.run(["7z", "x", "-so", file, "/".join(path)], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, check=True).stdout
            self.assertEqual(out, content, path)
        result = tool.run("check", file)
        self.assertEqual((result.code, result.text), (0, ""), result)


if __name__ == "__main__":
    unittest.main(argv=tool.take_arguments())
