// Objects that methods hand out (storages, streams, element records) are
// made as any client makes them: by CLSID through the class registry, so
// they work only while the library is registered.
#pragma once

#include "library/method_guard.h"
#include "platform/com/com.h"

// CoCreateInstance(clsid, no outer object, CLSCTX_ALL, IID_IUnknown), then
// OleRun, then QueryInterface for `iid`. A failure of the creation (other
// than E_NOINTERFACE) or of OleRun raises HResultError with its HRESULT; a
// class that does not answer the interface raises HResultError(E_POINTER),
// the failure of using the object it did not give. Returns the one
// reference, which the caller owns.
template <typename I>
ComPtr<I> CreateLibraryObject(REFCLSID clsid, REFIID iid) {
    ComPtr<IUnknown> unknown;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.OutVoid());
    if (hr == E_NOINTERFACE) throw HResultError(E_POINTER);
    if (FAILED(hr)) throw HResultError(hr);
    ThrowIfFailed(OleRun(unknown.get()));
    ComPtr<I> object;
    if (FAILED(unknown.As(iid, &object))) throw HResultError(E_POINTER);
    return object;
}

// A new object of class `clsid` (CreateLibraryObject) that wraps `wrapped`
// through its Initialize (ISSStorage or ISSStream); a failing Initialize
// raises HResultError with the error information the new object posted.
template <typename I>
ComPtr<I> NewWrapperObject(REFCLSID clsid, REFIID iid, IUnknown* wrapped) {
    ComPtr<I> object = CreateLibraryObject<I>(clsid, iid);
    I* created = object.get();
    CallLibraryObject(created, iid, [&] { return created->Initialize(wrapped); });
    return object;
}
