// cfbtool: compound files from the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/cfbtool/commands.h"

namespace {

const Command* const kCommands[] = {
    &kNewCommand, &kLsCommand,       &kStatCommand,    &kCatCommand,     &kPutCommand,  &kMkdirCommand, &kRmCommand,
    &kMvCommand,  &kSetClassCommand, &kSetStateCommand, &kExtractCommand, &kPackCommand, &kCheckCommand, &kDiffCommand};

void PrintOverview(std::FILE* out) {
    std::fprintf(out, "usage: cfbtool COMMAND [ARGS]\n\nCommands:\n");
    for (const Command* command : kCommands)
        std::fprintf(out, "  %s %s\n", command->syntax.name, command->syntax.usage);
    std::fprintf(out,
                 "\nPATHs are \"/\"-separated from the root storage: \"/Data/Item 1\".\n"
                 "\"cfbtool COMMAND --help\" describes one command.\n"
                 "Exit status: 0 success, 1 failure, 2 wrong usage.\n");
}

// Large buffers: listings and stream bytes go out in big writes.
char output_buffer[1 << 20];

}  // namespace

int main(int argc, char** argv) {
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
    for (const Command* command : kCommands) {
        if (name != command->syntax.name) continue;
        CommandLine line;
        int status = kExitSuccess;
        switch (ParseCommandLine(command->syntax, argc, argv, 2, &line)) {
            case ParseResult::kHelp: PrintCommandHelp(command->syntax); break;
            case ParseResult::kUsageError: return kExitUsage;
            case ParseResult::kRun: status = command->run(line); break;
        }
        if (std::fflush(stdout) != 0 && status == kExitSuccess)
            status = ReportFailure("standard output", std::strerror(errno));
        return status;
    }
    std::fprintf(stderr, "cfbtool: unknown command \"%s\"\n", name.c_str());
    PrintOverview(stderr);
    return kExitUsage;
}
