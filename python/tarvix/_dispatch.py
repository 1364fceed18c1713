"""Late binding through IDispatch by name.

A ``Dispatch`` wraps one counted reference to an object's IDispatch and
releases it when the wrapper goes away. Which names the object has, and
whether a name is a property or a method, comes from the object's type
information (IDispatch::GetTypeInfo), read once per type and kept:

- reading an attribute that is a property without parameters gets it
  (DISPATCH_PROPERTYGET); a property with parameters or a method gives a
  callable;
- assigning an attribute puts the property (DISPATCH_PROPERTYPUT, or
  DISPATCH_PROPERTYPUTREF when the type has only that form);
- calling a method invokes it (DISPATCH_METHOD) with positional arguments,
  named ones as keyword arguments (matched to the parameter names without
  regard to case), and ``Missing`` or fewer arguments for omitted optional
  ones, which the object fills with their defaults.

An object without type information is reached by GetIDsOfNames: every
attribute is then a callable invoked as a method or property get.
"""

import ctypes
import functools
import struct
import threading

from . import _com, _platform, _variant
from ._com import ComError, HRESULT
from ._platform import DISPPARAMS, EXCEPINFO, FUNCDESC, GUID, TYPEATTR, VARIANT

DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT, DISPATCH_PROPERTYPUTREF = 1, 2, 4, 8
DISPID_PROPERTYPUT = -3
DISP_E_EXCEPTION = -2147352567  # 0x80020009
DISP_E_MEMBERNOTFOUND = -2147352573  # 0x80020003
PARAMFLAG_FRETVAL = 0x08
CLSCTX_INPROC_SERVER = 0x1
REGDB_E_CLASSNOTREG = -2147221164  # 0x80040154
REGDB_E_READREGDB = -2147221168  # 0x80040150
CO_E_CLASSSTRING = -2147221005  # 0x800401F3
_ARGERR_CODES = (-2147352571, -2147352572, -2147352566)  # DISP_E_TYPEMISMATCH, PARAMNOTFOUND, OVERFLOW


class ClassNotRegistered(ComError):
    """The class named by a ProgID or CLSID is not registered."""


def _registry_trouble(library):
    """Why the registry could not be read, in the platform's words (the file
    and line of a damaged hive or fragment)."""
    size = library.RegLastErrorTextUtf8(None, 0)
    buffer = ctypes.create_string_buffer(size + 1)
    library.RegLastErrorTextUtf8(buffer, size + 1)
    text = buffer.value.decode("utf-8", "replace")
    return f"the registry cannot be read: {text}" if text else "the registry cannot be read"


_apartment = threading.local()


def initialize():
    """Enters this thread into a single-threaded apartment (CoInitialize),
    once per thread; creation does it on its own first use."""
    if not getattr(_apartment, "entered", False):
        _com.check(_platform.load().CoInitialize(None), "CoInitialize")
        _apartment.entered = True


class _Member:
    """One name of a type: its DISPID and which forms it has."""

    __slots__ = ("name", "dispid", "get_params", "can_get", "can_put", "can_putref", "is_method", "params")

    def __init__(self, name, dispid):
        self.name = name
        self.dispid = dispid
        self.get_params = 0
        self.can_get = self.can_put = self.can_putref = self.is_method = False
        self.params = {}  # parameter name (lower case) -> its index, the DISPID of a named argument


class _Type:
    """The members of one interface, by name without regard to case, and
    what reading each spelling of a name does, once it was read."""

    __slots__ = ("name", "members", "reads")

    def __init__(self, name, members):
        self.name = name
        self.members = members
        self.reads = {}  # name as spelt -> (member, the Invoke flags of reading it; 0: a property get)

    def read_of(self, name):
        """(member, flags) of reading attribute `name`: flags 0 for a property
        get, else the flags of the callable it gives. AttributeError when
        there is no such member or it can only be assigned."""
        found = self.reads.get(name)
        if found is None:
            member = self.members.get(name.lower())
            if member is None:
                raise AttributeError(f"{self.name} has no member {name!r}")
            if member.can_get and member.get_params == 0:
                found = (member, 0)
            elif member.is_method:
                found = (member, DISPATCH_METHOD)
            elif member.can_get:
                found = (member, DISPATCH_PROPERTYGET)
            else:
                raise AttributeError(f"{self.name}.{member.name} can only be assigned")
            self.reads[name] = found
        return found


# (ITypeInfo address, the object's method-table address) -> its _Type. No
# reference to the type information is kept (it may live in a module that is
# unloaded); the method table in the key tells a type information object
# made later at a freed one's address from the one that was read.
_bindings = {}
_bindings_lock = threading.Lock()
_GET_TYPE_INFO_ARGS = (ctypes.c_uint32, ctypes.c_uint32, ctypes.c_void_p)


def _binding_of(pointer):
    """The _Type of the object `pointer` from its type information, or False
    when it has none. One GetTypeInfo per call; the members are read once
    per type information object."""
    info = ctypes.c_void_p()
    hr = _com.call(pointer, _com.GET_TYPE_INFO, HRESULT, *_GET_TYPE_INFO_ARGS)(pointer, 0, 0, ctypes.byref(info))
    if hr < 0 or not info.value:
        return False
    try:
        key = (info.value, ctypes.c_void_p.from_address(pointer).value)
        with _bindings_lock:
            known = _bindings.get(key)
        if known is None:
            known = _read_type(info)
            with _bindings_lock:
                known = _bindings.setdefault(key, known)
        return known
    finally:
        _com.release(info.value)


def _read_type(info):
    """The _Type of an ITypeInfo: its name and members."""
    attr = ctypes.POINTER(TYPEATTR)()
    _com.check(_com.call(info, _com.TI_GET_TYPE_ATTR, HRESULT, ctypes.c_void_p)(info, ctypes.byref(attr)),
               "ITypeInfo::GetTypeAttr")
    try:
        members = {}
        for index in range(attr.contents.cFuncs):
            _read_function(info, index, members)
        return _Type(_type_name(info), members)
    finally:
        _com.call(info, _com.TI_RELEASE_TYPE_ATTR, None, ctypes.c_void_p)(info, attr)


def _type_name(info):
    """The name of the type (GetDocumentation of MEMBERID_NIL)."""
    name = ctypes.c_void_p()
    hr = _com.call(info, _com.TI_GET_DOCUMENTATION, HRESULT, ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p,
                   ctypes.c_void_p, ctypes.c_void_p)(info, -1, ctypes.byref(name), None, None, None)
    return _com.take_bstr(name.value) if hr >= 0 and name.value else "object"


def _names(info, memid, count):
    """The member's name and its parameters' names (GetNames)."""
    names = (ctypes.c_void_p * max(count, 1))()
    got = ctypes.c_uint32()
    hr = _com.call(info, _com.TI_GET_NAMES, HRESULT, ctypes.c_int32, ctypes.c_void_p, ctypes.c_uint32,
                   ctypes.c_void_p)(info, memid, names, count, ctypes.byref(got))
    if hr < 0:
        return []
    return [_com.take_bstr(names[i]) for i in range(got.value)]


def _read_function(info, index, members):
    desc = ctypes.POINTER(FUNCDESC)()
    _com.check(_com.call(info, _com.TI_GET_FUNC_DESC, HRESULT, ctypes.c_uint32, ctypes.c_void_p)(
        info, index, ctypes.byref(desc)), "ITypeInfo::GetFuncDesc")
    try:
        func = desc.contents
        names = _names(info, func.memid, func.cParams + 1)
        if not names:
            return
        member = members.get(names[0].lower())
        if member is None:
            member = members[names[0].lower()] = _Member(names[0], func.memid)
        inputs = sum(1 for p in range(func.cParams)
                     if not func.lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FRETVAL)
        if func.invkind == DISPATCH_PROPERTYGET:
            member.can_get = True
            member.get_params = inputs
        elif func.invkind == DISPATCH_PROPERTYPUT:
            member.can_put = True
        elif func.invkind == DISPATCH_PROPERTYPUTREF:
            member.can_putref = True
        else:
            member.is_method = True
        for position, name in enumerate(names[1:]):
            member.params.setdefault(name.lower(), position)
    finally:
        _com.call(info, _com.TI_RELEASE_FUNC_DESC, None, ctypes.c_void_p)(info, desc)


class Unknown:
    """An object reference without IDispatch (for example a platform storage
    handed out by ``StoragePtr``). It can be passed back to methods that take
    an object, and is released when the wrapper goes away."""

    __slots__ = ("_pointer", "__weakref__")

    def __init__(self, pointer):
        self._pointer = pointer

    def __del__(self):
        _release_quietly(self._pointer)

    def __repr__(self):
        return f"<tarvix.Unknown at 0x{self._pointer:x}>"


def _release_quietly(pointer):
    # At interpreter exit the modules this needs may be gone already; the
    # reference then goes with the process.
    try:
        if pointer:
            _com.release(pointer)
    except Exception:
        pass


class Dispatch:
    """An automation object. ``Dispatch("Tarvix.SSFile")`` creates one by
    ProgID, ``Dispatch("{...}")`` by CLSID; ``ClassNotRegistered`` when the
    class is not registered. Wrappers of objects that methods return are
    made by the package."""

    __slots__ = ("_pointer", "_type", "_invoker", "__weakref__")

    def __init__(self, name):
        initialize()
        library = _platform.load()
        clsid = GUID()
        if name.startswith("{"):
            hr = library.CLSIDFromString(_com.wide(name), ctypes.byref(clsid))
        else:
            hr = library.CLSIDFromProgID(_com.wide(name), ctypes.byref(clsid))
        if hr == REGDB_E_READREGDB:
            raise ComError(hr, _registry_trouble(library), where=name)
        if hr < 0:
            raise ClassNotRegistered(hr, f"{name} is not a registered class (register its module with tarvix-regsvr)",
                                     where=name)
        pointer = ctypes.c_void_p()
        hr = library.CoCreateInstance(ctypes.byref(clsid), None, CLSCTX_INPROC_SERVER,
                                      ctypes.byref(_com.IID_IDispatch), ctypes.byref(pointer))
        if hr == REGDB_E_CLASSNOTREG:
            raise ClassNotRegistered(hr, f"{name} is not a registered class (register its module with tarvix-regsvr)",
                                     where=name)
        if hr == REGDB_E_READREGDB:
            raise ComError(hr, _registry_trouble(library), where=name)
        if hr < 0:
            raise _com.error_with_info(hr, f"creating {name}")
        object.__setattr__(self, "_pointer", pointer.value)
        object.__setattr__(self, "_type", None)
        object.__setattr__(self, "_invoker", None)

    @classmethod
    def _adopt(cls, pointer):
        """A wrapper taking over one reference to the IDispatch `pointer`."""
        made = object.__new__(cls)
        object.__setattr__(made, "_pointer", pointer)
        object.__setattr__(made, "_type", None)
        object.__setattr__(made, "_invoker", None)
        return made

    def __del__(self):
        _release_quietly(getattr(self, "_pointer", None))

    def _members(self):
        known = self._type
        if known is None:
            known = _binding_of(self._pointer)
            object.__setattr__(self, "_type", known)
        return known

    def _dispid_of(self, name):
        """The DISPID of `name` by GetIDsOfNames, for objects without type
        information."""
        dispid = ctypes.c_int32()
        text = _com.wide(name)
        names = (ctypes.c_void_p * 1)(ctypes.addressof(text))
        hr = _com.call(self._pointer, _com.GET_IDS_OF_NAMES, HRESULT, ctypes.POINTER(GUID), ctypes.c_void_p,
                       ctypes.c_uint32, ctypes.c_uint32, ctypes.c_void_p)(
            self._pointer, ctypes.byref(_com.IID_NULL), names, 1, 0, ctypes.byref(dispid))
        if hr < 0:
            raise AttributeError(f"the object has no member {name!r}")
        return dispid.value

    def __getattr__(self, name):
        # Only member names reach here; the wrapper's own slots start with an
        # underscore and are missing only while a failed creation unwinds.
        if name[:1] == "_":
            raise AttributeError(name)
        members = self._type
        if members is None:
            members = self._members()
        if members is False:
            member = _Member(name, self._dispid_of(name))
            return _Method(self, member, DISPATCH_METHOD | DISPATCH_PROPERTYGET)
        member, flags = members.read_of(name)
        if not flags:
            return _invoke(self, member, DISPATCH_PROPERTYGET, (), {})
        return _Method(self, member, flags)

    def __setattr__(self, name, value):
        members = self._members()
        if members is False:
            member = _Member(name, self._dispid_of(name))
            _invoke(self, member, DISPATCH_PROPERTYPUT, (value,), {}, put=True)
            return
        member = members.members.get(name.lower())
        if member is None:
            raise AttributeError(f"{members.name} has no member {name!r}")
        if member.can_put:
            flags = DISPATCH_PROPERTYPUT
        elif member.can_putref:
            flags = DISPATCH_PROPERTYPUTREF
        else:
            raise AttributeError(f"{members.name}.{member.name} is read-only")
        _invoke(self, member, flags, (value,), {}, put=True)

    def __dir__(self):
        members = self._members()
        return sorted(m.name for m in members.members.values()) if members else []

    def __eq__(self, other):
        if not isinstance(other, (Dispatch, Unknown)):
            return NotImplemented
        return _identity(self._pointer) == _identity(other._pointer)

    def __hash__(self):
        return hash(_identity(self._pointer))

    def __repr__(self):
        members = self._members()
        return f"<tarvix.Dispatch {members.name if members else 'object'} at 0x{self._pointer:x}>"


def _identity(pointer):
    """The object's IUnknown address, the same for every interface of it."""
    unknown = _com.query_interface(pointer, _com.IID_IUnknown)
    if unknown is None:
        return pointer
    _com.release(unknown)
    return unknown


def _call_member(owner, member, flags, *args, **named):
    return _invoke(owner, member, flags, args, named)


class _Method(functools.partial):
    """A method (or a property with parameters) of one object, callable:
    ``_Method(owner, member, flags)``. (A partial of _call_member: made for
    every attribute read, so made in C.)"""

    __slots__ = ()

    def __new__(cls, owner, member, flags):
        return super().__new__(cls, _call_member, owner, member, flags)

    def __repr__(self):
        return f"<tarvix method {self.args[1].name}>"


# IDispatch::Invoke with every pointer passed as an address.
_INVOKE_ARGS = (ctypes.c_int32, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint16, ctypes.c_void_p, ctypes.c_void_p,
                ctypes.c_void_p, ctypes.c_void_p)
_IID_NULL_ADDRESS = ctypes.addressof(_com.IID_NULL)
_PROPERTYPUT_ID = (ctypes.c_int32 * 1)(DISPID_PROPERTYPUT)
_PROPERTYPUT_ADDRESS = ctypes.addressof(_PROPERTYPUT_ID)
_FRAME_ARGUMENTS = 8  # arguments a reused call frame holds; longer calls get a frame of their own
_FRAME_TEXT = 2048  # bytes of lent strings a frame holds; longer ones get a buffer of their own


class _Frame:
    """The memory of one Invoke (arguments, DISPPARAMS, result, EXCEPINFO,
    argument error), made once and reused: building it costs more than the
    call. Frames are taken from a per-thread pool, so a call made while
    another is converting (a finaliser, another thread) gets its own."""

    __slots__ = ("count", "values", "values_address", "params", "params_address", "result", "result_address",
                 "excep", "excep_address", "argerr", "argerr_address", "strings", "text", "text_view", "text_address",
                 "text_used")

    def __init__(self, count):
        self.count = count
        self.values = (VARIANT * max(count, 1))()
        self.values_address = ctypes.addressof(self.values)
        self.params = DISPPARAMS()
        self.params.rgvarg = self.values
        self.params_address = ctypes.addressof(self.params)
        self.result = VARIANT()
        self.result_address = ctypes.addressof(self.result)
        self.excep = EXCEPINFO()
        self.excep_address = ctypes.addressof(self.excep)
        self.argerr = ctypes.c_uint32(0xFFFFFFFF)
        self.argerr_address = ctypes.addressof(self.argerr)
        self.strings = []  # what the call's arguments point at beyond the frame, kept until it returns
        self.text = bytearray(_FRAME_TEXT)  # the strings lent to the call, laid out as BSTRs
        self.text_view = (ctypes.c_char * _FRAME_TEXT).from_buffer(self.text)
        self.text_address = ctypes.addressof(self.text_view)
        self.text_used = 0

    def lend_bstr(self, text):
        """The address of a BSTR holding `text` in memory the package owns, for
        an argument the callee only reads (valid until the call returns).
        Laid out as the platform lays out its own: 8 header bytes with the
        byte length in the last four, the text, a 2-byte NUL. Short strings
        are made once per thread and kept (names are passed again and
        again); others go in the frame."""
        lent = _lent_strings()
        address = lent.get(text)
        if address is not None:
            return address
        units = text.encode("utf-16-le", "surrogatepass")
        size = len(units)
        if size <= _KEPT_STRING_BYTES and len(lent) < _KEPT_STRINGS:
            block = ctypes.create_string_buffer(bytes(4) + size.to_bytes(4, "little") + units, size + 10)
            address = lent[text] = ctypes.addressof(block) + 8
            _pools.kept.append(block)
            return address
        start = self.text_used
        end = start + size + 10
        if end > _FRAME_TEXT:
            block = ctypes.create_string_buffer(bytes(4) + size.to_bytes(4, "little") + units, size + 10)
            self.strings.append(block)
            return ctypes.addressof(block) + 8
        # The first four header bytes are never read.
        self.text[start + 4:end] = size.to_bytes(4, "little") + units + b"\0\0"
        self.text_used = (end + 7) & ~7
        return self.text_address + start + 8


_KEPT_STRING_BYTES = 128  # strings of up to 64 UTF-16 units are kept per thread...
_KEPT_STRINGS = 4096  # ...up to this many; the first ones stay (none is ever dropped while a call may use it)


def _lent_strings():
    """This thread's kept strings: text -> address of its BSTR."""
    lent = getattr(_pools, "lent", None)
    if lent is None:
        lent = _pools.lent = {}
        _pools.kept = []
    return lent


_pools = threading.local()


def _frame_pool():
    """This thread's frames not in use."""
    pool = getattr(_pools, "frames", None)
    if pool is None:
        pool = _pools.frames = []
    return pool


def _invoke(owner, member, flags, args, named, put=False):
    """IDispatch::Invoke of `member` with Python arguments; the result as a
    Python value. ComError on failure."""
    count = len(args) + len(named)
    pool = _frame_pool()
    frame = pool.pop() if pool and count <= _FRAME_ARGUMENTS else _Frame(max(count, _FRAME_ARGUMENTS))
    values = frame.values
    made = []  # the arguments that own what they hold, cleared after the call
    try:
        if put:
            _PARAMS.pack_into(frame.params, 8, _PROPERTYPUT_ADDRESS, count, 1)
        elif named:
            names = list(named)
            ids = (ctypes.c_int32 * len(names))()
            for slot, name in enumerate(names):
                position = member.params.get(name.lower())
                if position is None:
                    raise TypeError(f"{member.name}() has no parameter {name!r}")
                ids[slot] = position
            frame.strings.append(ids)
            _PARAMS.pack_into(frame.params, 8, ctypes.addressof(ids), count, len(names))
            # Named arguments take the first slots, in the order of their ids.
            args = args + tuple(named[name] for name in reversed(names))
        else:
            _PARAMS.pack_into(frame.params, 8, 0, count, 0)
        # Positional arguments go in reverse order, the last in slot 0.
        slot = count
        for value in args:
            slot -= 1
            kind = type(value)
            if kind is str:
                _POINTER.pack_into(values, slot * _VARIANT_SIZE, _variant.VT_BSTR, frame.lend_bstr(value))
            elif kind is int and -0x80000000 <= value <= 0x7FFFFFFF:
                _I4.pack_into(values, slot * _VARIANT_SIZE, _variant.VT_I4, value)
            else:
                _other_argument(value, values[slot], made)
        pointer = owner._pointer
        invoker = owner._invoker
        if invoker is None:
            invoker = _com.call(pointer, _com.INVOKE, HRESULT, *_INVOKE_ARGS)
            object.__setattr__(owner, "_invoker", invoker)
        hr = invoker(pointer, member.dispid, _IID_NULL_ADDRESS, 0, flags, frame.params_address, frame.result_address,
                     frame.excep_address, frame.argerr_address)
        if hr < 0:
            raise _invoke_error(hr, frame, member, count, list(named))
        result = frame.result
        vt, number = _I4.unpack_from(result)
        if vt == _variant.VT_I4:
            return number
        return _variant.take_variant(result)
    finally:
        if made:
            clear = _platform.load().VariantClear
            for value in made:
                clear(value)
        if frame.strings:
            frame.strings.clear()
        frame.text_used = 0
        if frame.count == _FRAME_ARGUMENTS:
            pool.append(frame)


_PARAMS = struct.Struct("<QII")  # DISPPARAMS after rgvarg: rgdispidNamedArgs, cArgs, cNamedArgs
_I4 = struct.Struct("<H6xi")  # a VARIANT of VT_I4
_POINTER = struct.Struct("<H6xQ")  # a VARIANT holding a pointer (VT_BSTR)
_VARIANT_SIZE = ctypes.sizeof(VARIANT)


def _other_argument(value, out, made):
    """Fills the argument VARIANT `out` with `value`, of a kind other than a
    string or a 32-bit integer (which _invoke lays down itself); when the
    VARIANT owns memory or references it is listed in `made` for
    clearing."""
    out.vt = _variant.VT_EMPTY
    _variant.to_variant(value, out)
    if _variant.owns_resources(out.vt):
        made.append(out)


def _invoke_error(hr, frame, member, count, names):
    excep = frame.excep
    argerr = frame.argerr.value
    frame.argerr.value = 0xFFFFFFFF
    where = member.name
    position = None
    if hr in _ARGERR_CODES and argerr < count:
        if argerr < len(names):
            where = f"{member.name}, argument {names[argerr]!r}"
        else:
            position = count - 1 - argerr
    if hr != DISP_E_EXCEPTION:
        error = _com.error_with_info(hr, where)
        error.argerr = position
        if position is not None:
            error.args = (f"{error.args[0]} [argument {position + 1}]",)
        return error
    if excep.pfnDeferredFillIn:
        excep.pfnDeferredFillIn(ctypes.byref(excep))
    code = excep.scode if excep.scode else (0x80040200 + excep.wCode if excep.wCode else hr)
    description = _com.take_bstr(excep.bstrDescription) or None
    source = _com.take_bstr(excep.bstrSource) or None
    helpfile = _com.take_bstr(excep.bstrHelpFile) or None
    context = excep.dwHelpContext
    ctypes.memset(frame.excep_address, 0, ctypes.sizeof(EXCEPINFO))  # the frame is reused
    # The GUID travels in the error object, when the object's dispatch left
    # it for the caller.
    posted = _com.error_with_info(code, where)
    return ComError(code, description or posted.description, source or posted.source,
                    helpfile or posted.helpfile, context or posted.helpcontext, posted.guid, where=where)


def interface_of(value):
    """The interface pointer a wrapper holds, or None for other values."""
    if isinstance(value, (Dispatch, Unknown)):
        return value._pointer
    return None


def wrap(pointer, is_dispatch):
    """A wrapper holding a new reference to an object pointer: a Dispatch
    when it answers for IDispatch, else an Unknown; None for a null
    pointer."""
    if not pointer:
        return None
    if is_dispatch:
        _com.add_ref(pointer)
        return Dispatch._adopt(pointer)
    dispatch = _com.query_interface(pointer, _com.IID_IDispatch)
    if dispatch is not None:
        return Dispatch._adopt(dispatch)
    _com.add_ref(pointer)
    return Unknown(pointer)
