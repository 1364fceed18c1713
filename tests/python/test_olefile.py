"""tarvix.olefile against the system's olefile (python3-olefile, the
oracle): every real file of the corpus read call by call by both, olefile's
documented behaviours as a table, its documented examples run unchanged,
and the extensions read back by olefile."""

import datetime
import hashlib
import io
import os
import pathlib
import shutil

import olefile as oracle
import pytest

import tarvix.olefile as olefile


def real_files(corpus):
    folder = pathlib.Path(corpus, "real")
    return sorted(str(p) for p in folder.iterdir() if p.is_file() and not p.name.endswith(".json"))


def pytest_generate_tests(metafunc):
    if "real_file" in metafunc.fixturenames:
        files = real_files(os.environ["TARVIX_CORPUS_DIR"])
        metafunc.parametrize("real_file", files, ids=[os.path.basename(f) for f in files])


def snapshot(path):
    info = os.stat(path)
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    return digest, info.st_size, info.st_mtime_ns, info.st_ctime_ns


@pytest.fixture
def memo(corpus_dir, workdir):
    """A writable copy of a small Word document."""
    path = os.path.join(workdir, "memo.doc")
    shutil.copyfile(os.path.join(corpus_dir, "real", "lo-memo.doc"), path)
    os.chmod(path, 0o644)
    return path


def test_every_call_answers_as_olefile_does(real_file):
    before = snapshot(real_file)
    with oracle.OleFileIO(real_file) as theirs, olefile.OleFileIO(real_file) as ours:
        assert ours.listdir() == theirs.listdir()
        assert ours.listdir(streams=False, storages=True) == theirs.listdir(streams=False, storages=True)
        assert ours.get_rootentry_name() == theirs.get_rootentry_name()
        for path in theirs.listdir(streams=True, storages=True):
            where = "/".join(path)
            kind = theirs.get_type(path)
            assert ours.get_type(path) == kind, where
            assert ours.get_type(where) == kind, where
            assert ours.exists(where.upper() if where.isascii() else where), where
            assert ours.getclsid(path) == theirs.getclsid(path), where
            if kind == olefile.STGTY_STREAM:
                assert ours.get_size(path) == theirs.get_size(path), where
                assert ours.openstream(path).read() == theirs.openstream(path).read(), where
                # The engine keeps no times for streams (see the module's help).
                assert (ours.getmtime(path), ours.getctime(path)) == (None, None), where
            else:
                assert ours.getmtime(path) == theirs.getmtime(path), where
                assert ours.getctime(path) == theirs.getctime(path), where
    assert snapshot(real_file) == before


def test_a_read_only_file_of_another_user_opens(corpus_dir, workdir):
    path = os.path.join(workdir, "memo.doc")
    shutil.copyfile(os.path.join(corpus_dir, "real", "lo-memo.doc"), path)
    os.chmod(path, 0o444)
    with olefile.OleFileIO(path) as ours, oracle.OleFileIO(path) as theirs:
        assert ours.openstream("WordDocument").read() == theirs.openstream("WordDocument").read()


def test_readers_share_the_file(memo):
    with olefile.OleFileIO(memo) as first, olefile.OleFileIO(memo) as second:
        assert first.listdir() == second.listdir()


# (case, how a file at a path is given to OleFileIO): every form olefile takes.
INPUT_FORMS = [
    ("path as str", lambda path: path),
    ("path as bytes", os.fsencode),
    ("path-like", pathlib.Path),
    ("file content as bytes", lambda path: pathlib.Path(path).read_bytes()),
    ("file object", lambda path: io.BytesIO(pathlib.Path(path).read_bytes())),
    ("open binary file", lambda path: open(path, "rb")),
]


@pytest.mark.parametrize("case,given_as", INPUT_FORMS, ids=[f[0] for f in INPUT_FORMS])
def test_every_input_form_reads_the_same(memo, case, given_as):
    given = given_as(memo)
    with olefile.OleFileIO(given) as ours:
        listed = ours.listdir()
        content = ours.openstream("WordDocument").read()
    if hasattr(given, "read"):
        assert not given.closed  # the caller's object stays the caller's
        given.close()
    with oracle.OleFileIO(memo) as theirs:
        assert (listed, content) == (theirs.listdir(), theirs.openstream("WordDocument").read())


def test_is_ole_file_takes_what_olefile_takes(memo, workdir):
    text = os.path.join(workdir, "notes.txt")
    pathlib.Path(text).write_bytes(b"plain text, not a compound file" * 100)
    data = pathlib.Path(memo).read_bytes()
    cases = [
        (memo, {}, True), (os.fsencode(memo), {}, True), (data, {}, True), (io.BytesIO(data), {}, True),
        (None, {"data": data}, True), (text, {}, False), (None, {"data": b"short"}, False),
        (pathlib.Path(text).read_bytes(), {}, False),
    ]
    for given, keywords, expected in cases:
        assert olefile.isOleFile(given, **keywords) is expected, (given if isinstance(given, str) else type(given))
        if not keywords:
            assert oracle.isOleFile(given) is expected
    stream = io.BytesIO(data)
    olefile.isOleFile(stream)
    assert stream.tell() == 0


@pytest.fixture
def tree(corpus_dir, workdir):
    """A writable copy of a file with nested storages."""
    path = os.path.join(workdir, "tree.cfb")
    shutil.copyfile(os.path.join(corpus_dir, "real", "gsf-tree.cfb"), path)
    os.chmod(path, 0o644)
    return path


# (case, call on the open file, the exception olefile raises; None: it
# returns a value, which ours must equal)
BEHAVIOURS = [
    ("missing stream opened", lambda o: o.openstream("NoSuchStream"), IOError),
    ("missing stream's size", lambda o: o.get_size("NoSuchStream"), IOError),
    ("missing stream's time", lambda o: o.getmtime("NoSuchStream"), IOError),
    ("missing stream's class", lambda o: o.getclsid("docs/NoSuchStream"), IOError),
    ("storage opened as a stream", lambda o: o.openstream("docs"), IOError),
    ("size of a storage", lambda o: o.get_size("docs"), TypeError),
    ("missing path's type", lambda o: o.get_type("NoSuch/Path"), None),
    ("missing path exists", lambda o: o.exists("NoSuch/Path"), None),
    ("path below a stream", lambda o: o.exists("readme.txt/x"), None),
    ("names without regard to case", lambda o: o.get_size("README.TXT"), None),
    ("path as a list", lambda o: o.get_type(["docs"]), None),
    ("deep path as text", lambda o: o.openstream("a/b/c/d/e/f/deep.txt").read(), None),
    ("empty path", lambda o: o.get_type(""), None),
    ("storage's time", lambda o: o.getmtime("docs"), None),
    ("root's class", lambda o: o.getclsid([]), None),
    ("stream object is seekable", lambda o: (o.openstream("readme.txt").seek(3), o.openstream("readme.txt").size),
     None),
]


@pytest.mark.parametrize("case,call,raises", BEHAVIOURS, ids=[b[0] for b in BEHAVIOURS])
def test_behaviours_match_olefile(tree, case, call, raises):
    with olefile.OleFileIO(tree) as ours, oracle.OleFileIO(tree) as theirs:
        if raises is not None:
            for ole in (ours, theirs):
                with pytest.raises(raises):
                    call(ole)
        else:
            assert call(ours) == call(theirs)


def test_writing_needs_write_mode(tree):
    with olefile.OleFileIO(tree) as ours:
        with pytest.raises(IOError, match="write_mode"):
            ours.write_stream("readme.txt", b"x")


def test_refused_files_raise_olefiles_exceptions(corpus_dir, workdir):
    text = os.path.join(workdir, "notes.txt")
    pathlib.Path(text).write_bytes(b"x" * 4096)
    with pytest.raises(olefile.NotOleFileError, match="not an OLE2 structured storage file"):
        olefile.OleFileIO(text)
    assert issubclass(olefile.NotOleFileError, IOError)
    with pytest.raises(FileNotFoundError):
        olefile.OleFileIO(os.path.join(workdir, "missing.doc"))
    broken = os.path.join(corpus_dir, "malformed", "gsf-v4-broken.cfb")
    with pytest.raises(olefile.OleFileError) as caught:
        with olefile.OleFileIO(broken) as ole:
            for name in ole.listdir():
                ole.openstream(name).read()
    assert str(caught.value)


def test_closed_file_refuses_calls(memo):
    ole = olefile.OleFileIO(memo)
    ole.close()
    ole.close()
    for call in (ole.listdir, lambda: ole.openstream("WordDocument"), lambda: ole.exists("WordDocument")):
        with pytest.raises(ValueError):
            call()


def test_a_file_left_open_warns_when_collected(memo):
    with pytest.warns(ResourceWarning):
        olefile.OleFileIO(memo).__del__()


@pytest.mark.parametrize("case,new", [("same size", None), ("longer", b"grown " * 2000), ("empty", b"")],
                         ids=["same size", "longer", "empty"])
def test_write_stream_in_write_mode(memo, case, new):
    with oracle.OleFileIO(memo) as theirs:
        old = theirs.openstream("WordDocument").read()
        others = {"/".join(p): theirs.openstream(p).read() for p in theirs.listdir() if p != ["WordDocument"]}
    data = old.replace(b"\x00", b"\x01") if new is None else new
    with olefile.OleFileIO(memo, write_mode=True) as ours:
        ours.write_stream("WordDocument", data)
        assert ours.get_size("WordDocument") == len(data)
        assert ours.openstream("WordDocument").read() == data
    with oracle.OleFileIO(memo) as theirs:
        assert theirs.openstream("WordDocument").read() == data
        assert {"/".join(p): theirs.openstream(p).read() for p in theirs.listdir() if p != ["WordDocument"]} == others


def test_write_stream_refuses_what_olefile_refuses(memo):
    with olefile.OleFileIO(memo, write_mode=True) as ours:
        with pytest.raises(TypeError):
            ours.write_stream("WordDocument", "text")
        with pytest.raises(IOError):
            ours.write_stream("ObjectPool", b"x")
        with pytest.raises(IOError):
            ours.write_stream("NoSuchStream", b"x")


def test_extensions_change_the_tree_as_olefile_then_reads_it(memo):
    with olefile.OleFileIO(memo, write_mode=True) as ours:
        ours.create_storage("Notes")
        ours.create_stream("Notes/First", b"one")
        ours.create_stream("Notes/Second", b"two" * 3000)
        ours.rename("Notes/First", "Renamed")
        ours.move("Notes/Second", "", "Moved")
        ours.delete("CompObj" if ours.exists("CompObj") else "\x01CompObj")
        with pytest.raises(IOError):
            ours.create_stream("Notes/Renamed", b"again")
        with pytest.raises(IOError):
            ours.create_stream("NoSuchStorage/x", b"")
        listed = ours.listdir(storages=True)
    with oracle.OleFileIO(memo) as theirs:
        assert theirs.listdir(storages=True) == listed
        assert theirs.openstream("Notes/Renamed").read() == b"one"
        assert theirs.openstream("Moved").read() == b"two" * 3000
        assert not theirs.exists("\x01CompObj")


def test_path_encoding_returns_names_as_bytes(memo):
    with olefile.OleFileIO(memo, path_encoding="utf-8") as ours, \
            oracle.OleFileIO(memo, path_encoding="utf-8") as theirs:
        assert ours.listdir() == theirs.listdir()
        assert ours.get_rootentry_name() == theirs.get_rootentry_name()


def test_memory_input_never_touches_the_disk(memo, workdir):
    data = pathlib.Path(memo).read_bytes()
    before = sorted(os.listdir(workdir))
    with olefile.OleFileIO(data) as ours:
        assert ours.openstream("WordDocument").read()
    assert sorted(os.listdir(workdir)) == before


# olefile's documented examples, run as written for olefile.

def test_documented_example_read(memo):
    assert olefile.isOleFile(memo)
    ole = olefile.OleFileIO(memo)
    assert ole.exists("worddocument")
    assert ole.get_type("worddocument") == olefile.STGTY_STREAM
    stream = ole.openstream("worddocument")
    data = stream.read()
    assert len(data) == ole.get_size("worddocument")
    for entry in ole.listdir():
        assert ole.get_type(entry) == olefile.STGTY_STREAM
    assert ole.getmtime("worddocument") is None or isinstance(ole.getmtime("worddocument"), datetime.datetime)
    ole.close()


def test_documented_example_overwrite(memo):
    ole = olefile.OleFileIO(memo, write_mode=True)
    data = ole.openstream("WordDocument").read()
    data = data.replace(b"\x00\x00", b"\x01\x01", 4)
    ole.write_stream("WordDocument", data)
    ole.close()
    with oracle.OleFileIO(memo) as theirs:
        assert theirs.openstream("WordDocument").read() == data


def test_documented_example_extract_every_stream(memo, workdir):
    with olefile.OleFileIO(memo) as ole:
        for entry in ole.listdir():
            with ole.openstream(entry) as fin, open(os.path.join(workdir, "_".join(entry).replace("\x01", "1")),
                                                    "wb") as fout:
                while True:
                    piece = fin.read(8192)
                    if not piece:
                        break
                    fout.write(piece)
    with oracle.OleFileIO(memo) as theirs:
        for entry in theirs.listdir():
            name = os.path.join(workdir, "_".join(entry).replace("\x01", "1"))
            assert pathlib.Path(name).read_bytes() == theirs.openstream(entry).read()


def test_every_public_name_of_olefile_is_there():
    for name in oracle.__all__:
        assert hasattr(olefile, name), name
        if not callable(getattr(oracle, name)):
            assert getattr(olefile, name) == getattr(oracle, name), name


# olefile reads these four document properties one id too low; ours come
# from their own ids (0x1A-0x1D).
MISPLACED_BY_OLEFILE = {"content_type", "content_status", "language", "doc_version"}


def test_metadata_is_olefiles_without_its_faults(real_file):
    with oracle.OleFileIO(real_file) as theirs, olefile.OleFileIO(real_file) as ours:
        expected, got = theirs.get_metadata(), ours.get_metadata()
        assert ours.metadata is got
        for name in oracle.OleMetadata.SUMMARY_ATTRIBS + oracle.OleMetadata.DOCSUM_ATTRIBS:
            if name in MISPLACED_BY_OLEFILE:
                continue
            value = getattr(expected, name)
            if name in ("codepage", "codepage_doc") and value is not None:
                value &= 0xFFFF  # olefile reads the code page signed: 65001 as -535
            assert getattr(got, name) == value, name


def test_properties_are_olefiles_where_olefile_reads_them(real_file):
    with oracle.OleFileIO(real_file) as theirs, olefile.OleFileIO(real_file) as ours:
        for path in theirs.listdir():
            if not path[-1].startswith("\x05"):
                continue
            for convert_time in (False, True):
                expected = theirs.getproperties(path, convert_time=convert_time, no_conversion=[10])
                got = ours.getproperties(path, convert_time=convert_time, no_conversion=[10])
                if not expected:
                    continue  # olefile found no property set there
                for pid, value in expected.items():
                    if value is None:
                        continue  # a type olefile does not read: ours decodes it
                    if pid == 1:
                        value &= 0xFFFF
                    assert got[pid] == value, (path, pid)
