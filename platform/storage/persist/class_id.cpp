// WriteClassStm / ReadClassStm keep a class identifier as 16 bytes in a
// stream: Data1 (4 bytes), Data2 (2), Data3 (2) little-endian, then Data4's
// 8 bytes as they are. WriteClassStg / ReadClassStg use the class field of a
// storage's directory entry.

#include "platform/storage/storage.h"

namespace {

constexpr ULONG kClassIdBytes = 16;

// Shifts instead of copying memory, so the byte order does not depend on the host: Data1
// 0x12345678 becomes 78 56 34 12. out must have room for kClassIdBytes.
void Encode(REFCLSID clsid, BYTE* out) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(clsid.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) out[4 + i] = static_cast<BYTE>(clsid.Data2 >> (8 * i));
    for (int i = 0; i < 2; ++i) out[6 + i] = static_cast<BYTE>(clsid.Data3 >> (8 * i));
    for (int i = 0; i < 8; ++i) out[8 + i] = clsid.Data4[i];
}

// Inverse of Encode. Data1 is built by OR-ing bytes in, which relies on clsid starting zeroed.
CLSID Decode(const BYTE* in) {
    CLSID clsid{};
    for (int i = 0; i < 4; ++i) clsid.Data1 |= static_cast<DWORD>(in[i]) << (8 * i);
    clsid.Data2 = static_cast<WORD>(in[4] | in[5] << 8);
    clsid.Data3 = static_cast<WORD>(in[6] | in[7] << 8);
    for (int i = 0; i < 8; ++i) clsid.Data4[i] = in[8 + i];
    return clsid;
}

}  // namespace

HRESULT WriteClassStm(IStream* stream, REFCLSID clsid) {
    if (stream == nullptr) return E_INVALIDARG;
    BYTE bytes[kClassIdBytes];
    Encode(clsid, bytes);
    ULONG written = 0;
    const HRESULT hr = stream->Write(bytes, kClassIdBytes, &written);
    if (FAILED(hr)) return hr;
    // A stream may report success yet take fewer bytes; that counts as a full medium.
    return written == kClassIdBytes ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadClassStm(IStream* stream, CLSID* clsid) {
    if (stream == nullptr || clsid == nullptr) return E_INVALIDARG;
    BYTE bytes[kClassIdBytes];
    ULONG read = 0;
    const HRESULT hr = stream->Read(bytes, kClassIdBytes, &read);
    // A short read can come with a success code, so the count is checked too. Either way the
    // caller gets CLSID_NULL, not a partly decoded identifier.
    if (FAILED(hr) || read != kClassIdBytes) {
        *clsid = CLSID_NULL;
        return FAILED(hr) ? hr : STG_E_READFAULT;
    }
    *clsid = Decode(bytes);
    return S_OK;
}

HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid) {
    if (storage == nullptr) return E_INVALIDARG;
    return storage->SetClass(clsid);
}

HRESULT ReadClassStg(IStorage* storage, CLSID* clsid) {
    if (storage == nullptr || clsid == nullptr) return E_INVALIDARG;
    // Zeroed so that pwcsName is null if Stat fails without filling it in; CoTaskMemFree accepts
    // null.
    STATSTG stat{};
    const HRESULT hr = storage->Stat(&stat, STATFLAG_NONAME);
    CoTaskMemFree(stat.pwcsName);
    *clsid = SUCCEEDED(hr) ? stat.clsid : CLSID_NULL;
    // Stat's own result is passed on, with CLSID_NULL stored when it failed.
    return hr;
}
