/*
 * Lists the creatable classes, each with a creation function instantiated from one template, in
 * the order by which the class factories index them.
 */
#include "library/classes.h"

#include <new>

#include "library/ss_element_info.h"
#include "library/ss_file.h"
#include "library/ss_file_layout.h"
#include "library/ss_property_set.h"
#include "library/ss_storage.h"
#include "library/ss_stream.h"

namespace {

template <typename Object>
HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
    Object* object = nullptr;
    try {
        object = new Object(outer);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
    IUnknown* inner = object->Inner();
    const HRESULT hr = inner->QueryInterface(riid, ppv);
    // Gives up the creation reference: after a successful query the caller's reference keeps the
    // object, after a failed one this destroys it.
    inner->Release();
    return hr;
}

constexpr LibraryClass kClasses[] = {
    {&CLSID_SSFile, u"SSFile", &Create<CSSFile>},
    {&CLSID_SSStorage, u"SSStorage", &Create<CSSStorage>},
    {&CLSID_SSStream, u"SSStream", &Create<CSSStream>},
    {&CLSID_SSElementInfo, u"SSElementInfo", &Create<CSSElementInfo>},
    {&CLSID_SSPropertySet, u"SSPropertySet", &Create<CSSPropertySet>},
    {&CLSID_SSFileLayout, u"SSFileLayout", &Create<CSSFileLayout>},
};

}  // namespace

// The span's fixed extent makes a table whose length differs from kLibraryClassCount fail to
// compile.
std::span<const LibraryClass, kLibraryClassCount> LibraryClasses() noexcept { return kClasses; }
