// Apartments: each thread counts its CoInitialize(Ex) calls; the process
// counts the threads that joined the multithreaded apartment.
#include "platform/com/internal/apartment.h"

#include <atomic>

#include "platform/com/com.h"

namespace {

// COINIT_MULTITHREADED is 0, so it has no bit to list. The mask is 0xE, and a flag such as 0x1 is
// refused.
inline constexpr DWORD kKnownCoinitFlags = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

struct ThreadApartment {
    ULONG count = 0;
    bool single_threaded = false;
};

thread_local ThreadApartment t_apartment;
std::atomic<int> g_multithreaded_threads{0};

}  // namespace

// A thread that never initialized still passes while another thread is in the multithreaded
// apartment.
bool ApartmentEntered() { return t_apartment.count > 0 || g_multithreaded_threads.load() > 0; }

HRESULT CoInitializeEx(void* reserved, DWORD coinit) {
    if (reserved != nullptr || (coinit & ~kKnownCoinitFlags) != 0) return E_INVALIDARG;
    const bool single_threaded = (coinit & COINIT_APARTMENTTHREADED) != 0;
    ThreadApartment& apartment = t_apartment;
    if (apartment.count > 0) {
        // Returns before counting, so a refused call must not be balanced by CoUninitialize.
        if (apartment.single_threaded != single_threaded) return RPC_E_CHANGED_MODE;
        ++apartment.count;
        return S_FALSE;
    }
    apartment.count = 1;
    apartment.single_threaded = single_threaded;
    // Reached only on a thread's first entry, so nested calls don't inflate the process-wide
    // count.
    if (!single_threaded) ++g_multithreaded_threads;
    return S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    ThreadApartment& apartment = t_apartment;
    if (apartment.count == 0) return;
    // The kind is left stale at zero, and the next first entry overwrites it.
    if (--apartment.count == 0 && !apartment.single_threaded) --g_multithreaded_threads;
}
