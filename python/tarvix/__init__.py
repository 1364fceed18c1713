"""Automation objects from Python: late binding through IDispatch over the
Tarvix platform library, with nothing compiled.

    import tarvix
    f = tarvix.Dispatch("Tarvix.SSFile")
    f.Initialize("notes.cfb", True)
    root = f.Root
    root.WriteLong("Count", 5)

See Dispatch for how names are bound, and the _variant module for how
values convert between Python and VARIANT. Failed calls raise ComError.
"""

from ._com import ComError
from ._dispatch import ClassNotRegistered, Dispatch, Unknown, initialize
from ._platform import PlatformNotFound
from ._variant import (VT_ARRAY, VT_BOOL, VT_BSTR, VT_BYREF, VT_CY, VT_DATE, VT_DECIMAL, VT_DISPATCH, VT_EMPTY,
                       VT_ERROR, VT_I1, VT_I2, VT_I4, VT_I8, VT_INT, VT_NULL, VT_R4, VT_R8, VT_UI1, VT_UI2, VT_UI4,
                       VT_UI8, VT_UINT, VT_UNKNOWN, VT_VARIANT, Missing, Variant)

__all__ = [
    "ClassNotRegistered", "ComError", "Dispatch", "Missing", "PlatformNotFound", "Unknown", "Variant", "initialize",
    "VT_ARRAY", "VT_BOOL", "VT_BSTR", "VT_BYREF", "VT_CY", "VT_DATE", "VT_DECIMAL", "VT_DISPATCH", "VT_EMPTY",
    "VT_ERROR", "VT_I1", "VT_I2", "VT_I4", "VT_I8", "VT_INT", "VT_NULL", "VT_R4", "VT_R8", "VT_UI1", "VT_UI2",
    "VT_UI4", "VT_UI8", "VT_UINT", "VT_UNKNOWN", "VT_VARIANT",
]
