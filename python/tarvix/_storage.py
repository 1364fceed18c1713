"""The platform's storage interfaces (IStorage, IStream, IEnumSTATSTG)
called through their method tables, for bulk reading.

An ``SSStorage``'s ``StoragePtr`` hands out the platform storage it wraps;
listing it and reading its streams here costs one call into the platform per
batch of entries and per stream, where the automation objects cost several
calls and wrappers per element. The raw entries also keep what the
automation records round or cut: 64-bit sizes, FILETIMEs to the 100
nanoseconds, class identifiers as bytes.

Every function takes and returns interface pointers as plain addresses;
a pointer a function returns is the caller's reference, released with
``_com.release``.
"""

import ctypes
import threading

from . import _com, _platform
from ._platform import GUID, HRESULT

_P, _U32 = ctypes.c_void_p, ctypes.c_uint32
# (slot, argument types) of the methods called here. IStorage:
_OPEN_STREAM = (4, _P, _P, _U32, _U32, _P)
_OPEN_STORAGE = (6, _P, _P, _U32, _P, _U32, _P)
_ENUM_ELEMENTS = (11, _U32, _P, _U32, _P)
_STORAGE_STAT = (17, _P, _U32)
# IStream
_READ = (3, _P, _U32, _P)
# IEnumSTATSTG
_NEXT = (3, _U32, _P, _P)


def _method(pointer, method):
    """The method (slot, argument types...) of the interface at `pointer`."""
    return _com.call(pointer, method[0], HRESULT, *method[1:])


STGM_READ = 0x0
STGM_SHARE_EXCLUSIVE = 0x10
STATFLAG_DEFAULT = 0
STGTY_STORAGE, STGTY_STREAM, STGTY_LOCKBYTES, STGTY_PROPERTY = 1, 2, 3, 4

IID_IStorage = GUID(0x0000000B, 0, 0, (ctypes.c_uint8 * 8)(0xC0, 0, 0, 0, 0, 0, 0, 0x46))


class STATSTG(ctypes.Structure):
    _fields_ = [("pwcsName", ctypes.c_void_p), ("type", ctypes.c_uint32), ("cbSize", ctypes.c_uint64),
                ("mtime", ctypes.c_uint64), ("ctime", ctypes.c_uint64), ("atime", ctypes.c_uint64),
                ("grfMode", ctypes.c_uint32), ("grfLocksSupported", ctypes.c_uint32), ("clsid", ctypes.c_uint8 * 16),
                ("grfStateBits", ctypes.c_uint32), ("reserved", ctypes.c_uint32)]


assert ctypes.sizeof(STATSTG) == 80 and STATSTG.clsid.offset == 56

_BATCH = 256  # entries asked of the enumerator per call
_buffers = threading.local()


def _records():
    """This thread's array of _BATCH STATSTGs, made once (zeroing 20 KiB
    for every storage listed would cost more than a small one's listing)."""
    records = getattr(_buffers, "records", None)
    if records is None:
        records = _buffers.records = (STATSTG * _BATCH)()
    return records


class Entry:
    """One element as its storage lists it: ``name`` (str, exactly as
    stored: lone surrogates kept), ``type`` (STGTY_*), ``size``, ``mtime``
    and ``ctime`` (FILETIME counts, 0 when none), ``clsid`` (16 bytes) and
    ``state_bits``."""

    __slots__ = ("name", "type", "size", "mtime", "ctime", "clsid", "state_bits")

    def __init__(self, name, type_, size, mtime, ctime, clsid, state_bits):
        self.name = name
        self.type = type_
        self.size = size
        self.mtime = mtime
        self.ctime = ctime
        self.clsid = clsid
        self.state_bits = state_bits

    @classmethod
    def _of(cls, stat, name):
        return cls(name, stat.type, stat.cbSize, stat.mtime, stat.ctime, bytes(stat.clsid), stat.grfStateBits)


def _check(hr, where):
    if hr < 0:
        raise _com.error_with_info(hr, where)


def _take_name(address):
    """The text of a task-memory UTF-16 name, which is freed; lone
    surrogates are kept, so that the name opens its element again."""
    if not address:
        return ""
    try:
        units = ctypes.cast(address, _UNITS)
        length = 0
        while units[length]:
            length += 1
        return ctypes.string_at(address, 2 * length).decode("utf-16-le", "surrogatepass")
    finally:
        _platform.load().CoTaskMemFree(address)


_UNITS = ctypes.POINTER(ctypes.c_uint16)


def _wide(name):
    """`name` as NUL-terminated UTF-16, passed to a call as the bytes object
    itself (ctypes hands out its buffer)."""
    return name.encode("utf-16-le", "surrogatepass") + b"\0\0"


def storage_of(unknown):
    """A new IStorage reference of the object `unknown` (an address), or
    ComError when it is none."""
    pointer = _com.query_interface(unknown, IID_IStorage)
    if pointer is None:
        raise _com.ComError(-2147467262, where="the object is not a platform storage")  # E_NOINTERFACE
    return pointer


def stat(storage):
    """The storage's own Entry (IStorage::Stat)."""
    record = STATSTG()
    _check(_method(storage, _STORAGE_STAT)(storage, ctypes.addressof(record), STATFLAG_DEFAULT), "IStorage::Stat")
    return Entry._of(record, _take_name(record.pwcsName))


def children(storage):
    """Every element directly in `storage`, in the order the storage lists
    them."""
    enumerator = ctypes.c_void_p()
    _check(_method(storage, _ENUM_ELEMENTS)(storage, 0, None, 0, ctypes.byref(enumerator)), "IStorage::EnumElements")
    try:
        records = _records()
        fetched = ctypes.c_uint32()
        found = []
        next_ = _method(enumerator.value, _NEXT)
        while True:
            hr = next_(enumerator.value, _BATCH, ctypes.addressof(records), ctypes.addressof(fetched))
            _check(hr, "IEnumSTATSTG::Next")
            for index in range(fetched.value):
                record = records[index]
                found.append(Entry._of(record, _take_name(record.pwcsName)))
            if hr != 0 or fetched.value < _BATCH:
                return found
    finally:
        _com.release(enumerator.value)


def open_storage(storage, name):
    """A new reference to the child storage `name` of `storage`, opened for
    reading."""
    out = ctypes.c_void_p()
    _check(_method(storage, _OPEN_STORAGE)(storage, _wide(name), None, STGM_READ | STGM_SHARE_EXCLUSIVE, None, 0,
                                           ctypes.byref(out)), f"opening storage {name!r}")
    return out.value


def read_stream(storage, name, size):
    """The bytes of the child stream `name` of `storage`, `size` of them as
    listed (fewer when the stream holds fewer)."""
    stream = ctypes.c_void_p()
    _check(_method(storage, _OPEN_STREAM)(storage, _wide(name), None, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                          ctypes.byref(stream)), f"opening stream {name!r}")
    try:
        data = bytearray(size)
        if not size:
            return bytes(data)
        read = _method(stream.value, _READ)
        buffer = (ctypes.c_char * size).from_buffer(data)
        done = 0
        got = ctypes.c_uint32()
        while done < size:
            piece = min(size - done, 1 << 30)
            _check(read(stream.value, ctypes.addressof(buffer) + done, piece, ctypes.byref(got)),
                   f"reading stream {name!r}")
            if not got.value:
                break
            done += got.value
        del buffer
        if done < size:
            del data[done:]
        return bytes(data)
    finally:
        _com.release(stream.value)
