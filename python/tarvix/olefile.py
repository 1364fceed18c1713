"""olefile's API over Tarvix: code written for olefile runs unchanged with

    import tarvix.olefile as olefile

    with olefile.OleFileIO("report.doc") as ole:
        for path in ole.listdir():
            data = ole.openstream(path).read()

The module follows olefile 0.46 (Debian's python3-olefile) call by call,
with the additions of 0.47 (``isOleFile(data=...)``, the ``OleFileError``
and ``NotOleFileError`` classes). Files are read by the Tarvix engine:
opened read-only and shared with other readers (nothing in the file changes,
not even its times), or with ``write_mode=True`` for writing, exclusively.

Where it differs from olefile, on purpose:

- ``write_stream`` may change a stream's size (olefile needs the same size),
  and each write is one durable change: a failure or a kill leaves the old
  content.
- Element names keep every UTF-16 unit, lone surrogates included (olefile
  turns them into U+FFFD), so that every listed name opens its element.
- Stream times: the engine reports none for streams (creation and
  modification times are kept for storages), so ``getmtime`` and
  ``getctime`` of a stream give None where olefile reads the raw field.
- A file the engine refuses raises ``OleFileError`` (an ``IOError``) with
  the engine's reason, ``NotOleFileError`` when it is not a compound file;
  a damaged file is never read partially without a word.
- Bytes and file-like objects are read into an anonymous memory file
  (``memfd_create``), never written to disk; ``close`` leaves a caller's
  file object open (as olefile 0.47 does).
- After ``close`` every call but ``close`` raises ValueError.
- ``direntries``, sector-level attributes and ``dumpfat``/``dumpsect`` are
  not provided: the engine reads the sectors.

Extensions in the same style, each one durable change, in write mode only:
``create_stream``, ``create_storage``, ``delete``, ``rename`` and ``move``.
"""

import contextlib
import datetime
import fcntl
import io
import logging
import os
import warnings

from . import _com, _dispatch, _storage, properties
from .properties import OleMetadata

__version__ = "0.46"

MAGIC = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"
MINIMAL_OLEFILE_SIZE = 1536

MAXREGSECT = 0xFFFFFFFA
DIFSECT = 0xFFFFFFFC
FATSECT = 0xFFFFFFFD
ENDOFCHAIN = 0xFFFFFFFE
FREESECT = 0xFFFFFFFF
MAXREGSID = 0xFFFFFFFA
NOSTREAM = 0xFFFFFFFF
UNKNOWN_SIZE = 0x7FFFFFFF

STGTY_EMPTY = 0
STGTY_STORAGE = 1
STGTY_STREAM = 2
STGTY_LOCKBYTES = 3
STGTY_PROPERTY = 4
STGTY_ROOT = 5

DEFECT_UNSURE = 10
DEFECT_POTENTIAL = 20
DEFECT_INCORRECT = 30
DEFECT_FATAL = 40

KEEP_UNICODE_NAMES = True
DEFAULT_PATH_ENCODING = None

WORD_CLSID = "00020900-0000-0000-C000-000000000046"

VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR = 0, 1, 2, 3, 4, 5, 6, 7, 8
VT_DISPATCH, VT_ERROR, VT_BOOL, VT_VARIANT, VT_UNKNOWN, VT_DECIMAL = 9, 10, 11, 12, 13, 14
VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_INT, VT_UINT, VT_VOID = 16, 17, 18, 19, 20, 21, 22, 23, 24
VT_HRESULT, VT_PTR, VT_SAFEARRAY, VT_CARRAY, VT_USERDEFINED, VT_LPSTR, VT_LPWSTR = 25, 26, 27, 28, 29, 30, 31
VT_FILETIME, VT_BLOB, VT_STREAM, VT_STORAGE, VT_STREAMED_OBJECT, VT_STORED_OBJECT = 64, 65, 66, 67, 68, 69
VT_BLOB_OBJECT, VT_CF, VT_CLSID, VT_VECTOR = 70, 71, 72, 0x1000
VT = {value: name for name, value in globals().items() if name.startswith("VT_") and isinstance(value, int)}

log = logging.getLogger("olefile")
log.setLevel(logging.CRITICAL + 1)
_STG_E_FILEALREADYEXISTS = -2147286960  # 0x80030050: the platform's code for "not a compound file"
_FILETIME_EPOCH = datetime.datetime(1601, 1, 1)


def enable_logging():
    """Lets the module's logger (named "olefile", as olefile's) pass its
    messages, from debug up, to the handlers the application set up."""
    log.setLevel(logging.NOTSET)


class OleFileError(IOError):
    """A compound file that cannot be read or written as asked."""


class NotOleFileError(OleFileError):
    """The file is not a compound file."""


def isOleFile(filename=None, data=None):
    """True when the file starts with the compound-file signature (only the
    first 8 bytes are looked at, as olefile does).

    `filename` is a path (str or bytes shorter than 1536 bytes), the file's
    content (bytes of 1536 or more), or a file-like object (read from its
    start, and sought back there); `data` the content itself."""
    if data is not None:
        header = bytes(data[:len(MAGIC)])
    elif hasattr(filename, "read"):
        header = filename.read(len(MAGIC))
        filename.seek(0)
    elif isinstance(filename, bytes) and len(filename) >= MINIMAL_OLEFILE_SIZE:
        header = filename[:len(MAGIC)]
    else:
        with open(filename, "rb") as fp:
            header = fp.read(len(MAGIC))
    return header == MAGIC


def filetime2datetime(filetime):
    """The naive UTC datetime of a FILETIME count (100 ns since 1601)."""
    return _FILETIME_EPOCH + datetime.timedelta(microseconds=filetime // 10)


def _clsid_text(clsid):
    """olefile's text of a class identifier: "" for the null one."""
    if not clsid.strip(b"\0"):
        return ""
    return "%08X-%04X-%04X-%02X%02X-%s" % (int.from_bytes(clsid[0:4], "little"), int.from_bytes(clsid[4:6], "little"),
                                          int.from_bytes(clsid[6:8], "little"), clsid[8], clsid[9],
                                          clsid[10:16].hex().upper())


class OleStream(io.BytesIO):
    """A stream's content as a read-only seekable file object; ``size`` is
    its length."""

    def __init__(self, data):
        super().__init__(data)
        self.size = len(data)


class OleDirectoryEntry:
    """One element: ``name``, ``entry_type`` (STGTY_*), ``size``, ``clsid``
    (olefile's text), ``createTime`` and ``modifyTime`` (FILETIME counts),
    ``kids`` (the children of a storage, sorted by name, read on first
    use)."""

    def __init__(self, olefile, parent, entry, entry_type):
        self._olefile = olefile
        self._parent = parent
        self._entry = entry
        self.name = olefile._path_name(entry.name)
        self.entry_type = entry_type
        self.size = entry.size if entry_type == STGTY_STREAM else 0
        self.clsid = _clsid_text(entry.clsid)
        self.createTime = entry.ctime
        self.modifyTime = entry.mtime
        self.dwUserFlags = entry.state_bits
        self._kids = None
        self._by_lower = None
        self._storage = None  # the SSStorage of a storage, once opened
        self._pointer = None  # its platform storage

    @property
    def kids(self):
        if self._kids is None:
            self._olefile._load(self)
        return self._kids

    def getmtime(self):
        return None if not self.modifyTime else filetime2datetime(self.modifyTime)

    def getctime(self):
        return None if not self.createTime else filetime2datetime(self.createTime)

    def _kid(self, name):
        """The child named `name` without regard to case (the first in
        name order, as olefile finds it), or None."""
        if self._by_lower is None:
            found = {}
            for kid in self.kids:
                found.setdefault(_lower(kid.name), kid)
            self._by_lower = found
        return self._by_lower.get(_lower(name))

    def __lt__(self, other):
        return self.name < other.name

    def __repr__(self):
        return f"<OleDirectoryEntry {self.name!r} type {self.entry_type}>"


def _lower(name):
    return name.lower() if isinstance(name, str) else name.decode("utf-8", "surrogateescape").lower()


class OleFileIO:
    """A compound file (see the module's help for what differs from
    olefile).

    `filename` is a path (str, bytes or path-like, shorter than 1536 bytes),
    the file's content (bytes of 1536 or more) or a file-like object.
    `raise_defects` is accepted for compatibility: the engine refuses what
    it cannot read whatever the level. `write_mode` opens a path for
    writing (exclusively); `path_encoding` names the codec element names are
    returned in (None: str)."""

    def __init__(self, filename=None, raise_defects=DEFECT_FATAL, write_mode=False, debug=False,
                 path_encoding=DEFAULT_PATH_ENCODING):
        self._raise_defects_level = raise_defects
        self.parsing_issues = []
        self.write_mode = write_mode
        self.path_encoding = path_encoding
        self.root = None
        self.metadata = None
        self._file = None
        self._fd = None
        self._closed = False
        if filename:
            self.open(filename, write_mode=write_mode)

    def __enter__(self):
        return self

    def __exit__(self, *args):
        self.close()

    def __del__(self):
        if getattr(self, "_file", None) is not None and not self._closed:
            warnings.warn(f"unclosed compound file {self!r}", ResourceWarning, stacklevel=2)
            try:
                self.close()
            except Exception:
                pass

    # -- opening and closing -------------------------------------------------

    def open(self, filename, write_mode=False):
        """Opens a compound file (see the class for `filename`'s forms);
        OleFileError (an IOError) when the engine refuses it, with its
        reason; NotOleFileError when it is not a compound file."""
        if self._file is not None:
            self.close()
        self.write_mode = write_mode
        self._closed = False
        if hasattr(filename, "read"):
            filename.seek(0)
            self._fd = _memory_file(filename.read(), write_mode)
        elif isinstance(filename, (bytes, bytearray)) and len(filename) >= MINIMAL_OLEFILE_SIZE:
            self._fd = _memory_file(bytes(filename), write_mode)
        else:
            flags = (os.O_RDWR if write_mode else os.O_RDONLY) | os.O_CLOEXEC
            self._fd = os.open(os.fsencode(filename), flags)
        try:
            self._open_descriptor(write_mode)
        except BaseException:
            os.close(self._fd)
            self._fd = None
            raise

    def _open_descriptor(self, write_mode):
        path = f"/proc/self/fd/{self._fd}"
        try:
            file = _dispatch.Dispatch("Tarvix.SSFile")
            if write_mode:
                file.Initialize(path, False)
            else:
                file.OpenReadOnly(path)
            root = file.Root
            pointer = _storage.storage_of(root.StoragePtr._pointer)
        except _com.ComError as error:
            if error.hresult == _STG_E_FILEALREADYEXISTS:
                raise NotOleFileError("not an OLE2 structured storage file") from None
            raise OleFileError(f"the file cannot be opened: {error.description or error}") from None
        try:
            entry = _storage.stat(pointer)
        except BaseException:
            _com.release(pointer)
            raise
        self._file = file
        entry.name = _root_entry_name(self._fd)
        self.root = OleDirectoryEntry(self, None, entry, STGTY_ROOT)
        self.root._storage = root
        self.root._pointer = pointer

    def close(self):
        """Releases the file (the engine's open and the descriptor). A
        file object the caller passed stays open."""
        if self._closed:
            return
        self._closed = True
        if self.root is not None:
            _release_tree(self.root)
        self._file = None
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None

    def _ensure_open(self):
        if self._closed or self._file is None:
            raise ValueError("I/O operation on closed compound file")

    # -- the tree ----------------------------------------------------------

    def _path_name(self, name):
        if self.path_encoding:
            return name.encode(self.path_encoding, "surrogatepass")
        return name

    def _load(self, node):
        """Fills node's kids from its storage."""
        self._ensure_open()
        if node.entry_type in (STGTY_STORAGE, STGTY_ROOT):
            pointer = self._storage_pointer(node)
            kids = []
            for entry in _storage.children(pointer):
                if entry.type in (_storage.STGTY_STORAGE, _storage.STGTY_STREAM):
                    kids.append(OleDirectoryEntry(self, node, entry, entry.type))
                else:
                    self._raise_defect(DEFECT_INCORRECT, "The directory tree contains an entry which is not a "
                                                         "stream nor a storage.")
            kids.sort()
            node._kids = kids
        else:
            node._kids = []

    def _storage_pointer(self, node):
        """The platform storage of a storage entry, opened on first use:
        through its SSStorage in write mode (where the changes go through
        Tarvix), directly when reading."""
        if node._pointer is None:
            parent = node._parent
            parent_pointer = self._storage_pointer(parent)
            if self.write_mode:
                storage = parent._storage.OpenStorage(node._entry.name)
                node._pointer = _storage.storage_of(storage.StoragePtr._pointer)
                node._storage = storage
            else:
                node._pointer = _storage.open_storage(parent_pointer, node._entry.name)
        return node._pointer

    def _raise_defect(self, defect_level, message, exception_type=IOError):
        if defect_level >= self._raise_defects_level:
            log.error(message)
            raise exception_type(message)
        self.parsing_issues.append((exception_type, message))
        log.warning(message)

    def _find(self, filename):
        """The entry at `filename` ("a/b" or ["a", "b"]), found without
        regard to case; IOError when there is none."""
        self._ensure_open()
        if isinstance(filename, (str, bytes)):
            filename = filename.split("/" if isinstance(filename, str) else b"/")
        node = self.root
        for name in filename:
            node = node._kid(name) if node.entry_type != STGTY_STREAM else None
            if node is None:
                raise IOError("file not found")
        return node

    def _list(self, files, prefix, node, streams, storages):
        for entry in node.kids:
            if entry.entry_type == STGTY_STORAGE:
                if storages:
                    files.append(prefix + [entry.name])
                self._list(files, prefix + [entry.name], entry, streams, storages)
            elif streams:
                files.append(prefix + [entry.name])

    def listdir(self, streams=True, storages=False):
        """Every stream (and with `storages`, every storage) as a list of
        names from the root, storages' children sorted by name."""
        self._ensure_open()
        files = []
        self._list(files, [], self.root, streams, storages)
        return files

    def exists(self, filename):
        """True when `filename` names a stream or a storage."""
        try:
            self._find(filename)
            return True
        except IOError:
            return False

    def get_type(self, filename):
        """STGTY_STREAM, STGTY_STORAGE, or False when there is no such
        element."""
        try:
            return self._find(filename).entry_type
        except IOError:
            return False

    def get_size(self, filename):
        """The size of a stream; IOError when missing, TypeError for a
        storage."""
        entry = self._find(filename)
        if entry.entry_type != STGTY_STREAM:
            raise TypeError("object is not an OLE stream")
        return entry.size

    def getclsid(self, filename):
        """The class identifier as text ("" when null)."""
        return self._find(filename).clsid

    def getmtime(self, filename):
        """The modification time as a naive UTC datetime, None when none."""
        return self._find(filename).getmtime()

    def getctime(self, filename):
        """The creation time as a naive UTC datetime, None when none."""
        return self._find(filename).getctime()

    def get_rootentry_name(self):
        self._ensure_open()
        return self.root.name

    def openstream(self, filename):
        """The stream's bytes as a read-only file object (OleStream);
        IOError when missing or not a stream."""
        entry = self._find(filename)
        if entry.entry_type != STGTY_STREAM:
            raise IOError("this file is not a stream")
        parent = entry._parent
        data = _storage.read_stream(self._storage_pointer(parent), entry._entry.name, entry.size)
        return OleStream(data)

    # -- properties ----------------------------------------------------------

    def getproperties(self, filename, convert_time=False, no_conversion=None):
        """The properties of the first section of the property-set stream
        `filename`, by id, as olefile gives them: text of 8-bit strings as
        bytes in the section's code page, FILETIMEs as seconds since 1601
        (datetimes with `convert_time`, except for the ids in
        `no_conversion`), class identifiers as olefile's text, clipboard
        data and blobs as bytes. Types olefile cannot read (vectors, 8-byte
        integers, floats, currency, dates) come decoded instead of as None.
        A stream that is not a property set gives an empty dict, recorded
        as a defect, as olefile does."""
        entry = self._find(filename)
        if entry.entry_type != STGTY_STREAM:
            raise IOError("this file is not a stream")
        no_conversion = no_conversion or []
        found = {}
        for section, pid, _, kind, value in self._property_rows(entry):
            if section == 0:
                found[pid] = _olefile_value(kind, value, convert_time and pid not in no_conversion, found.get(1))
        return found

    def get_metadata(self):
        """The summary and document summary properties (OleMetadata, also
        kept as the ``metadata`` attribute), with olefile's attribute names
        and kinds of values, without olefile's faults: the code page reads
        unsigned (65001, not -535), and content_type, content_status,
        language and doc_version come from their own ids. Properties the
        file lacks are None; user-defined ones are in ``user`` by name."""
        meta = OleMetadata()
        for stream, attributes, times_kept in ((properties.SUMMARY_STREAM, properties.SUMMARY_ATTRIBS, (10,)),
                                               (properties.DOCUMENT_STREAM, properties.DOCSUM_ATTRIBS, ())):
            if not self.exists(stream):
                continue
            entry = self._find(stream)
            code_page = None
            for section, pid, name, kind, value in self._property_rows(entry):
                if pid == 1:
                    code_page = value
                converted = _olefile_value(kind, value, pid not in times_kept, code_page)
                if section == 0 and pid in attributes:
                    setattr(meta, attributes[pid], converted)
                elif section > 0 and pid > 1:
                    meta.user[name] = converted
        self.metadata = meta
        return meta

    def get_userdefined_properties(self, filename, convert_time=False, no_conversion=None):
        """The user-defined properties (the second section of a document
        summary stream) as a list of dicts with the keys "property_name",
        "value" and "type", as olefile 0.47 gives them."""
        entry = self._find(filename)
        no_conversion = no_conversion or []
        found = []
        code_page = None
        for section, pid, name, kind, value in self._property_rows(entry):
            if section == 1 and pid == 1:
                code_page = value
            elif section == 1 and pid > 1:
                found.append({"property_name": name.encode("utf-8"),
                              "value": _olefile_value(kind, value, convert_time and pid not in no_conversion,
                                                      code_page),
                              "type": kind})
        return found

    def _property_rows(self, entry):
        """(section, id, name, stored type, value) of every property of the
        set in `entry`'s stream, read through Tarvix.SSPropertySet. Empty,
        with a defect recorded, when the stream is no property set."""
        sets = _dispatch.Dispatch("Tarvix.SSPropertySet")
        try:
            sets.Open(self._storage_object(entry._parent), entry._entry.name, False)
            listed = sets.Properties
        except _com.ComError as error:
            self._raise_defect(DEFECT_INCORRECT, f"Error while parsing properties header in stream "
                                                 f"{entry.name!r}: {error.description or error}")
            return []
        return [(section, pid & 0xFFFFFFFF, name, kind, value) for section, pid, name, kind, value in listed]

    # -- writing -------------------------------------------------------------

    def _writable(self):
        self._ensure_open()
        if not self.write_mode:
            raise IOError("the file is open read-only: open it with write_mode=True")

    def write_stream(self, stream_name, data):
        """Replaces a stream's content with `data` (bytes), which may have
        another size than the old content; one durable change."""
        if not isinstance(data, bytes):
            raise TypeError("write_stream: data must be a bytes string")
        self._writable()
        entry = self._find(stream_name)
        if entry.entry_type != STGTY_STREAM:
            raise IOError("this is not a stream")
        with self._change():
            stream = self._parent_storage(entry).OpenStream(entry._entry.name)
            _write_content(stream, data)
        entry.size = entry._entry.size = len(data)

    def create_stream(self, stream_name, data=b""):
        """Extension: adds the stream `stream_name` holding `data` in an
        existing storage; IOError when an element of that name is there
        already. One durable change."""
        if not isinstance(data, bytes):
            raise TypeError("create_stream: data must be a bytes string")
        parent, name = self._new_place(stream_name)
        with self._change():
            _write_content(self._storage_of(parent).CreateStream(name), data)
        self._forget(parent)

    def create_storage(self, storage_name):
        """Extension: adds the empty storage `storage_name` in an existing
        storage; IOError when an element of that name is there already."""
        parent, name = self._new_place(storage_name)
        with self._change():
            self._storage_of(parent).CreateStorage(name)
        self._forget(parent)

    def delete(self, filename):
        """Extension: removes a stream, or a storage with all it holds."""
        self._writable()
        entry = self._find(filename)
        if entry.entry_type == STGTY_ROOT:
            raise IOError("the root storage cannot be deleted")
        parent = entry._parent
        _release_tree(entry)
        with self._change():
            self._storage_of(parent).DestroyElement(entry._entry.name)
        self._forget(parent)

    def rename(self, filename, new_name):
        """Extension: gives an element a new name in its storage; IOError
        when a sibling has that name already."""
        self._writable()
        entry = self._find(filename)
        if entry.entry_type == STGTY_ROOT:
            raise IOError("the root storage cannot be renamed")
        parent = entry._parent
        if parent._kid(new_name) not in (None, entry):
            raise IOError(f"an element named {new_name!r} exists already")
        _release_tree(entry)
        with self._change():
            self._storage_of(parent).RenameElement(entry._entry.name, _element_name(new_name))
        self._forget(parent)

    def move(self, filename, storage_name, new_name=None):
        """Extension: moves an element into the storage `storage_name` ("" for
        the root), under `new_name` or its own name; one durable change."""
        self._writable()
        entry = self._find(filename)
        target = self.root if storage_name in ("", b"", []) else self._find(storage_name)
        if entry.entry_type == STGTY_ROOT or target.entry_type == STGTY_STREAM:
            raise IOError("only a stream or a storage moves, and only into a storage")
        name = entry._entry.name if new_name is None else _element_name(new_name)
        if target._kid(name) is not None:
            raise IOError(f"an element named {name!r} exists already in the target storage")
        parent = entry._parent
        _release_tree(entry)
        with self._change():
            self._storage_of(parent).MoveElementTo(entry._entry.name, self._storage_of(target).StoragePtr, name)
        self._forget(parent)
        self._forget(target)

    def _new_place(self, path):
        """The storage entry a new element at `path` goes into, and its
        name; IOError when the storage is missing or the name is taken."""
        self._writable()
        names = path.split("/" if isinstance(path, str) else b"/") if isinstance(path, (str, bytes)) else list(path)
        parent = self._find(names[:-1]) if names[:-1] else self.root
        if parent.entry_type == STGTY_STREAM:
            raise IOError("the parent of a new element must be a storage")
        if parent._kid(names[-1]) is not None:
            raise IOError(f"an element named {names[-1]!r} exists already")
        return parent, _element_name(names[-1])

    def _storage_of(self, node):
        """The SSStorage of a storage entry, opened on first use."""
        self._storage_pointer(node)
        return node._storage

    def _parent_storage(self, entry):
        return self._storage_of(entry._parent)

    def _storage_object(self, node):
        """What Tarvix's classes take for a storage entry: its SSStorage in
        write mode, else its platform storage."""
        if self.write_mode:
            return self._storage_of(node)
        pointer = self._storage_pointer(node)
        _com.add_ref(pointer)
        return _dispatch.Unknown(pointer)

    def _forget(self, node):
        """Drops what the tree knows of node's children, which changed."""
        for kid in node._kids or ():
            _release_tree(kid)
        node._kids = None
        node._by_lower = None

    @contextlib.contextmanager
    def _change(self):
        """One durable change of the file around the calls of the block: all
        of them, or, when one fails, none."""
        self._file.BeginChanges()
        try:
            yield
        except BaseException:
            self._file.AbandonChanges()
            try:
                self._file.EndChanges()
            except _com.ComError:
                pass
            raise
        self._file.EndChanges()


def _olefile_value(kind, value, as_datetime, code_page):
    """A property's value as olefile gives it, from SSPropertySet's form."""
    if kind in (VT_LPSTR, VT_BSTR):
        try:
            encoded = value.encode(_codec(code_page))
        except (LookupError, UnicodeEncodeError):
            encoded = value.encode("utf-8")
        return encoded.replace(b"\0", b"")
    if kind == VT_FILETIME:
        if isinstance(value, float):  # a duration, in seconds
            return int(value)
        if as_datetime:
            return value
        return int((value - _FILETIME_EPOCH).total_seconds())
    if kind == VT_CLSID:
        return value.strip("{}").upper()
    if isinstance(value, tuple):
        return list(value)
    return value


def _codec(code_page):
    """Python's codec for a property set's code page (Windows-1252 when the
    set names none)."""
    if code_page is None:
        return "cp1252"
    return {65001: "utf-8", 1200: "utf-16-le", 1252: "cp1252"}.get(code_page & 0xFFFF, f"cp{code_page & 0xFFFF}")


def _element_name(name):
    return name.decode("utf-8", "surrogateescape") if isinstance(name, bytes) else name


def _write_content(stream, data):
    """Makes `stream` (an SSStream) hold exactly `data`."""
    stream.SetSize(len(data))
    stream.Seek(0, 0)
    if data:
        stream.Write(data)


def _root_entry_name(fd):
    """The name stored in the root's directory entry. The platform names an
    open root storage by its file, so the entry's own name (nearly always
    "Root Entry") is read here: the header gives the sector size and the
    directory's first sector, whose first entry is the root's."""
    header = os.pread(fd, 0x34, 0)
    if len(header) < 0x34:
        return "Root Entry"
    shift = int.from_bytes(header[0x1E:0x20], "little")
    first = int.from_bytes(header[0x30:0x34], "little")
    if not 9 <= shift <= 12 or first > MAXREGSECT:
        return "Root Entry"
    record = os.pread(fd, 0x42, (first + 1) << shift)
    length = int.from_bytes(record[0x40:0x42], "little") if len(record) == 0x42 else 0
    if not 2 <= length <= 64 or length % 2:
        return "Root Entry"
    return record[:length - 2].decode("utf-16-le", "surrogatepass")


def _memory_file(data, writable):
    """A descriptor of an anonymous memory file holding `data`, sealed
    against writes unless `writable`."""
    fd = os.memfd_create("tarvix-olefile", os.MFD_CLOEXEC | os.MFD_ALLOW_SEALING)
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
        if not writable:
            fcntl.fcntl(fd, fcntl.F_ADD_SEALS, fcntl.F_SEAL_SHRINK | fcntl.F_SEAL_GROW | fcntl.F_SEAL_WRITE)
    except BaseException:
        os.close(fd)
        raise
    return fd


def _release_tree(node):
    """Releases the platform storages the tree opened, children first."""
    for kid in node._kids or ():
        if kid._pointer is not None:
            _release_tree(kid)
    if node._pointer is not None:
        _com.release(node._pointer)
        node._pointer = None
    node._storage = None
