/*
 * Zeroes the unused space of a compound file through a single library call on its root storage.
 * The file is opened directly instead of through OpenTree, and the count of cleared bytes is
 * printed only on success.
 */
#include <cstdint>
#include <cstdio>

#include "platform/storage/open_compound_file.h"
#include "platform/text/utf.h"
#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/standard_input.h"

namespace {

int RunScrub(const CommandLine& line) {
    const std::string& file = line.positional[0];
    if (file == kStandardInputName) return ReportFailure(file, "standard input can only be read");
    std::u16string name;
    // The conversion serves as a check: name is not used again and the open gets the UTF-8 text
    // itself.
    if (!Utf8ToUtf16(file, InvalidUtf::kReject, &name)) return ReportFailure(file, STG_E_INVALIDNAME);
    // Every chain is checked at the open, whatever the file's size, so
    // that what is free is known.
    ComPtr<IStorage> root;
    std::string error;
    // The mode has no STGM_TRANSACTED, so the root is opened in direct mode and no commit follows
    // the scrub.
    const HRESULT opened = storage::OpenCompoundFile(storage::DefaultFileSystem(), file,
                                                     STGM_READWRITE | STGM_SHARE_EXCLUSIVE, UINT64_MAX, root.Out(),
                                                     &error);
    // A message from the open says more than the bare HRESULT, so it is preferred when there is
    // one.
    if (FAILED(opened)) return error.empty() ? ReportFailure(file, opened) : ReportFailure(file, error);
    ULONGLONG cleared = 0;
    const HRESULT hr = StgScrubFreeSpace(root.get(), &cleared);
    if (FAILED(hr)) return ReportFailure(file, hr);
    std::printf("%s: %llu bytes cleared\n", file.c_str(), static_cast<unsigned long long>(cleared));
    return kExitSuccess;
}

}  // namespace

const Command kScrubCommand{
    {"scrub", "FILE",
     "Overwrites with zeros what FILE holds but does not use, so that nothing\n"
     "deleted or left behind can be read from it: free sectors (leaked ones\n"
     "too), the bytes after each stream's end in its last sector or mini\n"
     "sector, free mini sectors, and unused directory entries. The directory\n"
     "sectors are written anew (copy on write) as one change; the rest is\n"
     "zeroed where it lies, being free in the file as it is on disk, so an\n"
     "interrupted scrub leaves every element as it was. Prints the bytes\n"
     "cleared (those that held anything but zeros); map shows them zero.\n"
     "Every chain is checked first: a damaged FILE is refused.\n",
     "", 1, 1},
    RunScrub};
