/*
 * Builds the COM view of one described type and answers ITypeInfo queries from it. The constructor
 * turns the static description into attributes, function and variable descriptors, and a parallel
 * list of method plans that Invoke reads when it binds arguments. A dual interface has two such
 * objects, a dispatch face and a vtable face, told apart by interface_view_; they list return
 * values differently. Getters hand out pointers to these prebuilt members or search the
 * description directly. Reference counting is passed on to the owning library, so holding a view
 * holds the library.
 */
#include "platform/automation/typelib/internal/type_library.h"

#include "platform/com/com.h"

namespace {

// Enumeration members have no identifiers of their own in a description;
// they are numbered from this base, as type-library compilers do.
constexpr MEMBERID kFirstVarId = 0x40000000;

// Counts the vtable slots that come before a type's own methods: three for IUnknown, and four more
// when the type derives from IDispatch. Both the vtable size and each method's offset are computed
// from this number.
WORD BaseSlots(const TypeInfoDescription& type) { return type.kind == TKIND_DISPATCH ? 7 : 3; }

// Turns a declared default into a VARIANT of the parameter's base type. A type without a case of
// its own yields VT_I4, which PrepareArgument later coerces because its vt differs from the
// parameter's: a VT_R4 parameter with integer 3 is stored as VT_I4 3 and converted at call time.
// The result may own a BSTR, which the TypeInformation destructor frees.
VARIANT MakeDefault(const ParamInfo& param, VARTYPE vt) {
    VARIANT v{};
    VariantInit(&v);
    const DefaultValue& d = param.default_value;
    switch (vt) {
    case VT_I2:
        v.vt = VT_I2;
        v.iVal = static_cast<SHORT>(d.integer);
        break;
    case VT_BOOL:
        v.vt = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so the integer is mapped instead of copied.
        v.boolVal = d.integer != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case VT_UI4:
        v.vt = VT_UI4;
        v.ulVal = static_cast<ULONG>(d.integer);
        break;
    case VT_R8:
    case VT_DATE:
        v.vt = vt;
        v.dblVal = d.real;
        break;
    case VT_BSTR:
        v.vt = VT_BSTR;
        // A string default without text becomes an allocated empty BSTR, not a null one.
        v.bstrVal = SysAllocString(d.text != nullptr ? d.text : u"");
        break;
    case VT_VARIANT:
        // A VARIANT parameter declares no concrete type, so the filled field decides: text first,
        // then a nonzero real, else the integer. With no text, real 0.0 and integer 5 the default
        // is VT_I4 5; a real default of 0.0 therefore also arrives as an integer.
        if (d.text != nullptr) {
            v.vt = VT_BSTR;
            v.bstrVal = SysAllocString(d.text);
        } else if (d.real != 0.0) {
            v.vt = VT_R8;
            v.dblVal = d.real;
        } else {
            v.vt = VT_I4;
            v.lVal = d.integer;
        }
        break;
    default:
        v.vt = VT_I4;
        v.lVal = d.integer;
        break;
    }
    return v;
}

}  // namespace

// Runs while the library's own constructor is still filling its view lists, so the build steps may
// use the library's Description and FindType but not View. The description is referenced, not
// copied, and must outlive this object.
TypeInformation::TypeInformation(TypeLibrary* library, UINT index, bool interface_view)
    : library_(library),
      index_(index),
      interface_view_(interface_view),
      description_(&library->Description().types[index]) {
    BuildAttributes();
    BuildMethods();
    BuildMembers();
}

// Frees the strings that MakeDefault allocated. The entries in defaults_ are bitwise copies that
// share the same BSTRs, so clearing those as well would free each string twice.
TypeInformation::~TypeInformation() {
    for (MethodPlan& plan : plans_)
        for (ParamPlan& param : plan.params) VariantClear(&param.default_value);
}

// Builds the type descriptor for a parameter, return value or alias. A named type becomes
// VT_USERDEFINED with the type's index as its reference, wrapped in VT_PTR if it is an interface,
// since interfaces are handled through pointers; byref adds one more VT_PTR. A by-reference
// interface parameter thus reads pointer to pointer to user-defined type. The by-reference bit in
// vt is stripped here and counts only through the byref argument.
TYPEDESC TypeInformation::TypeOf(VARTYPE vt, const char16_t* type_name, bool byref) {
    TYPEDESC base{};
    base.vt = static_cast<VARTYPE>(vt & ~VT_BYREF);
    if (type_name != nullptr) {
        // The name is known to resolve, because ValidDescription rejects a description with an
        // unknown type name before any view is built.
        const int ref = library_->FindType(type_name);
        const TYPEKIND kind = library_->Description().types[ref].kind;
        base.vt = VT_USERDEFINED;
        base.hreftype = static_cast<HREFTYPE>(ref);
        if (kind == TKIND_INTERFACE || kind == TKIND_DISPATCH) {
            pointees_.push_back(base);
            base = TYPEDESC{};
            base.vt = VT_PTR;
            // The descriptor keeps the address of an element in pointees_, and later calls append
            // more, so that container must not move its elements when it grows.
            base.lptdesc = &pointees_.back();
        }
    }
    if (!byref) return base;
    pointees_.push_back(base);
    TYPEDESC pointer{};
    pointer.vt = VT_PTR;
    pointer.lptdesc = &pointees_.back();
    return pointer;
}

void TypeInformation::BuildAttributes() {
    const TypeLibDescription& lib = library_->Description();
    attr_.guid = description_->guid;
    attr_.lcid = lib.lcid;
    attr_.memidConstructor = MEMBERID_NIL;
    attr_.memidDestructor = MEMBERID_NIL;
    attr_.cbSizeInstance = sizeof(void*);
    attr_.typekind = interface_view_ ? TKIND_INTERFACE : description_->kind;
    attr_.wTypeFlags = description_->flags;
    attr_.wMajorVerNum = lib.major_version;
    attr_.wMinorVerNum = lib.minor_version;
    attr_.cbAlignment = alignof(void*);
    switch (description_->kind) {
    case TKIND_INTERFACE:
    case TKIND_DISPATCH:
        attr_.cFuncs = description_->method_count;
        // The vtable face and plain interfaces count their own methods; the dispatch face shows
        // the seven IDispatch slots alone. With 8-byte pointers, a dual interface with two methods
        // gives (7 + 2) * 8 = 72 bytes on the vtable face and 56 on the dispatch face.
        attr_.cbSizeVft = static_cast<WORD>(
            (interface_view_ || description_->kind == TKIND_INTERFACE ? BaseSlots(*description_) + description_->method_count
                                                                      : 7) *
            sizeof(void*));
        break;
    case TKIND_COCLASS:
        attr_.cImplTypes = description_->interface_count;
        break;
    case TKIND_ENUM:
        attr_.cVars = description_->member_count;
        attr_.cbSizeInstance = sizeof(LONG);
        attr_.cbAlignment = alignof(LONG);
        break;
    case TKIND_ALIAS:
        // VT_EMPTY is a placeholder: the alias target is given by name, and TypeOf replaces the
        // base type once it has a name.
        attr_.tdescAlias = TypeOf(VT_EMPTY, description_->alias_of, false);
        break;
    default:
        break;
    }
}

// Fills funcs_ and plans_ in step, one entry per described method, so index m means the same
// method in both and in the description. The FUNCDESC is what callers see; the MethodPlan keeps
// what Invoke needs, including a return parameter that the dispatch face leaves out of its list.
void TypeInformation::BuildMethods() {
    const WORD count = description_->method_count;
    funcs_.reserve(count);
    plans_.reserve(count);
    const bool dispatch_view = description_->kind == TKIND_DISPATCH && !interface_view_;
    for (WORD m = 0; m < count; ++m) {
        const MethodInfo& method = description_->methods[m];
        MethodPlan plan;
        auto elems = std::make_unique<ELEMDESC[]>(method.param_count == 0 ? 1 : method.param_count);
        SHORT listed = 0;
        SHORT optional = 0;
        TYPEDESC result{};
        // On the dispatch face the HRESULT is hidden: the method returns void unless a [retval]
        // parameter supplies a type below. The vtable face shows the real HRESULT.
        result.vt = dispatch_view ? VT_VOID : VT_HRESULT;
        for (USHORT p = 0; p < method.param_count; ++p) {
            const ParamInfo& info = method.params[p];
            ParamPlan param;
            param.vt = static_cast<VARTYPE>(info.vt & ~VT_BYREF);
            param.byref = (info.vt & VT_BYREF) != 0;
            param.out = (info.flags & PARAMFLAG_FOUT) != 0;
            param.retval = (info.flags & PARAMFLAG_FRETVAL) != 0;
            param.has_default = (info.flags & PARAMFLAG_FHASDEFAULT) != 0;
            param.optional = param.has_default || (info.flags & PARAMFLAG_FOPT) != 0;
            if (info.type_name != nullptr) {
                const TypeInfoDescription& target = library_->Description().types[library_->FindType(info.type_name)];
                // The IID points into the description. PrepareArgument later queries an incoming
                // object for it, so the method receives the interface it declares.
                if (target.kind == TKIND_INTERFACE || target.kind == TKIND_DISPATCH) param.iid = &target.guid;
            } else if (param.vt == VT_DISPATCH) {
                param.iid = &IID_IDispatch;
            }
            VariantInit(&param.default_value);
            if (param.has_default) param.default_value = MakeDefault(info, param.vt);
            if (param.retval) {
                plan.retval = p;
                // The dispatch face shows [retval] as the function's return type, without its
                // by-reference level: VT_BYREF | VT_BSTR is reported as returning VT_BSTR. It is
                // still added to the plan, because the call needs a slot for it and plan indices
                // must match the declared parameter positions.
                if (dispatch_view) {
                    result = TypeOf(info.vt, info.type_name, false);
                    plan.params.push_back(param);
                    continue;
                }
            } else {
                // Records the positions a caller can fill. The return parameter is left out, since
                // Invoke supplies its storage.
                plan.dispatch_params.push_back(p);
            }
            ELEMDESC& elem = elems[listed++];
            elem = ELEMDESC{};
            elem.tdesc = TypeOf(info.vt, info.type_name, param.byref && !(dispatch_view && param.retval));
            elem.paramdesc.wParamFlags = info.flags;
            if (param.has_default) {
                // The copy shares its BSTR with the plan's default, which stays the owner. As with
                // pointees_, the address of the element is kept while more are appended, so
                // elements must stay in place.
                defaults_.push_back(PARAMDESCEX{sizeof(PARAMDESCEX), param.default_value});
                elem.paramdesc.pparamdescex = &defaults_.back();
            }
            if (param.optional) ++optional;
            plan.params.push_back(param);
        }
        FUNCDESC func{};
        func.memid = method.id;
        func.lprgelemdescParam = elems.get();
        func.funckind = dispatch_view ? FUNC_DISPATCH : FUNC_PUREVIRTUAL;
        func.invkind = method.kind;
        func.callconv = CC_STDCALL;
        func.cParams = listed;
        func.cParamsOpt = optional;
        // Byte offset of the method in the vtable. Method 2 of a TKIND_DISPATCH type sits at (7 +
        // 2) * 8 = 72 with 8-byte pointers, and both faces report the same offset.
        func.oVft = static_cast<SHORT>((BaseSlots(*description_) + m) * sizeof(void*));
        func.elemdescFunc.tdesc = result;
        funcs_.push_back(func);
        // Moving the unique_ptr passes on ownership without moving the array, so the
        // lprgelemdescParam stored above stays valid.
        func_params_.push_back(std::move(elems));
        plans_.push_back(std::move(plan));
    }
}

// Exposes each enumeration member as a VT_I4 constant. The id is derived from the position, so
// member 2 gets 0x40000002, and GetNames and GetDocumentation subtract the base to find the member
// again.
void TypeInformation::BuildMembers() {
    vars_.reserve(description_->member_count);
    for (WORD m = 0; m < description_->member_count; ++m) {
        VARIANT value{};
        VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = description_->members[m].value;
        var_values_.push_back(value);
        VARDESC var{};
        var.memid = kFirstVarId + m;
        // The VARDESC points at the stored value, so var_values_ must keep element addresses
        // stable while it grows.
        var.lpvarValue = &var_values_.back();
        var.elemdescVar.tdesc.vt = VT_I4;
        var.varkind = VAR_CONST;
        vars_.push_back(var);
    }
}

HRESULT TypeInformation::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
        *ppv = static_cast<ITypeInfo*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// Views have no count of their own. The library owns them, so a reference to a view is a reference
// to the library and keeps its sibling views alive as well.
ULONG TypeInformation::AddRef() { return library_->AddRef(); }

ULONG TypeInformation::Release() { return library_->Release(); }

HRESULT TypeInformation::GetTypeAttr(TYPEATTR** attr) {
    if (attr == nullptr) return E_INVALIDARG;
    *attr = &attr_;
    return S_OK;
}

HRESULT TypeInformation::GetTypeComp(ITypeComp** comp) {
    if (comp != nullptr) *comp = nullptr;
    return E_NOTIMPL;
}

HRESULT TypeInformation::GetFuncDesc(UINT index, FUNCDESC** desc) {
    if (desc == nullptr) return E_INVALIDARG;
    if (index >= funcs_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *desc = &funcs_[index];
    return S_OK;
}

HRESULT TypeInformation::GetVarDesc(UINT index, VARDESC** desc) {
    if (desc == nullptr) return E_INVALIDARG;
    if (index >= vars_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *desc = &vars_[index];
    return S_OK;
}

// Returns the first method with this id. A property's get and put forms share one id, so callers
// that care which form they get have to look further, as GetNames and SelectMethod do.
const MethodInfo* TypeInformation::FindMethodById(MEMBERID memid) const {
    for (WORD m = 0; m < description_->method_count; ++m)
        if (description_->methods[m].id == memid) return &description_->methods[m];
    return nullptr;
}

// Writes the member's name first and then its parameter names in declaration order, stopping at
// max_names. Each returned string is a new BSTR that the caller frees, and *count tells how many
// were written.
HRESULT TypeInformation::GetNames(MEMBERID memid, BSTR* names, UINT max_names, UINT* count) {
    if (names == nullptr || count == nullptr) return E_INVALIDARG;
    *count = 0;
    if (memid >= kFirstVarId && memid - kFirstVarId < description_->member_count) {
        if (max_names > 0) {
            names[0] = CopyBstr(description_->members[memid - kFirstVarId].name);
            *count = 1;
        }
        return S_OK;
    }
    const MethodInfo* method = FindMethodById(memid);
    if (method == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    const bool dispatch_view = description_->kind == TKIND_DISPATCH && !interface_view_;
    // Of a property's get and put forms, take the one that lists more
    // parameters (the put form names the value), so every name is given.
    auto listed = [dispatch_view](const MethodInfo& m) {
        USHORT n = 0;
        for (USHORT p = 0; p < m.param_count; ++p)
            if (!dispatch_view || (m.params[p].flags & PARAMFLAG_FRETVAL) == 0) ++n;
        return n;
    };
    for (WORD m = 0; m < description_->method_count; ++m) {
        const MethodInfo& other = description_->methods[m];
        // The strict comparison keeps the earlier form on a tie. On the dispatch face, a getter
        // with (index, [retval]) lists one name and its setter with (index, value) lists two, so
        // the setter is taken; on the vtable face both list two and the first declared stays.
        if (other.id == memid && listed(other) > listed(*method)) method = &other;
    }
    UINT n = 0;
    if (n < max_names) names[n++] = CopyBstr(method->name);
    for (USHORT p = 0; p < method->param_count && n < max_names; ++p) {
        if (dispatch_view && (method->params[p].flags & PARAMFLAG_FRETVAL) != 0) continue;
        names[n++] = CopyBstr(method->params[p].name);
    }
    *count = n;
    return S_OK;
}

// For a coclass, yields a reference to the listed interface at this index. For the dispatch face
// of a dual interface, index -1 yields its vtable face, encoded as the same type index with
// kInterfaceViewFlag set; GetRefTypeInfo decodes it. The vtable face itself has no further
// partner.
HRESULT TypeInformation::GetRefTypeOfImplType(UINT index, HREFTYPE* ref) {
    if (ref == nullptr) return E_INVALIDARG;
    if (description_->kind == TKIND_COCLASS) {
        if (index >= description_->interface_count) return TYPE_E_ELEMENTNOTFOUND;
        *ref = static_cast<HREFTYPE>(library_->FindType(description_->interfaces[index]));
        return S_OK;
    }
    if (index == static_cast<UINT>(-1) && !interface_view_ && library_->View(index_, true) != nullptr) {
        *ref = index_ | TypeLibrary::kInterfaceViewFlag;
        return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInformation::GetImplTypeFlags(UINT index, INT* flags) {
    if (flags == nullptr) return E_INVALIDARG;
    if (description_->kind != TKIND_COCLASS || index >= description_->interface_count) return TYPE_E_ELEMENTNOTFOUND;
    *flags = index == 0 ? IMPLTYPEFLAG_FDEFAULT : 0;
    return S_OK;
}

// Maps names[0] to a member id and the remaining names to parameter positions of that member. If
// the member is unknown, every id is MEMBERID_NIL; if just a parameter is unknown, the ids that
// were found are kept and the call still returns DISP_E_UNKNOWNNAME.
HRESULT TypeInformation::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
    if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) ids[i] = MEMBERID_NIL;
    // Every form of the member (get and put of a property) may name the
    // parameters; the first form that knows a name gives its position.
    bool member_found = false;
    bool all_found = true;
    for (UINT n = 1; n < count; ++n) {
        bool found = false;
        for (WORD m = 0; m < description_->method_count && !found; ++m) {
            const MethodInfo& method = description_->methods[m];
            if (!SameName(method.name, names[0])) continue;
            for (USHORT p = 0; p < method.param_count && !found; ++p) {
                // The return parameter cannot be passed by name; BindArguments refuses its
                // position too.
                if ((method.params[p].flags & PARAMFLAG_FRETVAL) != 0) continue;
                if (SameName(method.params[p].name, names[n])) {
                    // The id is the declared position, which BindArguments uses directly as an
                    // index into the plan's parameters.
                    ids[n] = p;
                    found = true;
                }
            }
        }
        all_found = all_found && found;
    }
    for (WORD m = 0; m < description_->method_count && !member_found; ++m) {
        if (SameName(description_->methods[m].name, names[0])) {
            ids[0] = description_->methods[m].id;
            member_found = true;
        }
    }
    for (WORD m = 0; m < description_->member_count && !member_found; ++m) {
        if (SameName(description_->members[m].name, names[0])) {
            ids[0] = kFirstVarId + m;
            member_found = true;
        }
    }
    if (!member_found) {
        for (UINT i = 1; i < count; ++i) ids[i] = MEMBERID_NIL;
        return DISP_E_UNKNOWNNAME;
    }
    return all_found ? S_OK : DISP_E_UNKNOWNNAME;
}

// MEMBERID_NIL asks about the type itself. Each output is optional, and an enumeration member
// leaves item_help null, so its doc string comes back as a null BSTR.
HRESULT TypeInformation::GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc_string, DWORD* help_context,
                                          BSTR* help_file) {
    const char16_t* item_name = nullptr;
    const char16_t* item_help = nullptr;
    if (memid == MEMBERID_NIL) {
        item_name = description_->name;
        item_help = description_->help;
    } else if (const MethodInfo* method = FindMethodById(memid)) {
        item_name = method->name;
        item_help = method->help;
    } else if (memid >= kFirstVarId && memid - kFirstVarId < description_->member_count) {
        item_name = description_->members[memid - kFirstVarId].name;
    } else {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    if (name != nullptr) *name = CopyBstr(item_name);
    if (doc_string != nullptr) *doc_string = CopyBstr(item_help);
    if (help_context != nullptr) *help_context = 0;
    if (help_file != nullptr) *help_file = nullptr;
    return S_OK;
}

HRESULT TypeInformation::GetDllEntry(MEMBERID, INVOKEKIND, BSTR* dll_name, BSTR* name, WORD* ordinal) {
    if (dll_name != nullptr) *dll_name = nullptr;
    if (name != nullptr) *name = nullptr;
    if (ordinal != nullptr) *ordinal = 0;
    return E_NOTIMPL;
}

// Splits a reference into type index and face flag, undoing the encoding of GetRefTypeOfImplType.
// References made by TypeOf carry no flag and so lead to the ordinary face. Asking for the vtable
// face of a type that is not dual finds no view and fails.
HRESULT TypeInformation::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
    if (info == nullptr) return E_INVALIDARG;
    *info = nullptr;
    const bool interface_view = (ref & TypeLibrary::kInterfaceViewFlag) != 0;
    TypeInformation* view = library_->View(ref & ~TypeLibrary::kInterfaceViewFlag, interface_view);
    if (view == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    view->AddRef();
    *info = view;
    return S_OK;
}

HRESULT TypeInformation::AddressOfMember(MEMBERID, INVOKEKIND, void** address) {
    if (address != nullptr) *address = nullptr;
    return E_NOTIMPL;
}

// Works for coclasses alone, using the type's GUID as the class id and asking for an in-process
// server.
HRESULT TypeInformation::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_INVALIDARG;
    *ppv = nullptr;
    if (description_->kind != TKIND_COCLASS) return E_NOTIMPL;
    return CoCreateInstance(description_->guid, outer, CLSCTX_INPROC_SERVER, riid, ppv);
}

HRESULT TypeInformation::GetMops(MEMBERID, BSTR* mops) {
    if (mops == nullptr) return E_INVALIDARG;
    *mops = nullptr;
    return S_OK;
}

HRESULT TypeInformation::GetContainingTypeLib(ITypeLib** lib, UINT* index) {
    if (lib == nullptr) return E_INVALIDARG;
    library_->AddRef();
    *lib = library_;
    if (index != nullptr) *index = index_;
    return S_OK;
}

// The Get calls return pointers to members of this object instead of allocated copies, so there is
// nothing to free here. Such a pointer stays valid as long as the view does.
void TypeInformation::ReleaseTypeAttr(TYPEATTR*) {}
void TypeInformation::ReleaseFuncDesc(FUNCDESC*) {}
void TypeInformation::ReleaseVarDesc(VARDESC*) {}
