"""The client against Tarvix registered in the run's own registry: the
example of the README, the typed values written from Python and read back
byte for byte by olefile, values read from bytes olefile can see, the
library's errors with their text, a real file's tree, and the library's
object count back to zero."""

import datetime
import decimal
import gc
import hashlib
import json
import math
import os
import shutil
import struct

import olefile
import pytest

import tarvix

STG_E_FILENOTFOUND = -2147287038


def stream_bytes(path, name):
    with olefile.OleFileIO(path) as ole:
        return ole.openstream(name).read()


def hex_bytes(text):
    return bytes.fromhex(text)


def utf16z(text):
    units = text.encode("utf-16-le") + b"\0\0"
    return struct.pack("<I", len(units)) + units


def test_readme_example_writes_what_olefile_reads(workdir, tarvix_module):
    path = os.path.join(workdir, "notes.cfb")
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(path, True)
    root = f.Root
    root.WriteLong("Count", 5)
    root.CreateStorage("Sub").WriteString("Title", "Hello")
    listed = [(e.Name, e.Type, e.Size) for e in root.EnumElements()]
    assert sorted(listed) == [("Count", 2, 4), ("Sub", 1, 0)]
    del f, root
    gc.collect()
    assert tarvix_module.can_unload()
    assert stream_bytes(path, "Count") == hex_bytes("05 00 00 00")
    assert stream_bytes(path, "Sub/Title") == hex_bytes("05 00 00 00") + b"Hello"


# (id, method of ISSStream, value, the stream's bytes): the examples of the
# encoding of typed values.
ENCODING_EXAMPLES = [
    ("Long5", "WriteLong", 5, "05 00 00 00"),
    ("LongMinus2", "WriteLong", -2, "FE FF FF FF"),
    ("Double1.5", "WriteDouble", 1.5, "00 00 00 00 00 00 F8 3F"),
    ("BooleanTrue", "WriteBool", True, "01"),
    ("StringAbc", "WriteString", "abc", "03 00 00 00 61 62 63"),
    ("EmptyString", "WriteString", "", "00 00 00 00"),
    ("VariantI4", "WriteVariant", 5, "03 00 05 00 00 00"),
    ("VariantBoolTrue", "WriteVariant", True, "0B 00 FF FF"),
    ("VariantR8", "WriteVariant", 1.0, "05 00 00 00 00 00 00 00 F0 3F"),
    ("VariantCurrency", "WriteVariant", tarvix.Variant(tarvix.VT_CY, 1.5), "06 00 98 3A 00 00 00 00 00 00"),
    ("VariantBstr", "WriteVariant", "ab", "08 00 06 00 00 00 61 00 62 00 00 00"),
    ("VariantNullBstr", "WriteVariant", tarvix.Variant(tarvix.VT_BSTR, None), "08 00 00 00 00 00"),
    ("VariantEmpty", "WriteVariant", None, "00 00 02 00 00 00 00 00"),
    ("VariantUnknownWithoutObject", "WriteVariant", tarvix.Variant(tarvix.VT_UNKNOWN, None),
     "0D 00" + " 00" * 16),
]


def write_one(path, method, value):
    """A new file holding the stream "Value" written by one typed write."""
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(path, True)
    stream = f.Root.CreateStream("Value")
    getattr(stream, method)(value)


@pytest.mark.parametrize("name,method,value,expected", ENCODING_EXAMPLES, ids=[e[0] for e in ENCODING_EXAMPLES])
def test_encoding_example_written_from_python(workdir, name, method, value, expected):
    path = os.path.join(workdir, "value.cfb")
    write_one(path, method, value)
    gc.collect()
    assert stream_bytes(path, "Value") == hex_bytes(expected)


# (id, Python value, the stream's bytes after WriteVariant): the VARIANT each
# Python value becomes, as a peer reads it.
WRITTEN_VARIANTS = [
    ("IntIsI4", 7, hex_bytes("03 00 07 00 00 00")),
    ("LargeIntIsI8", 2**40, hex_bytes("14 00") + utf16z("1099511627776")),
    ("NegativeLargeIntIsI8", -2**63, hex_bytes("14 00") + utf16z("-9223372036854775808")),
    ("FalseIsBool", False, hex_bytes("0B 00 00 00")),
    ("FloatIsR8", -0.5, hex_bytes("05 00") + struct.pack("<d", -0.5)),
    ("StrIsBstr", "\u00e9\u6f22", hex_bytes("08 00") + utf16z("\u00e9\u6f22")),
    ("DatetimeIsDate", datetime.datetime(2000, 1, 1, 12), hex_bytes("07 00") + struct.pack("<d", 36526.5)),
    ("DecimalIsDecimal", decimal.Decimal("-1.25"), hex_bytes("0E 00") + utf16z("-1.25")),
    ("ExplicitI2", tarvix.Variant(tarvix.VT_I2, -2), hex_bytes("02 00 FE FF")),
    ("ExplicitUI1", tarvix.Variant(tarvix.VT_UI1, 200), hex_bytes("11 00 C8")),
    ("ExplicitR4", tarvix.Variant(tarvix.VT_R4, 0.5), hex_bytes("04 00") + struct.pack("<f", 0.5)),
    ("ExplicitError", tarvix.Variant(tarvix.VT_ERROR, 5), hex_bytes("0A 00 05 00 00 00")),
]


@pytest.mark.parametrize("name,value,expected", WRITTEN_VARIANTS, ids=[w[0] for w in WRITTEN_VARIANTS])
def test_python_value_written_as_variant(workdir, name, value, expected):
    path = os.path.join(workdir, "value.cfb")
    write_one(path, "WriteVariant", value)
    gc.collect()
    assert stream_bytes(path, "Value") == expected


# (id, the stream's bytes, the Python value ReadVariant gives)
READ_VARIANTS = [
    ("I4", hex_bytes("03 00 05 00 00 00"), 5),
    ("I2", hex_bytes("02 00 FE FF"), -2),
    ("I1", hex_bytes("10 00 FF"), -1),
    ("UI1", hex_bytes("11 00 C8"), 200),
    ("UI2", hex_bytes("12 00 FF FF"), 65535),
    ("UI4", hex_bytes("13 00 FF FF FF FF"), 2**32 - 1),
    ("I8FromText", hex_bytes("14 00") + utf16z("-1099511627776"), -2**40),
    ("UI8FromText", hex_bytes("15 00") + utf16z("18446744073709551615"), 2**64 - 1),
    ("BoolTrue", hex_bytes("0B 00 FF FF"), True),
    ("BoolFalse", hex_bytes("0B 00 00 00"), False),
    ("R8", hex_bytes("05 00 00 00 00 00 00 00 F0 3F"), 1.0),
    ("R4", hex_bytes("04 00") + struct.pack("<f", -2.5), -2.5),
    ("Currency", hex_bytes("06 00 98 3A 00 00 00 00 00 00"), decimal.Decimal("1.5000")),
    ("Date", hex_bytes("07 00") + struct.pack("<d", -1.25), datetime.datetime(1899, 12, 29, 6)),
    ("Bstr", hex_bytes("08 00 06 00 00 00 61 00 62 00 00 00"), "ab"),
    ("NullBstr", hex_bytes("08 00 00 00 00 00"), ""),
    ("Empty", hex_bytes("00 00 02 00 00 00 00 00"), None),
    ("Error", hex_bytes("0A 00 04 00 02 80"), -2147352572),
    ("UnknownWithoutObject", hex_bytes("0D 00") + bytes(16), None),
    ("TagOnlyGivesTheDefault", hex_bytes("03 00"), "default"),
    ("NothingGivesTheDefault", b"", "default"),
]


@pytest.mark.parametrize("name,data,expected", READ_VARIANTS, ids=[r[0] for r in READ_VARIANTS])
def test_variant_read_into_python(workdir, name, data, expected):
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(os.path.join(workdir, "value.cfb"), True)
    stream = f.Root.CreateStream("Value")
    if data:
        stream.Write(data)
    stream.Seek(0, 0)
    got = stream.ReadVariant("default")
    assert got == expected
    assert type(got) is type(expected)


def test_bytes_written_and_read_through_a_stream(workdir):
    path = os.path.join(workdir, "bytes.cfb")
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(path, True)
    stream = f.Root.CreateStream("Data")
    data = bytes(range(256)) * 40
    stream.Write(bytearray(data))
    assert stream.Seek(0, 0) == 0
    assert stream.Read(len(data)) == data
    del f, stream
    gc.collect()
    assert stream_bytes(path, "Data") == data


# (id, what is written, HRESULT, text of the exception, the stream's bytes
# after): a failed write says why and writes nothing.
FAILED_WRITES = [
    ("ArrayHasNoTextForm", lambda root, s: s.WriteVariant(b"\x01\x02"), -2147352571,
     "WriteVariant: A value has a type that cannot be converted to the type required. "
     "[DISP_E_TYPEMISMATCH (0x80020005), source Tarvix.SSStream.1]", ""),
    ("NullHasNoTextForm", lambda root, s: s.WriteVariant(tarvix.Variant(tarvix.VT_NULL)), -2147352571,
     "WriteVariant: A value has a type that cannot be converted to the type required. "
     "[DISP_E_TYPEMISMATCH (0x80020005), source Tarvix.SSStream.1]", ""),
    ("LibraryObjectIsNotPersistent", lambda root, s: s.WriteVariant(root), -2147467262,
     "WriteVariant: The object does not support the requested interface. "
     "[E_NOINTERFACE (0x80004002), source Tarvix.SSStream.1]", ""),
]


@pytest.mark.parametrize("name,write,hresult,text,left", FAILED_WRITES, ids=[w[0] for w in FAILED_WRITES])
def test_failed_write(workdir, name, write, hresult, text, left):
    path = os.path.join(workdir, "value.cfb")
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(path, True)
    root = f.Root
    stream = root.CreateStream("Value")
    with pytest.raises(tarvix.ComError) as caught:
        write(root, stream)
    assert caught.value.hresult == hresult
    assert str(caught.value) == text
    del f, root, stream
    gc.collect()
    assert stream_bytes(path, "Value") == hex_bytes(left)


def test_missing_element_error_carries_the_library_text(workdir):
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(os.path.join(workdir, "empty.cfb"), True)
    with pytest.raises(tarvix.ComError) as caught:
        f.Root.OpenStream("Nothing")
    error = caught.value
    assert error.hresult == STG_E_FILENOTFOUND
    assert error.source == "Tarvix.SSStorage.1"
    assert error.description == "The storage element or file could not be found."
    assert str(error) == ("OpenStream: The storage element or file could not be found. "
                          "[STG_E_FILENOTFOUND (0x80030002), source Tarvix.SSStorage.1]")


def test_argument_refused_before_the_work_has_no_description(workdir):
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(os.path.join(workdir, "empty.cfb"), True)
    with pytest.raises(tarvix.ComError) as caught:
        f.Root.WriteString("Title", "")
    assert (caught.value.hresult, caught.value.description) == (-2147024809, None)
    assert str(caught.value) == "WriteString: E_INVALIDARG (0x80070057)"


def walk(storage, prefix=""):
    """Every stream below `storage` as path -> (size, SHA-256 of its bytes)."""
    found = {}
    for element in storage.EnumElements():
        path = prefix + element.Name
        if element.Type == 1:
            found.update(walk(storage.OpenStorage(element.Name), path + "/"))
        elif element.Type == 2:
            stream = storage.OpenStream(element.Name)
            data = stream.Read(element.Size) if element.Size else b""
            found[path] = (element.Size, hashlib.sha256(data).hexdigest())
    return found


# (id, corpus file): files written by other programs, among them an installer
# whose names are CJK-range characters and files with control characters in
# their names.
CORPUS = [("GsfSingle", "gsf-single.cfb"), ("GsfTree", "gsf-tree.cfb"), ("LibreOfficeSheet", "lo-data.xls"),
          ("LibreOfficeSheets", "lo-manysheets.xls"), ("LibreOfficeMemo", "lo-memo.doc"),
          ("Installer", "msi-basic.msi"), ("SheetJsMinimal", "sheetjs-minimal.cfb"),
          ("SheetJsNested", "sheetjs-nested.cfb")]


@pytest.mark.parametrize("name,file_name", CORPUS, ids=[c[0] for c in CORPUS])
def test_real_file_tree_matches_its_record(workdir, corpus_dir, tarvix_module, name, file_name):
    path = os.path.join(workdir, file_name)
    shutil.copyfile(os.path.join(corpus_dir, "real", file_name), path)
    with open(os.path.join(corpus_dir, "real", file_name + ".streams.json"), encoding="utf-8") as record:
        expected = json.load(record)
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(path, False)
    found = walk(f.Root)
    assert found == {p: (v["size"], v["sha256"]) for p, v in expected.items()}
    del f
    gc.collect()
    assert tarvix_module.can_unload()


def test_every_library_object_is_released(workdir, tarvix_module):
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(os.path.join(workdir, "count.cfb"), True)
    root = f.Root
    sub = root.CreateStorage("Sub")
    sub.WriteLong("L", 1)
    infos = root.EnumElements()
    stream = sub.OpenStream("L")
    held = [stream.Stat(), root.StoragePtr, stream.Read(4)]
    assert not tarvix_module.can_unload()
    del f, root, sub, infos, stream, held
    gc.collect()
    assert tarvix_module.can_unload()


# Element names with an unpaired surrogate, as other writers leave them:
# Python holds them as str with the surrogate (surrogatepass both ways), and
# each name listed opens its element again.
LONE_SURROGATE_NAMES = ["A\ud800B", "\udc01", "x\udbff", "\ude00\ud83d"]


def test_names_with_an_unpaired_surrogate_round_trip(workdir):
    path = os.path.join(workdir, "lone.cfb")
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(path, True)
    root = f.Root
    for number, name in enumerate(LONE_SURROGATE_NAMES):
        root.WriteLong(name, number)
    listed = {e.Name: e.Type for e in root.EnumElements()}
    assert sorted(listed) == sorted(LONE_SURROGATE_NAMES)
    for number, name in enumerate(LONE_SURROGATE_NAMES):
        assert root.OpenStream(name).ReadLong() == number
        assert root.IsElement(name)
    root.RenameElement(LONE_SURROGATE_NAMES[0], "\udfffz")
    assert root.ReadLong("\udfffz", -1) == 0
    del f, root
    gc.collect()
    again = tarvix.Dispatch("Tarvix.SSFile")
    again.Initialize(path)
    assert sorted(e.Name for e in again.Root.EnumElements()) == sorted(["\udfffz"] + LONE_SURROGATE_NAMES[1:])


# DATEs that no datetime can hold come back from ReadVariant as the DATE.
@pytest.mark.parametrize("date", [math.nan, 1e308, -1e308, 3e6], ids=["NaN", "Huge", "HugeNegative", "PastYear9999"])
def test_date_that_datetime_cannot_hold_reads_as_its_variant(workdir, date):
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(os.path.join(workdir, "date.cfb"), True)
    f.Root.WriteVariant("When", tarvix.Variant(tarvix.VT_DATE, date))
    got = f.Root.ReadVariant("When", None)
    assert isinstance(got, tarvix.Variant) and got.vt == tarvix.VT_DATE
    assert (math.isnan(got.value) and math.isnan(date)) or got.value == date


E_ABORT = -2147467260  # 0x80004004


def test_a_group_of_calls_is_one_change(workdir):
    path = os.path.join(workdir, "group.cfb")
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(path, True)
    root = f.Root
    root.WriteLong("Count", 1)
    f.BeginChanges()
    root.WriteLong("Count", 2)
    root.CreateStorage("Sub").WriteString("Title", "in the group")
    assert stream_bytes(path, "Count") == struct.pack("<i", 1), "nothing reaches the disk before the end"
    f.EndChanges()
    assert stream_bytes(path, "Count") == struct.pack("<i", 2)
    assert root.OpenStorage("Sub").ReadString("Title") == "in the group"


def test_an_abandoned_group_leaves_the_file_as_before(workdir):
    path = os.path.join(workdir, "group.cfb")
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize(path, True)
    root = f.Root
    root.WriteLong("Count", 1)
    f.BeginChanges()
    root.WriteLong("Count", 2)
    root.CreateStream("Made")
    f.AbandonChanges()
    with pytest.raises(tarvix.ComError) as caught:
        f.EndChanges()
    assert caught.value.hresult == E_ABORT
    assert root.ReadLong("Count") == 1
    assert not root.IsElement("Made")
    del f, root
    gc.collect()
    assert stream_bytes(path, "Count") == struct.pack("<i", 1)
