/*
 * Checks the type library read from the sample module: its attributes, its four types, their
 * members, and the mapping from names to ids. The fixture loads the library straight from the
 * module file and keeps it together with the description of ISample, from which most tests start.
 * Descriptors obtained from a type are handed back to that same type, while strings and interface
 * pointers are released by the test. The last tests feed unusable modules and malformed
 * descriptions to the loading functions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation/typelib/typelib.h"
#include "platform/text/utf.h"
#include "tests/platform/com/com_fixture.h"
#include "tests/platform/com/sample_component.h"

namespace {

// Takes ownership of the BSTR and frees it after copying, so it must be called once per string.
// Null gives empty text, and the length comes from the BSTR itself, not from a terminator.
std::u16string Take(BSTR text) {
    std::u16string out = text == nullptr ? std::u16string() : std::u16string(text, SysStringLen(text));
    SysFreeString(text);
    return out;
}

class TypeLibraryTest : public ComTest {
protected:
    void SetUp() override {
        ComTest::SetUp();
        // Loading by path needs no registration. Both steps are fatal, because the tests use the
        // pointers unchecked.
        ASSERT_EQ(LoadTypeLib(Utf8ToUtf16(kSampleModulePath).c_str(), &lib_), S_OK);
        ASSERT_EQ(lib_->GetTypeInfoOfGuid(IID_ISample, &sample_), S_OK);
    }
    void TearDown() override {
        // The null checks matter when SetUp stopped half way, since TearDown runs even then.
        if (sample_ != nullptr) sample_->Release();
        if (lib_ != nullptr) lib_->Release();
        ComTest::TearDown();
    }

    ITypeLib* lib_ = nullptr;
    ITypeInfo* sample_ = nullptr;
};

TEST_F(TypeLibraryTest, DescribesTheLibrary) {
    EXPECT_EQ(lib_->GetTypeInfoCount(), 4u);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib_->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_SampleLib);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->lcid, 0u);
    // The structure belongs to the library and goes back through the matching release call, after
    // its last use.
    lib_->ReleaseTLibAttr(attr);
    BSTR name = nullptr;
    BSTR help = nullptr;
    // Index -1 stands for the library itself; indexes from 0 up stand for its types. Null pointers
    // skip the parts that aren't wanted.
    ASSERT_EQ(lib_->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(name), u"SampleLib");
    EXPECT_EQ(Take(help), u"Sample 1.0 Type Library");
    ASSERT_EQ(lib_->GetDocumentation(3, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(name), u"Sample");
    EXPECT_EQ(Take(help), u"Sample Class");
    // The four types have the indexes 0 to 3, so 4 is the first one out of range.
    EXPECT_EQ(lib_->GetDocumentation(4, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
    BOOL found = FALSE;
    // Finds a member of an interface, not just type names, and ignores case: the member is
    // declared as "Describe".
    EXPECT_EQ(lib_->IsName(const_cast<LPOLESTR>(u"describe"), 0, &found), S_OK);
    EXPECT_TRUE(found);
    // An unknown name is no error; the answer is in the flag alone.
    EXPECT_EQ(lib_->IsName(const_cast<LPOLESTR>(u"Nothing"), 0, &found), S_OK);
    EXPECT_FALSE(found);
}

struct KindCase {
    const char* name;
    UINT index;
    TYPEKIND kind;
    GUID guid;
    // The counts below are those of the type's functions, its constants and the interfaces it
    // implements or refers to.
    WORD funcs;
    WORD vars;
    WORD impl_types;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class TypeKindTest : public TypeLibraryTest, public ::testing::WithParamInterface<KindCase> {};

// Looks at one type from three sides: the kind by index, the attributes, and the way back to the
// library and index it came from.
TEST_P(TypeKindTest, ReportsKindAndCounts) {
    const KindCase& c = GetParam();
    TYPEKIND kind{};
    ASSERT_EQ(lib_->GetTypeInfoType(c.index, &kind), S_OK);
    EXPECT_EQ(kind, c.kind);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(lib_->GetTypeInfo(c.index, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, c.kind);
    EXPECT_EQ(attr->guid, c.guid);
    EXPECT_EQ(attr->cFuncs, c.funcs);
    EXPECT_EQ(attr->cVars, c.vars);
    EXPECT_EQ(attr->cImplTypes, c.impl_types);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    info->ReleaseTypeAttr(attr);
    ITypeLib* containing = nullptr;
    UINT index = 99;
    ASSERT_EQ(info->GetContainingTypeLib(&containing, &index), S_OK);
    // Compares pointers: the type must return the very library object it was taken from, with a
    // reference that is released below.
    EXPECT_EQ(containing, lib_);
    EXPECT_EQ(index, c.index);
    containing->Release();
    info->Release();
}

// A dual interface reports itself as TKIND_DISPATCH. Its 14 functions count the getter and setter
// of a property separately. The id of SampleMode sits on the alias, while the enumeration behind
// it has none.
INSTANTIATE_TEST_SUITE_P(
    Types, TypeKindTest,
    ::testing::Values(KindCase{"Enumeration", 0, TKIND_ENUM, GUID_NULL, 0, 3, 0},
                      KindCase{"Alias", 1, TKIND_ALIAS, GUID_SampleMode, 0, 0, 0},
                      KindCase{"DualInterface", 2, TKIND_DISPATCH, IID_ISample, 14, 0, 0},
                      KindCase{"Class", 3, TKIND_COCLASS, CLSID_Sample, 0, 0, 1}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST_F(TypeLibraryTest, UnknownIndexOrGuidIsNotFound) {
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(lib_->GetTypeInfo(4, &info), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(info, nullptr);
    // This id names the library, not one of its types.
    EXPECT_EQ(lib_->GetTypeInfoOfGuid(LIBID_SampleLib, &info), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(lib_->GetTypeInfoOfGuid(GUID_NULL, &info), TYPE_E_ELEMENTNOTFOUND);  // the enumeration has none
    EXPECT_EQ(lib_->GetTypeInfoOfGuid(IID_ISample, nullptr), E_INVALIDARG);
    FUNCDESC* func = nullptr;
    // With 14 functions the last valid index is 13.
    EXPECT_EQ(sample_->GetFuncDesc(14, &func), TYPE_E_ELEMENTNOTFOUND);
}

struct ParamExpect {
    VARTYPE vt;       // VT_PTR entries are followed by `pointee`
    // The type behind the pointer, or 0 where vt is not VT_PTR and the field is not compared.
    VARTYPE pointee;
    USHORT flags;
};

struct FuncCase {
    const char* name;
    // Position in the function list, which runs ahead of the member id because a getter and a
    // setter share one id: NextDay is function 9 with id 8.
    UINT index;
    MEMBERID memid;
    INVOKEKIND kind;
    VARTYPE result;  // the dispatch view's return type
    std::vector<ParamExpect> params;
    // The member's name first, then its parameters in declaration order, without a return value
    // parameter.
    std::vector<std::u16string> names;
};

void PrintTo(const FuncCase& c, std::ostream* os) { *os << c.name; }

class FuncDescTest : public TypeLibraryTest, public ::testing::WithParamInterface<FuncCase> {};

// Checks a function as dispatch callers see it: the [out, retval] parameter is gone from the list
// and its type has become the return type.
TEST_P(FuncDescTest, DescribesMethodsInDispatchForm) {
    const FuncCase& c = GetParam();
    FUNCDESC* func = nullptr;
    ASSERT_EQ(sample_->GetFuncDesc(c.index, &func), S_OK);
    EXPECT_EQ(func->memid, c.memid);
    EXPECT_EQ(func->invkind, c.kind);
    EXPECT_EQ(func->funckind, FUNC_DISPATCH);
    EXPECT_EQ(func->elemdescFunc.tdesc.vt, c.result);
    // Fatal on mismatch, since the loop indexes the parameter array by the expected count.
    ASSERT_EQ(func->cParams, static_cast<SHORT>(c.params.size()));
    for (std::size_t p = 0; p < c.params.size(); ++p) {
        const ELEMDESC& elem = func->lprgelemdescParam[p];
        EXPECT_EQ(elem.tdesc.vt, c.params[p].vt) << "parameter " << p;
        // The pointee lies in a union with other type details and is valid for VT_PTR alone, so
        // the type is tested before following it.
        if (elem.tdesc.vt == VT_PTR) {
            EXPECT_EQ(elem.tdesc.lptdesc->vt, c.params[p].pointee) << "parameter " << p;
        }
        EXPECT_EQ(elem.paramdesc.wParamFlags, c.params[p].flags) << "parameter " << p;
    }
    // The parameter array is part of the descriptor, so this comes after the loop.
    sample_->ReleaseFuncDesc(func);
    // Room for a member and seven parameters; the cases need four names at most.
    BSTR names[8] = {};
    UINT count = 0;
    // Looks up by member id, not by index, which is why both halves of the Name property give the
    // same names.
    ASSERT_EQ(sample_->GetNames(c.memid, names, 8, &count), S_OK);
    std::vector<std::u16string> got;
    for (UINT i = 0; i < count; ++i) got.push_back(Take(names[i]));
    EXPECT_EQ(got, c.names);
}

constexpr USHORT kIn = PARAMFLAG_FIN;
// A default value needs its own flag next to the optional one; together they promise that
// pparamdescex is set.
constexpr USHORT kOptDefault = PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;

// Covers plain types, defaults, pointers and types defined in the library. Name shows one member
// id with two functions: the getter has no parameters, and the setter takes the value and returns
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Methods, FuncDescTest,
    ::testing::Values(
        FuncCase{"NameGet", 0, 1, INVOKE_PROPERTYGET, VT_BSTR, {}, {u"Name", u"name"}},
        FuncCase{"NamePut", 1, 1, INVOKE_PROPERTYPUT, VT_VOID, {{VT_BSTR, 0, kIn}}, {u"Name", u"name"}},
        FuncCase{"AddWithDefault", 2, 2, INVOKE_FUNC, VT_I4, {{VT_I4, 0, kIn}, {VT_I4, 0, kOptDefault}}, {u"Add", u"a", u"b"}},
        FuncCase{"DescribeWithDefaults", 3, 3, INVOKE_FUNC, VT_BSTR,
                 {{VT_BSTR, 0, kIn}, {VT_BOOL, 0, kOptDefault}, {VT_R8, 0, kOptDefault}},
                 {u"Describe", u"text", u"upper", u"scale"}},
        FuncCase{"CombineTakesTheLibrarysInterface", 6, 6, INVOKE_FUNC, VT_I4, {{VT_PTR, VT_USERDEFINED, kIn}},
                 {u"Combine", u"other"}},
        FuncCase{"ModeIsTheAliasedEnumeration", 7, 7, INVOKE_PROPERTYGET, VT_USERDEFINED, {}, {u"Mode", u"mode"}},
        FuncCase{"NextDayTakesAPointer", 9, 8, INVOKE_FUNC, VT_DATE, {{VT_PTR, VT_DATE, kIn}}, {u"NextDay", u"when"}},
        FuncCase{"CreateChildReturnsTheInterface", 11, 10, INVOKE_FUNC, VT_PTR, {}, {u"CreateChild"}}),
    [](const ::testing::TestParamInfo<FuncCase>& info) { return std::string(info.param.name); });

// Describe takes text, upper and scale, so indexes 1 and 2 carry defaults while index 0 is
// required and has none.
TEST_F(TypeLibraryTest, DeclaresDefaultValues) {
    FUNCDESC* func = nullptr;
    ASSERT_EQ(sample_->GetFuncDesc(3, &func), S_OK);
    const PARAMDESCEX* upper = func->lprgelemdescParam[1].paramdesc.pparamdescex;
    const PARAMDESCEX* scale = func->lprgelemdescParam[2].paramdesc.pparamdescex;
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(upper->varDefaultValue.vt, VT_BOOL);
    EXPECT_EQ(upper->varDefaultValue.boolVal, VARIANT_FALSE);
    EXPECT_EQ(scale->varDefaultValue.vt, VT_R8);
    EXPECT_EQ(scale->varDefaultValue.dblVal, 1.5);
    EXPECT_EQ(func->lprgelemdescParam[0].paramdesc.pparamdescex, nullptr);
    sample_->ReleaseFuncDesc(func);
}

TEST_F(TypeLibraryTest, ReferencedTypesResolve) {
    FUNCDESC* func = nullptr;
    ASSERT_EQ(sample_->GetFuncDesc(7, &func), S_OK);  // Mode get: returns SampleMode
    ITypeInfo* alias = nullptr;
    // The handle has meaning just for the type info that supplied it, so it is resolved through
    // sample_. The descriptor is released once the handle has been read.
    ASSERT_EQ(sample_->GetRefTypeInfo(func->elemdescFunc.tdesc.hreftype, &alias), S_OK);
    sample_->ReleaseFuncDesc(func);
    BSTR name = nullptr;
    ASSERT_EQ(alias->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(name), u"SampleMode");
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(alias->GetTypeAttr(&attr), S_OK);
    ASSERT_EQ(attr->tdescAlias.vt, VT_USERDEFINED);
    ITypeInfo* enumeration = nullptr;
    // The second step resolves the alias's own handle through the alias, which must therefore be
    // released after this call.
    ASSERT_EQ(alias->GetRefTypeInfo(attr->tdescAlias.hreftype, &enumeration), S_OK);
    alias->ReleaseTypeAttr(attr);
    alias->Release();
    VARDESC* var = nullptr;
    // Index 2 is the last of the three constants. Its value is stored as a VARIANT, and its name
    // is found through the member id.
    ASSERT_EQ(enumeration->GetVarDesc(2, &var), S_OK);
    EXPECT_EQ(var->varkind, VAR_CONST);
    EXPECT_EQ(var->lpvarValue->vt, VT_I4);
    EXPECT_EQ(var->lpvarValue->lVal, smSilent);
    BSTR names[1] = {};
    UINT count = 0;
    ASSERT_EQ(enumeration->GetNames(var->memid, names, 1, &count), S_OK);
    EXPECT_EQ(Take(names[0]), u"smSilent");
    enumeration->ReleaseVarDesc(var);
    enumeration->Release();
}

// The same interface has a second description in method table form, where functions return HRESULT
// and the result is an explicit last parameter.
TEST_F(TypeLibraryTest, DualInterfaceHasAMethodTableView) {
    HREFTYPE ref = 0;
    // Index -1 is the conventional way to ask a dual interface for its other view.
    ASSERT_EQ(sample_->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
    ITypeInfo* vtable = nullptr;
    ASSERT_EQ(sample_->GetRefTypeInfo(ref, &vtable), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(vtable->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    // The inherited slots are 3 from IUnknown and 4 from IDispatch, and 14 functions follow: 21
    // slots, or 168 bytes with 8-byte pointers.
    EXPECT_EQ(attr->cbSizeVft, (7 + 14) * sizeof(void*));
    vtable->ReleaseTypeAttr(attr);
    FUNCDESC* func = nullptr;
    ASSERT_EQ(vtable->GetFuncDesc(2, &func), S_OK);  // Add(a, b, [out, retval] sum)
    EXPECT_EQ(func->funckind, FUNC_PUREVIRTUAL);
    // Function 2 sits behind the seven inherited slots, in slot 9, at byte 72 with 8-byte
    // pointers.
    EXPECT_EQ(func->oVft, static_cast<SHORT>((7 + 2) * sizeof(void*)));
    EXPECT_EQ(func->elemdescFunc.tdesc.vt, VT_HRESULT);
    // One more than in the dispatch form, where Add has two parameters, because the return value
    // is listed here.
    ASSERT_EQ(func->cParams, 3);
    EXPECT_EQ(func->lprgelemdescParam[2].tdesc.vt, VT_PTR);
    EXPECT_EQ(func->lprgelemdescParam[2].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
    vtable->ReleaseFuncDesc(func);
    vtable->Release();
}

TEST_F(TypeLibraryTest, ClassNamesItsDefaultInterface) {
    ITypeInfo* sample_class = nullptr;
    ASSERT_EQ(lib_->GetTypeInfoOfGuid(CLSID_Sample, &sample_class), S_OK);
    HREFTYPE ref = 0;
    ASSERT_EQ(sample_class->GetRefTypeOfImplType(0, &ref), S_OK);
    INT flags = 0;
    ASSERT_EQ(sample_class->GetImplTypeFlags(0, &flags), S_OK);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    ITypeInfo* itf = nullptr;
    ASSERT_EQ(sample_class->GetRefTypeInfo(ref, &itf), S_OK);
    // Resolving the reference must give the same object as the lookup by id, not an equal copy.
    EXPECT_EQ(itf, sample_);
    itf->Release();
    EXPECT_EQ(sample_class->GetRefTypeOfImplType(1, &ref), TYPE_E_ELEMENTNOTFOUND);
    sample_class->Release();
}

struct NamesCase {
    const char* name;
    std::vector<std::u16string> names;
    HRESULT expected;
    // One id is expected per name, on failure too; -1 marks a name that was not resolved.
    std::vector<MEMBERID> ids;
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }

class GetIDsOfNamesTest : public TypeLibraryTest, public ::testing::WithParamInterface<NamesCase> {};

TEST_P(GetIDsOfNamesTest, MapsNamesIgnoringCase) {
    const NamesCase& c = GetParam();
    std::vector<LPOLESTR> names;
    for (const std::u16string& n : c.names) names.push_back(const_cast<LPOLESTR>(n.c_str()));
    // The filler 12345 differs from every expected id, so an entry that the call leaves unwritten
    // is noticed.
    std::vector<MEMBERID> ids(names.size(), 12345);
    EXPECT_EQ(sample_->GetIDsOfNames(names.data(), static_cast<UINT>(names.size()), ids.data()), c.expected);
    EXPECT_EQ(ids, c.ids);
}

// The first name is looked up as a member, the rest as its parameters, giving their positions:
// {"Describe", "SCALE", "text"} becomes {3, 2, 0}. An unknown parameter costs just its own entry,
// but an unknown member leaves nothing to search, so its parameters become -1 too.
INSTANTIATE_TEST_SUITE_P(
    Names, GetIDsOfNamesTest,
    ::testing::Values(NamesCase{"Member", {u"Add"}, S_OK, {2}}, NamesCase{"OtherCase", {u"dEsCrIbE"}, S_OK, {3}},
                      NamesCase{"MemberAndParameters", {u"Describe", u"SCALE", u"text"}, S_OK, {3, 2, 0}},
                      NamesCase{"PropertyParameter", {u"Name", u"name"}, S_OK, {1, 0}},
                      NamesCase{"UnknownMember", {u"Subtract", u"a"}, DISP_E_UNKNOWNNAME, {-1, -1}},
                      NamesCase{"UnknownParameter", {u"Add", u"b", u"c"}, DISP_E_UNKNOWNNAME, {2, 1, -1}},
                      NamesCase{"RetvalIsNoArgument", {u"Add", u"sum"}, DISP_E_UNKNOWNNAME, {2, -1}}),
    [](const ::testing::TestParamInfo<NamesCase>& info) { return std::string(info.param.name); });

TEST_F(ComTest, LoadTypeLibRejectsModulesWithoutALibrary) {
    ITypeLib* lib = reinterpret_cast<ITypeLib*>(1);
    // A path that doesn't exist and a library without type information give the same code.
    EXPECT_EQ(LoadTypeLib(Utf8ToUtf16(registry_.path() + "/none.so").c_str(), &lib), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(lib, nullptr);
    EXPECT_EQ(LoadTypeLib(u"libm.so.6", &lib), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(LoadTypeLib(nullptr, &lib), E_INVALIDARG);
    EXPECT_EQ(LoadTypeLib(u"libm.so.6", nullptr), E_INVALIDARG);
}

// A valid invoker for the descriptions below, so that a missing invoker is not what gets them
// rejected.
HRESULT NoArguments(void*, VARIANT*) { return S_OK; }

TEST(CreateTypeLibFromDescriptionTest, RejectsMalformedDescriptions) {
    static constexpr ParamInfo kUnknownType[] = {{u"p", VT_I4, PARAMFLAG_FIN, u"NoSuchType"}};
    // Both entries are fine on their own; the fault is the order, since a return value has to be
    // the last parameter.
    static constexpr ParamInfo kRetvalNotLast[] = {{u"r", VT_BYREF | VT_I4, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL},
                                                   {u"p", VT_I4, PARAMFLAG_FIN}};
    static constexpr MethodInfo kBadParam[] = {{u"M", 1, INVOKE_FUNC, nullptr, kUnknownType, 1, &NoArguments}};
    static constexpr MethodInfo kBadRetval[] = {{u"M", 1, INVOKE_FUNC, nullptr, kRetvalNotLast, 2, &NoArguments}};
    static constexpr MethodInfo kNoInvoker[] = {{u"M", 1, INVOKE_FUNC, nullptr, nullptr, 0, nullptr}};
    static constexpr const char16_t* kMissingInterface[] = {u"IMissing"};
    // Every row is an array of one type, so it can be passed as a type list. The rows after the
    // interfaces cover a class with an undeclared interface, an alias without a target, a record
    // and an enumeration without a name.
    static constexpr TypeInfoDescription kTypes[][1] = {
        {{TKIND_DISPATCH, u"IBad", GUID_NULL, nullptr, TYPEFLAG_FDUAL, kBadParam, 1}},
        {{TKIND_DISPATCH, u"IBad", GUID_NULL, nullptr, TYPEFLAG_FDUAL, kBadRetval, 1}},
        {{TKIND_DISPATCH, u"IBad", GUID_NULL, nullptr, TYPEFLAG_FDUAL, kNoInvoker, 1}},
        {{TKIND_COCLASS, u"Bad", GUID_NULL, nullptr, 0, nullptr, 0, nullptr, 0, kMissingInterface, 1}},
        {{TKIND_ALIAS, u"Bad", GUID_NULL, nullptr, 0}},
        {{TKIND_RECORD, u"Bad", GUID_NULL, nullptr, 0}},
        {{TKIND_ENUM, nullptr, GUID_NULL, nullptr, 0}},
    };
    for (const auto& type : kTypes) {
        // The library around each type is well formed, so a rejection must come from the type. The
        // out pointer starts non-null to show that it is cleared.
        const TypeLibDescription lib{kTypeLibDescriptionFormat, u"Bad", GUID_NULL, 1, 0, 0, nullptr, type, 1};
        ITypeLib* out = reinterpret_cast<ITypeLib*>(1);
        EXPECT_EQ(CreateTypeLibFromDescription(&lib, &out), E_INVALIDARG) << type[0].kind;
        EXPECT_EQ(out, nullptr);
    }
    // The format number must match exactly; a higher one is refused even though the library has no
    // types.
    const TypeLibDescription other_format{kTypeLibDescriptionFormat + 1, u"Bad", GUID_NULL, 1, 0, 0, nullptr,
                                          nullptr, 0};
    ITypeLib* out = nullptr;
    EXPECT_EQ(CreateTypeLibFromDescription(&other_format, &out), E_INVALIDARG);
    EXPECT_EQ(CreateTypeLibFromDescription(nullptr, &out), E_INVALIDARG);
}

}  // namespace
