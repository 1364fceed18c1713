// The command line of one cfbtool command: single-letter flags (which may
// be combined, "-lR", and may come anywhere; "--" ends them), long options
// ("--json"), -h/--help, and positional arguments. A lone "-" is positional.
// Options a syntax declares as taking a value get it from the rest of their
// argument or the next one: "-C 4" or "-C4", "--encoding=1252" or
// "--encoding 1252".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/hresult.h"

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct CommandSyntax {
    const char* name;
    const char* usage;        // the arguments after the name: "[-l] [-R] FILE [PATH]"
    const char* description;  // what it does, several lines, each ending in '\n'
    const char* flags;        // accepted flag letters: "lR"
    std::size_t min_positional;
    std::size_t max_positional;  // SIZE_MAX for no limit
    const char* long_options = "";  // accepted long options, space-separated: "json ignore-times"
    const char* value_flags = "";   // flags of `flags` that take a value: "C"
    const char* value_options = ""; // long options of `long_options` that take a value: "encoding"
};

struct CommandLine;

// A command: its syntax and what runs it (returning the exit status).
struct Command {
    CommandSyntax syntax;
    int (*run)(const CommandLine& line);
};

struct CommandLine {
    std::string flags;  // the flags given, each letter once
    std::vector<std::string> long_options;  // the long options given, without "--", each once
    std::vector<std::string> positional;
    bool Has(char flag) const { return flags.find(flag) != std::string::npos; }
    bool Has(std::string_view option) const;
    // The values of the options that take one, by flag letter ("C") or long
    // name ("encoding"); the last one given wins.
    std::vector<std::pair<std::string, std::string>> values;
    // The value given to the option, or null when it was not given.
    const std::string* Value(std::string_view option) const;
};

enum class ParseResult { kRun, kHelp, kUsageError };

// Parses argv[first...]; on kUsageError the reason is printed to standard
// error together with the usage line.
ParseResult ParseCommandLine(const CommandSyntax& syntax, int argc, char** argv, int first, CommandLine* line);

void PrintCommandHelp(const CommandSyntax& syntax);

// Whether `option` (without "--") is one of the syntax's long options.
bool AcceptsLongOption(const CommandSyntax& syntax, std::string_view option);

// "cfbtool: SUBJECT: message" on standard error; returns kExitFailure.
int ReportFailure(const std::string& subject, const std::string& message);
// The same with the text of an HRESULT; for STG_E_DOCFILECORRUPT followed
// by the description of the thread's error object, when there is one (what
// the engine found wrong).
int ReportFailure(const std::string& subject, HRESULT hr);
// A usage error: "cfbtool NAME: message" and the usage line; kExitUsage.
int ReportUsage(const CommandSyntax& syntax, const std::string& message);
