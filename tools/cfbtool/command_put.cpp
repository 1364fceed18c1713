/*
 * Copies a file or standard input into one stream of a compound file. The run goes from the
 * arguments to the source descriptor, then to the tree opened for writing, the parent storage and
 * a newly created stream, and ends in FinishChange. Each failure on the way returns early, so
 * FinishChange is reached only after the copy has reported no error.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/stream_copy.h"

namespace {

int RunPut(const CommandLine& line) {
    const std::string& file = line.positional[0];
    ElementPath path;
    if (const int status = ParseElementArgument(kPutCommand.syntax, line.positional[1], &path); status != kExitSuccess)
        return status;
    const bool from_stdin = line.positional.size() < 3 || line.positional[2] == "-";
    const std::string source = from_stdin ? "standard input" : line.positional[2];

    // The source is opened first, so that a missing one changes nothing.
    const int in = from_stdin ? STDIN_FILENO : ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return ReportFailure(source, std::strerror(errno));
    // Closes the source on each return below. Standard input was not opened here, so it stays
    // open.
    struct Closer {
        int fd;
        ~Closer() {
            if (fd != STDIN_FILENO) ::close(fd);
        }
    } closer{in};

    std::unique_ptr<StorageTree> tree;
    if (const int status = OpenTree(file, Access::kReadWrite, &tree); status != kExitSuccess) return status;
    IStorage* parent = nullptr;
    HRESULT hr = tree->Storage(ParentOf(path), &parent);
    if (FAILED(hr)) return ReportFailure(Subject(file, ParentOf(path)), hr);
    // Replacing a storage by a stream would destroy its whole subtree.
    bool is_storage = false;
    hr = tree->IsStorage(path, &is_storage);
    // A failed lookup is not reported, since PATH need not exist yet; CreateStream below then
    // makes it.
    if (SUCCEEDED(hr) && is_storage) return ReportFailure(Subject(file, path), "is a storage");

    ComPtr<IStream> stream;
    hr = parent->CreateStream(path.back().c_str(), STGM_CREATE | ChildMode(Access::kReadWrite), 0, 0, stream.Out());
    if (FAILED(hr)) return ReportFailure(Subject(file, path), hr);
    const CopyOutcome outcome = CopyFileToStream(in, stream.get());
    // The outcome carries two kinds of error: an errno value, reported against the source, and an
    // HRESULT, reported against PATH in the file.
    if (outcome.error != 0) return ReportFailure(source, std::strerror(outcome.error));
    if (FAILED(outcome.hr)) return ReportFailure(Subject(file, path), outcome.hr);
    return FinishChange(file, *tree);
}

}  // namespace

const Command kPutCommand{
    {"put", "FILE PATH [SOURCE]",
     "Creates the stream PATH, or replaces its content, with the bytes of the\n"
     "file SOURCE, or of standard input when SOURCE is \"-\" or missing. The\n"
     "storage holding PATH must exist; a storage PATH is not replaced.\n",
     "", 2, 3},
    RunPut};
