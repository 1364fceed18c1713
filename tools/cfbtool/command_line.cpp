/*
 * Turns one command's argv into a CommandLine as its CommandSyntax allows, and prints the help,
 * usage errors and failures. ParseCommandLine goes through the arguments from left to right and
 * fills flags, long_options, values and positional, which the command then queries with Has and
 * Value. It stops at the first bad option or help request, so the CommandLine is complete only
 * after kRun. The report functions return the exit status, so a command can return their result
 * directly.
 */
#include "tools/cfbtool/command_line.h"

#include <cstdio>
#include <cstring>

#include "platform/automation/automation.h"
#include "platform/base/com_ptr.h"
#include "platform/automation/owned.h"
#include "platform/text/messages.h"
#include "platform/text/utf.h"

namespace {

// Whether `name` is one of the space-separated words of `list`.
bool InList(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        const std::size_t space = list.find(' ');
        // An empty name, as from "--=x", is never in the list, not even when a doubled space makes
        // an empty word. At the last word find gives npos, and substr then takes all that is left.
        if (list.substr(0, space) == name) return !name.empty();
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
    }
    return false;
}

void SetValue(CommandLine* line, std::string name, std::string value) {
    // Overwriting in place keeps one pair per name, so Value can stop at the first match and still
    // give the last value.
    for (auto& [given, old] : line->values) {
        if (given == name) {
            old = std::move(value);
            return;
        }
    }
    line->values.emplace_back(std::move(name), std::move(value));
}

}  // namespace

ParseResult ParseCommandLine(const CommandSyntax& syntax, int argc, char** argv, int first, CommandLine* line) {
    bool options_done = false;
    for (int i = first; i < argc; ++i) {
        const char* arg = argv[i];
        // arg[0] is tested first, so an empty argument is positional and arg[1] is read only after
        // a '-'. Once options_done is set, a second "--" is positional too.
        if (options_done || arg[0] != '-' || arg[1] == '\0') {
            line->positional.emplace_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_done = true;
            continue;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return ParseResult::kHelp;
        if (arg[1] == '-') {
            const std::string_view text = arg + 2;
            // For "encoding=1252" find gives 8, so the name is the first 8 characters and the
            // value starts at 9. Without '=' the name is all of text, so the size comparisons
            // below tell whether a '=' was given, even one with nothing after it.
            const std::string name(text.substr(0, text.find('=')));
            if (!AcceptsLongOption(syntax, name)) {
                ReportUsage(syntax, "unknown option --" + name);
                return ParseResult::kUsageError;
            }
            if (InList(syntax.value_options, name)) {
                if (name.size() < text.size()) {
                    SetValue(line, name, std::string(text.substr(name.size() + 1)));
                } else if (i + 1 < argc) {
                    // The next argument is taken whatever it looks like: "--encoding --json" gives
                    // the value "--json". Advancing i keeps it from being parsed again.
                    SetValue(line, name, argv[++i]);
                } else {
                    ReportUsage(syntax, "--" + name + " needs a value");
                    return ParseResult::kUsageError;
                }
            } else if (name.size() < text.size()) {
                ReportUsage(syntax, "--" + name + " takes no value");
                return ParseResult::kUsageError;
            }
            if (!line->Has(std::string_view(name))) line->long_options.push_back(name);
            continue;
        }
        for (const char* flag = arg + 1; *flag != '\0'; ++flag) {
            // Tested before syntax.flags, so a command cannot have a flag 'h' of its own. In
            // "-C4h", with C taking a value, the h is not reached: the value is "4h".
            if (*flag == 'h') return ParseResult::kHelp;
            if (std::strchr(syntax.flags, *flag) == nullptr) {
                ReportUsage(syntax, std::string("unknown option -") + *flag);
                return ParseResult::kUsageError;
            }
            if (!line->Has(*flag)) line->flags += *flag;
            if (std::strchr(syntax.value_flags, *flag) != nullptr) {
                if (flag[1] != '\0') {
                    SetValue(line, std::string(1, *flag), flag + 1);
                } else if (i + 1 < argc) {
                    SetValue(line, std::string(1, *flag), argv[++i]);
                } else {
                    ReportUsage(syntax, std::string("-") + *flag + " needs a value");
                    return ParseResult::kUsageError;
                }
                // The rest of the argument, if any, was the value; its characters must not be read
                // as flags.
                break;
            }
        }
    }
    // Counted once all arguments are read, since options may stand between or after the positional
    // ones.
    if (line->positional.size() < syntax.min_positional) {
        ReportUsage(syntax, "missing argument");
        return ParseResult::kUsageError;
    }
    if (line->positional.size() > syntax.max_positional) {
        ReportUsage(syntax, "too many arguments");
        return ParseResult::kUsageError;
    }
    return ParseResult::kRun;
}

bool CommandLine::Has(std::string_view option) const {
    for (const std::string& given : long_options)
        if (given == option) return true;
    return false;
}

// The pointer leads into values, so it holds only as long as that list is not changed.
const std::string* CommandLine::Value(std::string_view option) const {
    for (const auto& [name, value] : values)
        if (name == option) return &value;
    return nullptr;
}

bool AcceptsLongOption(const CommandSyntax& syntax, std::string_view option) {
    return InList(syntax.long_options, option);
}

void PrintCommandHelp(const CommandSyntax& syntax) {
    std::printf("usage: cfbtool %s %s\n\n%s", syntax.name, syntax.usage, syntax.description);
}

int ReportFailure(const std::string& subject, const std::string& message) {
    // Pushes out what was listed so far, so that it comes before the error when both streams go to
    // the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "cfbtool: %s: %s\n", subject.c_str(), message.c_str());
    return kExitFailure;
}

int ReportFailure(const std::string& subject, HRESULT hr) {
    std::string message = HResultMessage(hr);
    // The engine says what is wrong with the file where it knows (a storage
    // holding twins names them), in the thread's error object.
    ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the error object off the thread, so it is called only for the one code
    // whose description is used. It returns S_FALSE, a success code, when there is no object,
    // hence the comparison with S_OK.
    if (hr == STG_E_DOCFILECORRUPT && GetErrorInfo(0, info.Out()) == S_OK) {
        OwnedBstr description;
        info->GetDescription(description.Out());
        std::string text;
        Utf16ToUtf8(description.View(), InvalidUtf::kReplace, &text);
        if (!text.empty()) {
            // The colon replaces a final full stop: "Damaged." and "two twins" would give
            // "Damaged: two twins".
            if (!message.empty() && message.back() == '.') message.pop_back();
            message += ": " + text;
        }
    }
    return ReportFailure(subject, message);
}

int ReportUsage(const CommandSyntax& syntax, const std::string& message) {
    std::fprintf(stderr, "cfbtool %s: %s\nusage: cfbtool %s %s\n", syntax.name, message.c_str(), syntax.name,
                 syntax.usage);
    return kExitUsage;
}
