"""Read-only opens from Python: OpenReadOnly and ReadOnly by name, readers
sharing a file across processes, writers refused, every change refused with
the library's text, SwitchToFile to a writable copy, a file the user may
only read, the evidence guarantee over the corpus, and the example script."""

import hashlib
import os
import shutil
import subprocess
import sys
import textwrap

import olefile
import pytest

import tarvix

STG_E_ACCESSDENIED = -2147287035
STG_E_SHAREVIOLATION = -2147287008
STG_E_FILENOTFOUND = -2147287038
STG_E_FILEALREADYEXISTS = -2147286960
READ_ONLY_TEXT = "The file is open read-only."
EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "stream_digests.py")


@pytest.fixture
def sample(workdir, registry):
    path = os.path.join(workdir, "sample.cfb")
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(path, True)
    root = f.Root
    root.WriteLong("Count", 7)
    root.CreateStorage("Sub").WriteString("Title", "Evidence")
    del f, root
    return path


def evidence(path):
    """The bytes and times of the file, read without moving its access time."""
    st = os.stat(path)
    fd = os.open(path, os.O_RDONLY | os.O_NOATIME)
    try:
        data = os.read(fd, st.st_size + 1)
    finally:
        os.close(fd)
    return data, st.st_size, st.st_mtime_ns, st.st_ctime_ns, st.st_atime_ns


def open_read_only(path):
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.OpenReadOnly(path)
    return f


def test_read_only_members_work_by_name(sample):
    f = open_read_only(sample)
    assert f.ReadOnly is True
    assert f.Root.ReadLong("Count", 0) == 7
    assert f.Root.OpenStorage("Sub").ReadString("Title", "") == "Evidence"
    other = tarvix.Dispatch("Tarvix.SSFile")
    other.Initialize(sample + ".new", True)
    assert other.ReadOnly is False


# A holder in another process: opens the file as asked, says so, and keeps it
# open until its standard input closes.
HOLDER = textwrap.dedent("""
    import sys
    import tarvix
    f = tarvix.Dispatch("Tarvix.SSFile")
    if sys.argv[2] == "read":
        f.OpenReadOnly(sys.argv[1])
    else:
        f.Initialize(sys.argv[1], False)
    print("open", flush=True)
    sys.stdin.read()
""")


@pytest.fixture
def holder():
    started = []

    def start(path, how):
        process = subprocess.Popen([sys.executable, "-c", HOLDER, path, how], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
        started.append(process)
        assert process.stdout.readline() == "open\n"
        return process

    yield start
    for process in started:
        process.stdin.close()
        process.wait()


LINKS = ["same", "hard", "symbolic"]


def linked(path, how):
    if how == "same":
        return path
    other = path + "." + how
    (os.link if how == "hard" else os.symlink)(path, other)
    return other


@pytest.mark.parametrize("how", LINKS)
def test_a_reader_in_another_process_shares_the_file_and_keeps_writers_out(sample, holder, how):
    name = linked(sample, how)
    holder(sample, "read")
    assert open_read_only(name).Root.ReadLong("Count", 0) == 7
    writer = tarvix.Dispatch("Tarvix.SSFile")
    with pytest.raises(tarvix.ComError) as refused:
        writer.Initialize(name, False)
    assert refused.value.hresult == STG_E_SHAREVIOLATION
    assert refused.value.description == name + ": is open in another program"


@pytest.mark.parametrize("how", LINKS)
def test_a_writer_in_another_process_keeps_readers_out(sample, holder, how):
    name = linked(sample, how)
    holder(sample, "write")
    with pytest.raises(tarvix.ComError) as refused:
        open_read_only(name)
    assert refused.value.hresult == STG_E_SHAREVIOLATION
    assert refused.value.description == name + ": is open in another program"


CHANGES = [
    ("WriteLong", lambda f: f.Root.WriteLong("Count", 8)),
    ("WriteStringToANewStream", lambda f: f.Root.WriteString("New", "x")),
    ("CreateStorage", lambda f: f.Root.CreateStorage("New")),
    ("DestroyElement", lambda f: f.Root.DestroyElement("Sub")),
    ("RenameElement", lambda f: f.Root.RenameElement("Sub", "Other")),
    ("SetClass", lambda f: f.Root.SetClass("{00020906-0000-0000-C000-000000000046}")),
    ("Clear", lambda f: f.Root.OpenStorage("Sub").Clear()),
    ("StreamWrite", lambda f: f.Root.OpenStream("Count").Write(b"\x01\x02")),
    ("StreamSetSize", lambda f: f.Root.OpenStream("Count").SetSize(0)),
    ("SetTimes", lambda f: f.SetTimes(None, None, None)),
]


@pytest.mark.parametrize("name,change", CHANGES, ids=[c[0] for c in CHANGES])
def test_every_change_is_refused_with_the_library_text(sample, name, change):
    before = evidence(sample)
    f = open_read_only(sample)
    with pytest.raises(tarvix.ComError) as refused:
        change(f)
    assert (refused.value.hresult, refused.value.description) == (STG_E_ACCESSDENIED, READ_ONLY_TEXT)
    del f
    assert evidence(sample)[:4] == before[:4]


def test_switch_to_file_goes_on_writable_in_a_copy(sample, workdir):
    before = evidence(sample)
    f = open_read_only(sample)
    root = f.Root
    copy = os.path.join(workdir, "copy.cfb")
    f.SwitchToFile(copy)
    assert f.ReadOnly is False and f.FileName == copy
    root.WriteLong("Count", 8)
    # The original is let go: another object may write it.
    writer = tarvix.Dispatch("Tarvix.SSFile")
    writer.Initialize(sample, False)
    del writer, root, f
    assert evidence(sample)[:4] == before[:4]
    with olefile.OleFileIO(copy) as ole:
        assert ole.openstream("Count").read() == (8).to_bytes(4, "little")


@pytest.mark.parametrize("kind,make,hresult,reason", [
    ("missing", lambda p: None, STG_E_FILENOTFOUND, "no such file"),
    ("text", lambda p: open(p, "w").write("plain text\n"), STG_E_FILEALREADYEXISTS, "not a compound file"),
    ("folder", os.mkdir, STG_E_ACCESSDENIED, "is a folder"),
])
def test_a_refused_open_says_why(workdir, registry, kind, make, hresult, reason):
    path = os.path.join(workdir, kind)
    make(path)
    with pytest.raises(tarvix.ComError) as refused:
        open_read_only(path)
    assert (refused.value.hresult, refused.value.description) == (hresult, f"{path}: {reason}")
    assert kind != "missing" or not os.path.exists(path)


def test_a_file_of_mode_444_opens_read_only_for_another_user(sample, registry):
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        pytest.skip("needs root and setpriv to become another user")
    os.chmod(os.path.dirname(sample), 0o755)
    os.chmod(sample, 0o444)
    for folder, _, files in os.walk(registry):
        os.chmod(folder, 0o755)
        for name in files:
            os.chmod(os.path.join(folder, name), 0o644)
    os.chmod(registry, 0o755)
    script = textwrap.dedent("""
        import sys
        import tarvix
        path = sys.argv[1]
        try:
            tarvix.Dispatch("Tarvix.SSFile").Initialize(path, False)
        except tarvix.ComError as error:
            print(error.description)
        f = tarvix.Dispatch("Tarvix.SSFile")
        f.OpenReadOnly(path)
        print(f.Root.ReadLong("Count", 0))
    """)
    env = {k: v for k, v in os.environ.items() if not k.startswith("ASAN") and k != "LSAN_OPTIONS"}
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    done = subprocess.run(["setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups", sys.executable,
                           "-c", script, sample], capture_output=True, text=True, env=env, cwd="/")
    if done.returncode != 0 and "Permission denied" in done.stderr:
        pytest.skip("the build tree cannot be read by another user here: " + done.stderr.splitlines()[-1])
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"{sample}: permission denied (it can be opened read-only)\n7\n"


def walk(storage):
    """Every stream below storage, read whole; the count."""
    count = 0
    for element in storage.EnumElements():
        if element.Type == 1:
            count += walk(storage.OpenStorage(element.Name))
        elif element.Type == 2:
            stream = storage.OpenStream(element.Name)
            if element.Size:
                assert len(stream.Read(element.Size)) == element.Size
            count += 1
    return count


def corpus_files(corpus):
    folder = os.path.join(corpus, "real")
    return sorted(n for n in os.listdir(folder) if not n.endswith(".json")) if os.path.isdir(folder) else []


def test_reading_every_corpus_file_changes_no_byte_and_no_time(workdir, registry, corpus_dir):
    names = corpus_files(corpus_dir)
    if not names:
        pytest.skip("corpus not present")
    for name in names:
        path = os.path.join(workdir, name)
        shutil.copyfile(os.path.join(corpus_dir, "real", name), path)
        st = os.stat(path)
        os.utime(path, ns=(st.st_mtime_ns - 10**14, st.st_mtime_ns - 5 * 10**13))
        before = evidence(path)
        f = open_read_only(path)
        assert walk(f.Root) > 0, name
        del f
        assert evidence(path) == before, name


def test_the_digest_example_matches_olefile_and_changes_nothing(sample, workdir):
    with open(os.path.join(workdir, "notes.txt"), "w") as f:
        f.write("plain\n")
    with olefile.OleFileIO(sample) as ole:
        expected = []
        for entry in ole.listdir():
            data = ole.openstream(entry).read()
            expected.append(f"{sample}:/{'/'.join(entry)}  {len(data)}  {hashlib.sha256(data).hexdigest()}")
    before = evidence(sample)
    done = subprocess.run([sys.executable, EXAMPLE, sample, os.path.join(workdir, "notes.txt")],
                          capture_output=True, text=True)
    assert done.returncode == 1
    assert sorted(done.stdout.splitlines()) == sorted(expected)
    assert done.stderr.startswith("stream_digests: OpenReadOnly: " + os.path.join(workdir, "notes.txt") +
                                  ": not a compound file")
    assert evidence(sample) == before
