"""Calls through interface method tables, UTF-16 text, GUIDs and the
exception every failed call raises."""

import ctypes
import functools

from . import _platform
from ._platform import GUID, HRESULT

# Method-table slots of the interfaces the package calls.
QUERY_INTERFACE, ADD_REF, RELEASE = 0, 1, 2
GET_TYPE_INFO_COUNT, GET_TYPE_INFO, GET_IDS_OF_NAMES, INVOKE = 3, 4, 5, 6
TI_GET_TYPE_ATTR, TI_GET_FUNC_DESC, TI_GET_NAMES, TI_GET_DOCUMENTATION = 3, 5, 7, 12
TI_RELEASE_TYPE_ATTR, TI_RELEASE_FUNC_DESC = 19, 20
EI_GET_GUID, EI_GET_SOURCE, EI_GET_DESCRIPTION, EI_GET_HELP_FILE, EI_GET_HELP_CONTEXT = 3, 4, 5, 6, 7

# The names of the codes a dispatch client meets, for messages.
HRESULT_NAMES = {
    0x80004001: "E_NOTIMPL", 0x80004002: "E_NOINTERFACE", 0x80004003: "E_POINTER", 0x80004005: "E_FAIL",
    0x8000FFFF: "E_UNEXPECTED", 0x80070005: "E_ACCESSDENIED", 0x8007000E: "E_OUTOFMEMORY",
    0x80070057: "E_INVALIDARG",
    0x80020001: "DISP_E_UNKNOWNINTERFACE", 0x80020003: "DISP_E_MEMBERNOTFOUND",
    0x80020004: "DISP_E_PARAMNOTFOUND", 0x80020005: "DISP_E_TYPEMISMATCH", 0x80020006: "DISP_E_UNKNOWNNAME",
    0x80020007: "DISP_E_NONAMEDARGS", 0x80020008: "DISP_E_BADVARTYPE", 0x80020009: "DISP_E_EXCEPTION",
    0x8002000A: "DISP_E_OVERFLOW", 0x8002000B: "DISP_E_BADINDEX", 0x8002000E: "DISP_E_BADPARAMCOUNT",
    0x8002000F: "DISP_E_PARAMNOTOPTIONAL", 0x8002801D: "TYPE_E_LIBNOTREGISTERED",
    0x8002802B: "TYPE_E_ELEMENTNOTFOUND", 0x80029C4A: "TYPE_E_CANTLOADLIBRARY",
    0x80040154: "REGDB_E_CLASSNOTREG", 0x80040150: "REGDB_E_READREGDB", 0x800401F3: "CO_E_CLASSSTRING",
    0x800401F0: "CO_E_NOTINITIALIZED", 0x80030002: "STG_E_FILENOTFOUND", 0x80030003: "STG_E_PATHNOTFOUND",
    0x80030005: "STG_E_ACCESSDENIED", 0x80030050: "STG_E_FILEALREADYEXISTS", 0x800300FB: "STG_E_INVALIDHEADER",
    0x800300FC: "STG_E_INVALIDNAME", 0x80030020: "STG_E_SHAREVIOLATION",
}


def hresult_text(hresult):
    """``NAME (0x8...)`` for a known code, else the code in hexadecimal."""
    code = hresult & 0xFFFFFFFF
    name = HRESULT_NAMES.get(code)
    return f"{name} (0x{code:08X})" if name else f"0x{code:08X}"


class ComError(Exception):
    """A failed call: ``hresult`` (signed 32-bit), ``description``, ``source``,
    ``helpfile``, ``helpcontext`` and ``guid`` (text, or None when the error
    carried none), and ``argerr``, the position of a rejected argument
    counted from 0, or None."""

    def __init__(self, hresult, description=None, source=None, helpfile=None, helpcontext=0, guid=None,
                 argerr=None, where=None):
        self.hresult = ctypes.c_int32(hresult).value
        self.description = description
        self.source = source
        self.helpfile = helpfile
        self.helpcontext = helpcontext
        self.guid = guid
        self.argerr = argerr
        self.where = where
        text = description or hresult_text(hresult)
        parts = [f"{where}: {text}" if where else text]
        if description:
            parts.append(hresult_text(hresult))
        if source:
            parts.append(f"source {source}")
        if argerr is not None:
            parts.append(f"argument {argerr + 1}")
        super().__init__(parts[0] + (" [" + ", ".join(parts[1:]) + "]" if len(parts) > 1 else ""))


def failed(hresult):
    return hresult < 0


def check(hresult, where):
    """Raises ComError for a failed code, with the thread's error information
    when some was posted."""
    if hresult < 0:
        raise error_with_info(hresult, where)
    return hresult


def error_with_info(hresult, where):
    """A ComError for `hresult`, taking description, source, help and GUID
    from the thread's error object when there is one."""
    info = ctypes.c_void_p()
    if _platform.load().GetErrorInfo(0, ctypes.byref(info)) != 0 or not info.value:
        return ComError(hresult, where=where)
    try:
        guid = GUID()
        call(info, EI_GET_GUID, HRESULT, ctypes.POINTER(GUID))(info, ctypes.byref(guid))
        context = ctypes.c_uint32()
        call(info, EI_GET_HELP_CONTEXT, HRESULT, ctypes.POINTER(ctypes.c_uint32))(info, ctypes.byref(context))
        return ComError(hresult, _info_text(info, EI_GET_DESCRIPTION), _info_text(info, EI_GET_SOURCE),
                        _info_text(info, EI_GET_HELP_FILE), context.value, guid_or_none(guid), where=where)
    finally:
        release(info)


def _info_text(info, slot):
    text = ctypes.c_void_p()
    call(info, slot, HRESULT, ctypes.POINTER(ctypes.c_void_p))(info, ctypes.byref(text))
    return take_bstr(text.value) or None


@functools.lru_cache(maxsize=None)
def _prototype(restype, argtypes):
    return ctypes.CFUNCTYPE(restype, ctypes.c_void_p, *argtypes)


_functions = {}  # (method-table address, slot, restype, argtypes) -> the method as a ctypes function


def call(pointer, slot, restype, *argtypes):
    """The method at `slot` of the interface `pointer` (a c_void_p or an
    address) as a ctypes function; the interface pointer is its first
    argument."""
    address = pointer.value if isinstance(pointer, ctypes.c_void_p) else pointer
    table = ctypes.c_void_p.from_address(address).value
    key = (table, slot, restype, argtypes)
    function = _functions.get(key)
    if function is None:
        entry = ctypes.c_void_p.from_address(table + slot * ctypes.sizeof(ctypes.c_void_p)).value
        function = _functions[key] = _prototype(restype, argtypes)(entry)
    return function


def add_ref(pointer):
    return call(pointer, ADD_REF, ctypes.c_uint32)(pointer)


def release(pointer):
    return call(pointer, RELEASE, ctypes.c_uint32)(pointer)


def query_interface(pointer, iid):
    """A new reference to interface `iid` (a GUID) of `pointer`, or None when
    the object does not answer for it."""
    out = ctypes.c_void_p()
    hr = call(pointer, QUERY_INTERFACE, HRESULT, ctypes.POINTER(GUID), ctypes.POINTER(ctypes.c_void_p))(
        pointer, ctypes.byref(iid), ctypes.byref(out))
    return out.value if hr >= 0 and out.value else None


def wide(text):
    """A NUL-terminated UTF-16 buffer holding `text`."""
    units = text.encode("utf-16-le", "surrogatepass")
    return ctypes.create_string_buffer(units + b"\0\0", len(units) + 2)


def alloc_bstr(text):
    """A new BSTR holding `text` (the caller frees it), or None for None."""
    if text is None:
        return None
    units = text.encode("utf-16-le", "surrogatepass")
    address = _platform.load().SysAllocStringLen(units, len(units) // 2)
    if not address:
        raise MemoryError("SysAllocStringLen failed")
    return address


def read_bstr(address):
    """The text of a BSTR (the empty string for a null one); it stays the
    caller's."""
    if not address:
        return ""
    length = _platform.load().SysStringLen(address)
    return ctypes.string_at(address, 2 * length).decode("utf-16-le", "surrogatepass")


def take_bstr(address):
    """The text of a BSTR, which is freed."""
    try:
        return read_bstr(address)
    finally:
        if address:
            _platform.load().SysFreeString(address)


def parse_guid(text):
    """The GUID of its text form "{xxxxxxxx-xxxx-...}"; ValueError when the
    text is not one."""
    guid = GUID()
    if _platform.load().CLSIDFromString(wide(text), ctypes.byref(guid)) < 0:
        raise ValueError(f"not a GUID: {text!r}")
    return guid


def guid_text(guid):
    buffer = ctypes.create_string_buffer(80)
    count = _platform.load().StringFromGUID2(ctypes.byref(guid), buffer, 39)
    return buffer.raw[:2 * (count - 1)].decode("utf-16-le") if count > 0 else ""


def guid_or_none(guid):
    return None if bytes(guid) == bytes(16) else guid_text(guid)


IID_NULL = GUID()
IID_IUnknown = GUID(0, 0, 0, (ctypes.c_uint8 * 8)(0xC0, 0, 0, 0, 0, 0, 0, 0x46))
IID_IDispatch = GUID(0x00020400, 0, 0, (ctypes.c_uint8 * 8)(0xC0, 0, 0, 0, 0, 0, 0, 0x46))
