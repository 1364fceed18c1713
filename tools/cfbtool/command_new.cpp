#include "tools/cfbtool/commands.h"

namespace {

int RunNew(const CommandLine& line) {
    const std::string& file = line.positional[0];
    ComPtr<IStorage> root;
    const HRESULT hr = CreateCompoundFile(file, line.Has('f'), &root);
    if (FAILED(hr)) return ReportFailure(file, hr);
    return kExitSuccess;
}

}  // namespace

const Command kNewCommand{
    {"new", "[-f] FILE",
     "Creates FILE as an empty compound file. An existing FILE is an error\n"
     "unless -f is given, which replaces it.\n",
     "f", 1, 1},
    RunNew};
