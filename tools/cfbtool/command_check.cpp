#include <cstdio>

#include "platform/storage/check.h"
#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/standard_input.h"

namespace {

int RunCheck(const CommandLine& line) {
    const std::string& file = line.positional[0];
    storage::FileSystem* fs = nullptr;
    std::string path;
    std::string error;
    if (!InputFile(file, &fs, &path, &error)) return ReportFailure(InputName(file), error);
    // A file on disk is held shared for reading while it is checked.
    std::unique_ptr<storage::File> hold;
    if (fs == &storage::DefaultFileSystem()) {
        if (const int status = HoldForReading(file, path, &hold); status != kExitSuccess) return status;
    }
    const std::vector<std::string> problems = storage::CheckCompoundFile(*fs, path);
    for (const std::string& problem : problems) std::printf("%s\n", problem.c_str());
    if (problems.empty()) return kExitSuccess;
    return ReportFailure(file, std::to_string(problems.size()) + (problems.size() == 1 ? " problem" : " problems") +
                                   " found");
}

}  // namespace

const Command kCheckCommand{
    {"check", "FILE",
     "Checks the whole structure of FILE strictly against the compound file\n"
     "format and prints one line per problem found: header, allocation chains,\n"
     "directory trees and entries, the mini stream, and unreachable sectors.\n"
     "The exit status is 0 when no problem is found and 1 otherwise.\n",
     "", 1, 1},
    RunCheck};
