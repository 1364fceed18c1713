// The error convention every method of the library's classes follows.
//
// A method checks its arguments first and returns E_POINTER, E_INVALIDARG
// or E_NOINTERFACE at once, posting nothing. It then runs its work inside
// RunGuarded, which turns every exception into an HRESULT and posts error
// information for the calling thread:
//
//   HResultError        the error object's description (else the message
//                       text for the HRESULT), the error object's GUID (else
//                       GUID_NULL), the error's HRESULT
//   CExceptionMessage   its text, the class's IID, its HRESULT
//                       (DISP_E_EXCEPTION when 0)
//   allocation failure  (std::bad_alloc, or std::length_error for a size no
//                       allocation can have) by the class's rule: E_OUTOFMEMORY
//                       with its message text and the class's IID, or the
//                       unknown-kind outcome below
//   std::exception      its what() text, the class's IID, E_FAIL
//   anything else       "Unknown Exception in IID_<interface>", the class's
//                       IID, DISP_E_EXCEPTION
//
// The source of every posted record is the ProgID registered for the
// class's CLSID.
#pragma once

#include <string>
#include <utility>

#include "platform/automation/automation.h"
#include "platform/base/com_ptr.h"

// What a class's guard posts with.
struct ClassIdentity {
    enum class OnAllocationFailure { kUnknownKind, kOutOfMemory };

    const CLSID* clsid;
    const IID* iid;
    const char* unknown_text;  // "Unknown Exception in IID_ISSFile" ...
    OnAllocationFailure allocation_failure;
};

// A failing call: a platform call (no error object), or a call on one of the
// library's own objects (with the error object it posted, if it did).
class HResultError {
public:
    explicit HResultError(HRESULT hr, ComPtr<IErrorInfo> info = {}) noexcept : hr_(hr), info_(std::move(info)) {}
    HRESULT hr() const noexcept { return hr_; }
    IErrorInfo* info() const noexcept { return info_.get(); }

private:
    HRESULT hr_;
    ComPtr<IErrorInfo> info_;
};

// A failure the library describes itself: text in Windows-1252 and the
// HRESULT to return (0 stands for DISP_E_EXCEPTION).
class CExceptionMessage {
public:
    CExceptionMessage(std::string text, HRESULT hr) : text_(std::move(text)), hr_(hr) {}
    const std::string& text() const noexcept { return text_; }
    HRESULT hr() const noexcept { return hr_; }

private:
    std::string text_;
    HRESULT hr_;
};

// Posts an error object (GUID `iid`, source the ProgID registered for
// `clsid` when there is one, description `text`, "Unknown Error" for a null
// text) with SetErrorInfo and returns `hr`, or DISP_E_EXCEPTION when hr is
// 0. When no error object can be made, only the return value is given.
HRESULT PostErrorInfo(REFCLSID clsid, const char16_t* text, REFIID iid, HRESULT hr) noexcept;

// Turns the exception being handled (call only inside a catch block) into
// an HRESULT with posted error information, by the table above.
HRESULT ReportCurrentException(const ClassIdentity& who) noexcept;

// Runs `work` (returning the method's HRESULT on success) under the guard.
template <typename Work>
HRESULT RunGuarded(const ClassIdentity& who, Work&& work) noexcept {
    try {
        return std::forward<Work>(work)();
    } catch (...) {
        return ReportCurrentException(who);
    }
}

// Raises HResultError(hr) for a failed HRESULT.
inline void ThrowIfFailed(HRESULT hr) {
    if (FAILED(hr)) throw HResultError(hr);
}

// The error object `object` posted for a failed call through `iid`: taken
// from the thread's slot when the object says (ISupportErrorInfo) that calls
// through `iid` post one; none otherwise.
ComPtr<IErrorInfo> TakePostedErrorInfo(IUnknown* object, REFIID iid);

// Calls one of the library's own objects through interface `iid`: clears the
// thread's error slot first, so that a record left by an earlier call is
// never mistaken for this call's, and raises a failure as HResultError with
// the error object the callee posted.
template <typename Call>
void CallLibraryObject(IUnknown* object, REFIID iid, Call&& call) {
    SetErrorInfo(0, nullptr);
    const HRESULT hr = std::forward<Call>(call)();
    if (FAILED(hr)) throw HResultError(hr, TakePostedErrorInfo(object, iid));
}
