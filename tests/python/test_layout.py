"""Tarvix.SSFileLayout from Python: every stream's sectors against the
chains olefile follows in the same file, the findings of damaged copies,
and a file an SSFile holds open."""

import os
import shutil
import struct

import olefile
import pytest

import tarvix

STG_E_FILENOTFOUND = -2147287038
ENDOFCHAIN = 0xFFFFFFFE


def corpus_files(corpus_dir):
    folder = os.path.join(corpus_dir, "real")
    return sorted(name for name in os.listdir(folder) if not name.endswith((".json", ".md")))


def layout_of(path):
    layout = tarvix.Dispatch("Tarvix.SSFileLayout")
    layout.OpenFile(path)
    return layout


def olefile_chain(table, start):
    chain = []
    while start != ENDOFCHAIN and len(chain) <= len(table):
        chain.append(start)
        start = table[start]
    return chain


def sectors_held(layout, entry):
    """The sector (or mini sector) numbers of an entry's runs."""
    held = []
    for mini, first, count, offset, size in layout.ElementRuns(entry):
        held.extend(range(first, first + count))
    return held


@pytest.mark.parametrize("name", ["lo-memo.doc", "lo-data.xls", "msi-basic.msi", "gsf-tree.cfb", "sheetjs-nested.cfb"])
def test_every_stream_holds_the_sectors_olefile_follows(corpus_dir, name):
    path = os.path.join(corpus_dir, "real", name)
    layout = layout_of(path)
    assert layout.Readable and layout.DamageCount == 0
    entries = {row[0]: row for row in layout.Entries}
    with olefile.OleFileIO(path) as ole:
        ole.loadminifat()
        compared = 0
        for d in ole.direntries:
            if d is None or d.entry_type != olefile.STGTY_STREAM or d.size == 0:
                continue
            row = entries[d.sid]
            assert row[1] == d.name and row[5] == d.size
            mini = d.size < ole.minisectorcutoff
            assert row[7] == mini
            expected = olefile_chain(ole.minifat if mini else ole.fat, d.isectStart)
            assert sorted(sectors_held(layout, d.sid)) == sorted(expected), d.name
            unit = 64 if mini else ole.sectorsize
            assert row[8] == len(expected)
            assert row[10] == len(expected) * unit - d.size
            compared += 1
        assert compared > 0


def test_paths_find_what_olefile_lists(corpus_dir):
    path = os.path.join(corpus_dir, "real", "gsf-tree.cfb")
    layout = layout_of(path)
    with olefile.OleFileIO(path) as ole:
        for names in ole.listdir(streams=True, storages=True):
            entry = layout.FindEntry("/".join(names))
            assert entry >= 0, names
            assert layout.FindEntry(names) == entry
            assert ole._find(names) == entry
    assert layout.FindEntry("/no/such/element") == -1


def test_the_runs_cover_the_file_once(corpus_dir):
    for name in corpus_files(corpus_dir):
        path = os.path.join(corpus_dir, "real", name)
        layout = layout_of(path)
        runs = layout.SectorRuns
        assert runs[0][0] == "header"
        offset = 0
        for owner, entry, first, count, at, size in runs:
            assert at == offset, (name, owner, first)
            offset += size
        assert offset == layout.FileSize == os.path.getsize(path)
        assert sum(row[2] for row in layout.OwnerTotals) == layout.FileSize


def test_damage_is_told_apart_from_deviations(corpus_dir, workdir):
    path = os.path.join(workdir, "looped.xls")
    shutil.copyfile(os.path.join(corpus_dir, "real", "lo-data.xls"), path)
    with open(path, "rb") as f:
        first_fat = struct.unpack_from("<I", f.read(80), 76)[0]
    with olefile.OleFileIO(path) as ole:
        start = next(d for d in ole.direntries if d and d.name == "Workbook").isectStart
        second = ole.fat[start]
    assert second < 128  # its entry lies in the first FAT sector
    # The Workbook chain's second sector now leads back to its first.
    with open(path, "r+b") as f:
        f.seek(512 * (first_fat + 1) + 4 * second)
        f.write(struct.pack("<I", start))
    layout = layout_of(path)
    assert layout.Readable
    assert layout.DamageCount >= 1
    kinds = {(row[0], row[1], row[4]) for row in layout.Findings}
    assert ("damage", "chain-loops", "Workbook") in kinds
    # LibreOffice's minor version is a deviation, never damage.
    deviations = [row for row in layout.Findings if row[0] == "deviation"]
    assert deviations and len(deviations) == layout.DeviationCount
    assert all(row[6] for row in layout.Findings)


def test_a_file_that_is_no_compound_file(workdir):
    path = os.path.join(workdir, "notes.txt")
    with open(path, "w") as f:
        f.write("plain text\n" * 100)
    layout = layout_of(path)
    assert not layout.Readable
    assert [row[1] for row in layout.Findings] == ["not-compound-file"]
    with pytest.raises(tarvix.ComError) as raised:
        layout_of(os.path.join(workdir, "missing.cfb"))
    assert raised.value.hresult == STG_E_FILENOTFOUND


def test_reads_the_file_an_ssfile_holds_open(workdir):
    path = os.path.join(workdir, "open.cfb")
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(path, True)
    f.Root.WriteString("Note", "x" * 5000)
    layout = tarvix.Dispatch("Tarvix.SSFileLayout")
    layout.Open(f)
    entry = layout.FindEntry("Note")
    assert entry > 0
    (row,) = [r for r in layout.Entries if r[0] == entry]
    assert row[5] == 5004 and not row[7]
    assert list(layout.Entry(entry)) == list(row)
    assert layout.FileName == path
