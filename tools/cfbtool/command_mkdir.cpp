/*
 * Creates one storage, or with -p each missing storage along a path, in a compound file. The
 * arguments are parsed before the file is opened for writing, and FinishChange is reached only
 * when every step has succeeded; a failure returns its status earlier.
 */
#include "tools/cfbtool/commands.h"

namespace {

int RunMkdir(const CommandLine& line) {
    const std::string& file = line.positional[0];
    ElementPath path;
    if (const int status = ParseElementArgument(kMkdirCommand.syntax, line.positional[1], &path);
        status != kExitSuccess)
        return status;
    std::unique_ptr<StorageTree> tree;
    if (const int status = OpenTree(file, Access::kReadWrite, &tree); status != kExitSuccess) return status;

    // With -p every missing storage on the path is made and an existing
    // storage is no error; without it only the last one.
    const bool parents = line.Has('p');
    // For A/B/C, -p makes depth run 1, 2, 3, so A, A/B and A/B/C are tried in turn and each parent
    // exists before its child. Without -p only depth 3 runs, and A/B must already open.
    for (std::size_t depth = parents ? 1 : path.size(); depth <= path.size(); ++depth) {
        const ElementPath prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(depth));
        IStorage* existing = nullptr;
        if (parents && SUCCEEDED(tree->Storage(prefix, &existing))) continue;
        IStorage* parent = nullptr;
        HRESULT hr = tree->Storage(ParentOf(prefix), &parent);
        if (FAILED(hr)) return ReportFailure(Subject(file, ParentOf(prefix)), hr);
        ComPtr<IStorage> created;
        hr = parent->CreateStorage(prefix.back().c_str(), ChildMode(Access::kReadWrite), 0, 0, created.Out());
        if (FAILED(hr)) return ReportFailure(Subject(file, prefix), hr);
    }
    return FinishChange(file, *tree);
}

}  // namespace

const Command kMkdirCommand{
    {"mkdir", "[-p] FILE PATH",
     "Creates the storage PATH. Its parent must exist and PATH must not.\n"
     "  -p  also create missing parents; an existing storage is no error\n",
     "p", 2, 2},
    RunMkdir};
