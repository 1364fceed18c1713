/*
 * Creates an empty compound file, in the large version with -4 and the default one without, and
 * leaves refusing or replacing an existing file to the creating call through the -f flag.
 */
#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/file_version.h"

namespace {

int RunNew(const CommandLine& line) {
    const std::string& file = line.positional[0];
    ComPtr<IStorage> root;
    std::string why;
    const HRESULT hr = CreateCompoundFileOfVersion(file, line.Has('f'),
                                                   line.Has('4') ? kLargeVersion : kDefaultVersion, &root, &why);
    // The text in why takes precedence; the bare code is reported only when why is empty.
    if (FAILED(hr)) return why.empty() ? ReportFailure(file, hr) : ReportFailure(file, why);
    return kExitSuccess;
}

}  // namespace

const Command kNewCommand{
    {"new", "[-f] [-4] FILE",
     "Creates FILE as an empty compound file. An existing FILE is an error\n"
     "unless -f is given, which replaces it.\n"
     "  -4  version 4 (4096-byte sectors), for files past a few GiB and streams\n"
     "      of 4 GiB or more; version 3 (512-byte sectors) otherwise\n",
     "f4", 1, 1},
    RunNew};
