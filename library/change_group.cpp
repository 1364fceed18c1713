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
    static auto* links = new std::unordered_map<IUnknown*, Linked>();  // outlives every object
    return *links;
}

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
    ComPtr<IUnknown> identity = IdentityOf(element);
    // A root is found as its own without a link.
    if (!identity || identity.get() == IdentityOf(root).get()) return;
    element_ = std::move(identity);
    root_ = ComPtr<IStorage>::Share(root);
    std::lock_guard<std::mutex> lock(LinksMutex());
    Linked& linked = Links()[element_.get()];
    if (linked.links++ == 0) linked.root = root;  // the first link names it
}

RootLink::RootLink(RootLink&& other) noexcept
    : element_(std::move(other.element_)), root_(std::move(other.root_)) {}

RootLink& RootLink::operator=(RootLink&& other) noexcept {
    if (this != &other) {
        Drop();
        element_ = std::move(other.element_);
        root_ = std::move(other.root_);
    }
    return *this;
}

RootLink::~RootLink() { Drop(); }

void RootLink::Drop() noexcept {
    if (element_) {
        std::lock_guard<std::mutex> lock(LinksMutex());
        auto found = Links().find(element_.get());
        if (found != Links().end() && --found->second.links == 0) Links().erase(found);
    }
    element_.Reset();
    root_.Reset();
}

ComPtr<IStorage> RootOf(IUnknown* element) {
    const ComPtr<IUnknown> identity = IdentityOf(element);
    if (!identity) return {};
    {
        std::lock_guard<std::mutex> lock(LinksMutex());
        auto found = Links().find(identity.get());
        if (found != Links().end()) return ComPtr<IStorage>::Share(found->second.root);
    }
    ComPtr<IStorage> storage;
    if (FAILED(element->QueryInterface(IID_IStorage, storage.OutVoid()))) storage.Reset();
    return storage;
}

ChangeGroup::ChangeGroup(IStorage* root, IStorage* destination_root) noexcept {
    if (root != nullptr && SUCCEEDED(StgBeginChanges(root))) root_ = root;
    if (destination_root != nullptr && destination_root != root && SUCCEEDED(StgBeginChanges(destination_root)))
        destination_ = destination_root;
}

ChangeGroup::~ChangeGroup() {
    if (destination_ != nullptr) Finish(destination_, false);
    if (root_ != nullptr) Finish(root_, false);
}

void ChangeGroup::End() {
    HRESULT hr = S_OK;
    if (IStorage* destination = std::exchange(destination_, nullptr); destination != nullptr)
        hr = Finish(destination, true);
    if (IStorage* root = std::exchange(root_, nullptr); root != nullptr) {
        const HRESULT ended = Finish(root, SUCCEEDED(hr));
        if (SUCCEEDED(hr)) hr = ended;
    }
    ThrowIfFailed(hr);
}
