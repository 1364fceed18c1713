"""The manual page and the bash completion script say what --help says:
every command with its usage, description and options."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import cfbtool_support as tool
from cfbtool_support import run_ok


def commands():
    """{name: usage} from the overview."""
    lines = run_ok("--help").lines
    start = lines.index("Commands:") + 1
    listed = lines[start:lines.index("", start)]
    return dict(line.strip().split(" ", 1) for line in listed)


def unroff(text):
    return text.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "")


class ManPageTest(unittest.TestCase):
    def test_every_command_has_its_usage_and_description(self):
        page = unroff(run_ok("--man").text)
        for name, usage in commands().items():
            with self.subTest(name):
                self.assertIn('.SS "%s %s"\n' % (name, usage), page)
                help_text = run_ok(name, "--help").text
                description = help_text.split("\n\n", 1)[1]
                self.assertIn(".nf\n" + description + ".fi\n", page)

    def test_renders_without_warnings(self):
        result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=run_ok("--man").out,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual((result.returncode, result.stderr), (0, b""))


class BashCompletionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="cfbtool_completion.")
        cls.script = os.path.join(cls.dir, "cfbtool.bash")
        with open(cls.script, "wb") as f:
            f.write(run_ok("--bash-completion").out)
        cls.file = os.path.join(cls.dir, "test.cfb")
        run_ok("new", cls.file)
        run_ok("mkdir", "-p", cls.file, "/Data/Inner")
        run_ok("put", cls.file, "/Data/item one", input=b"1")
        run_ok("put", cls.file, "/Dump", input=b"2")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def complete(self, *words):
        """What the completion offers for the last of `words`."""
        program = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _cfbtool; '
                   'printf "%s\\n" "${COMPREPLY[@]}"')
        env = dict(os.environ, PATH=os.path.dirname(os.path.abspath(tool.CFBTOOL)) + os.pathsep + os.environ["PATH"])
        result = subprocess.run(["bash", "-c", program, "bash", self.script, "cfbtool"] + list(words),
                                stdout=subprocess.PIPE, env=env, check=True, cwd=self.dir)
        return sorted(line for line in result.stdout.decode("utf-8").split("\n") if line)

    def test_command_names(self):
        self.assertEqual(self.complete(""), sorted(["--help"] + list(commands())))
        self.assertEqual(self.complete("s"), ["scrub", "setclass", "setstate", "stat"])

    def test_options_of_every_command(self):
        for name, usage in commands().items():
            with self.subTest(name):
                expected = set(re.findall(r"\[(-[-\w]+)\]", usage)) | {"-h", "--help"}
                self.assertEqual(set(self.complete(name, "-")), expected)

    def test_paths_inside_the_file(self):
        cases = {
            "the root": (("cat", self.file, "/"), ["/Data/", "/Dump"]),
            "a start": (("cat", self.file, "/Da"), ["/Data/"]),
            "inside a storage": (("ls", "-l", self.file, "/Data/"), ["/Data/Inner/", "/Data/item one"]),
            "no such storage": (("cat", self.file, "/Nope/"), []),
        }
        for name, (words, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(self.complete(*words), expected)

    def test_files_elsewhere(self):
        self.assertEqual(self.complete("ls", "te"), ["test.cfb"])


if __name__ == "__main__":
    unittest.main(argv=tool.take_arguments())
