// IDispatch of the sample component, served from its type information.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation/typelib/typelib.h"
#include "tests/platform/com/com_fixture.h"
#include "tests/platform/com/sample_component.h"

namespace {

// An argument as a table states it; made into a VARIANT for each call.
struct Arg {
    // With this default, Arg{} equals Empty(). Failing table rows leave their expected result that
    // way.
    VARTYPE vt = VT_EMPTY;
    // Also carries the SCODE of a VT_ERROR argument and the VARIANT_BOOL value of a VT_BOOL one,
    // so kTrue holds -1 here.
    LONG integer = 0;
    double real = 0.0;
    // Borrowed, not owned. The tables point it at string literals, and MakeVariant allocates a
    // fresh BSTR from it for each call.
    const char16_t* text = nullptr;
};

// These helpers fill Arg by position (vt, integer, real, text), so the order of its members
// matters here and in kTrue and kFalse.
Arg I4(LONG v) { return {VT_I4, v}; }
Arg R8(double v) { return {VT_R8, 0, v}; }
Arg Str(const char16_t* v) { return {VT_BSTR, 0, 0.0, v}; }
Arg Date(double v) { return {VT_DATE, 0, v}; }
Arg Empty() { return {VT_EMPTY}; }
// By automation convention, an optional argument that is left out but still occupies a place in
// the list is passed as VT_ERROR with this code.
Arg Missing() { return {VT_ERROR, DISP_E_PARAMNOTFOUND}; }

// The caller owns the returned VARIANT and must clear it, because the text case allocates a BSTR.
// Call does this in its destructor.
VARIANT MakeVariant(const Arg& arg) {
    VARIANT v;
    VariantInit(&v);
    v.vt = arg.vt;
    switch (arg.vt) {
    case VT_BSTR:
        v.bstrVal = SysAllocString(arg.text);
        break;
    case VT_R8:
    case VT_DATE:
        v.dblVal = arg.real;
        break;
    case VT_ERROR:
        v.scode = arg.integer;
        break;
    default:
        // Serves VT_I4, VT_BOOL and VT_EMPTY. A bool overlaps the low half of lVal on a
        // little-endian machine: VARIANT_TRUE is -1, stored as 0xFFFFFFFF, and boolVal then reads
        // 0xFFFF, which is -1 again.
        v.lVal = arg.integer;
        break;
    }
    return v;
}

// The arguments of one Invoke: positional ones in declaration order
// (stored last to first as callers do), then named ones.
class Call {
public:
    // Named arguments go to the front of rgvarg and the positional ones follow in reverse.
    // Positional {a, b} with named {1: c} gives rgvarg [c, b, a] and named ids [1]. Error indexes
    // reported by Invoke refer to this stored order.
    Call(const std::vector<Arg>& positional, const std::vector<std::pair<DISPID, Arg>>& named = {}) {
        for (const auto& [id, arg] : named) {
            args_.push_back(MakeVariant(arg));
            ids_.push_back(id);
        }
        for (auto it = positional.rbegin(); it != positional.rend(); ++it) args_.push_back(MakeVariant(*it));
        // The pointers are taken after the last push_back, since growth of a vector moves its
        // elements. An empty list is passed as null with a count of zero.
        params_.rgvarg = args_.empty() ? nullptr : args_.data();
        params_.rgdispidNamedArgs = ids_.empty() ? nullptr : ids_.data();
        params_.cArgs = static_cast<UINT>(args_.size());
        params_.cNamedArgs = static_cast<UINT>(ids_.size());
    }
    ~Call() {
        // Frees the BSTRs and releases the interface pointers held by the arguments. A VT_BYREF
        // argument is merely reset; what it points at stays untouched.
        for (VARIANT& v : args_) VariantClear(&v);
    }
    // A copy would hold params_ pointing into the other object's vectors, and both destructors
    // would clear the same BSTRs.
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    DISPPARAMS* params() { return &params_; }
    // The index follows the stored order: with two positional arguments and no named ones, arg(1)
    // is the first and arg(0) the second.
    VARIANT& arg(std::size_t rgvarg_index) { return args_[rgvarg_index]; }

private:
    std::vector<VARIANT> args_;
    std::vector<DISPID> ids_;
    DISPPARAMS params_{};
};

// Registers the sample module and creates one component per test through the class factory path,
// so that calls run against a real object rather than a mock.
class DispatchTest : public ComTest {
protected:
    void SetUp() override {
        ComTest::SetUp();
        RegisterServer(CLSID_Sample, kSampleModulePath);
        ASSERT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IID_ISample, reinterpret_cast<void**>(&sample_)),
                  S_OK);
    }
    void TearDown() override {
        // A failed ASSERT in SetUp leaves the pointer null, and TearDown still runs. The component
        // is released before the base fixture is torn down.
        if (sample_ != nullptr) sample_->Release();
        ComTest::TearDown();
    }

    // Fills in the reserved IID_NULL and locale 0. Note that arg_err and excep_info come here in
    // the opposite order to IDispatch::Invoke.
    HRESULT Invoke(DISPID id, WORD flags, Call& call, VARIANT* result, UINT* arg_err = nullptr,
                   EXCEPINFO* excep_info = nullptr) {
        return sample_->Invoke(id, IID_NULL, 0, flags, call.params(), result, excep_info, arg_err);
    }

    ISample* sample_ = nullptr;
};

struct InvokeCase {
    const char* name;
    DISPID id;
    WORD flags;
    std::vector<Arg> positional;
    // Pairs of parameter position and value, or DISPID_PROPERTYPUT and the new value for a
    // property put. They are stored in the order given, ahead of the positional ones.
    std::vector<std::pair<DISPID, Arg>> named;
    HRESULT expected;
    Arg result = {};     // expected *pVarResult on success
    // An index into rgvarg. The default ~0u equals the value the test presets, so a row without an
    // index also checks that Invoke left the variable alone.
    UINT arg_err = ~0u;  // expected *puArgErr, when set
};

// Found by googletest through argument-dependent lookup; failure messages then show the case name
// instead of a byte dump.
void PrintTo(const InvokeCase& c, std::ostream* os) { *os << c.name; }

class InvokeTest : public DispatchTest, public ::testing::WithParamInterface<InvokeCase> {};

// Runs one table row. The return code and error index are compared first, then the result through
// the union member that its type selects.
TEST_P(InvokeTest, FollowsTheDispatchConventions) {
    const InvokeCase& c = GetParam();
    Call call(c.positional, c.named);
    VARIANT result;
    VariantInit(&result);
    UINT arg_err = ~0u;
    ASSERT_EQ(Invoke(c.id, c.flags, call, &result, &arg_err), c.expected);
    EXPECT_EQ(arg_err, c.arg_err);
    if (FAILED(c.expected)) {
        // A failed call must leave the result as it was initialised, so there is nothing to clear
        // before returning.
        EXPECT_EQ(result.vt, VT_EMPTY);
        return;
    }
    // Fatal on mismatch, because the switch below reads a union member chosen by this type and
    // would otherwise compare unrelated bytes.
    ASSERT_EQ(result.vt, c.result.vt);
    switch (result.vt) {
    case VT_BSTR:
        EXPECT_EQ(std::u16string(result.bstrVal, SysStringLen(result.bstrVal)), c.result.text);
        break;
    case VT_R8:
    case VT_DATE:
        EXPECT_EQ(result.dblVal, c.result.real);
        break;
    case VT_BOOL:
        // A bool fills just two bytes of the union, so it can't share the lVal comparison of the
        // default branch.
        EXPECT_EQ(result.boolVal, c.result.integer);
        break;
    case VT_EMPTY:
        break;
    default:
        EXPECT_EQ(result.lVal, c.result.integer);
        break;
    }
    VariantClear(&result);
}

constexpr WORD kMethod = DISPATCH_METHOD;
constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;
const Arg kTrue{VT_BOOL, VARIANT_TRUE};
const Arg kFalse{VT_BOOL, VARIANT_FALSE};

// Member 2 adds two numbers, the second defaulting to 10, so {2} gives 12. Reals round half to
// even: 2.5 and 3.5 become 2 and 4, sum 6. Error indexes count in stored order: {"x", 1} is stored
// as [1, "x"], so the refused first argument has index 1. A named argument precedes the positional
// ones and so has index 0; when a name is repeated, the second one is reported. Member 8 adds a
// day: 1900-01-01 is date 2.0, giving 3.0.
INSTANTIATE_TEST_SUITE_P(
    Calls, InvokeTest,
    ::testing::Values(
        InvokeCase{"Positional", 2, kMethod, {I4(2), I4(3)}, {}, S_OK, I4(5)},
        InvokeCase{"OptionalOmittedGetsItsDefault", 2, kMethod, {I4(2)}, {}, S_OK, I4(12)},
        InvokeCase{"OptionalMarkedMissingGetsItsDefault", 2, kMethod, {I4(2), Missing()}, {}, S_OK, I4(12)},
        InvokeCase{"TextCoercedToNumber", 2, kMethod, {Str(u"7"), I4(1)}, {}, S_OK, I4(8)},
        InvokeCase{"RealRoundedToInteger", 2, kMethod, {R8(2.5), R8(3.5)}, {}, S_OK, I4(6)},
        InvokeCase{"FirstArgumentRefused", 2, kMethod, {Str(u"x"), I4(1)}, {}, DISP_E_TYPEMISMATCH, {}, 1},
        InvokeCase{"LastArgumentRefused", 2, kMethod, {I4(1), Str(u"y")}, {}, DISP_E_TYPEMISMATCH, {}, 0},
        InvokeCase{"Overflow", 2, kMethod, {I4(1), R8(1e20)}, {}, DISP_E_OVERFLOW, {}, 0},
        InvokeCase{"TooManyArguments", 2, kMethod, {I4(1), I4(2), I4(3)}, {}, DISP_E_BADPARAMCOUNT},
        InvokeCase{"NoArguments", 2, kMethod, {}, {}, DISP_E_BADPARAMCOUNT},
        InvokeCase{"RequiredMarkedMissing", 2, kMethod, {Missing(), I4(1)}, {}, DISP_E_PARAMNOTOPTIONAL},
        InvokeCase{"NamedOptional", 2, kMethod, {I4(1)}, {{1, I4(5)}}, S_OK, I4(6)},
        InvokeCase{"AllNamed", 2, kMethod, {}, {{1, I4(1)}, {0, I4(4)}}, S_OK, I4(5)},
        InvokeCase{"NamedRequiredOmitted", 2, kMethod, {}, {{1, I4(1)}}, DISP_E_PARAMNOTOPTIONAL},
        InvokeCase{"UnknownNamedArgument", 2, kMethod, {I4(1)}, {{7, I4(5)}}, DISP_E_PARAMNOTFOUND, {}, 0},
        InvokeCase{"NamedRetvalIsNoArgument", 2, kMethod, {I4(1)}, {{2, I4(5)}}, DISP_E_PARAMNOTFOUND, {}, 0},
        InvokeCase{"NamedTwice", 2, kMethod, {}, {{0, I4(1)}, {0, I4(2)}}, DISP_E_PARAMNOTFOUND, {}, 1},
        InvokeCase{"NamedRefusedArgumentIndex", 2, kMethod, {}, {{0, I4(1)}, {1, Str(u"z")}}, DISP_E_TYPEMISMATCH,
                   {}, 1},
        InvokeCase{"AllDefaults", 3, kMethod, {Str(u"ab")}, {}, S_OK, Str(u"ab x1.5")},
        InvokeCase{"NamedSkipsAnOptional", 3, kMethod, {Str(u"ab")}, {{2, I4(2)}}, S_OK, Str(u"ab x2")},
        InvokeCase{"NumberCoercedToBool", 3, kMethod, {Str(u"ab"), I4(1)}, {}, S_OK, Str(u"AB x1.5")},
        InvokeCase{"NumberCoercedToText", 3, kMethod, {I4(42), kFalse, I4(3)}, {}, S_OK, Str(u"42 x3")},
        InvokeCase{"GetterCalledAsMethod", 1, kMethod | kGet, {}, {}, S_OK, Str(u"sample")},
        InvokeCase{"GetterWithMethodFlagOnly", 1, kMethod, {}, {}, S_OK, Str(u"sample")},
        InvokeCase{"MethodWithArgumentsIsNoGetter", 2, kGet, {I4(1)}, {}, DISP_E_MEMBERNOTFOUND},
        InvokeCase{"PutIgnoresResult", 1, kPut, {}, {{DISPID_PROPERTYPUT, Str(u"zed")}}, S_OK, Empty()},
        InvokeCase{"PutOnAMethod", 2, kPut, {}, {{DISPID_PROPERTYPUT, I4(1)}}, DISP_E_MEMBERNOTFOUND},
        InvokeCase{"PropertyPutIdOnAMethod", 2, kMethod, {I4(1)}, {{DISPID_PROPERTYPUT, I4(1)}},
                   DISP_E_PARAMNOTFOUND, {}, 0},
        InvokeCase{"UnknownMember", 99, kMethod, {}, {}, DISP_E_MEMBERNOTFOUND},
        InvokeCase{"EnumerationPut", 7, kPut, {}, {{DISPID_PROPERTYPUT, Str(u"2")}}, S_OK, Empty()},
        InvokeCase{"EnumerationGet", 7, kGet, {}, {}, S_OK, I4(smQuiet)},
        InvokeCase{"DateByValue", 8, kMethod, {Date(100.25)}, {}, S_OK, Date(101.25)},
        InvokeCase{"DateFromText", 8, kMethod, {Str(u"1900-01-01")}, {}, S_OK, Date(3.0)},
        InvokeCase{"NoDate", 8, kMethod, {Empty()}, {}, S_OK, Date(-1.0)},
        InvokeCase{"ShortAndUnsigned", 9, kMethod, {I4(-3), R8(4.0)}, {}, S_OK, R8(1.0)},
        InvokeCase{"ShortOverflow", 9, kMethod, {I4(70000), I4(1)}, {}, DISP_E_OVERFLOW, {}, 1},
        InvokeCase{"UnsignedOverflow", 9, kMethod, {I4(1), I4(-1)}, {}, DISP_E_OVERFLOW, {}, 0},
        InvokeCase{"VariantPassedAsIs", 5, kMethod, {Str(u"hi")}, {}, S_OK, Str(u"hi")},
        InvokeCase{"OptionalVariantOmitted", 12, kMethod, {}, {}, S_OK, kTrue},
        InvokeCase{"OptionalVariantGiven", 12, kMethod, {I4(0)}, {}, S_OK, kFalse},
        InvokeCase{"NoObject", 11, kMethod, {Empty()}, {}, S_OK, kFalse},
        InvokeCase{"NumberIsNoObject", 11, kMethod, {I4(3)}, {}, DISP_E_TYPEMISMATCH, {}, 0}),
    [](const ::testing::TestParamInfo<InvokeCase>& info) { return std::string(info.param.name); });

TEST_F(DispatchTest, PropertyPutChangesWhatGetReturns) {
    // A property put passes its value as a named argument with the id DISPID_PROPERTYPUT, which is
    // no parameter position.
    Call put({}, {{DISPID_PROPERTYPUT, Str(u"renamed")}});
    ASSERT_EQ(Invoke(1, kPut, put, nullptr), S_OK);
    BSTR name = nullptr;
    // Reads back through the method table, so the check doesn't depend on the dispatch getter.
    ASSERT_EQ(sample_->get_Name(&name), S_OK);
    EXPECT_EQ(std::u16string(name), u"renamed");
    // The getter hands over the BSTR, and the caller frees it.
    SysFreeString(name);
    // A put given positionally works as well.
    Call positional_put({Str(u"again")});
    ASSERT_EQ(Invoke(1, kPut, positional_put, nullptr), S_OK);
    Call get({});
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(Invoke(1, kGet, get, &result), S_OK);
    EXPECT_EQ(std::u16string(result.bstrVal), u"again");
    VariantClear(&result);
}

TEST_F(DispatchTest, ArgumentlessMethodCanBeReadAsAProperty) {
    // Some callers can't tell a property from a method without arguments and set both flags, so
    // the combination has to work as well as the plain get.
    for (WORD flags : {kGet, static_cast<WORD>(kMethod | kGet)}) {
        Call call({});
        VARIANT child;
        VariantInit(&child);
        ASSERT_EQ(Invoke(10, flags, call, &child), S_OK);
        ASSERT_EQ(child.vt, VT_DISPATCH);
        EXPECT_NE(child.pdispVal, nullptr);
        // Releases the child's reference; the variable is initialised anew in each pass and would
        // otherwise leak it.
        VariantClear(&child);
    }
}

TEST_F(DispatchTest, ByReferenceArgumentsArePassedThrough) {
    DATE when = 10.0;
    // Empty() merely reserves a slot in rgvarg, which the next two lines turn into a reference to
    // a local variable.
    Call call({Empty()});
    call.arg(0).vt = VT_BYREF | VT_DATE;
    call.arg(0).pdate = &when;
    VARIANT result;
    VariantInit(&result);
    // Member 8 takes a pointer to a date, and the argument already is one. Date 10.0 comes back as
    // the next day, 11.0.
    ASSERT_EQ(Invoke(8, kMethod, call, &result), S_OK);
    EXPECT_EQ(result.vt, VT_DATE);
    EXPECT_EQ(result.date, 11.0);
    // A by-reference number where a number is wanted is read through.
    LONG a = 40;
    Call add({Empty(), I4(2)});
    // Slot 1 is the first argument because of the reversed order, so the call adds 40, read
    // through the pointer, and 2.
    add.arg(1).vt = VT_BYREF | VT_I4;
    add.arg(1).plVal = &a;
    ASSERT_EQ(Invoke(2, kMethod, add, &result), S_OK);
    EXPECT_EQ(result.lVal, 42);
}

TEST_F(DispatchTest, InterfaceArgumentsAreQueriedAndResultsReturned) {
    VARIANT child;
    VariantInit(&child);
    Call create({});
    ASSERT_EQ(Invoke(10, kMethod, create, &child), S_OK);
    ASSERT_EQ(child.vt, VT_DISPATCH);
    ASSERT_NE(child.pdispVal, nullptr);
    // Combine(child): "sample" and "child" have 11 characters.
    Call combine({Empty()});
    // The copy takes its own reference. The Call releases that one in its destructor, and child
    // keeps the one cleared at the end of the test.
    VariantCopy(&combine.arg(0), &child);
    VARIANT total;
    VariantInit(&total);
    ASSERT_EQ(Invoke(6, kMethod, combine, &total), S_OK);
    EXPECT_EQ(total.vt, VT_I4);
    EXPECT_EQ(total.lVal, 11);
    // An object that is not an ISample is refused.
    ITypeInfo* info = nullptr;
    ASSERT_EQ(sample_->GetTypeInfo(0, 0, &info), S_OK);
    Call refuse({Empty()});
    refuse.arg(0).vt = VT_UNKNOWN;
    refuse.arg(0).punkVal = info;  // the Call owns this reference now
    UINT arg_err = ~0u;
    // The refusal counts as a type mismatch of the argument, with its index reported, not as a
    // failure of the method itself.
    EXPECT_EQ(Invoke(6, kMethod, refuse, &total, &arg_err), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(arg_err, 0u);
    // IsObject takes any object.
    Call is_object({Empty()});
    VariantCopy(&is_object.arg(0), &child);
    ASSERT_EQ(Invoke(11, kMethod, is_object, &total), S_OK);
    // A bool result is read through boolVal; VARIANT_TRUE is -1, not 1.
    EXPECT_EQ(total.boolVal, VARIANT_TRUE);
    VariantClear(&child);
}

// When a method fails and has posted an error object, Invoke returns DISP_E_EXCEPTION and moves
// the details into EXCEPINFO, with the method's own code in scode. The third case makes sure that
// this also holds when that code is itself DISP_E_EXCEPTION.
TEST_F(DispatchTest, FailureWithErrorInfoBecomesAnException) {
    struct FailCase {
        const char* name;
        std::vector<Arg> args;
        HRESULT scode;
    };
    const FailCase cases[] = {{"DefaultCode", {Str(u"it broke")}, E_FAIL},
                              {"GivenCode", {Str(u"it broke"), I4(STG_E_FILENOTFOUND)}, STG_E_FILENOTFOUND},
                              {"DispatchCodeFromTheMethod", {Str(u"it broke"), I4(DISP_E_EXCEPTION)}, DISP_E_EXCEPTION}};
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        Call call(c.args);
        EXCEPINFO excep{};
        VARIANT result;
        VariantInit(&result);
        ASSERT_EQ(Invoke(4, kMethod, call, &result, nullptr, &excep), DISP_E_EXCEPTION);
        EXPECT_EQ(excep.scode, c.scode);
        // EXCEPINFO carries its code either in wCode or in scode, so the unused one has to be
        // zero.
        EXPECT_EQ(excep.wCode, 0);
        EXPECT_EQ(std::u16string(excep.bstrDescription), u"it broke");
        EXPECT_EQ(std::u16string(excep.bstrSource), kSampleProgID);
        EXPECT_EQ(std::u16string(excep.bstrHelpFile), u"sample.hlp");
        EXPECT_EQ(excep.dwHelpContext, 7u);
        // The strings in an EXCEPINFO belong to the caller once Invoke has returned.
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrHelpFile);
        // The error object was taken from the thread.
        IErrorInfo* left = reinterpret_cast<IErrorInfo*>(1);
        EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);
        EXPECT_EQ(left, nullptr);
    }
    Call call({Str(u"no excepinfo")});
    // The EXCEPINFO is optional; without one the details are dropped but the return code stays the
    // same.
    EXPECT_EQ(Invoke(4, kMethod, call, nullptr, nullptr, nullptr), DISP_E_EXCEPTION);
}

TEST_F(DispatchTest, FailureWithoutErrorInfoReturnsTheCode) {
    // put_Mode refuses values outside the enumeration and posts nothing.
    Call call({}, {{DISPID_PROPERTYPUT, I4(9)}});
    EXCEPINFO excep{};
    // With no error object to report, the method's code comes back unchanged and the EXCEPINFO
    // stays zeroed.
    EXPECT_EQ(Invoke(7, kPut, call, nullptr, nullptr, &excep), E_INVALIDARG);
    EXPECT_EQ(excep.bstrDescription, nullptr);
}

// A direct call has no Invoke to collect the error object, so it stays on the thread until the
// caller fetches it. Code 0 selects the default E_FAIL.
TEST_F(DispatchTest, MethodTableCallPostsErrorInfo) {
    BSTR text = SysAllocString(u"direct");
    EXPECT_EQ(sample_->Fail(text, 0), E_FAIL);
    SysFreeString(text);
    IErrorInfo* info = nullptr;
    // Fetching transfers the reference to the caller, who releases it below.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    BSTR description = nullptr;
    info->GetDescription(&description);
    EXPECT_EQ(std::u16string(description), u"direct");
    SysFreeString(description);
    info->Release();
}

TEST_F(DispatchTest, DispatchEntryPointsCheckTheirArguments) {
    Call call({I4(1)});
    // The interface id parameter is reserved and must be IID_NULL; even the component's own
    // interface id is refused.
    EXPECT_EQ(sample_->Invoke(2, IID_ISample, 0, kMethod, call.params(), nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(sample_->Invoke(2, IID_NULL, 0, kMethod, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
    // Claims two arguments but has no array to hold them.
    DISPPARAMS inconsistent{nullptr, nullptr, 2, 0};
    EXPECT_EQ(sample_->Invoke(2, IID_NULL, 0, kMethod, &inconsistent, nullptr, nullptr, nullptr), E_INVALIDARG);
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Add")};
    DISPID id = 0;
    EXPECT_EQ(sample_->GetIDsOfNames(IID_ISample, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
    ASSERT_EQ(sample_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 2);
    UINT count = 0;
    ASSERT_EQ(sample_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    // One type description is served, so index 0 is the sole valid one. The out pointer must be
    // nulled on failure.
    EXPECT_EQ(sample_->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);
}

TEST_F(DispatchTest, CallsByNameThroughDispInvoke) {
    ITypeInfo* info = nullptr;
    ASSERT_EQ(sample_->GetTypeInfo(0, 0, &info), S_OK);
    // Names are matched without regard to case. The first is the member, the second one of its
    // parameters.
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"describe"), const_cast<LPOLESTR>(u"upper")};
    DISPID ids[2] = {};
    ASSERT_EQ(DispGetIDsOfNames(info, names, 2, ids), S_OK);
    // ids[1] is the position of the parameter "upper", which serves directly as the id of a named
    // argument. The scale is left out and takes its default, hence "x1.5" in the result.
    Call call({Str(u"mixed Case")}, {{ids[1], kTrue}});
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(DispInvoke(sample_, info, ids[0], kMethod, call.params(), &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::u16string(result.bstrVal), u"MIXED CASE x1.5");
    VariantClear(&result);
    info->Release();
}

// Needs no registry or component, so it uses no fixture. Without a description, the count is zero
// and the other entry points answer E_NOTIMPL.
TEST(TypeInfoDispatchTest, WithoutTypeInformationNothingIsServed) {
    const TypeInfoDispatch dispatch(nullptr);
    UINT count = 5;
    ASSERT_EQ(dispatch.GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(dispatch.GetTypeInfo(0, 0, &info), E_NOTIMPL);
    EXPECT_EQ(info, nullptr);
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"Add")};
    DISPID id = 0;
    EXPECT_EQ(dispatch.GetIDsOfNames(IID_NULL, names, 1, 0, &id), E_NOTIMPL);
    DISPPARAMS none{};
    // The leading argument comes on top of those of IDispatch::Invoke. The address of the empty
    // DISPPARAMS merely fills that place.
    EXPECT_EQ(dispatch.Invoke(&none, 1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(dispatch.GetTypeInfoCount(nullptr), E_INVALIDARG);
}

}  // namespace
