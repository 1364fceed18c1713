"""cfbtool's commands for analysts on built files: vba (projects made by a
small encoder of the test's own), readable class and installer names, and
hostile names and links met by extract and pack."""

import json
import os
import struct
import subprocess
import tempfile
import unittest

import cfbtool_support as tool
from cfbtool_support import run, run_ok


def compress(data):
    """A VBA compressed container holding `data`, every byte a literal
    (a valid container any reader must take)."""
    out = bytearray(b"\x01")
    for start in range(0, len(data), 4096):
        chunk = data[start:start + 4096]
        body = bytearray()
        for group in range(0, len(chunk), 8):
            body.append(0)
            body += chunk[group:group + 8]
        out += struct.pack("<H", 0xB000 | (len(body) + 2 - 3))
        out += body
    return bytes(out)


# The format's worked example with copy tokens, and what it decompresses to.
GOLDEN_COMPRESSED = bytes.fromhex(
    "012FB00023616161626364658266007061676869 6A013808616B6C00206D6E6F70067102700400727374757610"
    "7778797A002C".replace(" ", ""))
GOLDEN_TEXT = b"#aaabcdefaaaaghijaaaaaklaaamnopqaaaaaaaaaaaarstuvwxyzaaa"


def record(ident, data):
    return struct.pack("<HI", ident, len(data)) + data


def dir_stream(modules, code_page=1252):
    """A decompressed dir stream: (name, stream name, offset, is_class) per module."""
    out = record(1, struct.pack("<I", 1)) + record(3, struct.pack("<H", code_page)) + record(4, b"VBAProject")
    out += struct.pack("<HIIH", 9, 4, 1, 2)  # the version record: size 4, six bytes
    out += record(0x0F, struct.pack("<H", len(modules))) + record(0x13, b"\xff\xff")
    for name, stream, offset, is_class in modules:
        out += record(0x19, name.encode("cp1252")) + record(0x47, name.encode("utf-16-le"))
        out += record(0x1A, stream.encode("cp1252")) + record(0x32, stream.encode("utf-16-le"))
        out += record(0x31, struct.pack("<I", offset)) + record(0x22 if is_class else 0x21, b"")
        out += record(0x2B, b"")
    return out + record(0x10, b"")


class Vba(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name
        self.file = os.path.join(self.dir, "macros.doc")
        run_ok("new", self.file)

    def tearDown(self):
        self.temp.cleanup()

    def put(self, path, data):
        source = os.path.join(self.dir, "data")
        with open(source, "wb") as out:
            out.write(data)
        run_ok("put", self.file, path, source)

    def make_project(self, storage, modules):
        """modules: (name, stream, is_class, stream bytes, offset)."""
        run_ok("mkdir", "-p", self.file, storage + "/VBA")
        self.put(storage + "/VBA/dir", compress(dir_stream([(m[0], m[1], m[4], m[2]) for m in modules])))
        for name, stream, is_class, data, offset in modules:
            self.put(storage + "/VBA/" + stream, data)

    def test_prints_every_project_and_module(self):
        source = b"Attribute VB_Name = \"Module1\"\r\nSub AutoOpen()\r\n    Shell \"calc\"\r\nEnd Sub\r\n"
        self.make_project("/Macros", [("Module1", "Module1", False, b"\x00" * 10 + compress(source), 10),
                                      ("ThisDocument", "ThisDocument", True, GOLDEN_COMPRESSED, 0)])
        self.make_project("/ObjectPool/_1/Macros", [("Inner", "Inner", False, compress(b"x = 1"), 0)])
        result = run_ok("vba", self.file)
        self.assertEqual(result.text,
                         "VBA project /Macros/VBA \"VBAProject\", code page 1252, 2 module(s)\n"
                         "\n' module Module1 (procedural, stream /Macros/VBA/Module1)\n"
                         + source.decode().replace("\r\n", "\n") +
                         "\n' module ThisDocument (class, stream /Macros/VBA/ThisDocument)\n"
                         + GOLDEN_TEXT.decode() + "\n"
                         "VBA project /ObjectPool/_1/Macros/VBA \"VBAProject\", code page 1252, 1 module(s)\n"
                         "\n' module Inner (procedural, stream /ObjectPool/_1/Macros/VBA/Inner)\nx = 1\n")
        document = json.loads(run_ok("vba", "--json", self.file).text)
        self.assertEqual([p["path"] for p in document["projects"]], ["/Macros/VBA", "/ObjectPool/_1/Macros/VBA"])
        first = document["projects"][0]["modules"]
        self.assertEqual([(m["name"], m["type"], m["text_offset"], m["error"]) for m in first],
                         [("Module1", "procedural", 10, None), ("ThisDocument", "class", 0, None)])
        self.assertEqual(first[0]["source"], source.decode())

    def test_hostile_modules_fail_alone_and_controls_are_escaped(self):
        self.make_project("/Macros", [
            ("Good", "Good", False, compress(b"a\x1b[2Jb\x07\r\nc"), 0),
            ("Broken", "Broken", False, b"\x01\x03\xb0\x02\x61\x00\x10", 0),
            ("Offset", "Offset", False, b"\x01", 100),
        ])
        result = run("vba", self.file)
        self.assertEqual(result.code, 1, result)
        self.assertIn("' module Good (procedural, stream /Macros/VBA/Good)\na\\x1B[2Jb\\x07\nc\n", result.text)
        self.assertNotIn("\x1b", result.text)
        self.assertEqual(result.err.splitlines(), [
            "cfbtool: %s: /Macros/VBA/Broken: copy token reaches before its chunk at offset 5" % self.file,
            "cfbtool: %s: /Macros/VBA/Offset: text offset 100 past the stream's end (1 bytes)" % self.file,
        ])

    def test_writes_modules_under_the_folder_only(self):
        self.make_project("/Macros", [("Module1", "Module1", False, compress(b"Sub A()\r\nEnd Sub\r\n"), 0),
                                      ("../../evil", "Evil", True, compress(b"x"), 0)])
        out = os.path.join(self.dir, "out")
        run_ok("vba", "-o", self.file, out)
        with open(os.path.join(out, "Macros", "VBA", "Module1.bas"), "rb") as f:
            self.assertEqual(f.read(), b"Sub A()\r\nEnd Sub\r\n")
        self.assertTrue(os.path.isfile(os.path.join(out, "Macros", "VBA", "..\\x2F..\\x2Fevil.cls")))
        # A second run meets the files of the first: nothing is overwritten.
        again = run("vba", "-o", self.file, out)
        self.assertEqual(again.code, 1)
        # A planted link is not followed.
        planted = os.path.join(self.dir, "planted")
        os.mkdir(planted)
        os.symlink(os.path.join(self.dir, "elsewhere"), os.path.join(planted, "Macros"))
        linked = run("vba", "-o", self.file, planted)
        self.assertEqual(linked.code, 1)
        self.assertIn("File exists", linked.err)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "elsewhere")))

    def test_a_file_without_projects(self):
        self.assertEqual(run_ok("vba", self.file).text, "")
        self.assertEqual(json.loads(run_ok("vba", "--json", self.file).text)["projects"], [])
        self.assertEqual(run("vba", self.file, "extra").code, 2)


class ReadableNames(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name
        self.msi = os.path.join(tool.CORPUS, "real", "msi-basic.msi")

    def tearDown(self):
        self.temp.cleanup()

    def test_installer_names_are_shown_and_taken_decoded(self):
        listed = run_ok("ls", self.msi).lines
        self.assertIn("!_StringData", listed)
        self.assertIn("basic.cab", listed)
        self.assertIn("\\x05SummaryInformation", listed)
        stored = "/\u4840\u3F3F\u4577\u446C\u3B6A\u45E4\u4824"
        self.assertEqual(run_ok("cat", self.msi, "/!_StringData").out, run_ok("cat", self.msi, stored).out)
        self.assertEqual(run_ok("stat", self.msi, "/!_StringData").lines[0], "path: /!_StringData")
        self.assertIn(stored[1:], run_ok("ls", "--no-msi-names", self.msi).lines)
        # A copy under another extension shows names as stored unless asked.
        copy = os.path.join(self.dir, "copy.cfb")
        with open(self.msi, "rb") as src, open(copy, "wb") as dst:
            dst.write(src.read())
        self.assertNotIn("!_StringData", run_ok("ls", copy).lines)
        self.assertIn("!_StringData", run_ok("ls", "--msi-names", copy).lines)

    def test_a_stored_name_equal_to_a_decoded_one_wins(self):
        file = os.path.join(self.dir, "clash.msi")
        run_ok("new", file)
        for name, data in (("/AB", b"plain"), ("/\u3ACA", b"packed")):  # U+3ACA is "AB" packed
            source = os.path.join(self.dir, "data")
            with open(source, "wb") as out:
                out.write(data)
            run_ok("put", file, name, source)
        self.assertEqual(run_ok("cat", file, "/AB").out, b"plain")
        self.assertEqual(run_ok("cat", file, "/\u3ACA").out, b"packed")
        self.assertEqual(sorted(run_ok("ls", file).lines), ["AB", "AB"])

    def test_well_known_classes_are_named(self):
        self.assertIn("clsid: {000C1084-0000-0000-C000-000000000046} (Windows Installer database)",
                      run_ok("stat", self.msi).lines)
        file = os.path.join(self.dir, "objects.doc")
        run_ok("new", file)
        run_ok("mkdir", file, "/Equation")
        run_ok("setclass", file, "/Equation", "{0002CE02-0000-0000-C000-000000000046}")
        run_ok("mkdir", file, "/Other")
        run_ok("setclass", file, "/Other", "{12345678-0000-0000-C000-000000000046}")
        lines = sorted(run_ok("ls", "-l", file).lines, key=lambda line: "Other" in line)
        self.assertTrue(lines[0].endswith(" Equation/\t(Microsoft Equation 3.0 object)"), lines[0])
        self.assertTrue(lines[1].endswith(" Other/"), lines[1])


class HostileNamesAndLinks(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name
        self.file = os.path.join(self.dir, "f.cfb")
        run_ok("new", self.file)
        run_ok("put", self.file, "/S", input=b"stream")

    def tearDown(self):
        self.temp.cleanup()

    def test_extract_goes_deeper_than_a_path_can_be_long(self):
        name = "d" * 31  # the longest name the format takes
        depth = 150  # 4,800 bytes of path, more than PATH_MAX
        run_ok("mkdir", "-p", self.file, "/" + "/".join([name] * depth))
        run_ok("put", self.file, "/" + "/".join([name] * depth) + "/leaf", input=b"deep")
        out = os.path.join(self.dir, "out")
        run_ok("extract", self.file, out)
        fd = os.open(out, os.O_RDONLY | os.O_DIRECTORY)
        for _ in range(depth):
            inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = inner
        leaf = os.open("leaf", os.O_RDONLY, dir_fd=fd)
        self.assertEqual(os.read(leaf, 10), b"deep")
        os.close(leaf)
        os.close(fd)

    def test_extract_never_writes_through_a_planted_link(self):
        out = os.path.join(self.dir, "out")
        os.mkdir(out)
        outside = os.path.join(self.dir, "outside")
        os.symlink(outside, os.path.join(out, "S"))
        result = run("extract", self.file, out)
        self.assertEqual(result.code, 1)
        self.assertEqual(result.err, "cfbtool: %s/S: File exists\n" % out)
        self.assertFalse(os.path.lexists(outside))

    def test_pack_follows_links_to_files_inside_the_folder_only(self):
        folder = os.path.join(self.dir, "folder")
        os.mkdir(folder)
        with open(os.path.join(folder, "real"), "wb") as out:
            out.write(b"inside")
        secret = os.path.join(self.dir, "secret")
        with open(secret, "wb") as out:
            out.write(b"secret")
        os.symlink("real", os.path.join(folder, "inner"))
        packed = os.path.join(self.dir, "in.cfb")
        run_ok("pack", folder, packed)
        self.assertEqual(run_ok("cat", packed, "/inner").out, b"inside")
        os.symlink(secret, os.path.join(folder, "stolen"))
        result = run("pack", folder, os.path.join(self.dir, "out.cfb"))
        self.assertEqual(result.code, 1)
        self.assertEqual(result.err, "cfbtool: %s/stolen: a link to a file outside %s is not followed\n"
                         % (folder, os.path.realpath(folder)))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "out.cfb")))

    def test_pack_refuses_names_holding_nul(self):
        folder = os.path.join(self.dir, "folder")
        os.mkdir(folder)
        with open(os.path.join(folder, "a\\x00b"), "wb") as out:
            out.write(b"x")
        result = run("pack", folder, os.path.join(self.dir, "nul.cfb"))
        self.assertEqual(result.code, 1)
        self.assertEqual(result.err, "cfbtool: %s/a\\x00b: not an element name: a name cannot hold a NUL "
                         "character (\\x00)\n" % folder)
        os.remove(os.path.join(folder, "a\\x00b"))
        with open(os.path.join(folder, "x"), "wb") as out:
            out.write(b"x")
        sample = os.path.join(self.dir, "sample")
        run_ok("extract", self.file, sample)
        with open(os.path.join(sample, ".cfbtool-manifest")) as manifest:
            header, top, stream = manifest.read().splitlines()
        self.assertTrue(stream.startswith("/S\tS\t"), stream)
        with open(os.path.join(folder, ".cfbtool-manifest"), "w") as out:
            out.write("\n".join([header, top, "/a\\x00\tx\t" + stream[len("/S\tS\t"):]]) + "\n")
        result = run("pack", folder, os.path.join(self.dir, "nul.cfb"))
        self.assertEqual(result.code, 1)
        self.assertEqual(result.err, "cfbtool: %s/.cfbtool-manifest: line 3: a name cannot hold a NUL character "
                         "(\\x00)\n" % folder)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "nul.cfb")))

    def test_pack_f_refuses_a_file_another_program_holds(self):
        folder = os.path.join(self.dir, "folder")
        os.mkdir(folder)
        run_ok("put", self.file, "/Big", input=os.urandom(1 << 20))
        holder = subprocess.Popen([tool.CFBTOOL, "cat", self.file, "/Big"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=tool._ENV)
        try:
            inode = ":%d " % os.stat(self.file).st_ino
            for _ in range(600):
                with open("/proc/locks") as locks:
                    if any("OFDLCK" in line and inode in line + " " for line in locks):
                        break
                subprocess.run(["sleep", "0.05"])
            with open(self.file, "rb") as f:
                before = f.read()
            result = run("pack", "-f", folder, self.file)
            self.assertEqual(result.code, 1)
            self.assertEqual(result.err, "cfbtool: %s: is open in another program\n" % self.file)
            with open(self.file, "rb") as f:
                self.assertEqual(f.read(), before)
        finally:
            holder.kill()
            holder.wait()
            holder.stdout.close()
        run_ok("pack", "-f", folder, self.file)
        self.assertEqual(run_ok("ls", self.file).lines, [])


if __name__ == "__main__":
    unittest.main(argv=tool.take_arguments())
