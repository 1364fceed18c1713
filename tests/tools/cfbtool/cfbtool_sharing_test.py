"""cfbtool's opens: the commands that only read share the file with other
readers and are refused while a writer holds it, through hard and symbolic
links; they work on a file the user may only read and on a read-only mount;
they change no byte and no time of the file; and a refused open says why in
one line."""

import os
import shutil
import subprocess
import tempfile
import unittest

import cfbtool_support as tool
from cfbtool_support import run, run_ok

NOBODY = ["setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"]
BIG = 1 << 20  # more than a pipe holds, so a reader blocks in the middle


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cfbtool_sharing.")
        os.chmod(self.dir, 0o755)
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def sample(self, name="f.cfb"):
        """A file with a 1 MiB stream /Big and a storage /Sub with /Sub/small."""
        file = self.path(name)
        run_ok("new", file)
        run_ok("put", file, "/Big", input=os.urandom(BIG))
        run_ok("mkdir", file, "/Sub")
        run_ok("put", file, "/Sub/small", input=b"small")
        return file

    def reading_commands(self, file):
        """Every command that only reads, as argument lists."""
        return [["ls", "-lR", file], ["stat", file, "/Sub"], ["cat", file, "/Sub/small"],
                ["extract", file, self.path("out-%d" % len(os.listdir(self.dir)))], ["check", file],
                ["diff", file, file]]

    def assertOneLine(self, result, subject, reason, status=1):
        self.assertEqual(result.code, status, result)
        self.assertEqual(result.err, "cfbtool: %s: %s\n" % (subject, reason))

    def links(self, file):
        hard = self.path("hard.cfb")
        os.link(file, hard)
        symbolic = self.path("symbolic.cfb")
        os.symlink(file, symbolic)
        return [file, hard, symbolic]

    def test_readers_run_beside_a_reader_and_writers_are_refused(self):
        file = self.sample()
        names = self.links(file)
        before = tool_read(file)
        tool.hold(self, ["cat", file, "/Big"])
        tool.wait_until_held(self, file, by_writer=False)
        for name in names:
            for args in self.reading_commands(name):
                with self.subTest(name=os.path.basename(name), command=args[0]):
                    result = run(*args)
                    self.assertEqual(result.code, 0, result)
            for args in [["put", name, "/x"], ["rm", name, "/Sub"], ["mkdir", name, "/New"],
                         ["mv", name, "/Sub", "/Moved"]]:
                with self.subTest(name=os.path.basename(name), command=args[0]):
                    self.assertOneLine(run(*args, input=b"x"), name, "is open in another program")
        self.assertEqual(tool_read(file), before)

    def test_readers_are_refused_while_a_writer_holds_the_file(self):
        file = self.sample()
        writer = tool.hold(self, ["put", file, "/New", "-"], stdin=subprocess.PIPE)
        tool.wait_until_held(self, file, by_writer=True)
        for name in self.links(file):
            for args in self.reading_commands(name):
                with self.subTest(name=os.path.basename(name), command=args[0]):
                    # diff says trouble with status 2.
                    self.assertOneLine(run(*args), name, "is open in another program", 2 if args[0] == "diff" else 1)
        writer.stdin.close()
        self.assertEqual(writer.wait(), 0)
        self.assertEqual(run_ok("cat", file, "/New").out, b"")


class ReadOnlyFileTest(Folder):
    def test_a_file_of_mode_444_reads_as_an_unprivileged_user(self):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to become another user")
        file = self.sample()
        os.chmod(file, 0o444)
        os.mkdir(self.path("outside"))
        os.chmod(self.path("outside"), 0o777)
        before = tool_read(file)
        for args in self.reading_commands(file):
            if args[0] == "extract":
                args = ["extract", file, self.path("outside", "tree")]
            with self.subTest(command=args[0]):
                result = subprocess.run(NOBODY + [tool.CFBTOOL] + args, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=tool._ENV)
                self.assertEqual(result.returncode, 0, result.stderr)
        result = subprocess.run(NOBODY + [tool.CFBTOOL, "put", file, "/x"], input=b"x", stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=tool._ENV)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "cfbtool: %s: permission denied (it can be opened read-only)\n" % file)
        # Not the owner, so without O_NOATIME: the access time may move.
        self.assertEqual(tool_read(file)[:4], before[:4])

    def test_a_file_on_a_read_only_mount_reads(self):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare to mount")
        os.mkdir(self.path("source"))
        os.mkdir(self.path("mounted"))
        self.sample(os.path.join("source", "f.cfb"))
        file = self.path("mounted", "f.cfb")
        script = ('mount --bind "$1" "$2" && mount -o remount,ro,bind "$2" || exit 77\n'
                  'shift 2\n'
                  'for c in "ls -lR" "stat" "check"; do "$1" $c "$2" || exit 1; done\n'
                  '"$1" cat "$2" /Sub/small >/dev/null || exit 1\n'
                  'echo x | "$1" put "$2" /x 2>&1\n')
        result = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", self.path("source"),
                                 self.path("mounted"), tool.CFBTOOL, file], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=tool._ENV)
        if result.returncode == 77 or b"Operation not permitted" in result.stderr:
            self.skipTest("this machine does not allow a read-only bind mount here")
        self.assertIn(("cfbtool: %s: is on a read-only file system (it can be opened read-only)" % file).encode(),
                      result.stdout)


class DiagnosticTest(Folder):
    def test_each_refused_open_says_why_in_one_line(self):
        self.sample("good.cfb")
        with open(self.path("notes.txt"), "wb") as f:
            f.write(b"plain text\n")
        open(self.path("empty"), "wb").close()
        with open(self.path("picture.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + bytes(2048))
        os.mkdir(self.path("folder"))
        os.symlink("/dev/null", self.path("device"))
        cases = [("notes.txt", "not a compound file"), ("empty", "not a compound file"),
                 ("picture.png", "not a compound file"), ("missing", "no such file"),
                 ("no-folder/f.cfb", "no such folder"), ("folder", "is a folder"),
                 ("device", "is not a regular file")]
        for name, reason in cases:
            for args in [["ls"], ["stat"], ["cat", "/x"], ["put", "/x"], ["diff", self.path("good.cfb")]]:
                with self.subTest(name=name, command=args[0]):
                    target = self.path(name)
                    result = run(args[0], target, *args[1:], input=b"x")
                    self.assertOneLine(result, target, reason, 2 if args[0] == "diff" else 1)
        self.assertOneLine(run("new", self.path("notes.txt")), self.path("notes.txt"), "already exists")
        self.assertOneLine(run("new", self.path("no-folder", "f.cfb")), self.path("no-folder", "f.cfb"),
                           "no such folder")
        self.assertOneLine(run("check", self.path("folder")), self.path("folder"), "is a folder")
        self.assertOneLine(run("check", self.path("device")), self.path("device"), "is not a regular file")
        with open(self.path("notes.txt"), "rb") as f:
            self.assertEqual(f.read(), b"plain text\n")

    def test_version(self):
        result = run_ok("--version")
        self.assertRegex(result.text, r"^cfbtool \d+\.\d+\.\d+")


class EvidenceTest(Folder):
    def test_reading_commands_change_no_byte_and_no_time_of_any_corpus_file(self):
        if tool.CORPUS is None:
            self.skipTest("no corpus given")
        names = []
        for folder in ("real", "malformed"):
            for name in sorted(os.listdir(os.path.join(tool.CORPUS, folder))):
                if not name.endswith(".json"):
                    names.append(os.path.join(folder, name))
        self.assertTrue(names)
        for name in names:
            with self.subTest(file=name):
                file = self.path("evidence")
                shutil.copyfile(os.path.join(tool.CORPUS, name), file)
                st = os.stat(file)
                # An access time older than the modification time: a read
                # that moved it would show under relatime too.
                os.utime(file, ns=(st.st_mtime_ns - 10**14, st.st_mtime_ns - 5 * 10**13))
                before = tool_read(file)
                out = self.path("tree")
                for args in [["ls", "-lR", file], ["stat", file], ["cat", "-R", file, "/"], ["extract", file, out],
                             ["diff", file, file], ["check", file]]:
                    result = run(*args, stdout=subprocess.DEVNULL)
                    if name.startswith("real/") and args[0] != "check":
                        self.assertEqual(result.code, 0, (args, result))
                    else:
                        self.assertIn(result.code, (0, 1, 2), (args, result))
                shutil.rmtree(out, ignore_errors=True)
                self.assertEqual(tool_read(file), before)
                os.remove(file)


def tool_read(file):
    """The file's bytes and the times stat gives, read without moving its
    access time."""
    st = os.stat(file)
    fd = os.open(file, os.O_RDONLY | os.O_NOATIME)
    try:
        data = os.read(fd, st.st_size + 1)
    finally:
        os.close(fd)
    return data, st.st_size, st.st_mtime_ns, st.st_ctime_ns, st.st_atime_ns


if __name__ == "__main__":
    unittest.main(argv=tool.take_arguments())
