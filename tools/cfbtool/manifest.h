// The manifest extract writes into its folder and pack reads back: what a
// folder tree cannot hold about a compound file (class identifiers, state
// bits, times, and names that are not file names as they are).
//
// It is the text file kManifestName at the top of the folder: the line
// kManifestHeader, then one line per element, the root first and every
// storage before what it holds, each with seven tab-separated fields:
//
//   PATH  FILE  TYPE  CLSID  STATE  MODIFIED  CREATED
//
// PATH is the element's path as the commands take it ("/" for the root),
// FILE where it is in the folder ("." for the root, else names joined by
// "/"), TYPE "storage" or "stream", CLSID in braces, STATE "0x0000002A",
// and the times as "2024-05-01T13:45:09.1234567Z" or "-". Neither field can
// hold a tab or a line break: both are written escaped.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "platform/storage/storage.h"
#include "tools/cfbtool/path_escape.h"

inline constexpr char kManifestName[] = ".cfbtool-manifest";
inline constexpr char kManifestHeader[] = "cfbtool manifest 1";

struct ManifestEntry {
    ElementPath path;
    std::string file;
    DWORD type = STGTY_STORAGE;
    CLSID clsid{};
    DWORD state_bits = 0;
    FILETIME modified{};
    FILETIME created{};
};

// The entry's line, without its line break.
std::string FormatManifestLine(const ManifestEntry& entry);

// Reads one line (without its line break). False, with *error saying which
// field is wrong, for anything FormatManifestLine does not write.
bool ParseManifestLine(std::string_view line, ManifestEntry* entry, std::string* error);

// Chooses the file names the children of one storage get in the folder:
// the name as ls writes it (path_escape.h) when that is one usable file
// name, unique among its siblings even on a file system that ignores case,
// and not the manifest's own name at the top; otherwise a name made from its
// start and a number, "Name~2", which only the manifest maps back.
class FolderNames {
public:
    // `max_bytes`: the longest file name the folder takes; `top`: whether
    // the folder is the top one, which holds the manifest.
    FolderNames(std::size_t max_bytes, bool top);

    // The file name for the next child.
    std::string Choose(std::u16string_view name);

private:
    // The name as a file system that ignores case would compare it.
    static std::u16string Folded(std::string_view file_name);
    bool Taken(std::string_view file_name) const;

    std::size_t max_bytes_;
    std::set<std::u16string> taken_;
};
