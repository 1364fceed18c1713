"""cfbtool props against two independent readers of property sets: olefile
(getproperties, get_metadata) and libgsf's gsf (listprops, props).

Both readers have known faults, checked here the right way round: olefile
reads the 16-bit code page signed (65001 comes back as -535), returns LPSTR
values as bytes with every NUL removed, FILETIMEs as whole seconds, only the
first section, and None for the types it does not decode; gsf also prints
the code page signed, prints a zero FILETIME as some date in 2009, and the
editing duration as a date."""

import datetime
import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

import olefile

import cfbtool_support as tool
from cfbtool_support import run, run_ok

SUMMARY = "\x05SummaryInformation"
DOCUMENT = "\x05DocumentSummaryInformation"
EPOCH = datetime.datetime(1601, 1, 1)

# gsf's names of the summary information properties.
GSF_SUMMARY = {
    "dc:title": 2, "dc:subject": 3, "dc:creator": 4, "dc:keywords": 5, "dc:description": 6,
    "meta:template": 7, "meta:editing-cycles": 9, "meta:editing-duration": 10, "gsf:last-printed": 11,
    "meta:creation-date": 12, "dc:date": 13, "gsf:page-count": 14, "gsf:word-count": 15,
    "gsf:character-count": 16, "meta:generator": 18, "gsf:security": 19,
}


def corpus_files():
    folder = os.path.join(tool.CORPUS, "real")
    return [os.path.join(folder, name) for name in sorted(os.listdir(folder))
            if not name.endswith(".json") and not name.endswith(".md")]


def escaped(name):
    return "".join("\\x%02X" % ord(c) if ord(c) < 0x20 else c for c in name)


def props_json(file, path="/"):
    return json.loads(run_ok("props", "--json", file, path).text)


def python_codec(code_page):
    return {65001: "utf-8", 1200: "utf-16-le"}.get(code_page, "cp%d" % code_page)


def ticks_of(text):
    """The 100-ns ticks of our FILETIME text "YYYY-MM-DDTHH:MM:SS[.f]Z"."""
    whole, _, fraction = text.rstrip("Z").partition(".")
    moment = datetime.datetime.strptime(whole, "%Y-%m-%dT%H:%M:%S")
    delta = moment - EPOCH
    return (delta.days * 86400 + delta.seconds) * 10 ** 7 + int((fraction + "0000000")[:7])


def check_against_olefile(test, section, theirs):
    """One first section of ours against olefile's getproperties."""
    ours = {p["id"]: p for p in section["properties"]}
    test.assertEqual(set(ours), set(theirs) - {0})
    codec = python_codec(section["code_page"])
    for pid, prop in ours.items():
        value, their = prop["value"], theirs[pid]
        kind = prop["type"]
        with test.subTest(id=pid, type=kind):
            if pid == 1:
                test.assertEqual(their & 0xFFFF, value)  # olefile reads it signed
            elif kind in ("VT_LPSTR", "VT_BSTR"):
                test.assertEqual(their, value.encode(codec).replace(b"\x00", b""))
            elif kind == "VT_LPWSTR":
                test.assertEqual(their, value)
            elif kind == "VT_FILETIME":
                ticks = round(value * 10 ** 7) if isinstance(value, (int, float)) else ticks_of(value)
                test.assertEqual(their, ticks // 10 ** 7)
            elif kind in ("VT_I2", "VT_I4", "VT_UI4", "VT_INT", "VT_UINT", "VT_UI1", "VT_UI2", "VT_ERROR"):
                test.assertEqual(their, value)
            elif kind == "VT_BOOL":
                test.assertEqual(their, value)
            elif kind == "VT_BLOB":
                test.assertEqual(their, bytes.fromhex(value))
            elif kind == "VT_CF":
                test.assertEqual(their, struct.pack("<i", value["format"]) + bytes.fromhex(value["hex"]))
            elif kind == "VT_CLSID":
                test.assertEqual("{%s}" % their, value)
            else:
                test.assertIsNone(their)  # a type olefile does not decode


def gsf_props(file):
    """{name: printed value} of every property gsf lists."""
    names = subprocess.run(["gsf", "listprops", file], stdout=subprocess.PIPE, check=True).stdout
    found = {}
    for name in names.decode("utf-8").split():
        out = subprocess.run(["gsf", "props", file, name], stdout=subprocess.PIPE, check=True).stdout
        found[name] = out.decode("utf-8").strip().lstrip("= ").strip()
    return found


def gsf_text(printed):
    """A gsf string value ("...", with C escapes of the UTF-8 bytes) as text."""
    inner = printed[1:-1]
    out = bytearray()
    i = 0
    while i < len(inner):
        if inner[i] == "\\" and i + 1 < len(inner):
            octal = inner[i + 1:i + 4]
            if len(octal) == 3 and all(c in "01234567" for c in octal):
                out.append(int(octal, 8))
                i += 4
                continue
            out.append({"n": 10, "t": 9, "r": 13}.get(inner[i + 1], ord(inner[i + 1])))
            i += 2
            continue
        out += inner[i].encode("utf-8")
        i += 1
    return out.decode("utf-8")


def check_against_gsf(test, section, printed):
    ours = {p["id"]: p for p in section["properties"]}
    for name, pid in GSF_SUMMARY.items():
        with test.subTest(gsf=name):
            if pid not in ours:
                test.assertNotIn(name, printed)
                continue
            prop = ours[pid]
            value = prop["value"]
            if prop["type"] == "VT_FILETIME":
                # gsf prints a zero time and the editing duration as dates.
                if pid == 10 or value == "1601-01-01T00:00:00Z":
                    continue
                test.assertEqual(printed[name], value)
            elif prop["type"] == "VT_LPSTR":
                test.assertEqual(gsf_text(printed[name]), value)
            else:
                test.assertEqual(int(printed[name]), value)
    if 1 in ours:
        test.assertEqual(int(printed["msole:codepage"]) & 0xFFFF, ours[1]["value"])


class CorpusTest(unittest.TestCase):
    def test_every_corpus_set_matches_olefile(self):
        compared = 0
        for file in corpus_files():
            ole = olefile.OleFileIO(file)
            for entry in ole.listdir():
                if not entry[-1].startswith("\x05"):
                    continue
                path = "/" + "/".join(escaped(n) for n in entry)
                [ours] = props_json(file, path)
                with self.subTest(file=os.path.basename(file), stream=path):
                    if entry[-1] == "\x05NotAPropertySet":
                        self.assertFalse(ours["property_set"])
                        continue
                    self.assertTrue(ours["property_set"])
                    self.assertEqual(ours["damage"], [])
                    for section in ours["sections"]:
                        self.assertEqual(section["damage"], [])
                    check_against_olefile(self, ours["sections"][0], ole.getproperties("/".join(entry)))
                    compared += 1
            ole.close()
        self.assertGreaterEqual(compared, 7)

    def test_every_summary_matches_gsf(self):
        compared = 0
        for file in corpus_files():
            sets = [s for s in props_json(file) if s["path"] == "/\\x05SummaryInformation"]
            if not sets:
                continue
            with self.subTest(file=os.path.basename(file)):
                check_against_gsf(self, sets[0]["sections"][0], gsf_props(file))
                compared += 1
        self.assertGreaterEqual(compared, 4)

    def test_listing_names_and_escapes(self):
        out = run_ok("props", os.path.join(tool.CORPUS, "real", "msi-basic.msi")).text
        self.assertIn("/\\x05SummaryInformation\n", out)
        self.assertIn("\t2\tTitle\tVT_LPSTR\tInstallation Database\n".lstrip("\t"), out)
        nested = run_ok("props", os.path.join(tool.CORPUS, "real", "sheetjs-nested.cfb")).text
        self.assertIn("not a property set", nested)


class ChangeTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def copy(self, name):
        target = os.path.join(self.dir, name)
        shutil.copy(os.path.join(tool.CORPUS, "real", name), target)
        os.chmod(target, 0o644)
        return target

    def streams(self, file):
        ole = olefile.OleFileIO(file)
        try:
            return {"/".join(e): ole.openstream(e).read() for e in ole.listdir()}
        finally:
            ole.close()

    def test_edits_read_back_by_olefile_and_gsf(self):
        for name in ("lo-memo.doc", "msi-basic.msi", "lo-data.xls"):
            with self.subTest(file=name):
                file = self.copy(name)
                before = self.streams(file)
                ole = olefile.OleFileIO(file)
                props_before = ole.getproperties(SUMMARY)
                ole.close()
                si, dsi = "/\\x05SummaryInformation", "/\\x05DocumentSummaryInformation"
                run_ok("props", file, si, "--set", "Title=Quarterly report")
                run_ok("props", file, si, "--set", "Author=Zoë Smith")
                run_ok("props", file, dsi, "--set", "Project=Apollo")
                run_ok("props", file, dsi, "--set", "Budget=1250")
                run_ok("props", file, dsi, "--set", "Approved=true")
                run_ok("props", file, dsi, "--set", "Due=2025-03-04T05:06:07Z")
                ole = olefile.OleFileIO(file)
                props = ole.getproperties(SUMMARY)
                meta = ole.get_metadata()
                ole.close()
                [ours] = props_json(file, si)
                codec = python_codec(ours["sections"][0]["code_page"])
                self.assertEqual(props[2], "Quarterly report".encode(codec))
                self.assertEqual(props[4], "Zoë Smith".encode(codec))
                self.assertEqual(meta.title, props[2])
                for pid, value in props_before.items():
                    if pid not in (2, 4):
                        self.assertEqual(props[pid], value, pid)
                # Every other stream is as it was.
                after = self.streams(file)
                for path, data in before.items():
                    if path not in (SUMMARY, DOCUMENT):
                        self.assertEqual(after[path], data, path)
                printed = gsf_props(file)
                self.assertEqual(gsf_text(printed["dc:title"]), "Quarterly report")
                self.assertEqual(gsf_text(printed["dc:creator"]), "Zoë Smith")
                self.assertEqual(gsf_text(printed["Project"]), "Apollo")
                self.assertEqual(printed["Budget"], "1250")
                self.assertEqual(printed["Approved"], "TRUE")
                self.assertEqual(printed["Due"], "2025-03-04T05:06:07Z")
                [doc] = props_json(file, dsi)
                user = {p["name"]: p for p in doc["sections"][1]["properties"]}
                self.assertEqual(user["Budget"]["type"], "VT_I4")
                self.assertEqual(user["Approved"]["value"], True)
                self.assertEqual(user["Due"]["type"], "VT_FILETIME")
                run_ok("props", file, dsi, "--delete", "Project")
                self.assertNotIn("Project", gsf_props(file))

    def test_refused_changes_leave_the_file_alone(self):
        file = self.copy("msi-basic.msi")
        with open(file, "rb") as f:
            original = f.read()
        si = "/\\x05SummaryInformation"
        cases = [
            (["--set", "Title=日本語"], 1, "code page"),      # a 1252 set cannot hold it
            (["--set", "PageCount=many"], 1, "whole number"),
            (["--set", "Title=x", "--type", "VT_NOPE"], 2, "not a property type"),
            (["--delete", "Nothing"], 1, "no property"),
            (["--delete", "CodePage"], 1, "cannot be removed"),
            (["--set", "Title"], 2, "NAME=VALUE"),
        ]
        for args, code, says in cases:
            with self.subTest(args=args):
                result = run("props", file, si, *args)
                self.assertEqual(result.code, code, result)
                self.assertIn(says, result.err)
                with open(file, "rb") as f:
                    self.assertEqual(f.read(), original)

    def test_values_print_with_control_characters_escaped(self):
        file = self.copy("msi-basic.msi")
        si = "/\\x05SummaryInformation"
        run_ok("props", file, si, "--set", "Subject=one\ntwo\x1b[31m\\")
        out = run_ok("props", file, si).text
        self.assertIn("\tSubject\tVT_LPSTR\tone\\x0Atwo\\x1B[31m\\\\\n", out)
        [ours] = props_json(file, si)
        subject = [p for p in ours["sections"][0]["properties"] if p["id"] == 3][0]
        self.assertEqual(subject["value"], "one\ntwo\x1b[31m\\")

    def test_a_missing_set_is_created(self):
        file = self.copy("sheetjs-minimal.cfb")
        run_ok("props", file, "/\\x05SummaryInformation", "--set", "Title=Fresh")
        run_ok("props", file, "/\\x05SummaryInformation", "--set", "Keywords=a, b")
        ole = olefile.OleFileIO(file)
        props = ole.getproperties(SUMMARY)
        ole.close()
        self.assertEqual(props[1], 1252)
        self.assertEqual(props[2], b"Fresh")
        self.assertEqual(props[5], b"a, b")
        self.assertEqual(gsf_text(gsf_props(file)["dc:title"]), "Fresh")
        result = run("props", file, "/NotAPropertyStream", "--set", "Title=x")
        self.assertEqual(result.code, 1)


if __name__ == "__main__":
    unittest.main(argv=tool.take_arguments())
