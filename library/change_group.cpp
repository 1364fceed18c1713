/*
 * Maps COM elements to the root storage of their file and runs a call's changes as engine groups
 * on up to two such roots. RootLink objects count themselves into one process-wide table under a
 * mutex, and RootOf reads that table. A ChangeGroup begins its groups on construction; End keeps
 * the changes, while destruction without End abandons them and seeks the kept streams back.
 */
#include "library/change_group.h"

#include <mutex>
#include <unordered_map>
#include <utility>

#include "library/method_guard.h"

namespace {

struct Linked {
    IStorage* root;  // held by each link
    int links;
};

// Elements linked to their roots, by identity. Objects of the library live
// in one apartment each, but several threads may have their own.
std::mutex& LinksMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<IUnknown*, Linked>& Links() {
    static std::unordered_map<IUnknown*, Linked> links;  // empty once every object is gone
    return links;
}

// COM gives one IUnknown pointer per object whichever interface is asked, so this pointer can
// serve as the table's key.
ComPtr<IUnknown> IdentityOf(IUnknown* element) {
    ComPtr<IUnknown> identity;
    if (element == nullptr || FAILED(element->QueryInterface(IID_IUnknown, identity.OutVoid()))) identity.Reset();
    return identity;
}

// The group's end for one root, its abandon when `keep` is false.
HRESULT Finish(IStorage* root, bool keep) {
    if (!keep) StgAbandonChanges(root);
    return StgEndChanges(root);
}

}  // namespace

RootLink::RootLink(IUnknown* element, IStorage* root) {
    if (root == nullptr) return;
    const ComPtr<IUnknown> identity = IdentityOf(element);
    // A root is found as its own without a link.
    if (!identity || identity.get() == IdentityOf(root).get()) return;
    std::lock_guard<std::mutex> lock(LinksMutex());
    Linked& linked = Links()[identity.get()];
    // A new entry starts zeroed: two links on one element count 0 to 1 (root set), then 1 to 2
    // (root left alone), and the second drop erases the entry.
    if (linked.links++ == 0) linked.root = root;  // the first link names it
    element_ = identity.get();
    root_ = ComPtr<IStorage>::Share(root);
}

RootLink::RootLink(RootLink&& other) noexcept
    : element_(std::exchange(other.element_, nullptr)), root_(std::move(other.root_)) {}

RootLink& RootLink::operator=(RootLink&& other) noexcept {
    if (this != &other) {
        Drop();
        element_ = std::exchange(other.element_, nullptr);
        root_ = std::move(other.root_);
    }
    return *this;
}

RootLink::~RootLink() { Drop(); }

void RootLink::Drop() noexcept {
    if (element_ != nullptr) {
        std::lock_guard<std::mutex> lock(LinksMutex());
        auto found = Links().find(element_);
        if (found != Links().end() && --found->second.links == 0) Links().erase(found);
    }
    element_ = nullptr;
    // Released outside the lock's scope, since a last release may run code that needs the same
    // non-recursive mutex.
    root_.Reset();
}

ComPtr<IStorage> RootOf(IUnknown* element) {
    const ComPtr<IUnknown> identity = IdentityOf(element);
    if (!identity) return {};
    {
        std::lock_guard<std::mutex> lock(LinksMutex());
        auto found = Links().find(identity.get());
        // Shared while locked: a Drop on another thread must take the mutex before it lets go of
        // its root.
        if (found != Links().end()) return ComPtr<IStorage>::Share(found->second.root);
    }
    ComPtr<IStorage> storage;
    if (FAILED(element->QueryInterface(IID_IStorage, storage.OutVoid()))) storage.Reset();
    return storage;
}

ChangeGroup::ChangeGroup(IStorage* root, IStorage* destination_root) noexcept {
    if (root != nullptr && SUCCEEDED(StgBeginChanges(root))) root_ = root;
    // The same root given twice gets one group, so each successful begin is matched by one end.
    if (destination_root != nullptr && destination_root != root && SUCCEEDED(StgBeginChanges(destination_root)))
        destination_ = destination_root;
}

ChangeGroup::~ChangeGroup() {
    if (destination_ != nullptr) Finish(destination_, false);
    if (root_ != nullptr) Finish(root_, false);
    PutPositionsBack();
}

void ChangeGroup::KeepPosition(IStream* stream) {
    if ((root_ == nullptr && destination_ == nullptr) || kept_count_ == 2) return;
    LARGE_INTEGER none;
    none.QuadPart = 0;
    Kept& kept = kept_[kept_count_];
    // A seek by 0 reads the position; the count rises only after it succeeds, so a throw leaves no
    // half-filled entry in use.
    ThrowIfFailed(stream->Seek(none, STREAM_SEEK_CUR, &kept.position));
    kept.stream = stream;
    ++kept_count_;
}

void ChangeGroup::PutPositionsBack() noexcept {
    for (int i = 0; i < kept_count_; ++i) {
        LARGE_INTEGER back;
        back.QuadPart = static_cast<LONGLONG>(kept_[i].position.QuadPart);
        kept_[i].stream->Seek(back, STREAM_SEEK_SET, nullptr);
    }
    kept_count_ = 0;
}

// Each pointer is cleared before its Finish, so the destructor that follows a throw ends nothing
// twice. When the destination's end fails, the root's group is abandoned and that first failure
// stays in hr, whatever the root's end returns.
void ChangeGroup::End() {
    HRESULT hr = S_OK;
    if (IStorage* destination = std::exchange(destination_, nullptr); destination != nullptr)
        hr = Finish(destination, true);
    if (IStorage* root = std::exchange(root_, nullptr); root != nullptr) {
        const HRESULT ended = Finish(root, SUCCEEDED(hr));
        if (SUCCEEDED(hr)) hr = ended;
    }
    if (SUCCEEDED(hr)) {
        kept_count_ = 0;
        return;
    }
    PutPositionsBack();
    throw HResultError(hr);
}
