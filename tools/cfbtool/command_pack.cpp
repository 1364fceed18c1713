#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "platform/storage/open_compound_file.h"
#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/entry_format.h"
#include "tools/cfbtool/file_version.h"
#include "tools/cfbtool/manifest.h"
#include "tools/cfbtool/stream_copy.h"

namespace {

// The manifest's entries by their FILE field, and which of them the folder
// held.
struct Manifest {
    bool present = false;
    std::map<std::string, ManifestEntry> entries;
    std::map<std::string, bool> found;
};

struct Packing {
    const std::string& file;
    Manifest manifest;
    std::string top;  // the folder's real path: links may lead to files below it only
};

// The format ends a name at its first NUL: such a name cannot be stored.
bool HoldsNul(std::u16string_view name) { return name.find(u'\0') != std::u16string_view::npos; }

// Reads DIR/.cfbtool-manifest when there is one.
int ReadManifest(int dir, const std::string& folder, Manifest* manifest) {
    const std::string source = folder + "/" + kManifestName;
    const int fd = ::openat(dir, kManifestName, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? kExitSuccess : ReportFailure(source, std::strerror(errno));
    std::FILE* in = ::fdopen(fd, "rb");
    if (in == nullptr) {
        ::close(fd);
        return ReportFailure(source, std::strerror(errno));
    }
    manifest->present = true;
    std::string line;
    int status = kExitSuccess;
    for (unsigned number = 1; status == kExitSuccess; ++number) {
        line.clear();
        int c = 0;
        while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
        if (c == EOF && line.empty()) break;
        const std::string where = source + ": line " + std::to_string(number);
        if (number == 1) {
            if (line != kManifestHeader) status = ReportFailure(where, "not a cfbtool manifest");
            continue;
        }
        ManifestEntry entry;
        std::string error;
        if (!ParseManifestLine(line, &entry, &error)) {
            status = ReportFailure(where, error);
        } else {
            for (const std::u16string& name : entry.path)
                if (HoldsNul(name)) status = ReportFailure(where, "a name cannot hold a NUL character (\\x00)");
            if (status != kExitSuccess) break;
            const std::string key = entry.file;
            if (!manifest->entries.emplace(key, std::move(entry)).second)
                status = ReportFailure(where, "\"" + key + "\" is listed twice");
            manifest->found[key] = false;
        }
    }
    if (status == kExitSuccess && std::ferror(in)) status = ReportFailure(source, std::strerror(errno));
    std::fclose(in);
    return status;
}

bool IsSet(const FILETIME& time) { return time.dwLowDateTime != 0 || time.dwHighDateTime != 0; }

// Gives the element what the manifest keeps for it: for a storage its
// class, state bits and times (the root's times are the file's own).
int ApplyManifestEntry(const Packing& job, IStorage* parent, IStorage* storage, const ManifestEntry& entry) {
    HRESULT hr = storage->SetClass(entry.clsid);
    if (SUCCEEDED(hr)) hr = storage->SetStateBits(entry.state_bits, 0xFFFFFFFF);
    if (SUCCEEDED(hr) && parent != nullptr && (IsSet(entry.modified) || IsSet(entry.created)))
        hr = parent->SetElementTimes(entry.path.back().c_str(), IsSet(entry.created) ? &entry.created : nullptr,
                                     nullptr, IsSet(entry.modified) ? &entry.modified : nullptr);
    if (FAILED(hr)) return ReportFailure(Subject(job.file, entry.path), hr);
    return kExitSuccess;
}

// Whether the link `source` resolves to a file below the folder `top` (a
// real path).
bool LeadsBelow(const std::string& top, const std::string& source) {
    char* target = ::realpath(source.c_str(), nullptr);
    if (target == nullptr) return false;
    const std::string real = target;
    std::free(target);
    const std::string prefix = top == "/" ? top : top + "/";
    return real.compare(0, prefix.size(), prefix) == 0;
}

struct FolderEntry {
    std::string name;
    unsigned char type;  // DT_REG, DT_DIR, ...; DT_UNKNOWN when the file system does not say
    bool operator<(const FolderEntry& other) const { return name < other.name; }
};

// The entries of the open folder dir, sorted by their bytes so that the
// result does not depend on the file system's order. False (errno set) when
// it cannot be read; dir stays open either way.
bool FolderEntries(int dir, std::vector<FolderEntry>* entries) {
    const int listing = ::dup(dir);
    if (listing < 0) return false;
    DIR* stream = ::fdopendir(listing);
    if (stream == nullptr) {
        const int error = errno;
        ::close(listing);
        errno = error;
        return false;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") entries->push_back({name, entry->d_type});
    }
    const int error = errno;
    ::closedir(stream);
    errno = error;
    std::sort(entries->begin(), entries->end());
    return error == 0;
}

// Files are opened by name inside their open folder, so that the system
// looks up one name per file instead of its whole path; `source` is that
// path, for messages. A stream the manifest lists gets the times it keeps
// stored in its entry (StgSetEntryTimes), as the file extracted held them.
int PackFile(const std::string& file, IStorage* storage, const ElementPath& path, int dir, const std::string& name,
             const std::string& source, const ManifestEntry* kept) {
    const int in = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return ReportFailure(source, std::strerror(errno));
    ComPtr<IStream> stream;
    HRESULT hr = storage->CreateStream(path.back().c_str(), ChildMode(Access::kReadWrite), 0, 0, stream.Out());
    CopyOutcome outcome;
    if (SUCCEEDED(hr)) outcome = CopyFileToStream(in, stream.get());
    ::close(in);
    if (FAILED(hr)) return ReportFailure(Subject(file, path), hr);
    if (outcome.error != 0) return ReportFailure(source, std::strerror(outcome.error));
    if (FAILED(outcome.hr)) return ReportFailure(Subject(file, path), outcome.hr);
    if (kept != nullptr && (IsSet(kept->created) || IsSet(kept->modified))) {
        STATSTG stat{};
        hr = stream->Stat(&stat, STATFLAG_NONAME);
        if (SUCCEEDED(hr))
            hr = StgSetEntryTimes(storage, stat.reserved, IsSet(kept->created) ? &kept->created : nullptr,
                                  IsSet(kept->modified) ? &kept->modified : nullptr);
        if (FAILED(hr)) return ReportFailure(Subject(file, path), hr);
    }
    return kExitSuccess;
}

// Packs what the open folder dir (at `folder`, `relative` inside the top
// folder: "" for the top itself) holds into storage.
int PackFolder(Packing& job, IStorage* storage, ElementPath* path, int dir, const std::string& folder,
               const std::string& relative) {
    const std::string& file = job.file;
    std::vector<FolderEntry> entries;
    if (!FolderEntries(dir, &entries)) return ReportFailure(folder, std::strerror(errno));
    for (const FolderEntry& entry : entries) {
        if (relative.empty() && job.manifest.present && entry.name == kManifestName) continue;
        const std::string source = folder + "/" + entry.name;
        const std::string inside = relative.empty() ? entry.name : relative + "/" + entry.name;
        const auto listed = job.manifest.entries.find(inside);
        const ManifestEntry* kept = listed == job.manifest.entries.end() ? nullptr : &listed->second;
        std::u16string name;
        std::string error;
        if (kept != nullptr) {
            name = kept->path.back();
            job.manifest.found[inside] = true;
        } else if (!UnescapeName(entry.name, &name, &error)) {
            return ReportFailure(source, "not an element name: " + error);
        } else if (HoldsNul(name)) {
            return ReportFailure(source, "not an element name: a name cannot hold a NUL character (\\x00)");
        }
        struct stat info {};
        // The folder listing tells files and folders apart on most file
        // systems; anything else is looked at.
        if (entry.type == DT_REG)
            info.st_mode = S_IFREG;
        else if (entry.type == DT_DIR)
            info.st_mode = S_IFDIR;
        else if (::fstatat(dir, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return ReportFailure(source, std::strerror(errno));
        // A link is followed to a file but not to a folder, which could
        // lead back to one of its own ancestors.
        if (S_ISLNK(info.st_mode)) {
            if (::fstatat(dir, entry.name.c_str(), &info, 0) != 0) return ReportFailure(source, std::strerror(errno));
            if (S_ISDIR(info.st_mode)) return ReportFailure(source, "a link to a folder is not followed");
            if (!LeadsBelow(job.top, source))
                return ReportFailure(source, "a link to a file outside " + job.top + " is not followed");
        }
        if (kept != nullptr && (kept->type == STGTY_STORAGE) != S_ISDIR(info.st_mode))
            return ReportFailure(source, "the manifest has a " + TypeText(kept->type) + " here");
        path->push_back(name);
        int status = kExitSuccess;
        if (S_ISDIR(info.st_mode)) {
            ComPtr<IStorage> child;
            const HRESULT hr = storage->CreateStorage(name.c_str(), ChildMode(Access::kReadWrite), 0, 0, child.Out());
            if (FAILED(hr)) return ReportFailure(Subject(file, *path), hr);
            const int sub = ::openat(dir, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) return ReportFailure(source, std::strerror(errno));
            status = PackFolder(job, child.get(), path, sub, source, inside);
            ::close(sub);
            if (status == kExitSuccess && kept != nullptr)
                status = ApplyManifestEntry(job, storage, child.get(), *kept);
        } else if (S_ISREG(info.st_mode)) {
            status = PackFile(file, storage, *path, dir, entry.name, source, kept);
        } else {
            status = ReportFailure(source, "neither a regular file nor a folder");
        }
        if (status != kExitSuccess) return status;
        path->pop_back();
    }
    return kExitSuccess;
}

// Gives the root what the manifest keeps and checks that every element it
// lists was in the folder.
int FinishManifest(const Packing& job, IStorage* root, const std::string& folder) {
    for (const auto& [inside, found] : job.manifest.found)
        if (!found && inside != ".")
            return ReportFailure(folder + "/" + inside, "listed in the manifest but not in the folder");
    const auto top = job.manifest.entries.find(".");
    if (top == job.manifest.entries.end()) return kExitSuccess;
    return ApplyManifestEntry(job, nullptr, root, top->second);
}

int RunPack(const CommandLine& line) {
    const std::string& folder = line.positional[0];
    const std::string& file = line.positional[1];
    const bool replace = line.Has('f');
    struct stat existing {};
    if (!replace && ::lstat(file.c_str(), &existing) == 0) return ReportFailure(file, STG_E_FILEALREADYEXISTS);
    // The file replaced is held locked from here until the new one is in its
    // place: a program that has it open refuses the replacement, instead of
    // writing on after it into a file nobody can reach.
    std::unique_ptr<storage::File> held;
    if (replace && ::lstat(file.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        storage::FileSystem& fs = storage::DefaultFileSystem();
        const int err = fs.Open(file, storage::OpenMode::kReadWrite, storage::LockMode::kExclusive, &held);
        if (err != 0) {
            const HRESULT refused = err == EWOULDBLOCK ? STG_E_SHAREVIOLATION : STG_E_ACCESSDENIED;
            const std::string reason = storage::OpenRefusal(fs, file, refused, err, true);
            return reason.empty() ? ReportFailure(file, refused) : ReportFailure(file, reason);
        }
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return ReportFailure(folder, std::strerror(errno));
    // The file is built under another name and put in place once whole, so
    // that FILE keeps its old content (or stays missing) until then, even
    // when packing fails or the process is killed.
    const std::string built = BuildingName(file);
    ComPtr<IStorage> root;
    std::string why;
    const HRESULT hr =
        CreateCompoundFileOfVersion(built, false, line.Has('4') ? kLargeVersion : kDefaultVersion, &root, &why);
    if (FAILED(hr)) {
        ::close(dir);
        return why.empty() ? ReportFailure(file, hr) : ReportFailure(file, why);
    }
    Packing job{file, {}, {}};
    if (char* top = ::realpath(folder.c_str(), nullptr)) {
        job.top = top;
        std::free(top);
    }
    ElementPath path;
    int status = ReadManifest(dir, folder, &job.manifest);
    if (status == kExitSuccess) {
        // Nothing needs to reach the disk before the end: one flush writes
        // the tables once, laid out together.
        const HRESULT begun = StgBeginChanges(root.get());
        status = FAILED(begun) ? ReportFailure(file, begun) : PackFolder(job, root.get(), &path, dir, folder, "");
        if (status == kExitSuccess) status = FinishManifest(job, root.get(), folder);
        if (SUCCEEDED(begun)) {
            // A failed build is abandoned: the file is removed below anyway.
            if (status != kExitSuccess) StgAbandonChanges(root.get());
            const HRESULT ended = StgEndChanges(root.get());
            if (status == kExitSuccess && FAILED(ended)) status = ReportFailure(file, ended);
        }
    }
    ::close(dir);
    root.Reset();
    if (status == kExitSuccess) {
        if (const int err = PutInPlace(built, file, replace); err != 0) {
            status = err == EEXIST ? ReportFailure(file, STG_E_FILEALREADYEXISTS)
                                   : ReportFailure(file, std::strerror(err));
        }
    }
    // A half-built file is of no use to anyone.
    if (status != kExitSuccess) std::remove(built.c_str());
    return status;
}

}  // namespace

const Command kPackCommand{
    {"pack", "[-f] [-4] DIR FILE",
     "Builds the compound file FILE from the folder DIR: sub-folders become\n"
     "storages and files streams; file names are read as ls writes names\n"
     "(\\xHH, \\uHHHH and \\\\ escapes). An existing FILE is an error unless -f\n"
     "is given, which replaces it (refused while another program has FILE\n"
     "open). When packing fails, FILE is left as it was. A link is followed\n"
     "only to a file inside DIR; a name holding NUL (\\x00) is refused.\n"
     "When DIR holds the manifest extract writes (.cfbtool-manifest), the\n"
     "elements it lists get their names, class identifiers, state bits and\n"
     "times back from it (a stream's times as its entry stored them), and each\n"
     "must be in DIR; other files are packed as above.\n"
     "  -4  a version-4 file (4096-byte sectors), for large trees and streams\n"
     "      of 4 GiB or more\n",
     "f4", 2, 2},
    RunPack};
