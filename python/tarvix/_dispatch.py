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
    """The members of one interface, by name without regard to case."""

    __slots__ = ("name", "members")

    def __init__(self, name, members):
        self.name = name
        self.members = members


_types = {}
_types_lock = threading.Lock()


def _read_type(info):
    """The _Type of an ITypeInfo, from the cache when its GUID was read
    before."""
    attr = ctypes.POINTER(TYPEATTR)()
    _com.check(_com.call(info, _com.TI_GET_TYPE_ATTR, HRESULT, ctypes.c_void_p)(info, ctypes.byref(attr)),
               "ITypeInfo::GetTypeAttr")
    try:
        key = bytes(attr.contents.guid)
        with _types_lock:
            known = _types.get(key)
        if known is not None and key != bytes(16):
            return known
        members = {}
        for index in range(attr.contents.cFuncs):
            _read_function(info, index, members)
        found = _Type(_type_name(info), members)
        if key != bytes(16):
            with _types_lock:
                _types[key] = found
        return found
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
            known = False
            count = ctypes.c_uint32()
            pointer = self._pointer
            hr = _com.call(pointer, _com.GET_TYPE_INFO_COUNT, HRESULT, ctypes.c_void_p)(pointer, ctypes.byref(count))
            if hr >= 0 and count.value:
                info = ctypes.c_void_p()
                _com.check(_com.call(pointer, _com.GET_TYPE_INFO, HRESULT, ctypes.c_uint32, ctypes.c_uint32,
                                     ctypes.c_void_p)(pointer, 0, 0, ctypes.byref(info)), "IDispatch::GetTypeInfo")
                try:
                    known = _read_type(info)
                finally:
                    _com.release(info)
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
        if name.startswith("_"):
            raise AttributeError(name)
        members = self._members()
        if members is False:
            member = _Member(name, self._dispid_of(name))
            return _Method(self, member, DISPATCH_METHOD | DISPATCH_PROPERTYGET)
        member = members.members.get(name.lower())
        if member is None:
            raise AttributeError(f"{members.name} has no member {name!r}")
        if member.can_get and member.get_params == 0:
            return _invoke(self, member, DISPATCH_PROPERTYGET, (), {})
        if member.is_method:
            return _Method(self, member, DISPATCH_METHOD)
        if member.can_get:
            return _Method(self, member, DISPATCH_PROPERTYGET)
        raise AttributeError(f"{members.name}.{member.name} can only be assigned")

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


class _Method:
    """A method (or a property with parameters) of one object, callable."""

    __slots__ = ("_owner", "_member", "_flags")

    def __init__(self, owner, member, flags):
        self._owner = owner
        self._member = member
        self._flags = flags

    def __call__(self, *args, **named):
        return _invoke(self._owner, self._member, self._flags, args, named)

    def __repr__(self):
        return f"<tarvix method {self._member.name}>"


# IDispatch::Invoke with every pointer passed as an address.
_INVOKE_ARGS = (ctypes.c_int32, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint16, ctypes.c_void_p, ctypes.c_void_p,
                ctypes.c_void_p, ctypes.c_void_p)
_IID_NULL_ADDRESS = ctypes.addressof(_com.IID_NULL)
_PROPERTYPUT_ID = (ctypes.c_int32 * 1)(DISPID_PROPERTYPUT)


def _invoke(owner, member, flags, args, named, put=False):
    """IDispatch::Invoke of `member` with Python arguments; the result as a
    Python value. ComError on failure."""
    count = len(args) + len(named)
    values = (VARIANT * count)()
    params = DISPPARAMS()
    params.cArgs = count
    if count:
        params.rgvarg = values
    names = list(named)
    made = []  # the arguments made so far, cleared after the call
    try:
        if put:
            params.rgdispidNamedArgs = _PROPERTYPUT_ID
            params.cNamedArgs = 1
        elif names:
            ids = (ctypes.c_int32 * len(names))()
            for slot, name in enumerate(names):
                position = member.params.get(name.lower())
                if position is None:
                    raise TypeError(f"{member.name}() has no parameter {name!r}")
                ids[slot] = position
            params.rgdispidNamedArgs = ids
            params.cNamedArgs = len(names)
        for slot, name in enumerate(names):
            made.append(values[slot])
            _variant.to_variant(named[name], made[-1])
        for position, value in enumerate(args):
            made.append(values[count - 1 - position])
            _variant.to_variant(value, made[-1])
        result = VARIANT()
        excep = EXCEPINFO()
        argerr = ctypes.c_uint32(0xFFFFFFFF)
        pointer = owner._pointer
        invoker = owner._invoker
        if invoker is None:
            invoker = _com.call(pointer, _com.INVOKE, HRESULT, *_INVOKE_ARGS)
            object.__setattr__(owner, "_invoker", invoker)
        hr = invoker(
            pointer, member.dispid, _IID_NULL_ADDRESS, 0, flags, ctypes.addressof(params), ctypes.addressof(result),
            ctypes.addressof(excep), ctypes.addressof(argerr))
        if hr < 0:
            raise _invoke_error(hr, excep, argerr.value, member, count, names)
        try:
            return _variant.from_variant(result)
        finally:
            if _variant.owns_resources(result.vt):
                _platform.load().VariantClear(result)
    finally:
        for value in made:
            if _variant.owns_resources(value.vt):
                _platform.load().VariantClear(value)


def _invoke_error(hr, excep, argerr, member, count, names):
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
    # The GUID travels in the error object, when the object's dispatch left
    # it for the caller.
    posted = _com.error_with_info(code, where)
    return ComError(code, description or posted.description, source or posted.source,
                    helpfile or posted.helpfile, excep.dwHelpContext or posted.helpcontext, posted.guid,
                    where=where)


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
