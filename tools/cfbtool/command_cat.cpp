/*
 * Copies streams of a compound file to standard output in the order their paths are given. RunCat
 * checks all path arguments, opens the tree once and then tries each path as a stream first and as
 * a storage second. A storage is walked by CatStorage, which calls itself for nested storages and
 * keeps one shared path up to date for its messages. The first failure ends the command, and bytes
 * already written stay written.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/readable_names.h"
#include "tools/cfbtool/stream_copy.h"

namespace {

// Reports a failed copy of the stream at `path`.
int ReportCopy(const std::string& file, const ElementPath& path, const CopyOutcome& outcome) {
    // A nonzero `error` is an errno value from writing, so it is reported against standard output.
    // Otherwise the stream itself failed and its path is named.
    if (outcome.error != 0) return ReportFailure("standard output", std::strerror(outcome.error));
    return ReportFailure(Subject(file, path), outcome.hr);
}

// Writes every stream below the storage, in the file's order.
int CatStorage(const std::string& file, IStorage* storage, Access access, ElementPath* path) {
    ComPtr<IEnumSTATSTG> entries;
    HRESULT hr = storage->EnumElements(0, nullptr, 0, entries.Out());
    if (FAILED(hr)) return ReportFailure(Subject(file, *path), hr);
    for (;;) {
        STATSTG stat{};
        ULONG fetched = 0;
        hr = entries->Next(1, &stat, &fetched);
        if (FAILED(hr)) return ReportFailure(Subject(file, *path), hr);
        // Any success code other than S_OK, or no element fetched, marks the end of the listing.
        if (hr != S_OK || fetched != 1) return kExitSuccess;
        // The name is copied into the path before FreeName gives up the one in `stat`.
        // `stat.reserved`, used below to open the child, is a plain number and stays valid.
        path->push_back(NameOf(stat));
        FreeName(&stat);
        // Each listed child is opened by its directory entry: no lookup by
        // name, and a child whose name holds a NUL is reached too.
        if (stat.type == STGTY_STORAGE) {
            ComPtr<IStorage> child;
            hr = StgOpenEntry(storage, stat.reserved, ChildMode(access), IID_IStorage, reinterpret_cast<void**>(child.Out()));
            if (FAILED(hr)) return ReportFailure(Subject(file, *path), hr);
            // The child extends the same path and restores it on success. After a failure the path
            // is left as it is, which does no harm because every caller returns at once.
            if (const int status = CatStorage(file, child.get(), access, path); status != kExitSuccess) return status;
        } else if (stat.type == STGTY_STREAM) {
            ComPtr<IStream> stream;
            hr = StgOpenEntry(storage, stat.reserved, ChildMode(access), IID_IStream, reinterpret_cast<void**>(stream.Out()));
            if (FAILED(hr)) return ReportFailure(Subject(file, *path), hr);
            const CopyOutcome outcome = CopyStreamToFile(stream.get(), stdout);
            if (!outcome.ok()) return ReportCopy(file, *path, outcome);
        }
        // Reached for elements of other types too, so each push above is matched before the next
        // element.
        path->pop_back();
    }
}

int RunCat(const CommandLine& line) {
    const std::string& file = line.positional[0];
    // The command requires at least two positional arguments, so the subtraction cannot wrap and
    // there is at least one path.
    std::vector<ElementPath> paths(line.positional.size() - 1);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // All paths are parsed before the file is opened, so a malformed later path stops the
        // command before any byte is written.
        const int status = ParsePathArgument(kCatCommand.syntax, line.positional[i + 1], &paths[i]);
        if (status != kExitSuccess) return status;
    }
    std::unique_ptr<StorageTree> tree;
    if (const int status = OpenTree(file, Access::kRead, &tree); status != kExitSuccess) return status;
    if (UsesMsiNames(line, file))
        for (ElementPath& path : paths) ResolveMsiPath(*tree, &path);

    for (ElementPath& path : paths) {
        ComPtr<IStream> stream;
        // An empty path is the root, which is never a stream. Giving it the not-found code leads
        // it into the storage branch below.
        HRESULT hr = path.empty() ? STG_E_FILENOTFOUND : tree->OpenStream(path, &stream);
        // Not found may only mean that the path names a storage. If that fails as well, `hr` still
        // holds the first error and is reported after this block.
        if (hr == STG_E_FILENOTFOUND) {
            IStorage* storage = nullptr;
            if (SUCCEEDED(tree->Storage(path, &storage))) {
                if (!line.Has('R')) return ReportFailure(Subject(file, path), "is a storage (use -R for its streams)");
                if (const int status = CatStorage(file, storage, Access::kRead, &path); status != kExitSuccess)
                    return status;
                continue;
            }
        }
        if (FAILED(hr)) return ReportFailure(Subject(file, path), hr);
        const CopyOutcome outcome = CopyStreamToFile(stream.get(), stdout);
        if (!outcome.ok()) return ReportCopy(file, path, outcome);
    }
    return kExitSuccess;
}

}  // namespace

const Command kCatCommand{
    {"cat", "[-R] [--msi-names] [--no-msi-names] FILE PATH...",
     "Writes the bytes of each stream PATH to standard output, one after another.\n"
     "  -R  a storage PATH stands for every stream below it, in the file's order\n"
     "  --msi-names  PATH may name installer streams decoded, as ls shows them\n"
     "      (the default for .msi, .msm, .msp and .mst files)\n"
     "  --no-msi-names  PATH names elements as stored only\n",
     "R", 2, SIZE_MAX, "msi-names no-msi-names"},
    RunCat};
