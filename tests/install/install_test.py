"""What `cmake --install` puts in a staging tree (DESTDIR), as a package
build does, and whether it serves the people it is for:

- the files land in their XDG and FHS places, and no cache of the desktop
  (MIME database, desktop-entry or icon cache) is written: the system's
  triggers build those;
- the desktop entry and the AppStream description pass their validators;
  the MIME file adds only what freedesktop.org's database lacks, and the
  types it leaves alone keep their translated descriptions;
- a C program (pkg-config and the C header) and a C++ program (the CMake
  package) build against a tree installed with --prefix alone, and run,
  creating Tarvix's classes through its registration fragment, with no
  registration step;
- `pip install ./python` works in a fresh virtual environment without a
  network.

Usage: install_test.py --build DIR --source DIR --corpus DIR
       [--flags "compiler and linker flags"] [--preload "libraries"]
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

ARGS = None
STAGE = None  # the staging tree (DESTDIR); the prefix is STAGE/usr
TREE = None   # a tree installed with --prefix, used where it was installed
MIME_NS = "{http://www.freedesktop.org/standards/shared-mime-info}"
# Types freedesktop.org's database defines with translations: never again.
SHARED_TYPES = ["application/msword", "application/vnd.ms-excel", "application/x-msi", "application/x-ole-storage"]


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} exited with {done.returncode}:\n"
                             f"{done.stdout}{done.stderr}")
    return done.stdout


def prefix():
    return STAGE / "usr"


def libdir(root=None):
    root = root or prefix()
    found = sorted(root.glob("lib*/**/libtarvix-platform.so.1"))
    assert found, f"no libtarvix-platform.so.1 in {root}"
    return found[0].parent


def clean_environment(work):
    """The environment of a user whose home is `work`: nothing points at a
    registry, so the user's hives are in work/.config and the system hive is
    the installed tree's, where its registration fragment is."""
    return {"PATH": "/usr/bin:/bin", "HOME": str(work), "ASAN_OPTIONS": "detect_leaks=1", "LANG": "C.UTF-8"}


class StagedFiles(unittest.TestCase):
    def test_each_file_is_in_its_place(self):
        lib = libdir().relative_to(prefix()).as_posix()
        expected = {
            "the editor": "bin/corvane",
            "cfbtool": "bin/cfbtool",
            "the platform runtime": f"{lib}/libtarvix-platform.so.1",
            "the platform's link for developers": f"{lib}/libtarvix-platform.so",
            "Tarvix": f"{lib}/libtarvix.so.1",
            "the desktop entry": "share/applications/corvane.desktop",
            "the MIME file": "share/mime/packages/corvane.xml",
            "the AppStream description": "share/metainfo/org.tarvix.Corvane.metainfo.xml",
            "the scalable icon": "share/icons/hicolor/scalable/apps/corvane.svg",
            "the 48-pixel icon": "share/icons/hicolor/48x48/apps/corvane.png",
            "the editor's manual page": "share/man/man1/corvane.1",
            "cfbtool's manual page": "share/man/man1/cfbtool.1",
            "cfbtool's completion": "share/bash-completion/completions/cfbtool",
            "the editor's help": "share/corvane/Corvane.htm",
            "the C header": "include/tarvix/platform/tarvix_platform.h",
            "Tarvix's interfaces": "include/tarvix/library/TARVIXLib_TLB.h",
            "the pkg-config file": f"{lib}/pkgconfig/tarvix-platform.pc",
            "the CMake package": f"{lib}/cmake/Tarvix/TarvixConfig.cmake",
        }
        for what, path in expected.items():
            with self.subTest(what):
                self.assertTrue((prefix() / path).exists(), f"{what}: {path} is missing")
        with self.subTest("Tarvix has no unversioned link: it is loaded by path, never linked"):
            self.assertFalse((prefix() / lib / "libtarvix.so").exists())

    def test_registration_is_a_fragment_naming_the_installed_library(self):
        fragment = (prefix() / "lib/tarvix/registry.d/tarvix.reg").read_text(encoding="utf-8")
        installed = f'@=sz:"/usr/{libdir().relative_to(prefix()).as_posix()}/libtarvix.so.1"'
        self.assertIn("[CLSID\\{FFDCB081-799B-11D3-866E-1E8256000000}\\InprocServer32]\n" + installed, fragment)
        self.assertIn('[Tarvix.SSFile\\CLSID]\n@=sz:"{FFDCB081-799B-11D3-866E-1E8256000000}"', fragment)
        self.assertNotIn(str(ARGS.build), fragment)

    def test_every_icon_has_its_size(self):
        for folder in sorted((prefix() / "share/icons/hicolor").glob("*x*/apps")):
            size = folder.parent.name.split("x")[0]
            with self.subTest(folder.parent.name):
                header = (folder / "corvane.png").read_bytes()[:24]
                width, height = int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")
                self.assertEqual((width, height), (int(size), int(size)))
        sizes = {p.parent.name for p in (prefix() / "share/icons/hicolor").glob("*x*/apps")}
        self.assertTrue({"16x16", "32x32", "48x48", "128x128", "256x256"} <= sizes, sizes)

    def test_no_desktop_cache_is_written(self):
        share = prefix() / "share"
        for cache in ["mime/mime.cache", "mime/globs", "mime/globs2", "mime/magic", "mime/types",
                      "mime/application", "applications/mimeinfo.cache", "icons/hicolor/icon-theme.cache"]:
            with self.subTest(cache):
                self.assertFalse((share / cache).exists(), f"the install wrote {cache}")


class DesktopCitizen(unittest.TestCase):
    def test_desktop_entry_validates(self):
        run(["desktop-file-validate", prefix() / "share/applications/corvane.desktop"])

    def test_desktop_entry_has_one_main_category(self):
        main = {"AudioVideo", "Audio", "Video", "Development", "Education", "Game", "Graphics", "Network",
                "Office", "Science", "Settings", "System", "Utility"}
        text = (prefix() / "share/applications/corvane.desktop").read_text()
        categories = next(line for line in text.splitlines() if line.startswith("Categories="))
        self.assertEqual(len(main & set(categories.split("=", 1)[1].split(";"))), 1, categories)

    def test_desktop_entry_claims_no_office_type(self):
        text = (prefix() / "share/applications/corvane.desktop").read_text()
        types = next(line for line in text.splitlines() if line.startswith("MimeType=")).split("=", 1)[1]
        for office in ["application/msword", "application/vnd.ms-excel", "application/vnd.ms-powerpoint"]:
            with self.subTest(office):
                self.assertNotIn(office, types.split(";"))

    def test_metainfo_validates(self):
        run(["appstreamcli", "validate", "--no-net", prefix() / "share/metainfo/org.tarvix.Corvane.metainfo.xml"])

    def test_mime_file_defines_only_what_the_shared_database_lacks(self):
        ours = ET.parse(prefix() / "share/mime/packages/corvane.xml").getroot()
        defined = [t.get("type") for t in ours.findall(MIME_NS + "mime-type")]
        shared_file = pathlib.Path("/usr/share/mime/packages/freedesktop.org.xml")
        shared = {t.get("type") for t in ET.parse(shared_file).getroot().findall(MIME_NS + "mime-type")}
        for name in defined:
            with self.subTest(name):
                self.assertNotIn(name, SHARED_TYPES)
                self.assertNotIn(name, shared, "freedesktop.org defines it already")

    def test_shared_types_keep_their_translations(self):
        # A prefix's database (/usr/local/share/mime after `cmake --install`)
        # comes before /usr/share in XDG_DATA_DIRS, and a type it holds
        # hides the shared database's translated one. Built from our file
        # alone it must hold none of the shared types; merged with the shared
        # file, those keep their translations and *.msg gains its type.
        with tempfile.TemporaryDirectory() as folder:
            alone = pathlib.Path(folder, "alone", "mime")
            merged = pathlib.Path(folder, "merged", "mime")
            for database, files in ((alone, [prefix() / "share/mime/packages/corvane.xml"]),
                                    (merged, [prefix() / "share/mime/packages/corvane.xml",
                                              "/usr/share/mime/packages/freedesktop.org.xml"])):
                (database / "packages").mkdir(parents=True)
                for file in files:
                    shutil.copy(file, database / "packages")
                run(["update-mime-database", database])
            for name in SHARED_TYPES:
                with self.subTest(name):
                    self.assertFalse((alone / (name + ".xml")).exists(), f"our database hides {name}")
                    entry = ET.parse(merged / (name + ".xml")).getroot()
                    languages = {c.get("{http://www.w3.org/XML/1998/namespace}lang")
                                 for c in entry.findall(MIME_NS + "comment")}
                    self.assertGreater(len(languages - {None}), 5, f"{name} lost its translations")
            self.assertIn(":application/vnd.ms-outlook:*.msg", (merged / "globs2").read_text())


class Developers(unittest.TestCase):
    def setUp(self):
        self.work = pathlib.Path(tempfile.mkdtemp())
        self.env = clean_environment(self.work)
        self.flags = ARGS.flags.split()

    def tearDown(self):
        shutil.rmtree(self.work)

    def test_each_header_stands_alone(self):
        include = prefix() / "include/tarvix"
        for header in sorted(include.rglob("*.h")):
            name = header.relative_to(include).as_posix()
            with self.subTest(name):
                c = name == "platform/tarvix_platform.h"
                run(["cc" if c else "c++", "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
                     "-std=c11" if c else "-std=c++17", "-x", "c" if c else "c++", "-I", include, "-"],
                    input=f"#include <{name}>\n")

    def test_c_program_with_pkg_config(self):
        pc = dict(self.env, PKG_CONFIG_PATH=str(libdir(TREE) / "pkgconfig"))
        cflags = run(["pkg-config", "--cflags", "tarvix-platform"], env=pc).split()
        libs = run(["pkg-config", "--libs", "tarvix-platform"], env=pc).split()
        program = self.work / "flat_functions"
        run(["cc", "-std=c11", "-Wall", "-Wextra", "-Werror", *self.flags, *cflags,
             ARGS.source / "tests/install/consumer/flat_functions.c", "-o", program, *libs,
             f"-Wl,-rpath,{libdir(TREE)}"], env=dict(os.environ))
        print(run([program, self.work], env=self.env), end="")

    def test_cxx_program_with_cmake_package(self):
        build = self.work / "build"
        run(["cmake", "-S", ARGS.source / "tests/install/consumer", "-B", build, "-G", "Ninja",
             f"-DCMAKE_PREFIX_PATH={TREE}", f"-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror {ARGS.flags}",
             f"-DCMAKE_EXE_LINKER_FLAGS={ARGS.flags}", f"-DCMAKE_BUILD_RPATH={libdir(TREE)}"])
        run(["cmake", "--build", build])
        # SSFile is found through the tree's registration fragment: no one registers it.
        print(run([build / "interfaces", self.work, ARGS.corpus / "real/lo-memo.doc"], env=self.env), end="")


class PythonClient(unittest.TestCase):
    def test_pip_installs_it_without_a_network(self):
        with tempfile.TemporaryDirectory() as folder:
            venv = pathlib.Path(folder, "venv")
            run(["/usr/bin/python3", "-m", "venv", venv])
            run([venv / "bin/pip", "install", "--no-index", "--no-cache-dir", "--quiet", ARGS.source / "python"],
                cwd=folder)
            env = dict(clean_environment(pathlib.Path(folder)), PYTHONDONTWRITEBYTECODE="1",
                       TARVIX_PLATFORM=str(libdir(TREE) / "libtarvix-platform.so.1"),
                       LD_PRELOAD=ARGS.preload, ASAN_OPTIONS="detect_leaks=0")
            script = ("import tarvix, sys\n"
                      "assert tarvix.__file__.startswith(sys.prefix), tarvix.__file__\n"
                      "f = tarvix.Dispatch('Tarvix.SSFile')\n"
                      "f.Initialize(sys.argv[1], True)\n"
                      "f.Root.WriteString('Title', 'from pip')\n"
                      "print(f.Root.ReadString('Title', ''))\n")
            out = run([venv / "bin/python", "-c", script, pathlib.Path(folder, "pip.cfb")], env=env, cwd=folder)
            self.assertEqual(out, "from pip\n")


def main():
    global ARGS, STAGE, TREE
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=pathlib.Path, required=True)
    parser.add_argument("--source", type=pathlib.Path, required=True)
    parser.add_argument("--corpus", type=pathlib.Path, required=True)
    parser.add_argument("--flags", default="")
    parser.add_argument("--preload", default="")
    ARGS, rest = parser.parse_known_args()
    stage, tree = tempfile.mkdtemp(), tempfile.mkdtemp()
    STAGE, TREE = pathlib.Path(stage), pathlib.Path(tree)
    try:
        run(["cmake", "--install", ARGS.build, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=stage))
        run(["cmake", "--install", ARGS.build, "--prefix", tree])
        program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
        return 0 if program.result.wasSuccessful() else 1
    finally:
        shutil.rmtree(stage)
        shutil.rmtree(tree)


if __name__ == "__main__":
    sys.exit(main())
