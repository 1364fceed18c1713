/*
 * Copies the element tree of a compound file into a folder, writing a manifest line for each
 * storage and stream along the way. RunExtract opens the input, the folder and the manifest in
 * that order, writes the header and the root's line, and starts ExtractStorage, which calls itself
 * for storages and ExtractStream for streams. One Extraction carries the settings and the open
 * manifest through the recursion, while the element path grows and shrinks with the depth. The
 * first failure is reported where it happens and its status ends the whole run; what was written
 * until then is not removed here.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/manifest.h"
#include "tools/cfbtool/output_folder.h"
#include "tools/cfbtool/stream_copy.h"

namespace {

// What stays the same throughout the recursion, handed down by const reference. file only refers
// to the command line's string, which therefore has to outlive the job.
struct Extraction {
    const std::string& file;
    Access access;
    std::size_t max_name;  // the longest file name the folder takes
    std::FILE* manifest;   // open for writing
    std::string manifest_path;
};

int WriteManifestLine(const Extraction& job, const ManifestEntry& entry) {
    std::string line = FormatManifestLine(entry);
    line += '\n';
    // A partial write counts as a failure too. The output is buffered, so a full disk may show
    // only when RunExtract closes the manifest, which is why that result is checked as well.
    if (std::fwrite(line.data(), 1, line.size(), job.manifest) != line.size())
        return ReportFailure(job.manifest_path, std::strerror(errno));
    return kExitSuccess;
}

// Streams and storages are opened by their directory entries, so that a
// name the file holds with a NUL in it (written escaped, \x00) still
// reaches its own element.
int ExtractStream(const Extraction& job, IStorage* storage, const ElementPath& path, DWORD entry,
                  const OutputFolder& folder, const std::string& name, const std::string& target) {
    ComPtr<IStream> stream;
    const HRESULT hr = StgOpenEntry(storage, entry, ChildMode(job.access), IID_IStream,
                                    reinterpret_cast<void**>(stream.Out()));
    if (FAILED(hr)) return ReportFailure(Subject(job.file, path), hr);
    // An existing file (or link) is never overwritten or followed.
    int fd = -1;
    if (const int error = folder.CreateFile(name, &fd); error != 0) return ReportFailure(target, std::strerror(error));
    std::FILE* out = ::fdopen(fd, "wb");
    if (out == nullptr) {
        // fdopen takes over the descriptor only on success, so it still has to be closed here;
        // errno is saved first because close may change it.
        const int error = errno;
        ::close(fd);
        return ReportFailure(target, std::strerror(error));
    }
    const CopyOutcome outcome = CopyStreamToFile(stream.get(), out);
    // Closed before any result is examined, so no return below leaks the file. fclose also
    // flushes, and may be where a write error first appears.
    const bool closed = std::fclose(out) == 0;
    // At most one failure is reported: first the stream's, against the element in the compound
    // file, then a write or close error, against the output file.
    if (FAILED(outcome.hr)) return ReportFailure(Subject(job.file, path), outcome.hr);
    if (outcome.error != 0) return ReportFailure(target, std::strerror(outcome.error));
    if (!closed) return ReportFailure(target, std::strerror(errno));
    return kExitSuccess;
}

// Writes the children of the storage at `path` into `folder`, which is
// `relative` inside the top folder ("" for the top itself).
int ExtractStorage(const Extraction& job, IStorage* storage, ElementPath* path, const OutputFolder& folder,
                   const std::string& where, const std::string& relative) {
    ComPtr<IEnumSTATSTG> entries;
    HRESULT hr = storage->EnumElements(0, nullptr, 0, entries.Out());
    if (FAILED(hr)) return ReportFailure(Subject(job.file, *path), hr);
    // One chooser per folder, since names have to differ among siblings only. relative is empty
    // just for the top folder, the one that also holds the manifest.
    FolderNames names(job.max_name, relative.empty());
    for (;;) {
        STATSTG stat{};
        ULONG fetched = 0;
        hr = entries->Next(1, &stat, &fetched);
        if (FAILED(hr)) return ReportFailure(Subject(job.file, *path), hr);
        if (hr != S_OK || fetched != 1) return kExitSuccess;
        FreeName(&stat);
        // From here path names the child, so each way on to the next element has to pop it again.
        // The name is looked up through the storage, as stat's own has just been freed.
        path->push_back(ChildName(storage, stat));
        AddStoredTimes(storage, &stat);
        if (stat.type != STGTY_STORAGE && stat.type != STGTY_STREAM) {
            path->pop_back();
            continue;
        }
        const std::string name = names.Choose(path->back());
        const std::string target = where + "/" + name;
        // relative builds the FILE column: "a" at the top, "docs/a" inside docs. where and target
        // begin with DIR as typed and serve only the messages.
        const ManifestEntry entry{*path, relative.empty() ? name : relative + "/" + name,
                                  stat.type, stat.clsid, stat.grfStateBits, stat.mtime, stat.ctime};
        // The line goes out before the element is made, so a storage precedes its children in the
        // manifest, and an element that then fails still has its line.
        int status = WriteManifestLine(job, entry);
        if (status == kExitSuccess && stat.type == STGTY_STORAGE) {
            OutputFolder sub;
            if (const int error = folder.MakeFolder(name, &sub); error != 0)
                return ReportFailure(target, std::strerror(error));
            ComPtr<IStorage> child;
            hr = StgOpenEntry(storage, stat.reserved, ChildMode(job.access), IID_IStorage,
                              reinterpret_cast<void**>(child.Out()));
            if (FAILED(hr)) return ReportFailure(Subject(job.file, *path), hr);
            status = ExtractStorage(job, child.get(), path, sub, target, entry.file);
        } else if (status == kExitSuccess) {
            status = ExtractStream(job, storage, *path, stat.reserved, folder, name, target);
        }
        // The path is left unpopped on a failure, which does no harm because every caller up the
        // recursion returns at once as well.
        if (status != kExitSuccess) return status;
        path->pop_back();
    }
}

int RunExtract(const CommandLine& line) {
    const std::string& file = line.positional[0];
    const std::string& folder = line.positional[1];
    std::unique_ptr<StorageTree> tree;
    // The input is opened first, so a file that cannot be opened does not leave a newly made DIR
    // behind.
    if (const int status = OpenTree(file, Access::kRead, &tree); status != kExitSuccess) return status;
    OutputFolder out;
    if (const int error = out.OpenTop(folder); error != 0) return ReportFailure(folder, std::strerror(error));
    // fpathconf gives -1 both for an error and for "no limit"; NAME_MAX is used in either case.
    const long max_name = ::fpathconf(out.fd(), _PC_NAME_MAX);
    Extraction job{file, Access::kRead, max_name > 0 ? static_cast<std::size_t>(max_name) : NAME_MAX, nullptr,
                   folder + "/" + kManifestName};

    STATSTG root{};
    // Read before the manifest is created, so a failure here leaves no manifest in the folder.
    HRESULT hr = tree->Root()->Stat(&root, STATFLAG_NONAME);
    if (FAILED(hr)) return ReportFailure(file, hr);
    int manifest_fd = -1;
    if (const int error = out.CreateFile(kManifestName, &manifest_fd); error != 0)
        return ReportFailure(job.manifest_path, std::strerror(error));
    job.manifest = ::fdopen(manifest_fd, "wb");
    if (job.manifest == nullptr) {
        const int error = errno;
        ::close(manifest_fd);
        return ReportFailure(job.manifest_path, std::strerror(error));
    }
    // The root's times are the file's own, not the tree's: they stay out.
    ManifestEntry top{{}, ".", STGTY_STORAGE, root.clsid, root.grfStateBits, {}, {}};
    // A header that cannot be written skips the root's line, and through status the tree as well.
    int status = std::fputs((std::string(kManifestHeader) + "\n").c_str(), job.manifest) < 0
                     ? ReportFailure(job.manifest_path, std::strerror(errno))
                     : WriteManifestLine(job, top);
    ElementPath path;
    if (status == kExitSuccess) status = ExtractStorage(job, tree->Root(), &path, out, folder, "");
    // fclose stands first in the condition so that it runs after a failure too; its own error is
    // reported only when nothing went wrong before.
    if (std::fclose(job.manifest) != 0 && status == kExitSuccess)
        status = ReportFailure(job.manifest_path, std::strerror(errno));
    return status;
}

}  // namespace

const Command kExtractCommand{
    {"extract", "FILE DIR",
     "Writes the whole tree of FILE into the folder DIR (made when missing):\n"
     "storages become folders and streams files, named as ls writes them\n"
     "(\\xHH, \\uHHHH and \\\\ escapes). Existing files are never overwritten:\n"
     "a name already present in DIR is an error. Files and folders are made\n"
     "through the folder's descriptor, never through a link, at any depth.\n"
     "What a folder tree cannot hold goes into the manifest DIR/.cfbtool-manifest,\n"
     "which pack reads back: class identifiers, state bits and times, empty\n"
     "storages, and the element names behind file names that had to change (a\n"
     "name too long for the file system, one equal to a sibling's but for\n"
     "case, or the manifest's own name get its start and \"~N\"). Its lines are\n"
     "PATH, FILE, TYPE, CLSID, STATE, MODIFIED, CREATED, separated by tabs.\n",
     "", 2, 2},
    RunExtract};
