"""The example script examples/cfb_tree.py, run as a user runs it."""

import os
import shutil
import subprocess
import sys

import pytest

import tarvix

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "cfb_tree.py")


def run(*args):
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)


@pytest.fixture
def notes(workdir, registry):
    path = os.path.join(workdir, "notes.cfb")
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(path, True)
    root = f.Root
    root.WriteLong("Count", 5)
    sub = root.CreateStorage("Sub")
    sub.WriteString("Title", "Hello")
    sub.WriteVariant("When", 2.5)
    del f, root, sub
    return path


def test_tree_lists_storages_and_stream_sizes(notes):
    done = run(notes)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == "Count  4 bytes\nSub/\n  Title  9 bytes\n  When  10 bytes\n"


# (id, arguments after the file, what the script prints)
VALUES = [
    ("LongByDefaultAsVariantIsTooShort", ["Count"], "NoneType: None\n"),
    ("Long", ["Count", "--as", "long"], "int: 5\n"),
    ("String", ["Sub/Title", "--as", "string"], "str: 'Hello'\n"),
    ("Variant", ["Sub/When"], "float: 2.5\n"),
    ("Bytes", ["Sub/Title", "--as", "bytes"], "00000000  05 00 00 00 48 65 6c 6c 6f" + " " * 21 + "  ....Hello\n"),
]


@pytest.mark.parametrize("name,args,printed", VALUES, ids=[v[0] for v in VALUES])
def test_stream_value(notes, name, args, printed):
    done = run(notes, *args)
    assert (done.returncode, done.stdout, done.stderr) == (0, printed, "")


def test_missing_stream_is_reported(notes):
    done = run(notes, "Sub/Nothing")
    assert done.returncode == 1
    assert done.stderr == ("cfb_tree: OpenStream: The storage element or file could not be found. "
                           "[STG_E_FILENOTFOUND (0x80030002), source Tarvix.SSStorage.1]\n")


def test_real_file(workdir, corpus_dir, registry):
    path = os.path.join(workdir, "lo-memo.doc")
    shutil.copyfile(os.path.join(corpus_dir, "real", "lo-memo.doc"), path)
    done = run(path)
    assert done.returncode == 0
    assert done.stdout.splitlines()[:2] == ["\\x01CompObj  106 bytes", "\\x01Ole  20 bytes"]
    assert "WordDocument  3,631 bytes" in done.stdout.splitlines()
