// ITypeInfo::Invoke: late-bound calls through the method table, following
// the IDispatch conventions (arguments last to first, named arguments,
// DISPID_PROPERTYPUT, declared defaults, coercion, [retval], exceptions).
#include <algorithm>
#include <vector>

#include "platform/automation/typelib/internal/type_library.h"

namespace {

// COM callers mark a skipped argument with this error value, so a later positional argument can
// still be given. BindArguments treats it as if no argument had been passed.
bool IsMissing(const VARIANT& arg) { return arg.vt == VT_ERROR && arg.scode == DISP_E_PARAMNOTFOUND; }

// Picks the two failures that concern one argument's value, for which the caller is told the
// argument's index.
bool IsArgumentError(HRESULT hr) { return hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW; }

// The interface pointer an argument holds: a VT_UNKNOWN or VT_DISPATCH
// (directly or by reference); VT_EMPTY stands for no object.
bool ObjectOf(const VARIANT& arg, IUnknown** object) {
    switch (arg.vt) {
    case VT_EMPTY:
        *object = nullptr;
        return true;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        *object = arg.punkVal;
        return true;
    case VT_BYREF | VT_UNKNOWN:
    case VT_BYREF | VT_DISPATCH:
        // The caller's variable is read once, at binding time. No reference is added, so the
        // pointer is borrowed for the duration of the call.
        if (arg.ppunkVal == nullptr) return false;
        *object = *arg.ppunkVal;
        return true;
    default:
        return false;
    }
}

// Prepares args[i] for one passed parameter. Values made here (coerced
// copies, interfaces from QueryInterface) are kept in *owned, which the
// caller clears after the call.
HRESULT PrepareArgument(const ParamPlan& param, const VARIANT& source, VARIANT* arg, VARIANT* owned) {
    if (param.out) {
        // [out] without [retval]: the caller passes where the result goes.
        const bool matches = source.vt == (VT_BYREF | param.vt) && source.byref != nullptr;
        // The method writes through this pointer, so the caller's variable must have exactly the
        // declared type; a converted copy would lose the result.
        if (!matches) return DISP_E_TYPEMISMATCH;
        *arg = source;
        return S_OK;
    }
    if (param.byref) {
        // An [in] pointer: by reference as given, null for "nothing", or a
        // pointer to a coerced copy.
        if (source.vt == (VT_BYREF | param.vt)) {
            *arg = source;
            return S_OK;
        }
        arg->vt = static_cast<VARTYPE>(VT_BYREF | param.vt);
        if (source.vt == VT_EMPTY || source.vt == VT_NULL) {
            arg->byref = nullptr;
            return S_OK;
        }
        // The copy lives in *owned and the argument points into it. VT_BSTR "12" for a
        // by-reference VT_I4 becomes VT_I4 12 in *owned. Clearing *owned before the method returns
        // would leave the method with a dangling pointer.
        const HRESULT hr = param.vt == VT_VARIANT ? VariantCopyInd(owned, &source)
                                                  : VariantChangeType(owned, &source, 0, param.vt);
        if (FAILED(hr)) return hr == E_INVALIDARG ? DISP_E_TYPEMISMATCH : hr;
        // A VARIANT pointer must address the whole structure, any other type just the value inside
        // it; llVal names the start of the union that all the value fields share.
        arg->byref = param.vt == VT_VARIANT ? static_cast<void*>(owned) : static_cast<void*>(&owned->llVal);
        return S_OK;
    }
    if (param.vt == VT_VARIANT) {
        *arg = source;
        return S_OK;
    }
    if (param.vt == VT_UNKNOWN || param.vt == VT_DISPATCH) {
        IUnknown* object = nullptr;
        if (!ObjectOf(source, &object)) return DISP_E_TYPEMISMATCH;
        arg->vt = param.vt;
        arg->punkVal = object;
        // A null object, or a parameter without a declared interface, passes the caller's pointer
        // on as it is, without a new reference.
        if (object == nullptr || param.iid == nullptr) return S_OK;
        void* wanted = nullptr;
        if (FAILED(object->QueryInterface(*param.iid, &wanted)) || wanted == nullptr) return DISP_E_TYPEMISMATCH;
        // QueryInterface returned a new reference. Storing it as VT_UNKNOWN makes VariantClear
        // release it after the call, while the argument carries the same pointer with the declared
        // vt.
        owned->vt = VT_UNKNOWN;
        owned->punkVal = static_cast<IUnknown*>(wanted);
        arg->byref = wanted;
        return S_OK;
    }
    if (source.vt == param.vt) {
        *arg = source;
        return S_OK;
    }
    const HRESULT hr = VariantChangeType(owned, &source, 0, param.vt);
    if (FAILED(hr)) return hr == E_INVALIDARG || hr == DISP_E_BADVARTYPE ? DISP_E_TYPEMISMATCH : hr;
    *arg = *owned;
    return S_OK;
}

// The value an omitted optional parameter without a declared default gets:
// "missing" for a VARIANT, else the type's empty value.
void MissingValue(const ParamPlan& param, VARIANT* arg) {
    VariantInit(arg);
    // VariantInit sets just the type, so the value is zeroed by hand: a number reads 0, and a
    // string, object or by-reference parameter reads as a null pointer.
    arg->llVal = 0;
    if (param.vt == VT_VARIANT && !param.byref) {
        arg->vt = VT_ERROR;
        arg->scode = DISP_E_PARAMNOTFOUND;
        return;
    }
    arg->vt = param.byref ? static_cast<VARTYPE>(VT_BYREF | param.vt) : param.vt;
}

// Moves the posted error details into the caller's EXCEPINFO, whose strings the caller then frees.
// The structure is reset first so that fields without a source stay null.
void FillException(HRESULT hr, IErrorInfo* info, EXCEPINFO* excep_info) {
    if (excep_info == nullptr) return;
    *excep_info = EXCEPINFO{};
    excep_info->scode = hr;
    info->GetSource(&excep_info->bstrSource);
    info->GetDescription(&excep_info->bstrDescription);
    info->GetHelpFile(&excep_info->bstrHelpFile);
    info->GetHelpContext(&excep_info->dwHelpContext);
}

}  // namespace

// Finds the method form that fits the call flags, or -1. An exact match of kind returns at once,
// while a looser one is just remembered, so a later exact form still wins. With DISPATCH_METHOD
// alone, an id that has a getter and a setter resolves to the getter through the fallback.
int TypeInformation::SelectMethod(MEMBERID memid, WORD flags) const {
    int fallback = -1;
    for (WORD m = 0; m < description_->method_count; ++m) {
        const MethodInfo& method = description_->methods[m];
        if (method.id != memid) continue;
        switch (method.kind) {
        case INVOKE_FUNC:
            if (flags & DISPATCH_METHOD) return m;
            // An argument-less method may be read like a property.
            if ((flags & DISPATCH_PROPERTYGET) && plans_[m].dispatch_params.empty()) fallback = m;
            break;
        case INVOKE_PROPERTYGET:
            if (flags & DISPATCH_PROPERTYGET) return m;
            if (flags & DISPATCH_METHOD) fallback = m;  // callers often say METHOD for a getter
            break;
        case INVOKE_PROPERTYPUT:
            if (flags & DISPATCH_PROPERTYPUT) return m;
            break;
        case INVOKE_PROPERTYPUTREF:
            if (flags & DISPATCH_PROPERTYPUTREF) return m;
            break;
        }
    }
    return fallback;
}

// Fills args in declared order from the caller's reversed list, in three steps: map positional
// arguments, map named ones, then prepare every parameter's value. It relies on Invoke having
// checked that cNamedArgs does not exceed cArgs, since the subtraction below is unsigned. On
// failure *owned may already hold values, which the caller clears.
HRESULT TypeInformation::BindArguments(const MethodPlan& plan, DISPPARAMS* params, bool put, VARIANT* args,
                                       VARIANT* owned, VARIANT* retval, UINT* arg_err) const {
    const UINT passed = static_cast<UINT>(plan.dispatch_params.size());
    const UINT positional = params->cArgs - params->cNamedArgs;
    if (positional > passed) return DISP_E_BADPARAMCOUNT;
    // source[p]: the rgvarg index of parameter p's argument, or -1.
    constexpr std::size_t kInline = 8;
    int inline_source[kInline];
    std::vector<int> heap_source;
    int* source = inline_source;
    if (plan.params.size() > kInline) {
        heap_source.resize(plan.params.size());
        source = heap_source.data();
    }
    std::fill_n(source, plan.params.size(), -1);
    // Named arguments fill the front of rgvarg and positional ones follow, last to first. With
    // cArgs 3 and one named argument, the first positional parameter takes rgvarg[2], the second
    // takes rgvarg[1], and rgvarg[0] belongs to the name.
    for (UINT j = 0; j < positional; ++j) source[plan.dispatch_params[j]] = static_cast<int>(params->cArgs - 1 - j);
    for (UINT n = 0; n < params->cNamedArgs; ++n) {
        const DISPID id = params->rgdispidNamedArgs[n];
        int p = -1;
        if (id == DISPID_PROPERTYPUT) {
            // The new value of a property put is the last parameter a caller can pass, after any
            // index parameters.
            if (put && passed > 0) p = static_cast<int>(plan.dispatch_params.back());
        } else if (id >= 0 && static_cast<std::size_t>(id) < plan.params.size() && !plan.params[id].retval) {
            p = id;
        }
        // Refuses an unknown position and also a parameter that already has an argument, by
        // position or by an earlier name. Since named arguments come first in rgvarg, n is also
        // the argument's index there.
        if (p < 0 || source[p] >= 0) {
            if (arg_err != nullptr) *arg_err = n;
            return DISP_E_PARAMNOTFOUND;
        }
        source[p] = static_cast<int>(n);
    }
    for (std::size_t p = 0; p < plan.params.size(); ++p) {
        const ParamPlan& param = plan.params[p];
        if (param.retval) {
            VariantInit(retval);
            retval->llVal = 0;
            retval->brecVal.pRecInfo = nullptr;
            // The type is set before the call because the method writes just the raw value through
            // the pointer below. A VT_VARIANT result sets its own type, so it starts out empty.
            if (param.vt != VT_VARIANT) retval->vt = param.vt;
            args[p].vt = static_cast<VARTYPE>(VT_BYREF | param.vt);
            args[p].byref = param.vt == VT_VARIANT ? static_cast<void*>(retval) : static_cast<void*>(&retval->llVal);
            continue;
        }
        const VARIANT* arg = source[p] >= 0 ? &params->rgvarg[source[p]] : nullptr;
        if (arg == nullptr || IsMissing(*arg)) {
            if (param.has_default) {
                arg = &param.default_value;
            } else if (param.optional) {
                MissingValue(param, &args[p]);
                continue;
            } else {
                // Too few arguments is reported as a count error when nothing was named; an
                // explicitly skipped argument, or a gap in a call with names, is reported as a
                // parameter that is not optional.
                return arg == nullptr && params->cNamedArgs == 0 ? DISP_E_BADPARAMCOUNT : DISP_E_PARAMNOTOPTIONAL;
            }
        }
        const HRESULT hr = PrepareArgument(param, *arg, &args[p], &owned[p]);
        if (FAILED(hr)) {
            // A declared default used for an absent argument has no place in rgvarg, so no index
            // is reported for it.
            if (IsArgumentError(hr) && arg_err != nullptr && source[p] >= 0) *arg_err = static_cast<UINT>(source[p]);
            return hr;
        }
    }
    return S_OK;
}

// Makes one late-bound call: select the method form, bind the arguments, call through the
// description's function pointer, then hand over the result or the error. The instance must be an
// object of the described type, because the pointer is passed on unchecked. Memory made during
// binding is released on both the failure and the success path.
HRESULT TypeInformation::Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO* excep_info, UINT* arg_err) {
    if (instance == nullptr || params == nullptr) return E_INVALIDARG;
    if ((params->cArgs > 0 && params->rgvarg == nullptr) || params->cNamedArgs > params->cArgs ||
        (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr))
        return E_INVALIDARG;
    if (description_->kind != TKIND_DISPATCH && description_->kind != TKIND_INTERFACE) return DISP_E_MEMBERNOTFOUND;
    const int index = SelectMethod(memid, flags);
    if (index < 0) return DISP_E_MEMBERNOTFOUND;
    const MethodInfo& method = description_->methods[index];
    const MethodPlan& plan = plans_[index];
    const bool put = (method.kind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) != 0;

    const std::size_t count = plan.params.size();
    constexpr std::size_t kInline = 8;
    VARIANT inline_args[kInline];
    VARIANT inline_owned[kInline];
    std::vector<VARIANT> heap_args;
    std::vector<VARIANT> heap_owned;
    VARIANT* args = inline_args;
    VARIANT* owned = inline_owned;
    // Up to eight parameters use the stack arrays; a method with nine switches all of them to the
    // heap.
    if (count > kInline) {
        heap_args.resize(count);
        heap_owned.resize(count);
        args = heap_args.data();
        owned = heap_owned.data();
    }
    for (std::size_t i = 0; i < count; ++i) {
        VariantInit(&args[i]);
        VariantInit(&owned[i]);
    }
    VARIANT retval;
    VariantInit(&retval);
    if (result != nullptr) VariantInit(result);

    HRESULT hr = BindArguments(plan, params, put, args, owned, &retval, arg_err);
    if (FAILED(hr)) {
        for (std::size_t i = 0; i < count; ++i) VariantClear(&owned[i]);
        return hr;
    }
    SetErrorInfo(0, nullptr);  // what the call posts is what the caller gets
    hr = method.invoke(instance, args);
    // By now the method has returned, so pointers into the owned values are no longer in use.
    for (std::size_t i = 0; i < count; ++i) VariantClear(&owned[i]);
    if (FAILED(hr)) {
        IErrorInfo* info = nullptr;
        // An error object posted during the call turns the failure into DISP_E_EXCEPTION, with the
        // original code kept in scode. Without one, the method's own HRESULT is returned.
        if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
            FillException(hr, info, excep_info);
            info->Release();
            return DISP_E_EXCEPTION;
        }
        return hr;
    }
    if (plan.retval >= 0) {
        // The assignment hands the result's string or object to the caller without copying, so
        // retval must not be cleared on that path. If the caller wants no result, or for a
        // property put, it is cleared here instead.
        if (result != nullptr && !put) {
            *result = retval;
        } else {
            VariantClear(&retval);
        }
    }
    return hr;
}
