// Structured storage: compound files seen as a tree of storages and streams,
// and the memory stream. The engine behind these declarations reads and
// writes the Compound File Binary Format (versions 3 and 4).
//
// Ownership follows the component rules: an out-pointer receives one
// reference the caller releases; STATSTG::pwcsName is allocated with
// CoTaskMemAlloc and freed by the caller with CoTaskMemFree. On failure an
// out-pointer is set to nullptr.
//
// What every caller relies on:
//
// Modes. Only direct mode exists. StgCreateDocfile takes write access with
// STGM_SHARE_EXCLUSIVE; StgOpenStorage takes READ with SHARE_DENY_WRITE or
// SHARE_EXCLUSIVE, READ with STGM_PRIORITY, or WRITE/READWRITE with
// SHARE_EXCLUSIVE. Elements are created and opened with SHARE_EXCLUSIVE.
// STGM_TRANSACTED, STGM_SIMPLE, STGM_NOSCRATCH, STGM_NOSNAPSHOT,
// STGM_DIRECT_SWMR, STGM_CONVERT, STGM_DELETEONRELEASE and undefined bits
// are refused with STG_E_INVALIDFLAG (or STG_E_INVALIDFUNCTION where an
// element method says so), before anything changes. Write access below a
// file opened for reading gives STG_E_INVALIDFLAG.
//
// Sharing. A file opened with write access, or created, is locked against
// every other opener, in this process or another, until the last object
// obtained from it is released (STG_E_SHAREVIOLATION for the second). A
// file opened for reading (STGM_READ with STGM_SHARE_DENY_WRITE) is shared
// with any number of other readers and refused to writers, and readers are
// refused while a writer holds it, so a reader never sees the file change
// under it. The locks are open file description locks on the file itself,
// so they hold across processes and whatever name (hard or symbolic link)
// reaches it. (STGM_READ with STGM_SHARE_EXCLUSIVE or STGM_PRIORITY locks as
// a reader does: a descriptor opened only for reading cannot keep other
// readers out.) STGM_SHARE_DENY_NONE is refused (STG_E_INVALIDFLAG).
//
// Reading changes nothing. An open for reading never writes to the file,
// never takes a write lock, and works on a file the process may only read
// and on a read-only file system: opening, walking every storage, reading
// every stream and closing leave the file's bytes, size, modification time
// and inode change time as they were. Its access time is kept too where the
// process may ask for that (O_NOATIME: it owns the file or has
// CAP_FOWNER); elsewhere the file system's own rule (relatime ...) may
// change the access time. IRootStorage::SwitchToFile on such a file copies
// it to the new name, goes on there writable and exclusive (the objects
// open on it get write access: read-write, exclusive) and lets go of the
// original.
//
// Why an open failed. When StgOpenStorage or StgCreateDocfile fails, the
// calling thread's error object (GetErrorInfo) says why in a few words,
// after the name as given: "NAME: not a compound file", "NAME: no such
// file", "NAME: is a folder", "NAME: permission denied (it can be opened
// read-only)", "NAME: is not a regular file", "NAME: is open in another
// program", "NAME: a damaged compound file: ..." ...; a failure with no
// known cause (a mode refused, a null pointer) clears the error object.
// The HRESULTs stay those documented below.
//
// Inside a file an element
// is open through one object at a time: opening it again, or renaming or
// moving it while it is open, gives STG_E_ACCESSDENIED; destroying it is
// allowed and reverts its objects (below). Stream clones share their
// element.
//
// Durability. Direct mode: every call that changes a file (CreateStream,
// CreateStorage, DestroyElement, RenameElement, MoveElementTo, CopyTo,
// SetClass, SetStateBits, SetElementTimes, IStream::Write, SetSize, CopyTo)
// is written to the file before it returns S_OK: what the new header points
// at is synced first, the header last, so a process that dies at any
// instant leaves the state before the call or after it. A power failure
// may also lose the last call's header, which reaches the disk for good at
// the next change, Commit or close: the file then holds the state before
// the last call or after it, never a broken one, because no sector the
// state before it used is written until then. A failed call leaves the file
// on disk as it was. Commit makes the last call durable (fsync); Revert has
// nothing to undo. A Commit, or a close, with no change made since the
// open writes nothing: every byte and the size of the file stay as they
// were.
//
// Failed calls. A call that fails (a full medium, a write or read fault, a
// refused argument) leaves the file as it was before the call, in memory
// as on disk; the next call works on that state, and nothing of the failed
// call reaches the file later.
//
// Groups of changes (StgBeginChanges, below). Several changing calls on one
// file can be made one change: inside a group nothing is written; the end
// of the group writes them all with one flush, so a process killed or a
// power failure at any instant leaves the state before the group or after
// it, as for a single call.
//
// Space. A change never overwrites a sector the state on disk uses, so it
// writes its new data beside the old; the sectors it freed are handed out
// again by the next change once the header that freed them is durable (a
// group's first large write syncs for that). A file of more than 65,536 sectors
// opened for writing reuses its free sectors once its changes outgrow a
// 128th of it (OpenCompoundFile), which a replacement of a large stream
// does at its first write. A close moves the tables lying past the last
// sector of stream data down into free sectors and cuts the free sectors
// at the end; it does not move stream data. So under any number of
// rewrites of a stream with as many bytes, each its own call, group or
// open, the file stays within twice its live sectors plus its tables
// (twice the FAT, the live one and the copy a flush writes beside it).
// Rewrites repeated inside one group keep every replaced copy until the
// group ends, since an abandon must find it.
//
// Reverted objects. When an element goes away (destroyed, replaced by a
// create with STGM_CREATE, or moved), every object open on it and below it
// answers every later call but Release with STG_E_REVERTED.
//
// Names. An element name is 1 to 31 UTF-16 units without "/", "\", ":" or
// "!"; anything else is STG_E_INVALIDNAME. Names compare as the format
// orders them: by length, then unit by unit after simple upper-casing, so
// "A" and "a" name one element. A name already taken gives
// STG_E_FILEALREADYEXISTS unless STGM_CREATE asks to replace it.
//
// Twins. A file another program wrote may hold two children of one storage
// with the same name. Such a file opens; an enumeration lists both twins
// (each with its own entry in STATSTG::reserved), a lookup by name reaches
// the first of them in the storage's tree, and StgOpenEntry reaches each.
// The storage is kept on disk as it was read whatever changes elsewhere;
// a change of its children (CreateStream, CreateStorage, DestroyElement,
// RenameElement, MoveElementTo out of it, CopyTo into it, SetElementTimes
// on a child storage) gives STG_E_DOCFILECORRUPT, with an error object
// naming the twins and their entries, until StgRenameEntry gives one of
// them a name of its own.
// Streams inside it can still be written through their objects.
//
// Sizes. Stream positions are 64-bit. Seek from the beginning takes any
// unsigned offset; from the current position or the end a result below 0 or
// past 2^64 - 1 gives STG_E_INVALIDFUNCTION with the position kept. Write
// and SetSize refuse an end past what the file can hold (4 GiB - 1 in a
// version-3 file, what the sector numbers reach in a version-4 file) with
// STG_E_DOCFILETOOLARGE, and a full medium with STG_E_MEDIUMFULL, having
// changed nothing.
#pragma once

#include "platform/com/com.h"

using SNB = OLECHAR**;
using HGLOBAL = void*;

inline constexpr DWORD STGM_READ = 0x0;
inline constexpr DWORD STGM_WRITE = 0x1;
inline constexpr DWORD STGM_READWRITE = 0x2;
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x40;
inline constexpr DWORD STGM_SHARE_DENY_READ = 0x30;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x20;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
inline constexpr DWORD STGM_PRIORITY = 0x40000;
inline constexpr DWORD STGM_CREATE = 0x1000;
inline constexpr DWORD STGM_CONVERT = 0x20000;
inline constexpr DWORD STGM_FAILIFTHERE = 0x0;
inline constexpr DWORD STGM_DIRECT = 0x0;
inline constexpr DWORD STGM_TRANSACTED = 0x10000;
inline constexpr DWORD STGM_NOSCRATCH = 0x100000;
inline constexpr DWORD STGM_NOSNAPSHOT = 0x200000;
inline constexpr DWORD STGM_SIMPLE = 0x08000000;
inline constexpr DWORD STGM_DIRECT_SWMR = 0x400000;
inline constexpr DWORD STGM_DELETEONRELEASE = 0x04000000;

inline constexpr DWORD STGC_DEFAULT = 0;
inline constexpr DWORD STGC_OVERWRITE = 1;
inline constexpr DWORD STGC_ONLYIFCURRENT = 2;
inline constexpr DWORD STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4;
inline constexpr DWORD STGC_CONSOLIDATE = 8;

inline constexpr DWORD STGMOVE_MOVE = 0;
inline constexpr DWORD STGMOVE_COPY = 1;
inline constexpr DWORD STGMOVE_SHALLOWCOPY = 2;

inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;
inline constexpr DWORD STATFLAG_NOOPEN = 2;

inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STGTY_LOCKBYTES = 3;
inline constexpr DWORD STGTY_PROPERTY = 4;

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

// glibc's <fcntl.h> defines Linux mandatory-lock flags under these names;
// they are obsolete and unused here, so the lock types below take the names.
#undef LOCK_WRITE
#undef LOCK_EXCLUSIVE
inline constexpr DWORD LOCK_WRITE = 1;
inline constexpr DWORD LOCK_EXCLUSIVE = 2;
inline constexpr DWORD LOCK_ONLYONCE = 4;

struct STATSTG {
    LPOLESTR pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};
static_assert(sizeof(STATSTG) == 80 && offsetof(STATSTG, clsid) == 56 && offsetof(STATSTG, grfStateBits) == 72);

inline constexpr IID IID_ISequentialStream{0x0c733a30, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
inline constexpr IID IID_IStream{0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IStorage{0x0000000B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumSTATSTG{0x0000000D, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IRootStorage{0x00000012, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersist{0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersistStream{0x00000109, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct ISequentialStream : IUnknown {
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};

struct IStream : ISequentialStream {
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER new_size) = 0;
    virtual HRESULT CopyTo(IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lock_type) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lock_type) = 0;
    virtual HRESULT Stat(STATSTG* statstg, DWORD stat_flag) = 0;
    virtual HRESULT Clone(IStream** ppstm) = 0;
};

struct IEnumSTATSTG : IUnknown {
    virtual HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumSTATSTG** ppenum) = 0;
};

struct IStorage : IUnknown {
    virtual HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** ppstm) = 0;
    virtual HRESULT OpenStream(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2, IStream** ppstm) = 0;
    virtual HRESULT CreateStorage(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStorage** ppstg) = 0;
    virtual HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                                IStorage** ppstg) = 0;
    virtual HRESULT CopyTo(DWORD ciid_exclude, const IID* rgiid_exclude, SNB snb_exclude, IStorage* dest) = 0;
    virtual HRESULT MoveElementTo(const OLECHAR* name, IStorage* dest, const OLECHAR* new_name, DWORD flags) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) = 0;
    virtual HRESULT DestroyElement(const OLECHAR* name) = 0;
    virtual HRESULT RenameElement(const OLECHAR* old_name, const OLECHAR* new_name) = 0;
    virtual HRESULT SetElementTimes(const OLECHAR* name, const FILETIME* ctime, const FILETIME* atime,
                                    const FILETIME* mtime) = 0;
    virtual HRESULT SetClass(REFCLSID clsid) = 0;
    virtual HRESULT SetStateBits(DWORD state_bits, DWORD mask) = 0;
    virtual HRESULT Stat(STATSTG* statstg, DWORD stat_flag) = 0;
};

struct IRootStorage : IUnknown {
    virtual HRESULT SwitchToFile(LPOLESTR file_name) = 0;
};

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IPersistStream : IPersist {
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clear_dirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
};

// Compound files on disk. File names are UTF-16 paths. A file stays open,
// locked as "Sharing" above says, until the last object obtained from it is
// released. A file that exists but is not a compound file (a text file, an
// empty file, a picture) gives STG_E_FILEALREADYEXISTS and stays as it was.
extern "C" HRESULT StgCreateDocfile(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** ppstg);
extern "C" HRESULT StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                                  IStorage** ppstg);
// S_OK for a compound file, S_FALSE for another file, STG_E_FILENOTFOUND.
extern "C" HRESULT StgIsStorageFile(const OLECHAR* name);

// Groups of changes on the file whose root storage is `root` (the storage
// StgCreateDocfile or StgOpenStorage gave; any other storage, or one of
// another implementation, gives STG_E_INVALIDPARAMETER, a null one
// STG_E_INVALIDPOINTER).
//
// - StgBeginChanges opens a group; on a file opened for reading it fails
//   with STG_E_ACCESSDENIED. Groups nest by count: a begin inside a group
//   only deepens it, and only the outermost end counts.
// - Inside a group every changing call works in memory as usual (reads see
//   the changes) and a call that fails still changes nothing; nothing is
//   written to the file.
// - StgEndChanges ends a group. The outermost end writes every change of
//   the group with one flush (one sync, the header last) and returns S_OK,
//   or the flush's error, the file then being as it was before the group.
//   Objects on elements the group destroyed keep working until this end and
//   answer STG_E_REVERTED after it.
// - StgAbandonChanges, at any depth, puts the file back as it was before
//   the outermost begin and dooms the group: changes made after it are
//   dropped as well, and the outermost StgEndChanges returns E_ABORT. The
//   file stays usable at that state, in memory and on disk: objects on
//   elements the group created answer STG_E_REVERTED, the others work on,
//   and every stream's seek pointer is back where it was at the begin.
// - StgEndChanges and StgAbandonChanges outside a group give E_UNEXPECTED.
//   A root released inside a group abandons it.
// - What a begin and an abandon cost grows with what the group changed,
//   never with the size of the file. SwitchToFile inside a group gives
//   STG_E_ACCESSDENIED; Commit inside a group syncs what was written before
//   it.
extern "C" HRESULT StgBeginChanges(IStorage* root);
extern "C" HRESULT StgEndChanges(IStorage* root);
extern "C" HRESULT StgAbandonChanges(IStorage* root);

// Overwrites with zeros what the file whose root storage is `root` holds
// but does not use, so that nothing of what it held before leaks: its free
// sectors (leaked ones included), the bytes after each stream's end in its
// last sector or mini sector, the free mini sectors and the mini stream's
// tail, and its unused directory entries (all zeros but for their links).
// The directory sectors holding such entries are written anew, copy on
// write, as one group of changes made durable; the rest is zeroed where it
// lies, since only what is free in the durable state is touched. A process
// killed at any instant leaves every element as it was. *cleared receives
// the bytes overwritten (those that held anything but zeros). On a file
// opened for reading STG_E_ACCESSDENIED; inside a group of changes, or on
// a large file opened without having every chain checked
// (open_compound_file.h), STG_E_INVALIDFUNCTION; a null `cleared`
// STG_E_INVALIDPOINTER; a read or write fault as it comes.
extern "C" HRESULT StgScrubFreeSpace(IStorage* root, ULONGLONG* cleared);

// Opens the child of `storage` whose directory entry is `entry`, as
// OpenStream (iid IID_IStream, *ppv an IStream*) or OpenStorage (iid
// IID_IStorage, *ppv an IStorage*) would by its name, with the same modes
// and the same refusals; it reaches each of two children with the same
// name, and costs no lookup by name. The entry of an element is the
// STATSTG::reserved field its Stat, or an enumeration of its storage, gives
// (0 for the root). An entry that is not a child of `storage` now (never
// was, destroyed, moved away) or not of the asked kind gives
// STG_E_FILENOTFOUND; another iid E_NOINTERFACE; a storage of another
// implementation STG_E_INVALIDPARAMETER.
extern "C" HRESULT StgOpenEntry(IStorage* storage, DWORD entry, DWORD mode, REFIID iid, void** ppv);
// Renames the child of `storage` whose directory entry is `entry` (as
// StgOpenEntry finds it) to new_name, as RenameElement would, with the same
// refusals. It is the one change a storage holding twins takes (below).
extern "C" HRESULT StgRenameEntry(IStorage* storage, DWORD entry, const OLECHAR* new_name);
// The name of the child of `storage` whose directory entry is `entry`, unit
// for unit as the file stores it, which may hold a NUL that
// STATSTG::pwcsName (a string ending at its first NUL) cannot carry: the
// caller's `name` (room for kMaxEntryNameUnits + 1 units) gets its units
// and a terminating NUL, *length their count. STG_E_FILENOTFOUND for an
// entry that is not a child of `storage`, STG_E_INVALIDPOINTER for a null
// pointer, STG_E_INVALIDPARAMETER for a storage of another implementation;
// on failure *length is 0 and name empty (when the pointers allow).
inline constexpr ULONG kMaxEntryNameUnits = 31;
extern "C" HRESULT StgGetEntryName(IStorage* storage, DWORD entry, OLECHAR* name, ULONG* length);
// Stored times. IStream::Stat reports zero times for every stream, and
// SetElementTimes on a stream stores nothing, as the format asks of
// writers; but files some programs write (libgsf) hold a creation and a
// modification time in a stream's directory entry, and every change of the
// file keeps them. StgGetEntryTimes gives the times stored in the entry of
// the child of `storage` whose directory entry is `entry` (a stream or a
// storage; zero when none is stored), for tools that show them.
// StgSetEntryTimes stores them there (a null pointer leaves that time as it
// is), for tools that copy a file whole; it is a change like
// SetElementTimes, with its refusals (STG_E_ACCESSDENIED without write
// access, STG_E_DOCFILECORRUPT in a storage holding twins). Both give
// STG_E_FILENOTFOUND for an entry that is not a child of `storage`,
// STG_E_INVALIDPOINTER for a null storage or (get) a null time pointer,
// STG_E_INVALIDPARAMETER for a storage of another implementation.
extern "C" HRESULT StgGetEntryTimes(IStorage* storage, DWORD entry, FILETIME* ctime, FILETIME* mtime);
extern "C" HRESULT StgSetEntryTimes(IStorage* storage, DWORD entry, const FILETIME* ctime, const FILETIME* mtime);
// Sets the file system's times of the file; a null pointer or a zero
// FILETIME leaves that time unchanged. The creation time is not kept.
extern "C" HRESULT StgSetTimes(const OLECHAR* name, const FILETIME* ctime, const FILETIME* atime,
                               const FILETIME* mtime);

// A growable stream in memory. With a null hglobal it starts empty.
extern "C" HRESULT CreateStreamOnHGlobal(HGLOBAL hglobal, BOOL delete_on_release, IStream** ppstm);

// Class identifiers and persistent objects in streams and storages.
extern "C" HRESULT WriteClassStm(IStream* stream, REFCLSID clsid);
extern "C" HRESULT ReadClassStm(IStream* stream, CLSID* clsid);
extern "C" HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid);
extern "C" HRESULT ReadClassStg(IStorage* storage, CLSID* clsid);
extern "C" HRESULT OleSaveToStream(IPersistStream* object, IStream* stream);
extern "C" HRESULT OleLoadFromStream(IStream* stream, REFIID iid, void** ppv);
