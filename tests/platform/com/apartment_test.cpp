/*
 * Checks how a thread enters and leaves an apartment, and that creating a class needs one. The
 * platform calls run on threads the tests start themselves, because initialisation belongs to a
 * thread and must not leak from one test into the next. The last test also holds a thread inside
 * the multithreaded apartment, with two promises fixing the order of events.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/platform/com/com_fixture.h"

namespace {

constexpr CLSID kUnregistered{0x5A3E1CFF, 0x2B7D, 0x4E55, {0x9A, 0x10, 0x51, 0xC0, 0x3E, 0x00, 0x00, 0xFF}};

// Runs `body` on a new thread, which starts outside any apartment.
template <typename Body>
void OnFreshThread(Body body) {
    // Joining at once lets `body` refer to the caller's locals and means its expectations are
    // recorded before the test goes on.
    std::thread(body).join();
}

TEST(ApartmentTest, CountsNestedInitialisation) {
    OnFreshThread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        // The refused call adds nothing to the count, so the two successful calls above are
        // balanced by exactly two CoUninitialize calls.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();
        // Fully left: the next call starts a new apartment, of either kind.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
        CoUninitialize();  // one too many does nothing
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    });
}

TEST(ApartmentTest, RejectsBadArguments) {
    OnFreshThread([] {
        int reserved = 0;
        EXPECT_EQ(CoInitializeEx(&reserved, COINIT_APARTMENTTHREADED), E_INVALIDARG);
        EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_OK);
        CoUninitialize();
    });
}

TEST(ApartmentTest, CreationNeedsAnApartment) {
    OnFreshThread([] {
        // A non-null start value shows that the failing call itself clears the output.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
        object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoGetClassObject(kUnregistered, CLSCTX_ALL, nullptr, IID_IClassFactory, &object),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
    });
}

TEST(ApartmentTest, MultithreadedApartmentServesEveryThread) {
    std::promise<void> entered;
    std::promise<void> done;
    std::thread member([&] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        entered.set_value();
        // Keeps the apartment alive while the other thread tries a creation. `entered` has already
        // made sure that it exists by then.
        done.get_future().wait();
        CoUninitialize();
    });
    entered.get_future().wait();
    OnFreshThread([] {
        void* object = nullptr;
        // Past the apartment check: the class is simply not registered.
        EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
                  REGDB_E_CLASSNOTREG);
    });
    done.set_value();
    member.join();
    // The join above guarantees that the only member has left, so the same call now fails at the
    // apartment check.
    OnFreshThread([] {
        void* object = nullptr;
        EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &object), CO_E_NOTINITIALIZED);
    });
}

}  // namespace
