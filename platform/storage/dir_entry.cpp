/*
 * Converts one directory entry between its stored bytes and a DirEntry, both ways at the same
 * fixed offsets. Decoding accepts odd input and hands the raw name length back for the caller to
 * judge, while encoding yields one normal form, so bytes a decode ignored are not reproduced.
 */
#include "platform/storage/internal/dir_entry.h"

#include <cstring>

namespace storage {
namespace {

void LoadGuid(const std::uint8_t* p, GUID* g) {
    g->Data1 = Load32(p);
    g->Data2 = Load16(p + 4);
    g->Data3 = Load16(p + 6);
    std::memcpy(g->Data4, p + 8, 8);
}

void StoreGuid(std::uint8_t* p, const GUID& g) {
    Store32(p, g.Data1);
    Store16(p + 4, g.Data2);
    Store16(p + 6, g.Data3);
    std::memcpy(p + 8, g.Data4, 8);
}

}  // namespace

void DecodeDirEntry(const std::uint8_t* p, bool version4, DirEntry* e, std::uint16_t* name_length) {
    *name_length = Load16(p + 64);
    e->type = p[66];
    e->color = p[67] == kRed ? kRed : kBlack;
    e->left = Load32(p + 68);
    e->right = Load32(p + 72);
    e->child = Load32(p + 76);
    LoadGuid(p + 80, &e->clsid);
    e->state_bits = Load32(p + 96);
    e->ctime = Load64(p + 100);
    e->mtime = Load64(p + 108);
    e->start = Load32(p + 116);
    e->size = Load64(p + 120);
    if (!version4) e->size &= 0xFFFFFFFFu;
    const std::uint16_t units = *name_length / 2;
    // The length counts bytes with the terminator: 10 bytes are 5 units, 4 of them name. The limit
    // of 64 keeps the loop inside name; beyond it the name is left unset.
    if (*name_length <= 64 && units > 0) {
        char16_t name[32];
        for (std::uint16_t k = 0; k + 1 < units; ++k) name[k] = static_cast<char16_t>(Load16(p + 2 * k));
        e->name = std::u16string_view(name, units - 1u);
    }
}

void EncodeDirEntry(const DirEntry& e, std::uint8_t* p) {
    std::memset(p, 0, kDirEntrySize);
    // Set before the type is looked at, since unused entries carry these too; a zero link would
    // name entry 0, the root.
    Store32(p + 68, kNoStream);
    Store32(p + 72, kNoStream);
    Store32(p + 76, kNoStream);
    if (e.type == kUnusedEntry) return;
    const std::size_t units = std::min<std::size_t>(e.name.size(), EntryName::kCapacity);
    for (std::size_t c = 0; c < units; ++c) Store16(p + 2 * c, e.name[c]);
    Store16(p + 64, static_cast<std::uint16_t>((units + 1) * 2));
    p[66] = e.type;
    p[67] = e.color;
    Store32(p + 68, e.left);
    Store32(p + 72, e.right);
    Store32(p + 76, e.child);
    StoreGuid(p + 80, e.clsid);
    Store32(p + 96, e.state_bits);
    Store64(p + 100, e.ctime);
    Store64(p + 108, e.mtime);
    Store32(p + 116, e.start);
    Store64(p + 120, e.size);
}

}  // namespace storage
