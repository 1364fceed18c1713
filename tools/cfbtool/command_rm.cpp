/*
 * Removes one element from a compound file by asking its parent storage to destroy it. The checks
 * run first, so a missing PATH or a storage without -r ends the command before anything is
 * removed.
 */
#include "tools/cfbtool/commands.h"

namespace {

int RunRm(const CommandLine& line) {
    const std::string& file = line.positional[0];
    ElementPath path;
    if (const int status = ParseElementArgument(kRmCommand.syntax, line.positional[1], &path); status != kExitSuccess)
        return status;
    std::unique_ptr<StorageTree> tree;
    if (const int status = OpenTree(file, Access::kReadWrite, &tree); status != kExitSuccess) return status;

    IStorage* parent = nullptr;
    HRESULT hr = tree->Storage(ParentOf(path), &parent);
    if (FAILED(hr)) return ReportFailure(Subject(file, ParentOf(path)), hr);
    bool is_storage = false;
    hr = tree->IsStorage(path, &is_storage);
    // Unlike put, a failed lookup ends the command, because there has to be something to remove.
    if (FAILED(hr)) return ReportFailure(Subject(file, path), hr);
    if (is_storage && !line.Has('r')) return ReportFailure(Subject(file, path), "is a storage (use -r)");
    // The tree has to drop PATH before the element is destroyed; parent stays in use for that
    // call.
    tree->Forget(path);
    hr = parent->DestroyElement(path.back().c_str());
    if (FAILED(hr)) return ReportFailure(Subject(file, path), hr);
    return FinishChange(file, *tree);
}

}  // namespace

const Command kRmCommand{
    {"rm", "[-r] FILE PATH",
     "Removes the stream PATH.\n"
     "  -r  PATH may also be a storage, removed with everything below it\n",
     "r", 2, 2},
    RunRm};
