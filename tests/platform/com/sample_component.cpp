// The sample component module: exports DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer, DllUnregisterServer and TypeLibraryDescription.
//
// It is also the template for writing a component on this platform. A
// module that serves classes has six pieces, each marked below:
//   1. a module-wide count of live objects and factory locks, which
//      DllCanUnloadNow reads so that the runtime may unload the module;
//   2. a description of its type library (TypeLibDescription), kept in the
//      module: interfaces with their methods in method-table order, DISPIDs,
//      parameter flags and defaults, enumerations and classes;
//   3. each class: a ComObject listing the interfaces it answers for, its
//      IDispatch part served from the type information (TypeInfoDispatch),
//      and ISupportErrorInfo when its methods post error information;
//   4. a class factory per class (IClassFactory), which may live as long as
//      the module;
//   5. the entry points the runtime looks up with dlsym (C linkage);
//   6. registration: DllRegisterServer writes the class keys under
//      HKEY_CLASSES_ROOT and registers the type library; DllUnregisterServer
//      removes them.
// Build such a module with -fno-gnu-unique (see com.h and CMakeLists.txt).
//
// Sample holds a name (initially "sample") and a mode. Add returns a + b;
// Describe returns the text (upper-cased when asked) followed by " x" and the
// scale; Fail posts error information with the given description, source
// "Tarvix.Sample.1", help file "sample.hlp", help context 7, and returns the
// code (E_FAIL for 0); Echo returns a copy of its argument; Combine returns
// the length of both names; NextDay returns *when + 1, or -1 for a null
// pointer; Mix returns s + u; CreateChild a new Sample named "child";
// IsObject whether the pointer is set; IsMissing whether the argument was
// omitted.
#include <atomic>
#include <mutex>
#include <string>

#include "platform/automation/typelib/typelib.h"
#include "platform/base/com_object.h"
#include "platform/com/com.h"
#include "platform/com/module_path.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "tests/platform/com/sample_component.h"

namespace {

// 1. The module count: live objects and factory locks.
std::atomic<long> g_module_count{0};
std::mutex g_typelib_mutex;
ITypeLib* g_typelib = nullptr;  // built on first use, released when the module goes idle

// 2. The type library. Each method lists its parameters: an out-parameter
// that is the result is VT_BYREF with PARAMFLAG_FOUT | PARAMFLAG_FRETVAL; an
// optional one carries PARAMFLAG_FOPT and, with PARAMFLAG_FHASDEFAULT, its
// default value.
constexpr ParamInfo kNameGet[] = {{u"name", VT_BYREF | VT_BSTR, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL}};
constexpr ParamInfo kNamePut[] = {{u"name", VT_BSTR, PARAMFLAG_FIN}};
constexpr ParamInfo kAdd[] = {
    {u"a", VT_I4, PARAMFLAG_FIN},
    {u"b", VT_I4, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, nullptr, {10}},
    {u"sum", VT_BYREF | VT_I4, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL},
};
constexpr ParamInfo kDescribe[] = {
    {u"text", VT_BSTR, PARAMFLAG_FIN},
    {u"upper", VT_BOOL, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, nullptr, {0}},
    {u"scale", VT_R8, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, nullptr, {0, 1.5}},
    {u"result", VT_BYREF | VT_BSTR, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL},
};
constexpr ParamInfo kFail[] = {
    {u"description", VT_BSTR, PARAMFLAG_FIN},
    {u"code", VT_I4, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, nullptr, {0}},
};
constexpr ParamInfo kEcho[] = {
    {u"value", VT_VARIANT, PARAMFLAG_FIN},
    {u"result", VT_BYREF | VT_VARIANT, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL},
};
constexpr ParamInfo kCombine[] = {
    {u"other", VT_DISPATCH, PARAMFLAG_FIN, u"ISample"},
    {u"total", VT_BYREF | VT_I4, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL},
};
constexpr ParamInfo kModeGet[] = {{u"mode", VT_BYREF | VT_I4, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, u"SampleMode"}};
constexpr ParamInfo kModePut[] = {{u"mode", VT_I4, PARAMFLAG_FIN, u"SampleMode"}};
constexpr ParamInfo kNextDay[] = {
    {u"when", VT_BYREF | VT_DATE, PARAMFLAG_FIN},
    {u"result", VT_BYREF | VT_DATE, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL},
};
constexpr ParamInfo kMix[] = {
    {u"s", VT_I2, PARAMFLAG_FIN},
    {u"u", VT_UI4, PARAMFLAG_FIN},
    {u"result", VT_BYREF | VT_R8, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL},
};
constexpr ParamInfo kCreateChild[] = {
    {u"child", VT_BYREF | VT_DISPATCH, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, u"ISample"}};
constexpr ParamInfo kIsObject[] = {
    {u"object", VT_UNKNOWN, PARAMFLAG_FIN},
    {u"result", VT_BYREF | VT_BOOL, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL},
};
constexpr ParamInfo kIsMissing[] = {
    {u"value", VT_VARIANT, PARAMFLAG_FIN | PARAMFLAG_FOPT},
    {u"missing", VT_BYREF | VT_BOOL, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL},
};

// The methods in method-table order (after IUnknown's and IDispatch's
// slots); DescribeMethod takes the member pointer so the description and the
// interface cannot drift apart. A property's get and put share one DISPID.
constexpr MethodInfo kMethods[] = {
    DescribeMethod<&ISample::get_Name>(u"Name", 1, INVOKE_PROPERTYGET, u"property Name", kNameGet),
    DescribeMethod<&ISample::put_Name>(u"Name", 1, INVOKE_PROPERTYPUT, u"property Name", kNamePut),
    DescribeMethod<&ISample::Add>(u"Add", 2, INVOKE_FUNC, u"method Add", kAdd),
    DescribeMethod<&ISample::Describe>(u"Describe", 3, INVOKE_FUNC, u"method Describe", kDescribe),
    DescribeMethod<&ISample::Fail>(u"Fail", 4, INVOKE_FUNC, u"method Fail", kFail),
    DescribeMethod<&ISample::Echo>(u"Echo", 5, INVOKE_FUNC, u"method Echo", kEcho),
    DescribeMethod<&ISample::Combine>(u"Combine", 6, INVOKE_FUNC, u"method Combine", kCombine),
    DescribeMethod<&ISample::get_Mode>(u"Mode", 7, INVOKE_PROPERTYGET, u"property Mode", kModeGet),
    DescribeMethod<&ISample::put_Mode>(u"Mode", 7, INVOKE_PROPERTYPUT, u"property Mode", kModePut),
    DescribeMethod<&ISample::NextDay>(u"NextDay", 8, INVOKE_FUNC, u"method NextDay", kNextDay),
    DescribeMethod<&ISample::Mix>(u"Mix", 9, INVOKE_FUNC, u"method Mix", kMix),
    DescribeMethod<&ISample::CreateChild>(u"CreateChild", 10, INVOKE_FUNC, u"method CreateChild", kCreateChild),
    DescribeMethod<&ISample::IsObject>(u"IsObject", 11, INVOKE_FUNC, u"method IsObject", kIsObject),
    DescribeMethod<&ISample::IsMissing>(u"IsMissing", 12, INVOKE_FUNC, u"method IsMissing", kIsMissing),
};

constexpr EnumMemberInfo kModes[] = {{u"smQuiet", smQuiet}, {u"smLoud", smLoud}, {u"smSilent", smSilent}};
constexpr const char16_t* kSampleInterfaces[] = {u"ISample"};

constexpr TypeInfoDescription kTypes[] = {
    {TKIND_ENUM, u"tagSampleMode", GUID_NULL, nullptr, 0, nullptr, 0, kModes, 3},
    {TKIND_ALIAS, u"SampleMode", GUID_SampleMode, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, u"tagSampleMode"},
    {TKIND_DISPATCH, u"ISample", IID_ISample, u"ISample Interface",
     TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE, kMethods,
     static_cast<WORD>(std::size(kMethods))},
    {TKIND_COCLASS, u"Sample", CLSID_Sample, u"Sample Class", TYPEFLAG_FCANCREATE, nullptr, 0, nullptr, 0,
     kSampleInterfaces, 1},
};

constexpr TypeLibDescription kLibrary{
    kTypeLibDescriptionFormat, u"SampleLib", LIBID_SampleLib, 1, 0, 0, u"Sample 1.0 Type Library", kTypes,
    static_cast<UINT>(std::size(kTypes))};

// The dispatch view of ISample from the module's own description.
ITypeInfo* SampleTypeInfo() {
    std::lock_guard lock(g_typelib_mutex);
    if (g_typelib == nullptr && FAILED(CreateTypeLibFromDescription(&kLibrary, &g_typelib))) return nullptr;
    ITypeInfo* info = nullptr;
    g_typelib->GetTypeInfoOfGuid(IID_ISample, &info);
    return info;
}

std::u16string Text(BSTR text) { return text == nullptr ? std::u16string() : std::u16string(text, SysStringLen(text)); }

// 3. The class. ComObject counts references and answers QueryInterface from
// kInterfaces; IUnknown is the first entry's pointer. A dual interface is
// also its own IDispatch. Each object counts once in the module count.
class Sample final : public ComObject<Sample, ISample, ISupportErrorInfo> {
public:
    static constexpr InterfaceEntry<Sample> kInterfaces[] = {
        Serves<Sample, ISample>(IID_ISample),
        Serves<Sample, ISample>(IID_IDispatch),
        Serves<Sample, ISupportErrorInfo>(IID_ISupportErrorInfo),
    };

    explicit Sample(ITypeInfo* info) : dispatch_(info) { ++g_module_count; }
    ~Sample() { --g_module_count; }

    // IDispatch, served from the type information of ISample.
    HRESULT GetTypeInfoCount(UINT* count) override { return dispatch_.GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
        return dispatch_.GetTypeInfo(index, lcid, info);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        return dispatch_.GetIDsOfNames(riid, names, count, lcid, ids);
    }
    HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep_info, UINT* arg_err) override {
        return dispatch_.Invoke(static_cast<ISample*>(this), member, riid, lcid, flags, params, result, excep_info,
                                arg_err);
    }

    // Which interfaces' failures come with error information.
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_ISample ? S_OK : S_FALSE; }

    HRESULT get_Name(BSTR* name) override {
        if (name == nullptr) return E_POINTER;
        *name = SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
        return *name != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT put_Name(BSTR name) override {
        name_ = Text(name);
        return S_OK;
    }
    HRESULT Add(LONG a, LONG b, LONG* sum) override {
        if (sum == nullptr) return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    HRESULT Describe(BSTR text, VARIANT_BOOL upper, double scale, BSTR* result) override {
        if (result == nullptr) return E_POINTER;
        std::u16string out = Text(text);
        if (upper != VARIANT_FALSE)
            for (char16_t& c : out)
                if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        VARIANT number;
        VariantInit(&number);
        number.vt = VT_R8;
        number.dblVal = scale;
        VARIANT number_text;
        VariantInit(&number_text);
        if (FAILED(VariantChangeType(&number_text, &number, 0, VT_BSTR))) return E_FAIL;
        out += u" x" + Text(number_text.bstrVal);
        VariantClear(&number_text);
        *result = SysAllocStringLen(out.data(), static_cast<UINT>(out.size()));
        return *result != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Fail(BSTR description, LONG code) override {
        ICreateErrorInfo* create = nullptr;
        if (SUCCEEDED(CreateErrorInfo(&create))) {
            create->SetGUID(IID_ISample);
            create->SetSource(const_cast<LPOLESTR>(kSampleProgID));
            create->SetDescription(description);
            create->SetHelpFile(const_cast<LPOLESTR>(u"sample.hlp"));
            create->SetHelpContext(7);
            IErrorInfo* info = nullptr;
            if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
                SetErrorInfo(0, info);
                info->Release();
            }
            create->Release();
        }
        return code != 0 ? code : E_FAIL;
    }
    HRESULT Echo(VARIANT value, VARIANT* result) override {
        if (result == nullptr) return E_POINTER;
        VariantInit(result);
        return VariantCopy(result, &value);
    }
    HRESULT Combine(ISample* other, LONG* total) override {
        if (other == nullptr || total == nullptr) return E_POINTER;
        BSTR other_name = nullptr;
        const HRESULT hr = other->get_Name(&other_name);
        if (FAILED(hr)) return hr;
        *total = static_cast<LONG>(name_.size() + SysStringLen(other_name));
        SysFreeString(other_name);
        return S_OK;
    }
    HRESULT get_Mode(SampleMode* mode) override {
        if (mode == nullptr) return E_POINTER;
        *mode = mode_;
        return S_OK;
    }
    HRESULT put_Mode(SampleMode mode) override {
        if (mode < smQuiet || mode > smSilent) return E_INVALIDARG;
        mode_ = mode;
        return S_OK;
    }
    HRESULT NextDay(DATE* when, DATE* result) override {
        if (result == nullptr) return E_POINTER;
        *result = when != nullptr ? *when + 1.0 : -1.0;
        return S_OK;
    }
    HRESULT Mix(SHORT s, ULONG u, double* result) override {
        if (result == nullptr) return E_POINTER;
        *result = static_cast<double>(s) + static_cast<double>(u);
        return S_OK;
    }
    HRESULT CreateChild(ISample** child) override {
        if (child == nullptr) return E_POINTER;
        ITypeInfo* info = SampleTypeInfo();
        auto* made = new Sample(info);
        if (info != nullptr) info->Release();
        made->name_ = u"child";
        *child = made;
        return S_OK;
    }
    HRESULT IsObject(IUnknown* object, VARIANT_BOOL* result) override {
        if (result == nullptr) return E_POINTER;
        *result = object != nullptr ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT IsMissing(VARIANT value, VARIANT_BOOL* missing) override {
        if (missing == nullptr) return E_POINTER;
        *missing = value.vt == VT_ERROR && value.scode == DISP_E_PARAMNOTFOUND ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

private:
    TypeInfoDispatch dispatch_;
    std::u16string name_ = u"sample";
    SampleMode mode_ = smQuiet;
};

// 4. The class factory. This one is a static object that lives as long as
// the module; LockServer keeps the module loaded while a client holds it.
class SampleFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object; its references do not count.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        ITypeInfo* info = SampleTypeInfo();
        auto* sample = new Sample(info);
        if (info != nullptr) info->Release();
        const HRESULT hr = sample->QueryInterface(riid, ppv);
        sample->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock) {
            ++g_module_count;
        } else {
            --g_module_count;
        }
        return S_OK;
    }
};

SampleFactory g_factory;

HRESULT ToHresult(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc); }

}  // namespace

// 5. The entry points.
extern "C" {

// Where LoadTypeLib finds the module's own type library.
const TypeLibDescription* TypeLibraryDescription() { return &kLibrary; }

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_Sample) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, ppv);
}

HRESULT DllCanUnloadNow() {
    if (g_module_count.load() != 0) return S_FALSE;
    std::lock_guard lock(g_typelib_mutex);
    if (g_typelib != nullptr) {
        g_typelib->Release();
        g_typelib = nullptr;
    }
    return S_OK;
}

// 6. Registration. The module registers the path it was loaded from.
HRESULT DllRegisterServer() {
    const std::u16string path = Utf8ToUtf16(ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
    if (path.empty()) return E_FAIL;
    const std::u16string clsid = GuidText(CLSID_Sample);
    const std::u16string class_key = u"CLSID\\" + clsid;
    RegDeleteTree(HKEY_CLASSES_ROOT, class_key.c_str());
    LONG rc = RegSetString(HKEY_CLASSES_ROOT, class_key, nullptr, u"Sample Class");
    if (rc == ERROR_SUCCESS) rc = RegSetString(HKEY_CLASSES_ROOT, class_key + u"\\ProgID", nullptr, kSampleProgID);
    if (rc == ERROR_SUCCESS)
        rc = RegSetString(HKEY_CLASSES_ROOT, class_key + u"\\VersionIndependentProgID", nullptr,
                          kSampleVersionIndependentProgID);
    if (rc == ERROR_SUCCESS) rc = RegSetString(HKEY_CLASSES_ROOT, class_key + u"\\InprocServer32", nullptr, path);
    if (rc == ERROR_SUCCESS)
        rc = RegSetString(HKEY_CLASSES_ROOT, class_key + u"\\InprocServer32", u"ThreadingModel", u"Apartment");
    if (rc == ERROR_SUCCESS)
        rc = RegSetString(HKEY_CLASSES_ROOT, class_key + u"\\TypeLib", nullptr, GuidText(LIBID_SampleLib));
    const std::u16string progid(kSampleProgID);
    const std::u16string independent(kSampleVersionIndependentProgID);
    if (rc == ERROR_SUCCESS) rc = RegSetString(HKEY_CLASSES_ROOT, progid, nullptr, u"Sample Class");
    if (rc == ERROR_SUCCESS) rc = RegSetString(HKEY_CLASSES_ROOT, progid + u"\\CLSID", nullptr, clsid);
    if (rc == ERROR_SUCCESS) rc = RegSetString(HKEY_CLASSES_ROOT, independent, nullptr, u"Sample Class");
    if (rc == ERROR_SUCCESS) rc = RegSetString(HKEY_CLASSES_ROOT, independent + u"\\CLSID", nullptr, clsid);
    if (rc == ERROR_SUCCESS) rc = RegSetString(HKEY_CLASSES_ROOT, independent + u"\\CurVer", nullptr, progid);
    if (rc != ERROR_SUCCESS) return ToHresult(rc);
    ITypeLib* lib = nullptr;
    HRESULT hr = CreateTypeLibFromDescription(&kLibrary, &lib);
    if (FAILED(hr)) return hr;
    hr = RegisterTypeLib(lib, path.c_str(), nullptr);
    lib->Release();
    return hr;
}

HRESULT DllUnregisterServer() {
    const std::u16string class_key = u"CLSID\\" + GuidText(CLSID_Sample);
    for (const std::u16string& key : {std::u16string(kSampleProgID), std::u16string(kSampleVersionIndependentProgID),
                                      class_key}) {
        const LONG rc = RegDeleteTree(HKEY_CLASSES_ROOT, key.c_str());
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return ToHresult(rc);
    }
    const HRESULT hr = UnRegisterTypeLib(LIBID_SampleLib, 1, 0, 0, SYS_WIN64);
    return hr == TYPE_E_LIBNOTREGISTERED ? S_OK : hr;
}

}  // extern "C"
