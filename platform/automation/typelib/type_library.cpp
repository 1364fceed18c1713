/*
 * Exposes a static library description as an ITypeLib. Create first validates the whole
 * description, and the views rely on that: they resolve type names and follow pointers without
 * checking again. The constructor then builds one view for each type and a second one for dual
 * interfaces, both kept at the type's index. Lookups by index, GUID or name return these shared
 * views and count each reference on the library, whose destructor drops them before closing the
 * module.
 */
#include "platform/automation/typelib/internal/type_library.h"

#include <dlfcn.h>

#include "platform/automation/typelib/typelib.h"
#include "platform/text/ascii.h"

namespace {

bool IsInterfaceKind(TYPEKIND kind) { return kind == TKIND_INTERFACE || kind == TKIND_DISPATCH; }

// Checks one parameter against what binding assumes: a [retval] must be last and by reference, and
// an [out] must be by reference, since the method writes through it. A named type must exist in
// this library, because TypeOf uses the result of FindType as an index.
bool ValidParam(const TypeLibDescription& lib, const ParamInfo& param, bool last) {
    if (param.name == nullptr) return false;
    const bool byref = (param.vt & VT_BYREF) != 0;
    if ((param.flags & PARAMFLAG_FRETVAL) != 0 && (!last || !byref)) return false;
    if ((param.flags & PARAMFLAG_FOUT) != 0 && !byref) return false;
    if (param.type_name != nullptr) {
        bool found = false;
        for (UINT i = 0; i < lib.type_count && !found; ++i) found = SameName(lib.types[i].name, param.type_name);
        if (!found) return false;
    }
    return true;
}

// Checks one type and everything it points to. Each nonzero count needs its array, though a zero
// count may come with a null pointer.
bool ValidType(const TypeLibDescription& lib, const TypeInfoDescription& type) {
    if (type.name == nullptr) return false;
    switch (type.kind) {
    case TKIND_ENUM:
    case TKIND_INTERFACE:
    case TKIND_DISPATCH:
    case TKIND_COCLASS:
    case TKIND_ALIAS:
        break;
    default:
        return false;
    }
    if (type.method_count > 0 && type.methods == nullptr) return false;
    for (WORD m = 0; m < type.method_count; ++m) {
        const MethodInfo& method = type.methods[m];
        // Invoke calls this pointer without testing it, so a method without an implementation
        // makes the whole description invalid.
        if (method.name == nullptr || method.invoke == nullptr) return false;
        if (method.param_count > 0 && method.params == nullptr) return false;
        for (USHORT p = 0; p < method.param_count; ++p)
            if (!ValidParam(lib, method.params[p], p + 1 == method.param_count)) return false;
    }
    if (type.member_count > 0 && type.members == nullptr) return false;
    for (WORD m = 0; m < type.member_count; ++m)
        if (type.members[m].name == nullptr) return false;
    if (type.interface_count > 0 && type.interfaces == nullptr) return false;
    for (WORD i = 0; i < type.interface_count; ++i) {
        if (type.interfaces[i] == nullptr) return false;
        bool found = false;
        // The listed interfaces must be interface or dispatch types of this library; naming an
        // enumeration, for example, fails. GetRefTypeOfImplType later turns the found index into a
        // reference without a check.
        for (UINT t = 0; t < lib.type_count && !found; ++t)
            found = IsInterfaceKind(lib.types[t].kind) && SameName(lib.types[t].name, type.interfaces[i]);
        if (!found) return false;
    }
    if (type.kind == TKIND_ALIAS) {
        if (type.alias_of == nullptr) return false;
        bool found = false;
        // BuildAttributes resolves the alias target while the view is constructed, when there is
        // no way to report a failure.
        for (UINT t = 0; t < lib.type_count && !found; ++t) found = SameName(lib.types[t].name, type.alias_of);
        if (!found) return false;
    }
    return true;
}

bool ValidDescription(const TypeLibDescription* lib) {
    // The format is compared before the other fields are read, so a description of another layout
    // is refused early. One bad type rejects the whole library.
    if (lib == nullptr || lib->format != kTypeLibDescriptionFormat || lib->name == nullptr) return false;
    if (lib->type_count > 0xFFFF || (lib->type_count > 0 && lib->types == nullptr)) return false;
    for (UINT i = 0; i < lib->type_count; ++i)
        if (!ValidType(*lib, lib->types[i])) return false;
    return true;
}

}  // namespace

// Compares names without regard to ASCII case; other characters must match exactly. A null name
// matches nothing, not even another null.
bool SameName(const char16_t* a, const char16_t* b) {
    if (a == nullptr || b == nullptr) return false;
    for (; *a != u'\0' && *b != u'\0'; ++a, ++b)
        if (AsciiUpper(*a) != AsciiUpper(*b)) return false;
    // The loop ends at the first terminator, so the names are equal just when both have ended:
    // "abc" against "abcd" compares the terminator with 'd' and fails.
    return *a == *b;
}

// Returns a new string that the caller frees, or null for null, so an absent help text stays
// absent instead of becoming empty.
BSTR CopyBstr(const char16_t* text) { return text == nullptr ? nullptr : SysAllocString(text); }

// Takes a description that Create has validated. The description pointer is set in the initializer
// list because the views constructed below already read it through this object.
TypeLibrary::TypeLibrary(const TypeLibDescription* description, void* module)
    : description_(description), module_(module) {
    attr_.guid = description->libid;
    attr_.lcid = description->lcid;
    attr_.syskind = SYS_WIN64;
    attr_.wMajorVerNum = description->major_version;
    attr_.wMinorVerNum = description->minor_version;
    attr_.wLibFlags = LIBFLAG_FHASDISKIMAGE;
    views_.reserve(description->type_count);
    interface_views_.reserve(description->type_count);
    for (UINT i = 0; i < description->type_count; ++i) {
        views_.push_back(std::make_unique<TypeInformation>(this, i, false));
        const TypeInfoDescription& type = description->types[i];
        const bool dual = type.kind == TKIND_DISPATCH && (type.flags & TYPEFLAG_FDUAL) != 0;
        // Types that are not dual get a null entry, which keeps both lists at the same indices as
        // the description.
        interface_views_.push_back(dual ? std::make_unique<TypeInformation>(this, i, true) : nullptr);
    }
}

// The views point into the description, which may be part of the module's own data, so they must
// be gone before the module is closed.
TypeLibrary::~TypeLibrary() {
    views_.clear();
    interface_views_.clear();
    if (module_ != nullptr) ::dlclose(module_);
}

// On success the library takes over the module handle and closes it when destroyed. On failure the
// handle is left untouched and remains the caller's to close.
HRESULT TypeLibrary::Create(const TypeLibDescription* description, void* module, ITypeLib** lib) {
    if (lib == nullptr) return E_INVALIDARG;
    *lib = nullptr;
    if (!ValidDescription(description)) return E_INVALIDARG;
    *lib = new TypeLibrary(description, module);
    return S_OK;
}

UINT TypeLibrary::GetTypeInfoCount() { return description_->type_count; }

HRESULT TypeLibrary::GetTypeInfo(UINT index, ITypeInfo** info) {
    if (info == nullptr) return E_INVALIDARG;
    *info = nullptr;
    if (index >= description_->type_count) return TYPE_E_ELEMENTNOTFOUND;
    *info = views_[index].get();
    // A view's AddRef forwards to the library, so counting here directly has the same effect, and
    // releasing the view later balances it.
    AddRef();
    return S_OK;
}

HRESULT TypeLibrary::GetTypeInfoType(UINT index, TYPEKIND* kind) {
    if (kind == nullptr) return E_INVALIDARG;
    if (index >= description_->type_count) return TYPE_E_ELEMENTNOTFOUND;
    *kind = description_->types[index].kind;
    return S_OK;
}

// Returns the first type with this GUID, always through its ordinary face; the vtable face of a
// dual interface is reached from there with GetRefTypeOfImplType(-1).
HRESULT TypeLibrary::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) {
    if (info == nullptr) return E_INVALIDARG;
    *info = nullptr;
    if (guid == GUID_NULL) return TYPE_E_ELEMENTNOTFOUND;  // types declared without a GUID
    for (UINT i = 0; i < description_->type_count; ++i) {
        if (description_->types[i].guid == guid) return GetTypeInfo(i, info);
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeLibrary::GetLibAttr(TLIBATTR** attr) {
    if (attr == nullptr) return E_INVALIDARG;
    *attr = &attr_;
    return S_OK;
}

HRESULT TypeLibrary::GetTypeComp(ITypeComp** comp) {
    if (comp != nullptr) *comp = nullptr;
    return E_NOTIMPL;
}

// Index -1 describes the library itself, other indices one of its types. Each output may be null,
// and the returned strings belong to the caller.
HRESULT TypeLibrary::GetDocumentation(INT index, BSTR* name, BSTR* doc_string, DWORD* help_context,
                                      BSTR* help_file) {
    const char16_t* item_name = nullptr;
    const char16_t* item_help = nullptr;
    if (index == -1) {
        item_name = description_->name;
        item_help = description_->help;
    } else if (index >= 0 && static_cast<UINT>(index) < description_->type_count) {
        item_name = description_->types[index].name;
        item_help = description_->types[index].help;
    } else {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    if (name != nullptr) *name = CopyBstr(item_name);
    if (doc_string != nullptr) *doc_string = CopyBstr(item_help);
    if (help_context != nullptr) *help_context = 0;
    if (help_file != nullptr) *help_file = nullptr;
    return S_OK;
}

// Asks FindName for at most one match and drops the reference that came with it, leaving just the
// yes or no.
HRESULT TypeLibrary::IsName(LPOLESTR name, ULONG, BOOL* found) {
    if (name == nullptr || found == nullptr) return E_INVALIDARG;
    USHORT count = 1;
    ITypeInfo* info = nullptr;
    MEMBERID id = 0;
    const HRESULT hr = FindName(name, 0, &info, &id, &count);
    if (FAILED(hr)) return hr;
    if (count > 0) info->Release();
    *found = count > 0 ? TRUE : FALSE;
    return S_OK;
}

// On entry *found is the capacity of both arrays, on return the number filled. Each type
// contributes at most one entry: its own name gives MEMBERID_NIL, otherwise its first matching
// method gives that method's id. With capacity 2 and three matching types, the first two in
// library order are returned. Enumeration members and parameters are not searched.
HRESULT TypeLibrary::FindName(LPOLESTR name, ULONG, ITypeInfo** infos, MEMBERID* ids, USHORT* found) {
    if (name == nullptr || infos == nullptr || ids == nullptr || found == nullptr) return E_INVALIDARG;
    const USHORT capacity = *found;
    USHORT count = 0;
    for (UINT i = 0; i < description_->type_count && count < capacity; ++i) {
        const TypeInfoDescription& type = description_->types[i];
        MEMBERID id = MEMBERID_NIL;
        bool match = SameName(type.name, name);
        for (WORD m = 0; !match && m < type.method_count; ++m) {
            if (SameName(type.methods[m].name, name)) {
                match = true;
                id = type.methods[m].id;
            }
        }
        if (!match) continue;
        infos[count] = views_[i].get();
        ids[count] = id;
        // One library reference is taken for each entry, so the caller must release each returned
        // pointer, even when several come from the same library.
        AddRef();
        ++count;
    }
    *found = count;
    return S_OK;
}

void TypeLibrary::ReleaseTLibAttr(TLIBATTR*) {}

// Returns the index of the first type with this name, or -1. For names inside a validated
// description the result is not -1, which is why the views use it without a test.
int TypeLibrary::FindType(const char16_t* name) const {
    for (UINT i = 0; i < description_->type_count; ++i)
        if (SameName(description_->types[i].name, name)) return static_cast<int>(i);
    return -1;
}

// Returns a borrowed pointer without adding a reference; a caller that hands it out must call
// AddRef. It is null for an index out of range and for the vtable face of a type that is not dual.
TypeInformation* TypeLibrary::View(UINT index, bool interface_view) const {
    if (index >= views_.size()) return nullptr;
    return interface_view ? interface_views_[index].get() : views_[index].get();
}

// With no module to close, the library just keeps the description pointer, so the caller's
// description must stay in place for as long as the library is in use.
HRESULT CreateTypeLibFromDescription(const TypeLibDescription* description, ITypeLib** lib) {
    return TypeLibrary::Create(description, nullptr, lib);
}
