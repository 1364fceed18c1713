// cfbtool: compound files from the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/base/version.h"
#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/documentation.h"

namespace {

// Large buffers: listings and stream bytes go out in big writes.
char output_buffer[1 << 20];

}  // namespace

int main(int argc, char** argv) {
    // Has to come before any output, as setvbuf may only be called on a stream not yet used. The
    // buffer is static because the stream still uses it when it is flushed after main returns.
    std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    if (argc < 2) {
        PrintOverview(stderr);
        return kExitUsage;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintOverview(stdout);
        return kExitSuccess;
    }
    if (name == "--version") {
        std::printf("cfbtool %s\n", kTarvixVersion);
        return kExitSuccess;
    }
    // The build writes the manual page and the completion script with these.
    if (name == "--man" || name == "--bash-completion") {
        if (name == "--man")
            PrintManPage(stdout);
        else
            PrintBashCompletion(stdout);
        // With a buffered stdout a full disk may show only at this flush, so success is reported
        // only after it.
        return std::fflush(stdout) == 0 ? kExitSuccess : ReportFailure("standard output", std::strerror(errno));
    }
    for (const Command* command : CommandTable()) {
        if (name != command->syntax.name) continue;
        CommandLine line;
        int status = kExitSuccess;
        // Arguments are read from index 2, past the program and command names. Help leaves
        // `status` at success and still goes through the flush below.
        switch (ParseCommandLine(command->syntax, argc, argv, 2, &line)) {
            case ParseResult::kHelp: PrintCommandHelp(command->syntax); break;
            case ParseResult::kUsageError: return kExitUsage;
            case ParseResult::kRun: status = command->run(line); break;
        }
        // A failed flush turns success into failure, but a command that failed already keeps its
        // own status.
        if (std::fflush(stdout) != 0 && status == kExitSuccess)
            status = ReportFailure("standard output", std::strerror(errno));
        return status;
    }
    std::fprintf(stderr, "cfbtool: unknown command \"%s\"\n", name.c_str());
    PrintOverview(stderr);
    return kExitUsage;
}
