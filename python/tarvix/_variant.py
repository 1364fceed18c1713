"""Conversions between Python values and VARIANTs.

Python to VARIANT:

==========================  =====================================================
bool                        VT_BOOL (VARIANT_TRUE -1 / VARIANT_FALSE 0)
int                         VT_I4, or VT_I8 when it does not fit (OverflowError
                            beyond 64 bits)
float                       VT_R8
str                         VT_BSTR
None                        VT_EMPTY
bytes, bytearray,           VT_ARRAY | VT_UI1, lower bound 0
memoryview
list, tuple                 VT_ARRAY | VT_VARIANT, lower bound 0, each item
                            converted by these rules
datetime.datetime,          VT_DATE (a naive value is local time; an aware one
datetime.date               is converted to local time first)
decimal.Decimal             VT_DECIMAL
a Dispatch wrapper          VT_DISPATCH (the variant holds its own reference)
Missing                     VT_ERROR DISP_E_PARAMNOTFOUND: an omitted argument
Variant(vt, value)          exactly type vt (see Variant)
==========================  =====================================================

VARIANT to Python: VT_EMPTY and VT_NULL give None; the integer types int;
VT_R4 and VT_R8 float; VT_CY and VT_DECIMAL decimal.Decimal; VT_DATE
datetime.datetime (a DATE that datetime cannot hold, such as NaN or one past
the year 9999, Variant(VT_DATE, the float)); VT_BSTR str; VT_BOOL bool; VT_ERROR the code as an int;
VT_DISPATCH a Dispatch wrapper (None for a null pointer), VT_UNKNOWN the same
when the object answers for IDispatch, else an Unknown; VT_ARRAY | VT_UI1
bytes; any other array a list (nested lists for several dimensions); a
VT_BYREF value what it points to.
"""

import ctypes
import datetime
import decimal
import struct

from . import _com, _platform
from ._platform import VARIANT

VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR = 0, 1, 2, 3, 4, 5, 6, 7, 8
VT_DISPATCH, VT_ERROR, VT_BOOL, VT_VARIANT, VT_UNKNOWN, VT_DECIMAL = 9, 10, 11, 12, 13, 14
VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_INT, VT_UINT = 16, 17, 18, 19, 20, 21, 22, 23
VT_ARRAY, VT_BYREF, VT_TYPEMASK = 0x2000, 0x4000, 0x0FFF

DISP_E_PARAMNOTFOUND = -2147352572  # 0x80020004

_INT_FIELDS = {VT_I1: "cVal", VT_UI1: "bVal", VT_I2: "iVal", VT_UI2: "uiVal", VT_I4: "lVal", VT_UI4: "ulVal",
               VT_INT: "lVal", VT_UINT: "ulVal", VT_I8: "llVal", VT_UI8: "ullVal", VT_ERROR: "scode"}


class _MissingType:
    """The marker of an omitted optional argument."""

    _instance = None

    def __new__(cls):
        if cls._instance is None:
            cls._instance = super().__new__(cls)
        return cls._instance

    def __repr__(self):
        return "tarvix.Missing"

    def __bool__(self):
        return False


Missing = _MissingType()


class Variant:
    """A value to pass as exactly the automation type `vt` (a VT_* constant,
    optionally with VT_ARRAY). The value is converted by the usual rules and
    then changed to `vt` by the runtime (VariantChangeType), so
    ``Variant(VT_CY, 1.5)`` is the currency 1.5 and ``Variant(VT_I2, "7")``
    the 16-bit integer 7. None gives a null value for the pointer types
    (VT_BSTR, VT_DISPATCH, VT_UNKNOWN); VT_EMPTY and VT_NULL take no value;
    VT_ERROR takes the code; VT_ARRAY | vt takes a sequence, each item changed
    to vt. VT_UI8 takes the whole unsigned range, 0 to 2**64 - 1; VT_DATE
    takes a float as the DATE itself, whatever its value."""

    __slots__ = ("vt", "value")

    def __init__(self, vt, value=None):
        self.vt = vt
        self.value = value

    def __repr__(self):
        return f"tarvix.Variant({self.vt:#x}, {self.value!r})"

    def __eq__(self, other):
        return isinstance(other, Variant) and (self.vt, self.value) == (other.vt, other.value)


_EPOCH = datetime.datetime(1899, 12, 30)
_DAY_MICROSECONDS = 86_400_000_000


def date_from_datetime(value):
    """The automation DATE of a datetime or date: days since 30 December
    1899, the time of day as the fraction, which for days before the epoch
    counts away from zero (6:00 on 29 December 1899 is -1.25)."""
    if not isinstance(value, datetime.datetime):
        value = datetime.datetime(value.year, value.month, value.day)
    elif value.tzinfo is not None:
        value = value.astimezone().replace(tzinfo=None)
    delta = value - _EPOCH
    microseconds = delta.days * _DAY_MICROSECONDS + delta.seconds * 1_000_000 + delta.microseconds
    days, within = divmod(microseconds, _DAY_MICROSECONDS)
    fraction = within / _DAY_MICROSECONDS
    return days + fraction if days >= 0 else days - fraction


def datetime_from_date(date):
    """The naive local datetime of an automation DATE, to the microsecond."""
    days = int(date)  # toward zero: the day; the fraction is the time of day either side
    fraction = abs(date - days)
    microseconds = round(fraction * _DAY_MICROSECONDS)
    return _EPOCH + datetime.timedelta(days=days, microseconds=microseconds)


def _decimal_to_variant(value, out):
    sign, digits, exponent = value.as_tuple()
    if not isinstance(exponent, int):
        raise ValueError(f"{value} has no VT_DECIMAL form")
    magnitude = int("".join(map(str, digits)) or "0")
    scale = -exponent
    if scale < 0:
        magnitude *= 10 ** -scale
        scale = 0
    while scale > 28 or magnitude >= 1 << 96:
        if scale == 0:
            raise OverflowError(f"{value} does not fit VT_DECIMAL")
        magnitude = (magnitude + 5) // 10  # rounds the dropped digit half up
        scale -= 1
    raw = (ctypes.c_uint8 * 16).from_buffer(out)
    raw[2] = scale
    raw[3] = 0x80 if sign else 0
    raw[4:8] = (magnitude >> 64).to_bytes(4, "little")
    raw[8:16] = (magnitude & ((1 << 64) - 1)).to_bytes(8, "little")
    out.vt = VT_DECIMAL


def _exact_decimal(magnitude, scale, negative):
    """magnitude * 10**-scale, exactly (no rounding to a context's precision)."""
    return decimal.Decimal((1 if negative else 0, tuple(int(d) for d in str(magnitude)), -scale))


def _decimal_from_variant(variant):
    raw = bytes((ctypes.c_uint8 * 16).from_buffer(variant))
    scale, sign = raw[2], raw[3]
    magnitude = int.from_bytes(raw[4:8], "little") << 64 | int.from_bytes(raw[8:16], "little")
    return _exact_decimal(magnitude, scale, sign & 0x80)


def _array_to_variant(vt, items, out, element_vt):
    """A one-dimensional SAFEARRAY of `element_vt` holding `items`."""
    library = _platform.load()
    items = list(items)
    array = library.SafeArrayCreateVector(element_vt, 0, len(items))
    if not array:
        raise MemoryError(f"cannot create an array of {len(items)} items")
    try:
        data = ctypes.c_void_p()
        _com.check(library.SafeArrayAccessData(array, ctypes.byref(data)), "SafeArrayAccessData")
        try:
            size = library.SafeArrayGetElemsize(array)
            for index, item in enumerate(items):
                slot = data.value + index * size
                if element_vt == VT_VARIANT:
                    to_variant(item, VARIANT.from_address(slot))
                    continue
                # The changed value's bytes move into the array with what
                # they own (a string, an object).
                element = VARIANT()
                try:
                    to_variant(Variant(element_vt, item), element)
                except BaseException:
                    library.VariantClear(element)
                    raise
                ctypes.memmove(slot, ctypes.addressof(element.v), size)
        finally:
            library.SafeArrayUnaccessData(array)
    except BaseException:
        library.SafeArrayDestroy(array)
        raise
    out.vt = vt
    out.v.parray = array


def _explicit_to_variant(value, out):
    vt, item = value.vt, value.value
    library = _platform.load()
    if vt & VT_ARRAY:
        _array_to_variant(vt, item, out, vt & VT_TYPEMASK)
    elif vt in (VT_EMPTY, VT_NULL):
        out.vt = vt
    elif vt == VT_ERROR:
        out.vt = VT_ERROR
        out.v.scode = ctypes.c_int32(item).value
    elif vt in (VT_BSTR, VT_DISPATCH, VT_UNKNOWN) and item is None:
        out.vt = vt
        out.v.byref = None
    elif vt == VT_DATE and isinstance(item, float):
        # Any DATE, also one no datetime can hold (NaN, 1e308), as it is.
        out.vt = VT_DATE
        out.v.dblVal = item
    elif vt == VT_UI8 and isinstance(item, int) and not isinstance(item, bool) and 0 <= item < 1 << 64:
        out.vt = VT_UI8
        out.v.ullVal = item
    else:
        natural = VARIANT()
        try:
            to_variant(item, natural)
            if natural.vt == vt:
                ctypes.memmove(ctypes.addressof(out), ctypes.addressof(natural), ctypes.sizeof(VARIANT))
                natural.vt = VT_EMPTY  # ownership moved to out
                return
            hr = library.VariantChangeType(out, natural, 0, vt)
            if hr < 0:
                raise _com.ComError(hr, where=f"changing {item!r} to VARTYPE {vt}")
        finally:
            library.VariantClear(natural)


_OWNING_TYPES = frozenset((VT_BSTR, VT_DISPATCH, VT_UNKNOWN, 36))  # 36: VT_RECORD


def owns_resources(vt):
    """Whether a VARIANT of type `vt` holds something VariantClear frees (a
    string, an object, an array); one that does not needs no clearing."""
    return not vt & VT_BYREF and bool(vt & VT_ARRAY or vt in _OWNING_TYPES)


def to_variant(value, out):
    """Fills `out` (an empty VARIANT the caller clears afterwards) with the
    VARIANT form of `value`; TypeError for a value with none."""
    if isinstance(value, bool):
        out.vt = VT_BOOL
        out.v.boolVal = -1 if value else 0
    elif isinstance(value, int):
        if -(1 << 31) <= value < 1 << 31:
            out.vt = VT_I4
            out.v.lVal = value
        elif -(1 << 63) <= value < 1 << 63:
            out.vt = VT_I8
            out.v.llVal = value
        else:
            raise OverflowError(f"{value} does not fit a 64-bit integer")
    elif isinstance(value, float):
        out.vt = VT_R8
        out.v.dblVal = value
    elif isinstance(value, str):
        out.v.bstrVal = _com.alloc_bstr(value)
        out.vt = VT_BSTR
    elif value is None:
        out.vt = VT_EMPTY
    elif isinstance(value, (bytes, bytearray, memoryview)):
        data = bytes(value)
        library = _platform.load()
        array = library.SafeArrayCreateVector(VT_UI1, 0, len(data))
        if not array:
            raise MemoryError(f"cannot create an array of {len(data)} bytes")
        ctypes.memmove(_platform.SAFEARRAY.from_address(array).pvData, data, len(data))
        out.vt = VT_ARRAY | VT_UI1
        out.v.parray = array
    elif isinstance(value, (list, tuple)):
        _array_to_variant(VT_ARRAY | VT_VARIANT, value, out, VT_VARIANT)
    elif isinstance(value, (datetime.datetime, datetime.date)):
        out.vt = VT_DATE
        out.v.dblVal = date_from_datetime(value)
    elif isinstance(value, decimal.Decimal):
        _decimal_to_variant(value, out)
    elif value is Missing:
        out.vt = VT_ERROR
        out.v.scode = DISP_E_PARAMNOTFOUND
    elif isinstance(value, Variant):
        _explicit_to_variant(value, out)
    else:
        from . import _dispatch
        pointer = _dispatch.interface_of(value)
        if pointer is None:
            raise TypeError(f"{type(value).__name__} has no automation form")
        _com.add_ref(pointer)
        out.vt = VT_DISPATCH if isinstance(value, _dispatch.Dispatch) else VT_UNKNOWN
        out.v.punkVal = pointer


_I4_VALUE = struct.Struct("<H6xi")


def take_variant(variant):
    """The Python value of `variant`, taking over what it owns (a string is
    freed, an object's reference moves to its wrapper); `variant` is left
    empty."""
    vt, number = _I4_VALUE.unpack_from(variant)
    if vt == VT_I4:
        return number
    if vt == VT_EMPTY:
        return None
    try:
        if vt == VT_BSTR:
            return _com.take_bstr(variant.v.bstrVal)
        if vt == VT_BOOL:
            return variant.v.boolVal != 0
        if vt == VT_DISPATCH:
            from . import _dispatch
            pointer = variant.v.punkVal
            return _dispatch.Dispatch._adopt(pointer) if pointer else None
        try:
            return from_variant(variant)
        finally:
            if owns_resources(vt):
                _platform.load().VariantClear(variant)
    finally:
        variant.vt = VT_EMPTY


def _array_from_variant(variant):
    library = _platform.load()
    array = variant.v.parray
    if not array:
        return []
    element_vt = variant.vt & VT_TYPEMASK
    dims = library.SafeArrayGetDim(array)
    counts = []
    for dim in range(1, dims + 1):
        low, high = ctypes.c_int32(), ctypes.c_int32()
        _com.check(library.SafeArrayGetLBound(array, dim, ctypes.byref(low)), "SafeArrayGetLBound")
        _com.check(library.SafeArrayGetUBound(array, dim, ctypes.byref(high)), "SafeArrayGetUBound")
        counts.append(max(high.value - low.value + 1, 0))
    size = library.SafeArrayGetElemsize(array)
    data = ctypes.c_void_p()
    _com.check(library.SafeArrayAccessData(array, ctypes.byref(data)), "SafeArrayAccessData")
    try:
        if element_vt == VT_UI1 and dims == 1:
            return ctypes.string_at(data.value, counts[0]) if counts[0] else b""

        def element(offset):
            if element_vt == VT_VARIANT:
                return from_variant(VARIANT.from_address(data.value + offset * size))
            reference = VARIANT()
            reference.vt = element_vt | VT_BYREF
            reference.v.byref = data.value + offset * size
            return from_variant(reference)

        if dims == 1:
            return [element(i) for i in range(counts[0])]
        return _nest(counts, element)
    finally:
        library.SafeArrayUnaccessData(array)


def _nest(counts, element):
    """Nested lists over several dimensions, the first index outermost. The
    first index varies fastest in memory: (i1, i2, ...) lies at
    i1 + n1 * (i2 + n2 * ...)."""
    def level(dim, offset, stride):
        if dim == len(counts) - 1:
            return [element(offset + i * stride) for i in range(counts[dim])]
        return [level(dim + 1, offset + i * stride, stride * counts[dim]) for i in range(counts[dim])]
    return level(0, 0, 1)


def from_variant(variant):
    """The Python value of `variant`, which stays the caller's (objects are
    given their own reference)."""
    vt = variant.vt
    if vt & VT_BYREF:
        library = _platform.load()
        copy = VARIANT()
        hr = library.VariantCopyInd(copy, variant)
        if hr < 0:
            raise _com.ComError(hr, where=f"reading a VARTYPE {vt:#x} reference")
        try:
            return from_variant(copy)
        finally:
            library.VariantClear(copy)
    if vt & VT_ARRAY:
        return _array_from_variant(variant)
    if vt in (VT_EMPTY, VT_NULL):
        return None
    field = _INT_FIELDS.get(vt)
    if field is not None:
        return getattr(variant.v, field)
    if vt == VT_R8:
        return variant.v.dblVal
    if vt == VT_R4:
        return variant.v.fltVal
    if vt == VT_BSTR:
        return _com.read_bstr(variant.v.bstrVal)
    if vt == VT_BOOL:
        return variant.v.boolVal != 0
    if vt == VT_DATE:
        date = variant.v.dblVal
        try:
            return datetime_from_date(date)
        except (ValueError, OverflowError):
            return Variant(VT_DATE, date)  # a DATE no datetime can hold
    if vt == VT_CY:
        count = variant.v.llVal
        return _exact_decimal(abs(count), 4, count < 0)
    if vt == VT_DECIMAL:
        return _decimal_from_variant(variant)
    if vt in (VT_DISPATCH, VT_UNKNOWN):
        from . import _dispatch
        return _dispatch.wrap(variant.v.punkVal, vt == VT_DISPATCH)
    raise TypeError(f"VARTYPE {vt:#x} has no Python form")
