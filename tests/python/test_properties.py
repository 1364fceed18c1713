"""Tarvix.SSPropertySet from Python, read back by olefile and gsf, and the
tarvix.properties helper against olefile's get_metadata on the corpus."""

import datetime
import gc
import os
import shutil
import subprocess

import olefile
import pytest

import tarvix
from tarvix import properties

SUMMARY = "\x05SummaryInformation"
DOCUMENT = "\x05DocumentSummaryInformation"
DISP_E_MEMBERNOTFOUND = -2147352573
STG_E_FILENOTFOUND = -2147287038
VT_I2, VT_I4, VT_BOOL, VT_LPSTR, VT_LPWSTR, VT_FILETIME = 2, 3, 11, 30, 31, 64


def corpus_files(corpus_dir):
    folder = os.path.join(corpus_dir, "real")
    return sorted(name for name in os.listdir(folder) if not name.endswith((".json", ".md")))


def copy(corpus_dir, workdir, name):
    path = os.path.join(workdir, name)
    shutil.copyfile(os.path.join(corpus_dir, "real", name), path)
    os.chmod(path, 0o644)
    return path


def open_set(path, name, create=False):
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(path, False)
    p = tarvix.Dispatch("Tarvix.SSPropertySet")
    p.Open(f.Root, name, create)
    return f, p


def gsf_value(path, name):
    done = subprocess.run(["gsf", "props", path, name], stdout=subprocess.PIPE, check=True)
    return done.stdout.decode("utf-8").strip().lstrip("= ").strip()


def test_helper_matches_olefile_get_metadata(corpus_dir, workdir):
    compared = 0
    for name in corpus_files(corpus_dir):
        path = copy(corpus_dir, workdir, name)
        ours = properties.get_metadata(path)
        with olefile.OleFileIO(path) as ole:
            theirs = ole.get_metadata()
        gc.collect()
        for attrib in theirs.SUMMARY_ATTRIBS + theirs.DOCSUM_ATTRIBS:
            mine, other = getattr(ours, attrib), getattr(theirs, attrib)
            if attrib in ("codepage", "codepage_doc") and other is not None:
                assert mine == other & 0xFFFF, (name, attrib)  # olefile reads it signed
            elif attrib == "total_edit_time" and other is not None:
                assert mine.total_seconds() == other, (name, attrib)  # olefile: whole seconds
            elif attrib in ("content_type", "content_status", "language", "doc_version", "unused"):
                continue  # olefile reads these one id too low
            else:
                assert mine == other, (name, attrib)
            compared += other is not None
    assert compared >= 20


def test_set_values_read_back_by_olefile_and_gsf(corpus_dir, workdir):
    path = copy(corpus_dir, workdir, "msi-basic.msi")
    with olefile.OleFileIO(path) as ole:
        before = ole.getproperties(SUMMARY)
    f, p = open_set(path, "SummaryInformation")
    assert p.StreamName == SUMMARY
    assert p.FormatId == "{F29F85E0-4FF9-1068-AB91-08002B27B3D9}"
    assert p.CodePage == 1252 and p.Damage == ""
    p.SetValue("Title", "New title")
    p.SetValue(4, "Zoë Author")  # by id
    assert p.GetValue("Title") == "New title" and p.GetType("Author") == VT_LPSTR
    created = datetime.datetime(2024, 2, 3, 4, 5, 6)
    assert p.GetValue("Created") == datetime.datetime(2026, 12, 15, 7, 55, 54)
    p.SetValue("Created", created)
    d = tarvix.Dispatch("Tarvix.SSPropertySet")
    d.Open(f.Root, DOCUMENT, True)  # the file has none: created by the first SetValue
    d.SetValue("Client", "ACME")
    d.SetValue("Hours", 12)
    d.SetValue("Signed", True)
    d.SetValue("Due", datetime.datetime(2025, 1, 2, 3, 4, 5))
    d.SetValue("Big", 7, VT_I2)
    assert [row[2:4] for row in d.Properties] == [
        ["CodePage", VT_I2], ["CodePage", VT_I2], ["Client", VT_LPSTR], ["Hours", VT_I4], ["Signed", VT_BOOL],
        ["Due", VT_FILETIME], ["Big", VT_I2]]
    del f, p, d
    gc.collect()
    with olefile.OleFileIO(path) as ole:
        after = ole.getproperties(SUMMARY)
        meta = ole.get_metadata()
    assert after[2] == b"New title" and after[4] == "Zoë Author".encode("cp1252")
    assert meta.create_time == created
    for pid, value in before.items():
        if pid not in (2, 4, 12):
            assert after[pid] == value
    assert gsf_value(path, "dc:title") == '"New title"'
    assert gsf_value(path, "meta:creation-date") == "2024-02-03T04:05:06Z"
    assert gsf_value(path, "Client") == '"ACME"'
    assert gsf_value(path, "Hours") == "12"
    assert gsf_value(path, "Signed") == "TRUE"
    assert gsf_value(path, "Due") == "2025-01-02T03:04:05Z"


def test_refused_set_and_missing_keys_change_nothing(corpus_dir, workdir):
    path = copy(corpus_dir, workdir, "msi-basic.msi")
    with open(path, "rb") as f:
        original = f.read()
    f, p = open_set(path, SUMMARY)
    with pytest.raises(tarvix.ComError) as caught:
        p.SetValue("Title", "日本語")  # the set's code page is 1252
    assert "code page" in caught.value.description
    with pytest.raises(tarvix.ComError) as caught:
        p.GetValue("NoSuchProperty")
    assert caught.value.hresult == DISP_E_MEMBERNOTFOUND
    with pytest.raises(tarvix.ComError):
        p.SetValue("PageCount", "many")
    with pytest.raises(tarvix.ComError):
        p.Remove("CodePage")
    assert not p.Exists("NoSuchProperty") and p.Exists("Title")
    del f, p
    gc.collect()
    with open(path, "rb") as f:
        assert f.read() == original


def test_remove_and_the_edit_time_duration(corpus_dir, workdir):
    path = copy(corpus_dir, workdir, "lo-memo.doc")
    f, p = open_set(path, SUMMARY)
    assert p.GetValue("EditTime") == 0.0
    p.SetValue("EditTime", 5400)
    assert p.GetValue("EditTime") == 5400.0
    p.Remove("RevNumber")
    assert not p.Exists("RevNumber")
    count = p.Count
    del f, p
    gc.collect()
    with olefile.OleFileIO(path) as ole:
        props = ole.getproperties(SUMMARY)
    assert props[10] == 5400 and 9 not in props and len(props) == count
    f, p = open_set(path, "{F29F85E0-4FF9-1068-AB91-08002B27B3D9}")
    assert p.GetValue(10) == 5400.0


def test_open_errors(corpus_dir, workdir):
    path = copy(corpus_dir, workdir, "sheetjs-nested.cfb")
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(path, False)
    p = tarvix.Dispatch("Tarvix.SSPropertySet")
    with pytest.raises(tarvix.ComError) as caught:
        p.GetValue("Title")
    assert "not open" in caught.value.description
    with pytest.raises(tarvix.ComError) as caught:
        p.Open(f.Root, SUMMARY)
    assert caught.value.hresult == STG_E_FILENOTFOUND
    with pytest.raises(tarvix.ComError) as caught:
        p.Open(f.Root, "\x05NotAPropertySet")
    assert "not a property set" in caught.value.description


def test_open_file_reads_without_changing_the_file(corpus_dir, workdir):
    path = copy(corpus_dir, workdir, "msi-basic.msi")
    os.chmod(path, 0o444)  # a file only readable still reads
    before = os.stat(path)
    with open(path, "rb") as f:
        original = f.read()
    p = tarvix.Dispatch("Tarvix.SSPropertySet")
    assert p.OpenFile(path, SUMMARY)
    assert p.GetValue("Title") == "Installation Database" and p.Count == 14
    with pytest.raises(tarvix.ComError) as caught:
        p.SetValue("Title", "x")
    assert caught.value.hresult == -2147287035  # STG_E_ACCESSDENIED
    assert not p.OpenFile(path, DOCUMENT)
    with pytest.raises(tarvix.ComError):
        p.Count  # not open after a set that is not there
    with pytest.raises(tarvix.ComError):
        p.OpenFile(os.path.join(workdir, "missing.cfb"), SUMMARY)
    del p
    gc.collect()
    with open(path, "rb") as f:
        assert f.read() == original
    assert os.stat(path).st_mtime_ns == before.st_mtime_ns


def test_a_set_below_the_root(workdir):
    # An embedded object keeps its own summary information in its storage.
    path = os.path.join(workdir, "embedded.cfb")
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(path, True)
    inner = f.Root.CreateStorage("Embedded")
    p = tarvix.Dispatch("Tarvix.SSPropertySet")
    p.Open(inner, SUMMARY, True)
    p.SetValue("Title", "A long first title")
    p.SetValue("Title", "Short")  # the stream shrinks
    p.SetValue("PageCount", 3)
    del f, inner, p
    gc.collect()
    with olefile.OleFileIO(path) as ole:
        props = ole.getproperties("Embedded/" + SUMMARY)
        size = ole.get_size("Embedded/" + SUMMARY)
    assert props[2] == b"Short" and props[14] == 3 and props[1] == 1252
    assert size % 4 == 0 and size < 120


def test_a_file_opened_read_only_refuses_changes(corpus_dir, workdir):
    path = copy(corpus_dir, workdir, "lo-memo.doc")
    with open(path, "rb") as f:
        original = f.read()
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.OpenReadOnly(path)
    p = tarvix.Dispatch("Tarvix.SSPropertySet")
    p.Open(f.Root, SUMMARY)
    assert p.CodePage == 65001
    with pytest.raises(tarvix.ComError):
        p.SetValue("Title", "x")
    with pytest.raises(tarvix.ComError):
        p.Remove("RevNumber")
    assert p.GetValue("RevNumber") == "0"
    del f, p
    gc.collect()
    with open(path, "rb") as f:
        assert f.read() == original
