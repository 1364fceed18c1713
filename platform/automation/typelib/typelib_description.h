// How a module describes its type library in its own C++ source.
//
// A module builds one constant TypeLibDescription (interfaces, classes,
// enumerations and aliases) and exports it through
//     extern "C" const TypeLibDescription* TypeLibraryDescription();
// LoadTypeLib loads the module and reads that table; the module can also
// hand its own table to CreateTypeLibFromDescription without loading itself.
//
// Each method of an interface carries an invoker made at compile time from
// the member-function pointer (DescribeMethod<&IFoo::Bar>), which is how
// IDispatch::Invoke reaches the method table slot without hand-written glue.
// tests/platform/com/sample_component.cpp shows a complete description.
#pragma once

#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/automation/typelib/typeinfo.h"

// Bumped whenever the layout of these structures changes; LoadTypeLib refuses
// a module built against another layout.
inline constexpr DWORD kTypeLibDescriptionFormat = 1;
inline constexpr char kTypeLibDescriptionSymbol[] = "TypeLibraryDescription";

// A parameter's declared default value (PARAMFLAG_FHASDEFAULT).
struct DefaultValue {
    LONG integer = 0;           // VT_I2, VT_I4, VT_UI4, VT_BOOL (non-zero = true), enumerations
    double real = 0.0;          // VT_R8, VT_DATE
    const char16_t* text = nullptr;  // VT_BSTR (null = "")
};

// One parameter, in declaration order, the [retval] one last.
//
// `vt` is the type as the C++ signature has it: a base type for a value
// passed in (VT_I4, VT_BSTR, VT_VARIANT, VT_UNKNOWN, VT_DISPATCH ...), and
// VT_BYREF | base for a pointer (an [out] or [out, retval] result, or an [in]
// DATE* that may be null). An interface of the library is VT_DISPATCH (dual)
// or VT_UNKNOWN with `type_name` naming it; an enumeration is VT_I4 with
// `type_name` naming the enumeration or its alias.
struct ParamInfo {
    const char16_t* name;
    VARTYPE vt;
    USHORT flags;                          // PARAMFLAG_FIN, FOUT, FRETVAL, FOPT, FHASDEFAULT
    const char16_t* type_name = nullptr;   // a type of this library, or null
    DefaultValue default_value = {};
};

// Calls the method on `instance` (a pointer to the interface) with `args`,
// one VARIANT per parameter in declaration order. A value parameter reads
// the bytes of the value field (lVal, dblVal, bstrVal, punkVal ...), a
// VARIANT parameter takes the whole VARIANT, a pointer parameter takes
// `byref`. Returns what the method returns.
using MethodInvoker = HRESULT (*)(void* instance, VARIANT* args);

struct MethodInfo {
    const char16_t* name;
    DISPID id;
    INVOKEKIND kind;
    const char16_t* help;
    const ParamInfo* params;
    USHORT param_count;
    MethodInvoker invoke;
};

struct EnumMemberInfo {
    const char16_t* name;
    LONG value;
};

// One type. Interfaces list their own methods in method-table order (after
// IUnknown's 3 and IDispatch's 4 slots for a dual interface); a class lists
// the names of its interfaces, the default first; an enumeration lists its
// members; an alias names the type it stands for.
struct TypeInfoDescription {
    TYPEKIND kind;  // TKIND_DISPATCH (dual interface with TYPEFLAG_FDUAL), TKIND_INTERFACE, TKIND_COCLASS,
                    // TKIND_ENUM or TKIND_ALIAS
    const char16_t* name;
    GUID guid;
    const char16_t* help;
    WORD flags;  // TYPEFLAG_*
    const MethodInfo* methods = nullptr;
    WORD method_count = 0;
    const EnumMemberInfo* members = nullptr;
    WORD member_count = 0;
    const char16_t* const* interfaces = nullptr;
    WORD interface_count = 0;
    const char16_t* alias_of = nullptr;
};

struct TypeLibDescription {
    DWORD format;  // kTypeLibDescriptionFormat
    const char16_t* name;
    GUID libid;
    WORD major_version;
    WORD minor_version;
    LCID lcid;
    const char16_t* help;
    const TypeInfoDescription* types;
    UINT type_count;
};

using TypeLibraryDescriptionFunc = const TypeLibDescription* (*)();

namespace typelib_detail {

template <typename T>
T ArgumentFrom(VARIANT& arg) {
    if constexpr (std::is_same_v<T, VARIANT>) {
        return arg;
    } else {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8, "unsupported parameter type");
        T value;
        std::memcpy(&value, &arg.llVal, sizeof(T));
        return value;
    }
}

template <typename Method>
struct MethodTraits;

template <typename Class, typename... Args>
struct MethodTraits<HRESULT (Class::*)(Args...)> {
    using Interface = Class;
    static constexpr std::size_t arity = sizeof...(Args);

    template <auto Method, std::size_t... I>
    static HRESULT Call(void* instance, VARIANT* args, std::index_sequence<I...>) {
        return (static_cast<Class*>(instance)->*Method)(ArgumentFrom<Args>(args[I])...);
    }
};

template <auto Method>
HRESULT Invoke(void* instance, VARIANT* args) {
    using Traits = MethodTraits<decltype(Method)>;
    return Traits::template Call<Method>(instance, args, std::make_index_sequence<Traits::arity>{});
}

}  // namespace typelib_detail

// The description of one method: its dispatch name, identifier, kind, help
// string and parameters, and the invoker for `Method`. The parameter table
// must have exactly one entry per C++ parameter (checked at compile time).
template <auto Method, std::size_t N>
constexpr MethodInfo DescribeMethod(const char16_t* name, DISPID id, INVOKEKIND kind, const char16_t* help,
                             const ParamInfo (&params)[N]) {
    static_assert(typelib_detail::MethodTraits<decltype(Method)>::arity == N,
                  "the parameter table does not match the method's signature");
    return MethodInfo{name, id, kind, help, params, static_cast<USHORT>(N), &typelib_detail::Invoke<Method>};
}

template <auto Method>
constexpr MethodInfo DescribeMethod(const char16_t* name, DISPID id, INVOKEKIND kind, const char16_t* help) {
    static_assert(typelib_detail::MethodTraits<decltype(Method)>::arity == 0,
                  "the method takes parameters: give their table");
    return MethodInfo{name, id, kind, help, nullptr, 0, &typelib_detail::Invoke<Method>};
}
