#include "library/ss_stream.h"

HRESULT CSSStream::get_StreamPtr(IUnknown** pVal) { return HeldPointer(kIdentity, stream_, pVal); }

HRESULT CSSStream::Initialize(IUnknown* ipStream) {
    return WrapGiven(kIdentity, ipStream, IID_IStream, false, &stream_);
}

HRESULT CSSStream::Attach(IUnknown* ipStream) { return WrapGiven(kIdentity, ipStream, IID_IStream, true, &stream_); }

HRESULT CSSStream::Detach(IUnknown** pipStream) { return DetachHeld(&stream_, pipStream); }
