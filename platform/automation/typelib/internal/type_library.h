// The type library object and its type information, built from a
// TypeLibDescription. Internal to the type-library layer.
//
// One reference count covers the library and every ITypeInfo it hands out:
// type information objects are parts of the library and forward AddRef and
// Release to it, so the description (and the module that holds it) stays
// loaded while any of them is referenced.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/typelib/typeinfo.h"
#include "platform/automation/typelib/typelib_description.h"
#include "platform/base/com_object.h"

class TypeLibrary;

// How Invoke treats one parameter, worked out once from its description.
struct ParamPlan {
    VARTYPE vt = VT_EMPTY;  // base type: VT_I4 for enumerations, VT_DISPATCH / VT_UNKNOWN for interfaces
    bool byref = false;     // the C++ parameter is a pointer
    bool out = false;
    bool retval = false;
    bool optional = false;
    bool has_default = false;
    const IID* iid = nullptr;  // interface asked for with QueryInterface, or null
    VARIANT default_value{};   // owned; VT_EMPTY when there is none
};

struct MethodPlan {
    std::vector<ParamPlan> params;
    std::vector<UINT> dispatch_params;  // indices of the parameters a caller passes (all but [retval])
    int retval = -1;                    // index of the [retval] parameter, or -1
};

// One view of one type: the dispatch view (or the only view) of a type, or
// the method-table view of a dual interface.
class TypeInformation final : public ITypeInfo {
public:
    TypeInformation(TypeLibrary* library, UINT index, bool interface_view);
    ~TypeInformation();
    TypeInformation(const TypeInformation&) = delete;
    TypeInformation& operator=(const TypeInformation&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetTypeAttr(TYPEATTR** attr) override;
    HRESULT GetTypeComp(ITypeComp** comp) override;
    HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
    HRESULT GetVarDesc(UINT index, VARDESC** desc) override;
    HRESULT GetNames(MEMBERID memid, BSTR* names, UINT max_names, UINT* count) override;
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override;
    HRESULT GetImplTypeFlags(UINT index, INT* flags) override;
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
    HRESULT Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep_info, UINT* arg_err) override;
    HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc_string, DWORD* help_context,
                             BSTR* help_file) override;
    HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND kind, BSTR* dll_name, BSTR* name, WORD* ordinal) override;
    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;
    HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND kind, void** address) override;
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT GetMops(MEMBERID memid, BSTR* mops) override;
    HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
    void ReleaseTypeAttr(TYPEATTR* attr) override;
    void ReleaseFuncDesc(FUNCDESC* desc) override;
    void ReleaseVarDesc(VARDESC* desc) override;

    const TypeInfoDescription& Description() const { return *description_; }

private:
    void BuildAttributes();
    void BuildMethods();
    void BuildMembers();
    TYPEDESC TypeOf(VARTYPE vt, const char16_t* type_name, bool byref);
    const MethodInfo* FindMethodById(MEMBERID memid) const;
    int SelectMethod(MEMBERID memid, WORD flags) const;
    HRESULT BindArguments(const MethodPlan& plan, DISPPARAMS* params, bool put, VARIANT* args, VARIANT* owned,
                          VARIANT* retval, UINT* arg_err) const;

    TypeLibrary* library_;
    UINT index_;
    bool interface_view_;
    const TypeInfoDescription* description_;
    TYPEATTR attr_{};
    std::vector<FUNCDESC> funcs_;
    std::vector<std::unique_ptr<ELEMDESC[]>> func_params_;
    std::vector<MethodPlan> plans_;
    std::deque<TYPEDESC> pointees_;
    std::deque<PARAMDESCEX> defaults_;
    std::vector<VARDESC> vars_;
    std::deque<VARIANT> var_values_;
};

class TypeLibrary final : public ComObject<TypeLibrary, ITypeLib> {
public:
    static constexpr InterfaceEntry<TypeLibrary> kInterfaces[] = {Serves<TypeLibrary, ITypeLib>(IID_ITypeLib)};

    // Checks the description; E_INVALIDARG when it is malformed. `module` is
    // a dlopen handle the library closes when it goes, or null.
    static HRESULT Create(const TypeLibDescription* description, void* module, ITypeLib** lib);

    UINT GetTypeInfoCount() override;
    HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override;
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override;
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override;
    HRESULT GetLibAttr(TLIBATTR** attr) override;
    HRESULT GetTypeComp(ITypeComp** comp) override;
    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc_string, DWORD* help_context, BSTR* help_file) override;
    HRESULT IsName(LPOLESTR name, ULONG hash, BOOL* found) override;
    HRESULT FindName(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids, USHORT* found) override;
    void ReleaseTLibAttr(TLIBATTR* attr) override;

    const TypeLibDescription& Description() const { return *description_; }
    // The index of the type called `name`, or -1.
    int FindType(const char16_t* name) const;
    // Main view of type `index`, or the method-table view of a dual
    // interface; null when there is none.
    TypeInformation* View(UINT index, bool interface_view) const;

    // hreftype values: a type's index, or the index plus this flag for the
    // method-table view of a dual interface.
    static constexpr HREFTYPE kInterfaceViewFlag = 0x10000;

    ~TypeLibrary();

private:
    TypeLibrary(const TypeLibDescription* description, void* module);

    const TypeLibDescription* description_;
    void* module_;
    TLIBATTR attr_{};
    std::vector<std::unique_ptr<TypeInformation>> views_;
    std::vector<std::unique_ptr<TypeInformation>> interface_views_;
};

// Case-insensitive comparison of member and type names (ASCII letters fold).
bool SameName(const char16_t* a, const char16_t* b);
// A new BSTR copy of `text` (null gives null).
BSTR CopyBstr(const char16_t* text);
