"""cfbtool grep and timeline on built and corpus files (olefile as the
oracle for what the streams and entries hold), their error paths, and the
escaping of what the printing commands show."""

import json
import os
import random
import struct
import subprocess
import tempfile
import unittest

import olefile

import cfbtool_support as tool
from cfbtool_support import run, run_ok

CORPUS_FILES = ["gsf-single.cfb", "gsf-tree.cfb", "lo-data.xls", "lo-manysheets.xls", "lo-memo.doc",
                "msi-basic.msi", "sheetjs-minimal.cfb", "sheetjs-nested.cfb"]

# FILETIME ticks of 2001-02-03T04:05:06Z and the like.
EPOCH_TICKS = 116444736000000000


def ticks(unix_seconds):
    return EPOCH_TICKS + unix_seconds * 10_000_000


def entry_offset(file, path):
    """The file offset of the directory entry at `path` (a list of names),
    through the directory's chain as olefile reads it."""
    with olefile.OleFileIO(file) as ole:
        sid = ole.root.sid if not path else ole._find(path)
        size = ole.sectorsize
        chain, sector = [], ole.first_dir_sector
        while sector < 0xFFFFFFFA:
            chain.append(sector)
            sector = ole.fat[sector]
        return (chain[sid * 128 // size] + 1) * size + sid * 128 % size


class Built(unittest.TestCase):
    """A file made with cfbtool, patched where a test needs bytes no command
    writes."""

    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name
        self.file = os.path.join(self.dir, "built.cfb")
        run_ok("new", self.file)

    def tearDown(self):
        self.temp.cleanup()

    def put(self, path, data):
        source = os.path.join(self.dir, "data")
        with open(source, "wb") as out:
            out.write(data)
        run_ok("put", self.file, path, source)

    def patch(self, offset, data):
        with open(self.file, "r+b") as f:
            f.seek(offset)
            f.write(data)

    def contents(self):
        with open(self.file, "rb") as f:
            return f.read()


class Grep(Built):
    def setUp(self):
        super().setUp()
        # A large stream whose match straddles the 1 MiB reading chunk, a
        # small one in the mini stream, nested storages, both encodings.
        big = bytearray(b"0123456789" * (3 * 1024 * 1024 // 10))
        for offset, text in ((1024 * 1024 - 3, b"needle"), (2 * 1024 * 1024 + 10, b"needle")):
            big[offset:offset + len(text)] = text
        self.put("/Big", bytes(big))
        run_ok("mkdir", "-p", self.file, "/Outer/Inner")
        self.put("/Outer/Inner/Wide", b"\x00\x01" + "caf\u00e9 needle".encode("utf-16-le"))
        self.put("/Outer/Ansi", b"xx caf\xe9 \x80 needle")
        self.put("/Outer/\x1b[31mRed", b"\x1b]0;title\x07 needle")

    def test_finds_every_match_in_every_stream(self):
        red = "/Outer/\\x1B[31mRed"
        cases = {
            "text in both encodings": (("needle",), 0, ["/Big:1048573", "/Big:2097162", "/Outer/Ansi:10",
                                                        "/Outer/Inner/Wide:12", red + ":11"]),
            "Windows-1252 only": (("--encoding=1252", "caf\u00e9"), 0, ["/Outer/Ansi:3"]),
            "UTF-16LE only": (("--encoding", "UTF-16LE", "caf\u00e9"), 0, ["/Outer/Inner/Wide:2"]),
            "the euro sign as 1252 stores it": (("\u20ac",), 0, ["/Outer/Ansi:8"]),
            "text 1252 lacks is searched in UTF-16LE": (("\u0416",), 1, []),
            "hex bytes": (("-x", "1b 5d 30"), 0, [red + ":0"]),
            "regular expression": (("-E", "caf.\\s\\x80"), 0, ["/Outer/Ansi:3"]),
            "regular expression across the reading chunk": (("-E", "ne+dle"), 0, [
                "/Big:1048573", "/Big:2097162", "/Outer/Ansi:10", red + ":11"]),
            "regular expression ignoring case": (("-E", "(?i)NEEDLE$"), 0, ["/Outer/Ansi:10", red + ":11"]),
            "nothing found": (("haystack",), 1, []),
        }
        for name, (args, code, lines) in cases.items():
            with self.subTest(name):
                result = run("grep", *args[:-1], self.file, args[-1])
                self.assertEqual((result.code, result.lines, result.err), (code, lines, ""))

    def test_a_backtracking_expression_runs_in_linear_time(self):
        # (a+)+b against a long run of "a" takes exponential time with a
        # backtracking matcher; the suite's time limit would stop it.
        self.put("/Run", b"a" * 200000)
        self.assertEqual(run("grep", "-E", self.file, "(a+)+b").code, 1)
        # A match is followed for 64 KiB at most; the rest is the next one.
        self.assertEqual(run_ok("grep", "-E", self.file, "(a|aa)+$").lines,
                         ["/Run:0", "/Run:65536", "/Run:131072", "/Run:196608"])

    def test_context_is_hex_with_controls_shown_as_dots(self):
        result = run_ok("grep", "-C", "4", "--encoding=1252", self.file, "title")
        self.assertEqual(result.text,
                         "/Outer/\\x1B[31mRed:4 (Windows-1252)\n"
                         "  00000000  1B 5D 30 3B 74 69 74 6C  65 07 20 6E 65           |.]0;title. ne|\n"
                         "--\n")
        self.assertNotIn(b"\x1b", result.out)
        self.assertNotIn(b"\x07", result.out)

    def test_all_searches_the_bytes_no_stream_holds(self):
        # The removed stream's sectors lie before /Keep's, so they stay in
        # the file as free sectors.
        self.put("/Short", b"hello")
        self.put("/Gone", b"g" * 5000 + b"FREE-SECRET" + b"g" * 5000)
        self.put("/Keep", b"k" * 5000)
        run_ok("rm", self.file, "/Gone")
        data = self.contents()
        # Plant bytes in the slack of /Short's mini sector, and append some.
        self.patch(data.index(b"hello") + 5, b"SLACK-SECRET")
        with open(self.file, "ab") as f:
            f.write(b"APPENDED-SECRET")
        size = os.path.getsize(self.file)
        for secret, place in (("FREE-SECRET", "[free]"), ("SLACK-SECRET", "[slack /Short]"),
                              ("APPENDED-SECRET", "[appended]")):
            with self.subTest(secret):
                self.assertEqual(run("grep", "--encoding=1252", self.file, secret).code, 1)
                found = run_ok("grep", "--all", "--encoding=1252", self.file, secret).lines
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith(place + ":"), found)
                offset = int(found[0].rsplit(":", 1)[1])
                self.assertEqual(self.contents()[offset:offset + len(secret)], secret.encode())
        self.assertEqual(run_ok("grep", "--all", "-C", "100", "--encoding=1252", self.file,
                                "APPENDED").lines[1],
                         "  %08X  41 50 50 45 4E 44 45 44  2D 53 45 43 52 45 54     |APPENDED-SECRET|"
                         % (size - 15))

    def test_usage_errors_and_trouble_exit_with_2(self):
        missing = os.path.join(self.dir, "missing.cfb")
        text = os.path.join(self.dir, "text.txt")
        with open(text, "w") as f:
            f.write("not a compound file\n")
        cases = {
            "bad hex": (("-x", self.file, "4G"), "cfbtool grep: 4G: 'G' is not a hexadecimal digit"),
            "odd hex": (("-x", self.file, "123"), "cfbtool grep: 123: a byte needs two hexadecimal digits"),
            "hex and expression": (("-x", "-E", self.file, "00"), "cfbtool grep: -x and -E exclude each other"),
            "encoding with hex": (("-x", "--encoding=1252", self.file, "00"),
                                  "cfbtool grep: --encoding goes with a text PATTERN, not with -x or -E"),
            "unknown encoding": (("--encoding=ebcdic", self.file, "a"),
                                 "cfbtool grep: --encoding is 1252 or utf-16le, not \"ebcdic\""),
            "not in 1252": (("--encoding=1252", self.file, "\u0416"),
                            "cfbtool grep: PATTERN has characters Windows-1252 lacks"),
            "empty text": ((self.file, ""), "cfbtool grep: PATTERN is empty"),
            "context too large": (("-C", "5000", self.file, "a"),
                                  "cfbtool grep: -C takes a count of bytes from 0 to 4096"),
            "context not a number": (("-C", "x", self.file, "a"),
                                     "cfbtool grep: -C takes a count of bytes from 0 to 4096"),
            "context missing": ((self.file, "a", "-C"), "cfbtool grep: -C needs a value"),
            "bad expression": (("-E", self.file, "a("),
                               "cfbtool grep: PATTERN: not a regular expression: missing ): a("),
            "value to a flag option": (("--all=yes", self.file, "a"), "cfbtool grep: --all takes no value"),
            "missing file": ((missing, "a"), "cfbtool: %s: " % missing),
            "not a compound file": ((text, "a"), "cfbtool: %s: not a compound file" % text),
        }
        for name, (args, message) in cases.items():
            with self.subTest(name):
                result = run("grep", *args)
                self.assertEqual(result.code, 2, result)
                self.assertEqual(result.out, b"")
                self.assertTrue(result.err.startswith(message), result.err)

    def test_reads_standard_input(self):
        with open(self.file, "rb") as f:
            result = run("grep", "--encoding=1252", "-", "title", input=f.read())
        self.assertEqual((result.code, result.lines), (0, ["/Outer/\\x1B[31mRed:4"]))


class GrepCorpus(unittest.TestCase):
    """Bytes taken from every stream of the corpus files by olefile are
    found by grep -x at the place olefile read them."""

    def test_finds_what_olefile_reads(self):
        rng = random.Random(11)
        for name in CORPUS_FILES:
            path = os.path.join(tool.CORPUS, "real", name)
            with olefile.OleFileIO(path) as ole:
                streams = [(entry, ole.openstream(entry).read()) for entry in ole.listdir(streams=True)]
            for entry, data in streams:
                if len(data) < 8:
                    continue
                offset = rng.randrange(len(data) - 7)
                needle = data[offset:offset + 8]
                with self.subTest(file=name, stream="/".join(entry)):
                    found = run_ok("grep", "-x", path, needle.hex()).lines
                    self.assertIn("%s:%d" % (tool.escape_path(entry), offset), found)

    def test_damaged_file_is_trouble(self):
        path = os.path.join(tool.CORPUS, "malformed", "gsf-v4-broken.cfb")
        result = run("grep", path, "a")
        self.assertEqual(result.code, 2)
        self.assertEqual(len(result.err.splitlines()), 1, result.err)


class Timeline(Built):
    def set_times(self, path, created, modified):
        self.patch(entry_offset(self.file, path) + 100, struct.pack("<QQ", created, modified))

    def test_sorts_every_time_and_flags_what_looks_wrong(self):
        run_ok("mkdir", "-p", self.file, "/Plain/Backwards")
        run_ok("mkdir", self.file, "/Future")
        run_ok("mkdir", self.file, "/Early")
        run_ok("props", self.file, "/\\x05SummaryInformation", "--set", "Created=2010-06-01T12:00:00Z")
        run_ok("props", self.file, "/\\x05SummaryInformation", "--set", "EditTime=3600", "--type", "VT_FILETIME")
        self.set_times(["Plain"], ticks(1_000_000_000), ticks(1_100_000_000))
        self.set_times(["Plain", "Backwards"], ticks(1_200_000_000), ticks(1_150_000_000) + 5)
        self.set_times(["Future"], 0, ticks(32_000_000_000))
        self.set_times(["Early"], ticks(300_000_000), 0)
        result = run_ok("timeline", self.file)
        self.assertEqual(result.text,
                         "information: the root storage has no creation time, as writers leave it\n"
                         "1979-07-05T05:20:00Z  created  /Early  ! before 1980\n"
                         "2001-09-09T01:46:40Z  created  /Plain\n"
                         "2004-11-09T11:33:20Z  modified  /Plain\n"
                         "2006-06-11T04:26:40.0000005Z  modified  /Plain/Backwards  ! created after modified\n"
                         "2008-01-10T21:20:00Z  created  /Plain/Backwards  ! created after modified\n"
                         "2010-06-01T12:00:00Z  property  /\\x05SummaryInformation Created\n"
                         "2984-01-15T08:53:20Z  modified  /Future  ! in the future\n")
        document = json.loads(run_ok("timeline", "--json", self.file).text)
        self.assertEqual(document["information"], ["the root storage has no creation time, as writers leave it"])
        self.assertEqual([(e["kind"], e["path"], e["property"], e["anomalies"]) for e in document["events"]], [
            ("created", "/Early", None, ["before 1980"]),
            ("created", "/Plain", None, []),
            ("modified", "/Plain", None, []),
            ("modified", "/Plain/Backwards", None, ["created after modified"]),
            ("created", "/Plain/Backwards", None, ["created after modified"]),
            ("property", "/\\x05SummaryInformation", "Created", []),
            ("modified", "/Future", None, ["in the future"]),
        ])
        self.assertEqual(document["events"][1]["ticks"], ticks(1_000_000_000))

    def test_a_set_root_creation_time_is_an_event(self):
        self.set_times([], ticks(1_000_000_000), ticks(1_000_000_001))
        self.assertEqual(run_ok("timeline", self.file).lines,
                         ["2001-09-09T01:46:40Z  created  /", "2001-09-09T01:46:41Z  modified  /"])

    def test_hostile_names_and_text_are_escaped(self):
        run_ok("mkdir", self.file, "/\\x1B]0;owned\\x07\\u202Egnp.exe")
        self.set_times(["\x1b]0;owned\x07\u202egnp.exe"], ticks(1_000_000_000), 0)
        run_ok("props", self.file, "/\\x05SummaryInformation", "--set", "Created=2010-06-01T12:00:00Z")
        # A user-defined date whose name holds controls.
        run_ok("props", self.file, "/\\x05DocumentSummaryInformation", "--set",
               "\\x1B[2Jwhen\\x0A=2011-01-01T00:00:00Z")
        result = run_ok("timeline", self.file)
        self.assertIn("2001-09-09T01:46:40Z  created  /\\x1B]0;owned\\x07\\u202Egnp.exe\n", result.text)
        self.assertIn("2011-01-01T00:00:00Z  property  /\\x05DocumentSummaryInformation \\x1B[2Jwhen\\x0A\n",
                      result.text)
        for control in (b"\x1b", b"\x07", "\u202e".encode()):
            self.assertNotIn(control, result.out)

    def test_corpus_times_are_olefiles(self):
        def walk(entry, parts):
            yield entry, parts
            for kid in entry.kids:
                yield from walk(kid, parts + [kid.name])

        for name in CORPUS_FILES:
            path = os.path.join(tool.CORPUS, "real", name)
            expected = set()
            with olefile.OleFileIO(path) as ole:
                for entry, parts in walk(ole.root, []):
                    for kind, value in (("created", entry.createTime), ("modified", entry.modifyTime)):
                        if value:
                            expected.add((value, kind, tool.escape_path(parts)))
            with self.subTest(name):
                events = json.loads(run_ok("timeline", "--json", path).text)["events"]
                got = {(e["ticks"], e["kind"], e["path"]) for e in events if e["kind"] != "property"}
                self.assertEqual(got, expected)

    def test_reads_standard_input(self):
        path = os.path.join(tool.CORPUS, "real", "gsf-single.cfb")
        with open(path, "rb") as f:
            result = run("timeline", "-", input=f.read())
        self.assertEqual((result.code, result.text), (0, run_ok("timeline", path).text))

    def test_damaged_file_still_shows_its_element_times(self):
        path = os.path.join(tool.CORPUS, "malformed", "gsf-longname.cfb")
        result = run("timeline", path)
        self.assertEqual(result.code, 1)
        self.assertIn("information: the property sets cannot be read: the file does not open\n", result.text)
        self.assertIn("2024-01-02T03:04:05Z  modified  /ok.txt\n", result.text)

    def test_errors_are_one_line_with_exit_1(self):
        text = os.path.join(self.dir, "text.txt")
        with open(text, "w") as f:
            f.write("plain text\n")
        for args, code, message in (((text,), 1, "cfbtool: %s: " % text),
                                    ((os.path.join(self.dir, "none.cfb"),), 1, "cfbtool: "),
                                    ((), 2, "cfbtool timeline: missing argument")):
            with self.subTest(args=args):
                result = run("timeline", *args)
                self.assertEqual(result.code, code)
                self.assertTrue(result.err.startswith(message), result.err)
                self.assertEqual(len(result.err.splitlines()), 1 if code == 1 else 2, result.err)


if __name__ == "__main__":
    unittest.main(argv=tool.take_arguments())
