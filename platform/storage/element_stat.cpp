/*
 * Fills a STATSTG from a directory entry. Entry 0, the root, is described by the file itself: its
 * path serves as the name and its times come from the file system.
 */
#include "platform/storage/internal/element_stat.h"

#include <cstring>

#include "platform/storage/internal/compound_file.h"
#include "platform/text/utf.h"

namespace storage {
namespace {

FILETIME ToFiletime(std::uint64_t ticks) {
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

HRESULT FillStat(CompoundFile& file, std::uint32_t entry, DWORD mode, DWORD flag, STATSTG* stat) {
    // Zeroing leaves pwcsName null when no name is wanted or the allocation fails, and clears the
    // fields a stream does not set.
    std::memset(stat, 0, sizeof *stat);
    const DirEntry& e = file.dir().at(entry);
    stat->grfMode = mode;
    stat->reserved = entry;  // what StgOpenEntry takes
    if (e.type == kStreamEntry) {
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = e.size;
    } else {
        stat->type = STGTY_STORAGE;
        stat->clsid = e.clsid;
        stat->grfStateBits = e.state_bits;
        stat->ctime = ToFiletime(e.ctime);
        stat->mtime = ToFiletime(e.mtime);
    }
    std::u16string name(e.name.view());
    if (entry == 0) {
        name = Utf8ToUtf16(file.path());
        std::uint64_t atime = 0;
        std::uint64_t mtime = 0;
        // If the times cannot be read, those from the entry stand and atime stays zero.
        if (file.fs().GetTimes(file.path(), &atime, &mtime) == 0) {
            stat->atime = ToFiletime(atime);
            stat->mtime = ToFiletime(mtime);
            stat->ctime = ToFiletime(mtime);
        }
    }
    if ((flag & STATFLAG_NONAME) == 0) {
        // The extra element holds the terminator: a three-character name takes 4 * 2 = 8 bytes.
        // The caller frees it with CoTaskMemFree.
        auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
        if (copy == nullptr) return STG_E_INSUFFICIENTMEMORY;
        std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(OLECHAR));
        stat->pwcsName = copy;
    }
    return S_OK;
}

}  // namespace storage
