// The C++ side of the Python client's benchmark: ISSStorage::ReadLong by
// name through IDispatch::Invoke, as a late-bound C++ client makes it. The
// DISPID is looked up once; every call builds its arguments (a new BSTR for
// the stream name and the default as VT_I4), invokes, reads the result and
// clears the arguments.
//
//   python_readlong_dispatch FILE CALLS REPEATS
//
// creates FILE with Tarvix ("Tarvix.SSFile", which must be registered in the
// registry TARVIX_REGISTRY_DIR names), writes the long 5 to the root's
// stream "Count", then prints, for each of REPEATS rounds, the CPU time in
// nanoseconds per call of CALLS ReadLong("Count", 0) calls, one a line (CPU
// time, so that a machine shared with other work counts only this
// program's share). Exit status 1
// when a call fails or returns another value.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/automation/automation.h"
#include "platform/com/com.h"
#include "platform/text/utf.h"

namespace {

DISPID IdOf(IDispatch* object, const char16_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    return id;
}

// Invokes `member` with `count` arguments given first to last; the result
// goes to *result when it is given.
HRESULT Call(IDispatch* object, DISPID member, WORD flags, VARIANT* args, UINT count, VARIANT* result) {
    DISPPARAMS params{args, nullptr, count, 0};
    return object->Invoke(member, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
}

double CpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

void SetText(VARIANT* v, const char16_t* text) {
    v->vt = VT_BSTR;
    v->bstrVal = SysAllocString(text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: python_readlong_dispatch FILE CALLS REPEATS\n");
        return 2;
    }
    const long calls = std::atol(argv[2]);
    const long repeats = std::atol(argv[3]);
    CoInitialize(nullptr);
    CLSID clsid;
    IDispatch* file = nullptr;
    if (FAILED(CLSIDFromProgID(u"Tarvix.SSFile", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&file)))) {
        std::fprintf(stderr, "Tarvix.SSFile cannot be created\n");
        return 1;
    }
    // Initialize(FILE, True), then Root.
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_BOOL;
    args[0].boolVal = VARIANT_TRUE;
    SetText(&args[1], Utf8ToUtf16(argv[1]).c_str());
    HRESULT hr = Call(file, IdOf(file, u"Initialize"), DISPATCH_METHOD, args, 2, nullptr);
    VariantClear(&args[1]);
    VARIANT root;
    VariantInit(&root);
    if (SUCCEEDED(hr)) hr = Call(file, IdOf(file, u"Root"), DISPATCH_PROPERTYGET, nullptr, 0, &root);
    if (FAILED(hr) || root.vt != VT_DISPATCH) {
        std::fprintf(stderr, "the file cannot be opened: 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    IDispatch* storage = root.pdispVal;
    args[0].vt = VT_I4;
    args[0].lVal = 5;
    SetText(&args[1], u"Count");
    hr = Call(storage, IdOf(storage, u"WriteLong"), DISPATCH_METHOD, args, 2, nullptr);
    VariantClear(&args[1]);
    const DISPID read_long = IdOf(storage, u"ReadLong");
    for (long round = 0; round < repeats && SUCCEEDED(hr); ++round) {
        const double start = CpuNanoseconds();
        for (long i = 0; i < calls; ++i) {
            args[0].vt = VT_I4;
            args[0].lVal = 0;
            SetText(&args[1], u"Count");
            VARIANT result;
            VariantInit(&result);
            hr = Call(storage, read_long, DISPATCH_METHOD, args, 2, &result);
            VariantClear(&args[1]);
            if (FAILED(hr) || result.vt != VT_I4 || result.lVal != 5) {
                std::fprintf(stderr, "ReadLong failed: 0x%08X\n", static_cast<unsigned>(hr));
                hr = E_FAIL;
                break;
            }
        }
        if (SUCCEEDED(hr)) std::printf("%.1f\n", (CpuNanoseconds() - start) / static_cast<double>(calls));
    }
    VariantClear(&root);
    file->Release();
    CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 1;
}
