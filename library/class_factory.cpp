/*
 * Serves class objects: a request finds its CLSID in the class table, takes the factory in the
 * same slot, making it on first use, and queries it for the interface. The factory's
 * CreateInstance passes on to the table entry's creation function.
 */
#include "library/class_factory.h"

#include <array>
#include <mutex>
#include <new>

#include "library/classes.h"
#include "library/module.h"
#include "platform/base/com_object.h"
#include "platform/base/com_ptr.h"

namespace {

class ClassFactory final : public ComObject<ClassFactory, IClassFactory> {
public:
    static constexpr InterfaceEntry<ClassFactory> kInterfaces[] = {
        Serves<ClassFactory, IClassFactory>(IID_IClassFactory),
    };

    explicit ClassFactory(const LibraryClass& made) : made_(made) {}

    // E_POINTER for a null ppv; CLASS_E_NOAGGREGATION for an outer object
    // with any riid but IID_IUnknown; otherwise what the class's creation
    // gives.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        // An outer object needs the new object's own IUnknown to control its lifetime, so an
        // aggregated creation may ask for nothing else.
        if (outer != nullptr && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        return made_.create(outer, riid, ppv);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock) {
            ModuleAddRef();
        } else {
            ModuleRelease();
        }
        return S_OK;
    }

private:
    const LibraryClass& made_;
};

std::mutex g_factories_mutex;
// Slot i belongs to entry i of LibraryClasses() and is null until that class is first asked for.
std::array<ComPtr<IClassFactory>, kLibraryClassCount> g_factories;  // guarded by g_factories_mutex

}  // namespace

HRESULT GetLibraryClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    const auto classes = LibraryClasses();
    for (std::size_t i = 0; i < classes.size(); ++i) {
        if (*classes[i].clsid != clsid) continue;
        ComPtr<IClassFactory> factory;
        {
            std::lock_guard lock(g_factories_mutex);
            if (!g_factories[i]) {
                auto* made = new (std::nothrow) ClassFactory(classes[i]);
                if (made == nullptr) return E_OUTOFMEMORY;
                g_factories[i] = ComPtr<IClassFactory>(made);
            }
            // A local reference lets the query run after the lock is given up.
            factory = g_factories[i];
        }
        return factory->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}
