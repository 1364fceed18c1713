#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/stream_copy.h"

namespace {

struct Extraction {
    const std::string& file;
    Access access;
};

int ExtractStream(const Extraction& job, IStorage* storage, const ElementPath& path, const std::string& target) {
    ComPtr<IStream> stream;
    const HRESULT hr = storage->OpenStream(path.back().c_str(), nullptr, ChildMode(job.access), 0, stream.Out());
    if (FAILED(hr)) return ReportFailure(Subject(job.file, path), hr);
    // "x": an existing file is never overwritten.
    std::FILE* out = std::fopen(target.c_str(), "wbx");
    if (out == nullptr) return ReportFailure(target, std::strerror(errno));
    const CopyOutcome outcome = CopyStreamToFile(stream.get(), out);
    const bool closed = std::fclose(out) == 0;
    if (FAILED(outcome.hr)) return ReportFailure(Subject(job.file, path), outcome.hr);
    if (outcome.error != 0) return ReportFailure(target, std::strerror(outcome.error));
    if (!closed) return ReportFailure(target, std::strerror(errno));
    return kExitSuccess;
}

int ExtractStorage(const Extraction& job, IStorage* storage, ElementPath* path, const std::string& folder) {
    ComPtr<IEnumSTATSTG> entries;
    HRESULT hr = storage->EnumElements(0, nullptr, 0, entries.Out());
    if (FAILED(hr)) return ReportFailure(Subject(job.file, *path), hr);
    for (;;) {
        STATSTG stat{};
        ULONG fetched = 0;
        hr = entries->Next(1, &stat, &fetched);
        if (FAILED(hr)) return ReportFailure(Subject(job.file, *path), hr);
        if (hr != S_OK || fetched != 1) return kExitSuccess;
        path->push_back(NameOf(stat));
        FreeName(&stat);
        const std::string target = folder + "/" + EscapeName(path->back());
        int status = kExitSuccess;
        if (stat.type == STGTY_STORAGE) {
            if (::mkdir(target.c_str(), 0777) != 0) return ReportFailure(target, std::strerror(errno));
            ComPtr<IStorage> child;
            hr = storage->OpenStorage(path->back().c_str(), nullptr, ChildMode(job.access), nullptr, 0, child.Out());
            if (FAILED(hr)) return ReportFailure(Subject(job.file, *path), hr);
            status = ExtractStorage(job, child.get(), path, target);
        } else if (stat.type == STGTY_STREAM) {
            status = ExtractStream(job, storage, *path, target);
        }
        if (status != kExitSuccess) return status;
        path->pop_back();
    }
}

int RunExtract(const CommandLine& line) {
    const std::string& file = line.positional[0];
    const std::string& folder = line.positional[1];
    std::unique_ptr<StorageTree> tree;
    if (const int status = OpenTree(file, Access::kRead, &tree); status != kExitSuccess) return status;
    struct stat info {};
    if (::mkdir(folder.c_str(), 0777) != 0 && !(errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
        return ReportFailure(folder, std::strerror(errno));
    ElementPath path;
    return ExtractStorage(Extraction{file, Access::kRead}, tree->Root(), &path, folder);
}

}  // namespace

const Command kExtractCommand{
    {"extract", "FILE DIR",
     "Writes the whole tree of FILE into the folder DIR (made when missing):\n"
     "storages become folders and streams files, named as ls writes them\n"
     "(\\xHH, \\uHHHH and \\\\ escapes). Existing files are never overwritten:\n"
     "a name already present in DIR is an error.\n",
     "", 2, 2},
    RunExtract};
