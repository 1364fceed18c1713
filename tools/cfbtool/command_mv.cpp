/*
 * Renames an element of a compound file or moves it to another storage. Both paths are parsed
 * first, then the tree supplies the two parent storages, and comparing them decides between a
 * rename and a move. FinishChange runs only after that operation succeeded.
 */
#include "tools/cfbtool/commands.h"

namespace {

int RunMv(const CommandLine& line) {
    const std::string& file = line.positional[0];
    ElementPath from;
    ElementPath to;
    if (const int status = ParseElementArgument(kMvCommand.syntax, line.positional[1], &from); status != kExitSuccess)
        return status;
    if (const int status = ParseElementArgument(kMvCommand.syntax, line.positional[2], &to); status != kExitSuccess)
        return status;
    std::unique_ptr<StorageTree> tree;
    if (const int status = OpenTree(file, Access::kReadWrite, &tree); status != kExitSuccess) return status;

    // The new parent is tested, not the new path: A to A/B/C is refused because A/B lies within A,
    // while A to D passes because its parent is the root.
    if (StorageTree::IsWithin(ParentOf(to), from))
        return ReportFailure(Subject(file, from), "cannot be moved into itself");
    IStorage* source = nullptr;
    HRESULT hr = tree->Storage(ParentOf(from), &source);
    if (FAILED(hr)) return ReportFailure(Subject(file, ParentOf(from)), hr);
    IStorage* destination = nullptr;
    hr = tree->Storage(ParentOf(to), &destination);
    if (FAILED(hr)) return ReportFailure(Subject(file, ParentOf(to)), hr);
    if (to.back().ByEntry()) return ReportFailure(Subject(file, to), "a new name cannot name an entry");
    tree->Forget(from);
    // Here and below storages are compared by pointer, which relies on the tree returning the same
    // pointer for the same path.
    if (from.back().ByEntry()) {
        // A child named by its entry (a twin) is renamed by it, in its storage.
        if (source != destination)
            return ReportFailure(Subject(file, from), "an element named by its entry is only renamed, not moved");
        // The entry number picks the element, since twins cannot be told apart by name.
        hr = StgRenameEntry(source, from.back().entry, to.back().c_str());
    } else if (source == destination) {
        hr = source->RenameElement(from.back().c_str(), to.back().c_str());
    } else {
        hr = source->MoveElementTo(from.back().c_str(), destination, to.back().c_str(), STGMOVE_MOVE);
    }
    if (FAILED(hr)) return ReportFailure(Subject(file, from), hr);
    return FinishChange(file, *tree);
}

}  // namespace

const Command kMvCommand{
    {"mv", "FILE OLD NEW",
     "Renames the element OLD to NEW, or moves it (with everything below it)\n"
     "when NEW is in another storage. NEW is the element's full new path; its\n"
     "storage must exist and NEW itself must not. OLD may name its element by\n"
     "its entry (NAME\\#N, as ls writes twins): that element is renamed, which\n"
     "is the one change a storage holding twins takes.\n",
     "", 3, 3},
    RunMv};
