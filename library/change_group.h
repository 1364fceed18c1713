// Every changing call of the library as one change of the file: the
// engine's groups of changes (StgBeginChanges, storage.h) around a call, and
// the file each element the library's objects hold belongs to.
//
// The engine opens a group on a file's root storage only, while the
// library's objects hold elements anywhere below it. So every object that
// holds an element links it to its file's root (RootLink) for as long as it
// holds it, and a call finds the root of any element a library object holds
// (RootOf), also of a platform storage or stream a client passes on (from
// StoragePtr or StreamPtr) as a destination.
//
// An element whose root is not known (a memory stream, an element of
// another implementation, one reached by a client in its own way) gets no
// group: its changes are as its implementation makes them.
#pragma once

#include "platform/base/com_ptr.h"
#include "platform/storage/storage.h"

// Says, while it lives, that `element` (any interface of it) belongs to the
// file whose root is `root`, unless another link said so first. The element
// must outlive the link (its holder keeps it); the link holds a reference to
// the root. An empty link, one made with a null element or root, and one of
// a root to itself say nothing.
class RootLink {
public:
    RootLink() = default;
    RootLink(IUnknown* element, IStorage* root);
    RootLink(RootLink&& other) noexcept;
    RootLink& operator=(RootLink&& other) noexcept;
    RootLink(const RootLink&) = delete;
    RootLink& operator=(const RootLink&) = delete;
    ~RootLink();

private:
    void Drop() noexcept;

    IUnknown* element_ = nullptr;  // the element's identity (IUnknown), not held
    ComPtr<IStorage> root_;
};

// The root of the file `element` belongs to, as a link names it; else the
// element itself when it is a storage (a root is its own); null when it is
// neither. Never fails.
ComPtr<IStorage> RootOf(IUnknown* element);

// One call's group of changes on up to two files: the file changed and, for
// a call that also changes another file, that other file (the destination).
// Begun on construction on each root given; a null root, or one the engine
// does not open a group on (another implementation), gets none. Inside a
// client's group (ISSFile2::BeginChanges) the call's group joins it.
class ChangeGroup {
public:
    explicit ChangeGroup(IStorage* root, IStorage* destination_root = nullptr) noexcept;
    // Abandons what was not ended: the files are as before the group (the
    // client's whole group, when the call joined one), in memory and on
    // disk, with every seek position back.
    ~ChangeGroup();
    ChangeGroup(const ChangeGroup&) = delete;
    ChangeGroup& operator=(const ChangeGroup&) = delete;

    // Puts `stream` (a stream of a grouped file, which must outlive the
    // group) back at its present position should the call fail, also when
    // it is the end that fails. Nothing for a stream of a file without a
    // group. Raises HResultError when the position cannot be read.
    void KeepPosition(IStream* stream);

    // True when the file changed got a group (its root is known and the
    // engine opens groups on it).
    bool Grouped() const { return root_ != nullptr; }

    // Ends the destination's group first, then the file's: a process killed
    // in between leaves what the call moved or copied in both files, never
    // in neither. Raises HResultError with the first end that fails (the
    // other group is then abandoned; a destination already ended keeps its
    // change).
    void End();

private:
    struct Kept {
        IStream* stream;
        ULARGE_INTEGER position;
    };
    void PutPositionsBack() noexcept;

    IStorage* root_ = nullptr;         // grouped, or null
    IStorage* destination_ = nullptr;  // grouped, or null
    Kept kept_[2] = {};
    int kept_count_ = 0;
};
