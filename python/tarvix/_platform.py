"""The platform library (libtarvix-platform.so.1) and the binary layouts its API uses.

The library is found, in this order:

1. the file named by the environment variable ``TARVIX_PLATFORM``;
2. beside the package in an install tree: the folder holding the package
   folder (``lib/tarvix`` next to ``lib/libtarvix-platform.so.1``), or the library
   folder above a ``pythonX.Y/site-packages`` one;
3. the checkout's build folder, when the package runs from a checkout
   (``build/release/lib``, then ``build/test/lib``);
4. the dynamic loader's search path (an install in ``/usr/local/lib``, or
   ``LD_LIBRARY_PATH``), taken only when what it finds exports the
   component runtime.

``load()`` raises ``PlatformNotFound`` naming every place it looked when none
holds the library, or the loader's own message when the file is there but
cannot be loaded.
"""

import ctypes
import os
import pathlib
import threading

LIBRARY_NAME = "libtarvix-platform.so.1"


class PlatformNotFound(ImportError):
    """The platform library is not where the package looks for it."""


def candidates():
    """The paths tried, in order, as (path, how it was chosen)."""
    named = os.environ.get("TARVIX_PLATFORM")
    if named:
        return [(pathlib.Path(named), "TARVIX_PLATFORM")]
    package = pathlib.Path(__file__).resolve().parent
    found = [(package.parent / LIBRARY_NAME, "beside the package")]
    if package.parent.name in ("site-packages", "dist-packages") and len(package.parents) > 2:
        found.append((package.parents[2] / LIBRARY_NAME, "the install tree's library folder"))
    checkout = package.parent.parent
    for build in ("release", "test"):
        found.append((checkout / "build" / build / "lib" / LIBRARY_NAME, "the checkout's build folder"))
    return found


_lock = threading.Lock()
_library = None


def load():
    """The loaded platform library, loaded on first use with its prototypes."""
    global _library
    if _library is not None:
        return _library
    with _lock:
        if _library is None:
            library = _find()
            _declare(library)
            _library = library
    return _library


def _find():
    tried = []
    for path, how in candidates():
        if path.is_file():
            try:
                return ctypes.CDLL(str(path))
            except OSError as error:
                raise PlatformNotFound(f"the platform library {path} ({how}) cannot be loaded: {error}")
        tried.append(f"{path} ({how})")
    if not os.environ.get("TARVIX_PLATFORM"):
        library = _from_search_path()
        if library is not None:
            return library
        tried.append(f"{LIBRARY_NAME} (the loader's search path)")
    raise PlatformNotFound(f"the platform library {LIBRARY_NAME} was not found; looked at: " + "; ".join(tried) +
                           ". Set TARVIX_PLATFORM to its path, or build it (./run.sh)")


def _from_search_path():
    """The platform library as the dynamic loader finds it by name, or None
    when it finds none or a library of that name that is not ours."""
    try:
        library = ctypes.CDLL(LIBRARY_NAME)
    except OSError:
        return None
    return library if hasattr(library, "CoCreateInstance") and hasattr(library, "SysAllocStringLen") else None


HRESULT = ctypes.c_int32
VARTYPE = ctypes.c_uint16
BSTR = ctypes.c_void_p  # kept as an address: the text is read with SysStringLen


class GUID(ctypes.Structure):
    _fields_ = [("Data1", ctypes.c_uint32), ("Data2", ctypes.c_uint16), ("Data3", ctypes.c_uint16),
                ("Data4", ctypes.c_uint8 * 8)]


class _VariantValue(ctypes.Union):
    _fields_ = [("llVal", ctypes.c_int64), ("ullVal", ctypes.c_uint64), ("lVal", ctypes.c_int32),
                ("ulVal", ctypes.c_uint32), ("iVal", ctypes.c_int16), ("uiVal", ctypes.c_uint16),
                ("cVal", ctypes.c_int8), ("bVal", ctypes.c_uint8), ("fltVal", ctypes.c_float),
                ("dblVal", ctypes.c_double), ("boolVal", ctypes.c_int16), ("scode", ctypes.c_int32),
                ("bstrVal", ctypes.c_void_p), ("punkVal", ctypes.c_void_p), ("parray", ctypes.c_void_p),
                ("byref", ctypes.c_void_p), ("record", ctypes.c_void_p * 2)]


class VARIANT(ctypes.Structure):
    _fields_ = [("vt", VARTYPE), ("wReserved1", ctypes.c_uint16), ("wReserved2", ctypes.c_uint16),
                ("wReserved3", ctypes.c_uint16), ("v", _VariantValue)]


class SAFEARRAYBOUND(ctypes.Structure):
    _fields_ = [("cElements", ctypes.c_uint32), ("lLbound", ctypes.c_int32)]


class SAFEARRAY(ctypes.Structure):
    _fields_ = [("cDims", ctypes.c_uint16), ("fFeatures", ctypes.c_uint16), ("cbElements", ctypes.c_uint32),
                ("cLocks", ctypes.c_uint32), ("pvData", ctypes.c_void_p), ("rgsabound", SAFEARRAYBOUND * 1)]


class DISPPARAMS(ctypes.Structure):
    _fields_ = [("rgvarg", ctypes.POINTER(VARIANT)), ("rgdispidNamedArgs", ctypes.POINTER(ctypes.c_int32)),
                ("cArgs", ctypes.c_uint32), ("cNamedArgs", ctypes.c_uint32)]


class EXCEPINFO(ctypes.Structure):
    pass


EXCEPINFO._fields_ = [("wCode", ctypes.c_uint16), ("wReserved", ctypes.c_uint16), ("bstrSource", BSTR),
                      ("bstrDescription", BSTR), ("bstrHelpFile", BSTR), ("dwHelpContext", ctypes.c_uint32),
                      ("pvReserved", ctypes.c_void_p),
                      ("pfnDeferredFillIn", ctypes.CFUNCTYPE(HRESULT, ctypes.POINTER(EXCEPINFO))),
                      ("scode", ctypes.c_int32)]


class TYPEDESC(ctypes.Structure):
    _fields_ = [("lptdesc", ctypes.c_void_p), ("vt", VARTYPE)]


class PARAMDESC(ctypes.Structure):
    _fields_ = [("pparamdescex", ctypes.c_void_p), ("wParamFlags", ctypes.c_uint16)]


class ELEMDESC(ctypes.Structure):
    _fields_ = [("tdesc", TYPEDESC), ("paramdesc", PARAMDESC)]


class FUNCDESC(ctypes.Structure):
    _fields_ = [("memid", ctypes.c_int32), ("lprgscode", ctypes.c_void_p),
                ("lprgelemdescParam", ctypes.POINTER(ELEMDESC)), ("funckind", ctypes.c_int32),
                ("invkind", ctypes.c_int32), ("callconv", ctypes.c_int32), ("cParams", ctypes.c_int16),
                ("cParamsOpt", ctypes.c_int16), ("oVft", ctypes.c_int16), ("cScodes", ctypes.c_int16),
                ("elemdescFunc", ELEMDESC), ("wFuncFlags", ctypes.c_uint16)]


class TYPEATTR(ctypes.Structure):
    _fields_ = [("guid", GUID), ("lcid", ctypes.c_uint32), ("dwReserved", ctypes.c_uint32),
                ("memidConstructor", ctypes.c_int32), ("memidDestructor", ctypes.c_int32),
                ("lpstrSchema", ctypes.c_void_p), ("cbSizeInstance", ctypes.c_uint32),
                ("typekind", ctypes.c_int32), ("cFuncs", ctypes.c_uint16), ("cVars", ctypes.c_uint16),
                ("cImplTypes", ctypes.c_uint16), ("cbSizeVft", ctypes.c_uint16), ("cbAlignment", ctypes.c_uint16),
                ("wTypeFlags", ctypes.c_uint16), ("wMajorVerNum", ctypes.c_uint16),
                ("wMinorVerNum", ctypes.c_uint16), ("tdescAlias", TYPEDESC), ("idldescType", ctypes.c_void_p * 2)]


# The layouts must match the platform's (x86-64); a wrong one would corrupt
# memory rather than fail, so they are checked when the module loads.
assert ctypes.sizeof(VARIANT) == 24 and VARIANT.v.offset == 8
assert ctypes.sizeof(DISPPARAMS) == 24
assert ctypes.sizeof(EXCEPINFO) == 64 and EXCEPINFO.scode.offset == 56
assert ctypes.sizeof(ELEMDESC) == 32 and ctypes.sizeof(FUNCDESC) == 88 and FUNCDESC.elemdescFunc.offset == 48
assert ctypes.sizeof(TYPEATTR) == 96 and TYPEATTR.typekind.offset == 44 and TYPEATTR.tdescAlias.offset == 64
assert ctypes.sizeof(SAFEARRAY) == 32 and SAFEARRAY.pvData.offset == 16

_P = ctypes.c_void_p
_API = {
    "CoInitialize": (HRESULT, [_P]),
    "CoUninitialize": (None, []),
    "CoCreateInstance": (HRESULT, [ctypes.POINTER(GUID), _P, ctypes.c_uint32, ctypes.POINTER(GUID), _P]),
    "CoFreeUnusedLibraries": (None, []),
    "CoTaskMemFree": (None, [_P]),
    "CLSIDFromString": (HRESULT, [_P, ctypes.POINTER(GUID)]),
    "CLSIDFromProgID": (HRESULT, [_P, ctypes.POINTER(GUID)]),
    "StringFromGUID2": (ctypes.c_int, [ctypes.POINTER(GUID), _P, ctypes.c_int]),
    "SysAllocStringLen": (BSTR, [_P, ctypes.c_uint32]),
    "SysStringLen": (ctypes.c_uint32, [BSTR]),
    "SysFreeString": (None, [BSTR]),
    "VariantInit": (None, [ctypes.POINTER(VARIANT)]),
    "VariantClear": (HRESULT, [ctypes.POINTER(VARIANT)]),
    "VariantCopy": (HRESULT, [ctypes.POINTER(VARIANT), ctypes.POINTER(VARIANT)]),
    "VariantCopyInd": (HRESULT, [ctypes.POINTER(VARIANT), ctypes.POINTER(VARIANT)]),
    "VariantChangeType": (HRESULT, [ctypes.POINTER(VARIANT), ctypes.POINTER(VARIANT), ctypes.c_uint16, VARTYPE]),
    "SafeArrayCreateVector": (_P, [VARTYPE, ctypes.c_int32, ctypes.c_uint32]),
    "SafeArrayGetDim": (ctypes.c_uint32, [_P]),
    "SafeArrayGetLBound": (HRESULT, [_P, ctypes.c_uint32, ctypes.POINTER(ctypes.c_int32)]),
    "SafeArrayGetUBound": (HRESULT, [_P, ctypes.c_uint32, ctypes.POINTER(ctypes.c_int32)]),
    "SafeArrayGetVartype": (HRESULT, [_P, ctypes.POINTER(VARTYPE)]),
    "SafeArrayGetElemsize": (ctypes.c_uint32, [_P]),
    "SafeArrayAccessData": (HRESULT, [_P, ctypes.POINTER(ctypes.c_void_p)]),
    "SafeArrayUnaccessData": (HRESULT, [_P]),
    "SafeArrayDestroy": (HRESULT, [_P]),
    "GetErrorInfo": (HRESULT, [ctypes.c_uint32, ctypes.POINTER(ctypes.c_void_p)]),
    "RegLastErrorTextUtf8": (ctypes.c_uint32, [ctypes.c_char_p, ctypes.c_uint32]),
}


def _declare(library):
    for name, (restype, argtypes) in _API.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
