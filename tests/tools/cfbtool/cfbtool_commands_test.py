"""cfbtool's commands, their errors and exit statuses, name escaping, and
the pack/extract round trip."""

import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import olefile

import cfbtool_support as tool
from cfbtool_support import run, run_ok

COMMANDS = ["new", "ls", "stat", "cat", "put", "mkdir", "rm", "mv", "setclass", "setstate", "extract", "pack",
            "check", "diff"]


class TempFolder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cfbtool_test.")
        self.addCleanup(shutil.rmtree, self.dir)
        self.file = os.path.join(self.dir, "test.cfb")

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    @staticmethod
    def read(path):
        with open(path, "rb") as f:
            return f.read()

    def assertFails(self, result, status, *needles):
        self.assertEqual(result.code, status, result)
        self.assertTrue(result.err.startswith("cfbtool"), result.err)
        for needle in needles:
            self.assertIn(needle, result.err)

    def new_file(self):
        run_ok("new", self.file)
        return self.file


class UsageTest(TempFolder):
    def test_every_command_has_help(self):
        for command in COMMANDS:
            for flag in ("--help", "-h"):
                with self.subTest(command=command, flag=flag):
                    result = run(command, flag)
                    self.assertEqual(result.code, 0, result)
                    self.assertTrue(result.text.startswith("usage: cfbtool %s " % command), result.text)

    def test_overview(self):
        result = run("--help")
        self.assertEqual(result.code, 0)
        for command in COMMANDS:
            self.assertIn("\n  %s " % command, result.text)

    def test_wrong_usage_exits_with_two(self):
        cases = {
            "no command": [],
            "unknown command": ["frobnicate", self.file],
            "unknown flag": ["ls", "-z", self.file],
            "unknown long option": ["ls", "--long", self.file],
            "missing file": ["ls"],
            "too many arguments": ["stat", self.file, "/", "/x"],
            "relative path": ["cat", self.file, "Data"],
            "bad escape": ["cat", self.file, "/a\\q"],
            "root not allowed": ["rm", "-r", self.file, "/"],
            "clsid without braces": ["setclass", self.file, "/", "00000000-0000-0000-0000-000000000000"],
            "bits not a number": ["setstate", self.file, "/", "many"],
        }
        for name, args in cases.items():
            with self.subTest(name):
                result = run(*args)
                self.assertEqual(result.code, 2, result)
                self.assertIn("usage", result.err)


class NewTest(TempFolder):
    def test_creates_an_empty_file(self):
        self.new_file()
        self.assertEqual(run_ok("ls", self.file).out, b"")
        self.assertTrue(olefile.isOleFile(self.file))

    def test_refuses_an_existing_file_unless_forced(self):
        self.new_file()
        run_ok("mkdir", self.file, "/Kept")
        self.assertFails(run("new", self.file), 1, "cfbtool: %s: " % self.file)
        self.assertEqual(run_ok("ls", self.file).lines, ["Kept/"])
        run_ok("new", "-f", self.file)
        self.assertEqual(run_ok("ls", self.file).lines, [])

    def test_not_a_compound_file_fails(self):
        text = self.write("plain.txt", b"just text\n")
        for args in (["ls", text], ["cat", text, "/x"], ["put", text, "/x", text]):
            with self.subTest(args[0]):
                self.assertFails(run(*args), 1, "cfbtool: %s: " % text)
        self.assertEqual(self.read(text), b"just text\n")

    def test_missing_file_fails(self):
        self.assertFails(run("ls", self.path("missing.cfb")), 1, "missing.cfb: ")
        self.assertFalse(os.path.exists(self.path("missing.cfb")))


class StreamTest(TempFolder):
    def test_put_from_file_and_standard_input_then_cat(self):
        self.new_file()
        source = self.write("source.bin", bytes(range(256)) * 40)
        run_ok("put", self.file, "/FromFile", source)
        run_ok("put", self.file, "/FromStdin", input=b"piped bytes")
        run_ok("put", self.file, "/Dash", "-", input=b"dash")
        self.assertEqual(run_ok("cat", self.file, "/FromFile").out, bytes(range(256)) * 40)
        self.assertEqual(run_ok("cat", self.file, "/FromStdin", "/Dash", "/FromStdin").out,
                         b"piped bytesdashpiped bytes")

    def test_put_replaces_content_and_size(self):
        self.new_file()
        run_ok("put", self.file, "/S", input=b"x" * 10000)
        run_ok("put", self.file, "/S", input=b"short")
        self.assertEqual(run_ok("cat", self.file, "/S").out, b"short")
        self.assertIn("size: 5", run_ok("stat", self.file, "/S").lines)

    def test_put_failures_change_nothing(self):
        self.new_file()
        run_ok("mkdir", self.file, "/Store")
        run_ok("put", self.file, "/Store/inner", input=b"inner")
        before = self.read(self.file)
        self.assertFails(run("put", self.file, "/Store", input=b"x"), 1, "/Store: is a storage")
        self.assertFails(run("put", self.file, "/Missing/s", input=b"x"), 1, "/Missing: ")
        self.assertFails(run("put", self.file, "/s", self.path("no-such-source")), 1, "no-such-source: ")
        self.assertFails(run("put", self.file, "/" + "n" * 32, input=b"x"), 1)
        self.assertFails(run("put", self.file, "/back\\\\slash", input=b"x"), 1)
        self.assertEqual(run_ok("cat", self.file, "/Store/inner").out, b"inner")
        self.assertEqual(run_ok("ls", "-R", self.file).lines, ["/Store/", "/Store/inner"])
        self.assertEqual(len(self.read(self.file)), len(before))

    def test_a_command_failing_half_way_changes_nothing(self):
        self.new_file()
        run_ok("put", self.file, "/S", input=b"old" * 3000)
        os.mkdir(self.path("folder"))
        cases = {
            # The stream is replaced before its source fails to read.
            "put from a source that cannot be read": (["put", self.file, "/S", self.path("folder")], "folder: "),
            # Two storages are made before the third name is refused.
            "mkdir -p with a bad last name": (["mkdir", "-p", self.file, "/a/b/" + "n" * 32], "/a/b/"),
        }
        for name, (args, message) in cases.items():
            with self.subTest(name):
                self.assertFails(run(*args), 1, message)
                self.assertEqual(run_ok("ls", "-R", self.file).lines, ["/S"])
                self.assertEqual(run_ok("cat", self.file, "/S").out, b"old" * 3000)
                run_ok("check", self.file)

    def test_cat_errors(self):
        self.new_file()
        run_ok("mkdir", self.file, "/Store")
        self.assertFails(run("cat", self.file, "/missing"), 1, "cfbtool: %s: /missing: " % self.file)
        self.assertFails(run("cat", self.file, "/Store"), 1, "/Store: is a storage")
        self.assertFails(run("cat", self.file, "/"), 1)

    def test_cat_recursive_follows_the_file_order(self):
        self.new_file()
        run_ok("mkdir", "-p", self.file, "/B/Inner")
        for path, data in [("/B/zz", b"3"), ("/B/a", b"1"), ("/B/Inner/x", b"2"), ("/top", b"4"), ("/B/Empty", b"")]:
            run_ok("put", self.file, path, input=data)
        # Shorter names first, then by upper-cased name: a, zz, Empty, Inner.
        self.assertEqual(run_ok("cat", "-R", self.file, "/B").out, b"132")
        self.assertEqual(run_ok("cat", "-R", self.file, "/").out, b"1324")

    def test_cat_keeps_the_order_of_small_and_large_streams(self):
        # Small pieces are gathered in the output buffer, large ones are
        # written past it: the bytes must still come out in order, into a
        # pipe and into a file.
        self.new_file()
        data = {"/a": b"small-a", "/bb": bytes(range(256)) * 1024, "/ccc": b"small-c", "/dddd": b"\x07" * 300000,
                "/eeeee": b"tail"}
        for path, content in data.items():
            run_ok("put", self.file, path, input=content)
        whole = b"".join(data.values())
        self.assertEqual(run_ok("cat", "-R", self.file, "/").out, whole)
        self.assertEqual(run_ok("cat", self.file, "/a", "/bb", "/a").out, data["/a"] + data["/bb"] + data["/a"])
        target = self.path("out.bin")
        with open(target, "wb") as out:
            self.assertEqual(run("cat", "-R", self.file, "/", stdout=out).code, 0)
        self.assertEqual(self.read(target), whole)


class StandardInputTest(TempFolder):
    """FILE "-": the compound file on standard input, redirected from a file
    or through a pipe."""

    def build(self):
        self.new_file()
        run_ok("mkdir", self.file, "/Dir")
        run_ok("put", self.file, "/Dir/s", input=b"piped" * 2000)
        return self.read(self.file)

    def test_reading_commands(self):
        data = self.build()
        cases = {
            "ls": (("ls", "-R", "-"), b"/Dir/\n/Dir/s\n"),
            "cat": (("cat", "-", "/Dir/s"), b"piped" * 2000),
            "stat": (("stat", "-", "/Dir/s"), None),
            "check": (("check", "-"), b""),
            "diff with the same file": (("diff", "-", self.file), b""),
        }
        for name, (args, expected) in cases.items():
            for how in ("pipe", "redirect"):
                with self.subTest(name, how=how):
                    if how == "pipe":
                        result = run(*args, input=data)
                    else:
                        with open(self.file, "rb") as f:
                            result = tool.Result(subprocess.run([tool.CFBTOOL] + list(args), stdin=f,
                                                                stdout=subprocess.PIPE, stderr=subprocess.PIPE))
                    self.assertEqual(result.code, 0, result)
                    if expected is not None:
                        self.assertEqual(result.out, expected)

    def test_extract_from_a_pipe(self):
        data = self.build()
        run_ok("extract", "-", self.path("out"), input=data)
        self.assertEqual(self.read(self.path("out", "Dir", "s")), b"piped" * 2000)

    def test_errors(self):
        data = self.build()
        cases = {
            "changing commands refuse it": (("put", "-", "/x", self.file), data, "cfbtool: -: standard input can only be read"),
            "not a compound file": (("ls", "-"), b"plain text", "cfbtool: -: "),
            "nothing at all": (("cat", "-", "/x"), b"", "cfbtool: -: "),
        }
        for name, (args, given, needle) in cases.items():
            with self.subTest(name):
                self.assertFails(run(*args, input=given), 1, needle)
                self.assertEqual(len(run(*args, input=given).err.splitlines()), 1)
        self.assertEqual(self.read(self.file), data)

    def test_a_descriptor_naming_a_pipe(self):
        data = self.build()
        reader, writer = os.pipe()
        with os.fdopen(writer, "wb") as w:
            w.write(data)
        try:
            result = tool.Result(subprocess.run([tool.CFBTOOL, "ls", "-R", "/dev/fd/%d" % reader],
                                                pass_fds=(reader,), stdout=subprocess.PIPE,
                                                stderr=subprocess.PIPE, timeout=60))
        finally:
            os.close(reader)
        self.assertEqual(result.code, 0, result)
        self.assertEqual(result.out, b"/Dir/\n/Dir/s\n")

    def test_more_than_the_cap_is_refused(self):
        result = run("ls", "-", input=b"\0" * (256 * 1024 * 1024 + 1))
        self.assertFails(result, 1, "standard input: holds more than 256 MiB")

    def test_a_named_pipe_is_refused_at_once(self):
        fifo = self.path("pipe")
        os.mkfifo(fifo)
        for args in (("ls", fifo), ("cat", fifo, "/x"), ("check", fifo), ("put", fifo, "/x", os.devnull)):
            with self.subTest(args[0]):
                result = tool.Result(subprocess.run([tool.CFBTOOL] + list(args), stdin=subprocess.DEVNULL,
                                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60))
                self.assertFails(result, 1, fifo)


class StorageTest(TempFolder):
    def test_mkdir(self):
        self.new_file()
        run_ok("mkdir", self.file, "/A")
        self.assertFails(run("mkdir", self.file, "/A"), 1, "/A: ")
        self.assertFails(run("mkdir", self.file, "/X/Y"), 1, "/X: ")
        run_ok("mkdir", "-p", self.file, "/A/B/C")
        run_ok("mkdir", "-p", self.file, "/A/B/C")
        run_ok("put", self.file, "/A/s", input=b"s")
        self.assertFails(run("mkdir", "-p", self.file, "/A/s/T"), 1, "/A/s: ")
        self.assertEqual(run_ok("ls", "-R", self.file).lines, ["/A/", "/A/B/", "/A/B/C/", "/A/s"])

    def test_rm(self):
        self.new_file()
        run_ok("mkdir", "-p", self.file, "/A/B")
        run_ok("put", self.file, "/A/B/s", input=b"s")
        run_ok("put", self.file, "/t", input=b"t")
        self.assertFails(run("rm", self.file, "/A"), 1, "/A: is a storage")
        self.assertFails(run("rm", self.file, "/missing"), 1, "/missing: ")
        run_ok("rm", self.file, "/t")
        run_ok("rm", "-r", self.file, "/A")
        self.assertEqual(run_ok("ls", self.file).lines, [])

    def test_mv_renames_and_moves(self):
        self.new_file()
        run_ok("mkdir", "-p", self.file, "/A/B")
        run_ok("mkdir", self.file, "/Dest")
        run_ok("put", self.file, "/A/B/s", input=b"payload")
        run_ok("mv", self.file, "/A/B/s", "/A/B/renamed")
        run_ok("mv", self.file, "/A/B", "/Dest/B2")
        self.assertEqual(run_ok("ls", "-R", self.file).lines, ["/A/", "/Dest/", "/Dest/B2/", "/Dest/B2/renamed"])
        self.assertEqual(run_ok("cat", self.file, "/Dest/B2/renamed").out, b"payload")

    def test_mv_failures(self):
        self.new_file()
        run_ok("mkdir", "-p", self.file, "/A/B")
        run_ok("put", self.file, "/s", input=b"s")
        run_ok("put", self.file, "/t", input=b"t")
        self.assertFails(run("mv", self.file, "/s", "/t"), 1, "/s: ")
        self.assertFails(run("mv", self.file, "/missing", "/u"), 1, "/missing: ")
        self.assertFails(run("mv", self.file, "/A", "/A/B/A"), 1, "/A: cannot be moved into itself")
        self.assertFails(run("mv", self.file, "/s", "/NoSuch/s"), 1, "/NoSuch: ")
        self.assertEqual(run_ok("ls", "-R", self.file).lines, ["/A/", "/A/B/", "/s", "/t"])

    def test_setclass_and_setstate_show_in_stat_and_ls(self):
        self.new_file()
        run_ok("mkdir", self.file, "/A")
        clsid = "{01234567-89AB-CDEF-0123-456789ABCDEF}"
        run_ok("setclass", self.file, "/A", clsid.lower())
        run_ok("setstate", self.file, "/A", "0xF0F0", "0xFF00")
        run_ok("setclass", self.file, "/", clsid)
        stat = run_ok("stat", self.file, "/A").lines
        self.assertIn("clsid: " + clsid, stat)
        self.assertIn("state bits: 0x0000F000", stat)
        self.assertIn("type: storage", stat)
        self.assertIn("clsid: " + clsid, run_ok("stat", self.file).lines)
        fields = run_ok("ls", "-l", self.file).lines[0].split()
        self.assertEqual(fields[:4], ["storage", "0", clsid, "0x0000F000"])
        self.assertEqual(fields[-1], "A/")
        ole = olefile.OleFileIO(self.file)
        self.assertEqual(ole.getclsid("A").upper(), clsid[1:-1])
        self.assertEqual([e.dwUserFlags for e in ole.direntries if e is not None and e.name == "A"], [0xF000])
        ole.close()
        self.assertFails(run("setclass", self.file, "/missing", clsid), 1, "/missing: ")


class ListingTest(TempFolder):
    def test_ls_forms(self):
        self.new_file()
        run_ok("mkdir", "-p", self.file, "/Dir/Sub")
        run_ok("put", self.file, "/Dir/Sub/leaf", input=b"12345")
        run_ok("put", self.file, "/Dir/longer name", input=b"")
        self.assertEqual(run_ok("ls", self.file).lines, ["Dir/"])
        self.assertEqual(run_ok("ls", self.file, "/Dir").lines, ["Sub/", "longer name"])
        self.assertEqual(run_ok("ls", "-R", self.file, "/Dir").lines,
                         ["/Dir/Sub/", "/Dir/Sub/leaf", "/Dir/longer name"])
        self.assertEqual(run_ok("ls", self.file, "/dir/SUB/LEAF").lines, ["leaf"])
        long_line = run_ok("ls", "-lR", self.file, "/Dir/Sub").lines[0].split()
        self.assertEqual(long_line[0], "stream")
        self.assertEqual(long_line[1], "5")
        self.assertEqual(long_line[2], "{00000000-0000-0000-0000-000000000000}")
        self.assertEqual(long_line[4:], ["-", "-", "/Dir/Sub/leaf"])
        self.assertFails(run("ls", self.file, "/Nope"), 1, "/Nope: ")

    def test_stat_of_a_stream(self):
        self.new_file()
        run_ok("put", self.file, "/S", input=b"abc")
        self.assertEqual(run_ok("stat", self.file, "/S").lines[:5],
                         ["path: /S", "type: stream", "size: 3", "clsid: {00000000-0000-0000-0000-000000000000}",
                          "state bits: 0x00000000"])
        self.assertEqual(run_ok("stat", self.file).lines[0:2], ["path: /", "type: storage"])

    def test_check_lists_the_problems_of_a_damaged_file(self):
        self.new_file()
        run_ok("put", self.file, "/S", input=b"abc")
        with open(self.file, "r+b") as f:
            header = f.read(512)
            sector_shift = int.from_bytes(header[0x1E:0x20], "little")
            first_directory_sector = int.from_bytes(header[0x30:0x34], "little")
            # The root entry's child link, pointed far past the directory.
            f.seek((first_directory_sector + 1) * (1 << sector_shift) + 0x4C)
            f.write((0x00FFFFFF).to_bytes(4, "little"))
        result = run("check", self.file)
        self.assertEqual(result.code, 1, result)
        self.assertTrue(any(line.startswith("damage: directory: a link") for line in result.lines), result)
        self.assertIn("damaged: 1 finding of damage", result.err)
        verdict = json.loads(run("check", "--json", self.file).text)
        self.assertEqual((verdict["verdict"], verdict["damage"], verdict["failed"]), ("damaged", 1, True))
        self.assertEqual(verdict["findings"][0]["kind"], "link-outside")

    def test_failed_output_is_an_error(self):
        self.new_file()
        run_ok("put", self.file, "/S", input=b"abc" * 1000)
        with open("/dev/full", "wb") as full:
            self.assertFails(run("cat", self.file, "/S", stdout=full), 1, "cfbtool: standard output: ")

    def test_check_of_a_new_file_finds_nothing(self):
        self.new_file()
        run_ok("put", self.file, "/S", input=b"abc" * 3000)
        result = run("check", self.file)
        self.assertEqual((result.code, result.out), (0, b""), result)

    def test_check_passes_deviations_with_a_verdict(self):
        self.new_file()
        run_ok("put", self.file, "/S", input=b"abc" * 3000)
        with open(self.file, "r+b") as f:
            f.seek(0x18)
            f.write((0x3B).to_bytes(2, "little"))  # the minor version LibreOffice writes
        result = run("check", self.file)
        self.assertEqual(result.code, 0, result)
        self.assertEqual(result.lines, ["deviation: header: minor version 0x3B, not 0x3E",
                                        self.file + ": no damage; 1 deviation that real writers make and readers "
                                        "accept (--strict counts them)"])
        strict = run("check", "--strict", self.file)
        self.assertEqual(strict.code, 1, strict)
        self.assertIn("1 deviation (--strict)", strict.err)

    def test_map_counts_appended_data(self):
        self.new_file()
        run_ok("put", self.file, "/S", input=b"abc" * 3000)
        tail = b"appended by another program" * 40
        with open(self.file, "ab") as f:
            f.write(tail)
        layout = json.loads(run_ok("map", "--json", self.file).text)
        self.assertEqual(layout["appended"], {"bytes": len(tail), "sha256": hashlib.sha256(tail).hexdigest()})
        self.assertEqual(layout["damage"], 0)
        self.assertEqual(sum(o["bytes"] for o in layout["owners"].values()), os.path.getsize(self.file))
        self.assertEqual(run("check", self.file).code, 0)


ESCAPED_NAMES = {
    "\x05SummaryInformation": "\\x05SummaryInformation",
    "\x01CompObj": "\\x01CompObj",
    "Ünïcödé": "Ünïcödé",
    "Ελληνικά": "Ελληνικά",
    "日本語": "日本語",
    "😀 face": "😀 face",
    "..": "\\x2E.",
    "tab\there": "tab\\x09here",
}


class EscapingTest(TempFolder):
    def test_names_round_trip_through_arguments_listing_and_peers(self):
        self.new_file()
        for name, written in ESCAPED_NAMES.items():
            self.assertEqual(tool.escape_name(name), written)
            run_ok("put", self.file, "/" + written, input=name.encode("utf-8", "surrogatepass"))
        listed = run_ok("ls", self.file).lines
        self.assertEqual(sorted(listed), sorted(ESCAPED_NAMES.values()))
        for name, written in ESCAPED_NAMES.items():
            self.assertEqual(run_ok("cat", self.file, "/" + written).out, name.encode("utf-8"))
        ole = olefile.OleFileIO(self.file)
        self.assertEqual(sorted(p[0] for p in ole.listdir()), sorted(ESCAPED_NAMES))
        for name in ESCAPED_NAMES:
            self.assertEqual(ole.openstream([name]).read(), name.encode("utf-8"))
        ole.close()

    def test_escapes_are_read_in_any_case_and_for_any_character(self):
        self.new_file()
        run_ok("put", self.file, "/\\x05\\u0041b", input=b"x")
        self.assertEqual(run_ok("ls", self.file).lines, ["\\x05Ab"])


def make_tree(root, layout):
    """layout: {file name: bytes, or a dict for a folder}."""
    os.makedirs(root, exist_ok=True)
    for name, value in layout.items():
        if isinstance(value, dict):
            make_tree(os.path.join(root, name), value)
        else:
            with open(os.path.join(root, name), "wb") as f:
                f.write(value)


def read_tree(root, top=True):
    """The folder tree as make_tree takes it, without extract's manifest."""
    tree = {}
    for name in os.listdir(root):
        if top and name == ".cfbtool-manifest":
            continue
        path = os.path.join(root, name)
        if os.path.isdir(path):
            tree[name] = read_tree(path, False)
        else:
            with open(path, "rb") as f:
                tree[name] = f.read()
    return tree


TREE = {
    "\\x05SummaryInformation": b"\x05" * 100,
    "\\x01CompObj": b"",
    "Empty": {},
    "Docs": {"Ελληνικά": b"alpha" * 1000, "日本語": bytes(range(256)) * 17, "\\x2E.": b"dots"},
    "Deep": {"L2": {"L3": {"L4": {"leaf": b"deep"}}}},
    "Sizes": {"s%d" % n: bytes((i * 31 + n) % 256 for i in range(n)) for n in (0, 1, 4095, 4096, 4097, 70000)},
}


class PackExtractTest(TempFolder):
    def test_round_trip_of_a_folder_tree(self):
        make_tree(self.path("in"), TREE)
        run_ok("pack", self.path("in"), self.file)
        self.assertEqual(run_ok("cat", self.file, "/Docs/\\x2E.").out, b"dots")
        run_ok("extract", self.file, self.path("out"))
        self.assertEqual(read_tree(self.path("out")), TREE)

    def test_pack_refuses_an_existing_file_unless_forced(self):
        make_tree(self.path("in"), {"a": b"1"})
        self.new_file()
        self.assertFails(run("pack", self.path("in"), self.file), 1, "cfbtool: %s: " % self.file)
        self.assertEqual(run_ok("ls", self.file).lines, [])
        run_ok("pack", "-f", self.path("in"), self.file)
        self.assertEqual(run_ok("ls", self.file).lines, ["a"])

    def test_failed_pack_leaves_no_file(self):
        cases = {
            "bad escape": {"ok": b"1", "bad\\q": b"2"},
            "name too long": {"n" * 40: b"x"},
        }
        for name, layout in cases.items():
            with self.subTest(name):
                folder = self.path(name.replace(" ", "_"))
                make_tree(folder, layout)
                self.assertFails(run("pack", folder, self.file), 1)
                self.assertFalse(os.path.exists(self.file))
        self.assertFails(run("pack", self.path("no-such-folder"), self.file), 1, "no-such-folder: ")
        make_tree(self.path("linked"), {"sub": {}})
        os.symlink("..", self.path("linked", "sub", "up"))
        self.assertFails(run("pack", self.path("linked"), self.file), 1, "a link to a folder is not followed")
        self.assertFalse(os.path.exists(self.file))

    def test_failed_pack_keeps_the_file_it_would_replace(self):
        make_tree(self.path("old"), {"kept": b"old bytes"})
        run_ok("pack", self.path("old"), self.file)
        cases = {
            "bad escape": {"ok": b"1", "bad\\q": b"2"},
            "name too long": {"n" * 40: b"x"},
        }
        for name, layout in cases.items():
            with self.subTest(name):
                folder = self.path(name.replace(" ", "_"))
                make_tree(folder, layout)
                self.assertFails(run("pack", "-f", folder, self.file), 1)
                self.assertEqual(run_ok("cat", self.file, "/kept").out, b"old bytes")
                self.assertEqual([n for n in os.listdir(self.dir) if ".building-" in n], [])

    def test_extract_never_overwrites(self):
        make_tree(self.path("in"), {"a": b"new"})
        run_ok("pack", self.path("in"), self.file)
        make_tree(self.path("out"), {"a": b"old"})
        self.assertFails(run("extract", self.file, self.path("out")), 1, "a: ")
        self.assertEqual(read_tree(self.path("out")), {"a": b"old"})


if __name__ == "__main__":
    unittest.main(argv=tool.take_arguments())
