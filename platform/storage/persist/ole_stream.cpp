// OleSaveToStream / OleLoadFromStream: an object kept in a stream as its
// class identifier followed by what its IPersistStream::Save writes.

#include "platform/storage/storage.h"

namespace {

// Any server kind will do; the runtime finds in-process ones.
constexpr DWORD kServerContext = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

}  // namespace

HRESULT OleSaveToStream(IPersistStream* object, IStream* stream) {
    if (stream == nullptr) return E_INVALIDARG;
    // No object: CLSID_NULL marks the empty place for a reader, and the
    // caller learns that nothing was saved.
    if (object == nullptr) {
        const HRESULT hr = WriteClassStm(stream, CLSID_NULL);
        return FAILED(hr) ? hr : OLE_E_BLANK;
    }
    CLSID clsid{};
    HRESULT hr = object->GetClassID(&clsid);
    if (FAILED(hr)) return hr;
    hr = WriteClassStm(stream, clsid);
    if (FAILED(hr)) return hr;
    return object->Save(stream, TRUE);
}

HRESULT OleLoadFromStream(IStream* stream, REFIID iid, void** ppv) {
    if (ppv == nullptr) return E_INVALIDARG;
    *ppv = nullptr;
    if (stream == nullptr) return E_INVALIDARG;
    CLSID clsid{};
    HRESULT hr = ReadClassStm(stream, &clsid);
    if (FAILED(hr)) return hr;
    // CLSID_NULL is the place of a blank object (see OleSaveToStream): no
    // class serves it.
    if (clsid == CLSID_NULL) return REGDB_E_CLASSNOTREG;
    IUnknown* object = nullptr;
    hr = CoCreateInstance(clsid, nullptr, kServerContext, iid, reinterpret_cast<void**>(&object));
    if (FAILED(hr)) return hr;
    IPersistStream* persist = nullptr;
    hr = object->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    if (SUCCEEDED(hr)) {
        hr = persist->Load(stream);
        persist->Release();
    }
    if (FAILED(hr)) {
        object->Release();
        return hr;
    }
    *ppv = object;
    return S_OK;
}
