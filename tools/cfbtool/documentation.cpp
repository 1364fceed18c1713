/*
 * Turns the command table into three texts: the help overview, the manual page and the bash
 * completion script. Each printer walks kCommands in order and takes names, usages, descriptions
 * or options from the command's syntax, so a command added to the array appears in all three. The
 * manual page and the script are built whole in memory and then written with one call.
 */
#include "tools/cfbtool/documentation.h"

#include <string>
#include <string_view>

#include "platform/base/version.h"
#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/standard_input.h"

namespace {

// Holds addresses only, so the table does not depend on the order in which the commands' own files
// are initialised; their contents are read when something is printed.
const Command* const kCommands[] = {&kNewCommand,     &kLsCommand,       &kStatCommand,     &kCatCommand,
                                    &kPutCommand,     &kMkdirCommand,    &kRmCommand,       &kMvCommand,
                                    &kSetClassCommand, &kSetStateCommand, &kExtractCommand, &kPackCommand,
                                    &kCheckCommand,   &kMapCommand,      &kDiffCommand,     &kPropsCommand,
                                    &kVbaCommand,     &kGrepCommand,     &kTimelineCommand, &kRecoverCommand,
                                    &kScrubCommand};

// The empty string in front makes each + a string concatenation; two character pointers could not
// be added.
const std::string kOverviewNotes = std::string() +
    "PATHs are \"/\"-separated from the root storage: \"/Data/Item 1\".\n"
    "A name in a PATH may end in \"\\#N\": the child whose directory entry is N,\n"
    "as ls writes twins (two children of one storage with the same name) and\n"
    "names holding a NUL: \"/Data/Item\\#12\"; \"\\#12\" alone names it too.\n"
    "A FILE of \"-\" is read from standard input by the commands that only\n"
    "read (ls, stat, cat, extract, check, map, diff, recover, grep,\n"
    "timeline). Standard input, or a FILE of /dev/fd/N, that is a pipe is read\n"
    "into memory first, at most " + kMaxInputText + ".\n"
    "\"cfbtool COMMAND --help\" describes one command; \"cfbtool --version\"\n"
    "prints the version.\n"
    "Exit status: 0 success, 1 failure, 2 wrong usage.\n";

// Text for a man(7) line: backslashes doubled as \e, and a line that starts
// with a control character ("." or "'") kept as text.
std::string Roff(std::string_view text) {
    // "\#12" becomes "\e#12", and a line ".x" becomes "\&.x", where \& prints nothing but keeps
    // the dot from starting a request. "-" is written "\-" so that options print as a plain minus
    // that can be copied into a shell.
    std::string out;
    bool line_start = true;
    for (char c : text) {
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        line_start = c == '\n';
    }
    return out;
}

// The options of a command as typed: "-l -R --json".
std::string OptionWords(const CommandSyntax& syntax) {
    // Flags "lR" with long options "json" give "-l -R --json -h --help". `flags` must point to a
    // string, empty when there are none, and the long options are separated by single spaces.
    std::string words;
    for (const char* flag = syntax.flags; *flag != '\0'; ++flag) {
        words += words.empty() ? "-" : " -";
        words += *flag;
    }
    std::string_view list = syntax.long_options;
    while (!list.empty()) {
        const std::size_t space = list.find(' ');
        words += words.empty() ? "--" : " --";
        words += list.substr(0, space);
        // Without this break the last word would repeat for ever: npos + 1 wraps to 0, so
        // remove_prefix would take nothing away.
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
    }
    words += words.empty() ? "-h --help" : " -h --help";
    return words;
}

}  // namespace

std::span<const Command* const> CommandTable() { return kCommands; }

void PrintOverview(std::FILE* out) {
    std::fprintf(out, "usage: cfbtool COMMAND [ARGS]\n\nCommands:\n");
    for (const Command* command : kCommands)
        std::fprintf(out, "  %s %s\n", command->syntax.name, command->syntax.usage);
    std::fprintf(out, "\n%s", kOverviewNotes.c_str());
}

void PrintManPage(std::FILE* out) {
    std::string page =
        ".TH CFBTOOL 1 \"\" \"cfbtool " + std::string(kTarvixVersion) + "\" \"User Commands\"\n"
        ".SH NAME\n"
        "cfbtool \\- read, change, compare, extract and build compound files\n"
        ".SH SYNOPSIS\n";
    for (const Command* command : kCommands) {
        page += ".B cfbtool ";
        page += command->syntax.name;
        page += "\n";
        page += Roff(command->syntax.usage);
        // The .br keeps each command on a line of its own, since man would otherwise fill the
        // synopsis into one paragraph.
        page += "\n.br\n";
    }
    page +=
        ".SH DESCRIPTION\n"
        "cfbtool works on compound files (structured storage: the container of\n"
        "older office documents, installer databases and many other formats) from\n"
        "the command line. Each command is described below as \\fBcfbtool COMMAND\n"
        "\\-\\-help\\fR prints it.\n"
        ".PP\n";
    // Between .nf and .fi the text keeps its own line breaks.
    page += ".nf\n" + Roff(kOverviewNotes) + ".fi\n";
    page += ".SH COMMANDS\n";
    for (const Command* command : kCommands) {
        page += ".SS \"";
        page += command->syntax.name;
        page += ' ';
        page += Roff(command->syntax.usage);
        page += "\"\n.nf\n";
        // The description must end in a newline, or the .fi after it would be printed as text and
        // the following sections would stay unfilled.
        page += Roff(command->syntax.description);
        page += ".fi\n";
    }
    // This text does not pass through Roff, so its markup and escapes are written out by hand.
    page +=
        ".SH EXIT STATUS\n"
        "0 on success, 1 on failure (for diff: the files differ), 2 for wrong usage\n"
        "(for diff: any trouble).\n"
        ".SH FILES\n"
        ".TP\n"
        ".I DIR/.cfbtool\\-manifest\n"
        "written by extract and read by pack: what a folder tree cannot hold.\n";
    std::fputs(page.c_str(), out);
}

void PrintBashCompletion(std::FILE* out) {
    std::string commands;
    std::string cases;
    for (const Command* command : kCommands) {
        commands += commands.empty() ? "" : " ";
        commands += command->syntax.name;
        // Each command becomes one arm of the script's case statement, such as: ls) options="-l -h
        // --help" ;;
        cases += "        ";
        cases += command->syntax.name;
        cases += ") options=\"";
        cases += OptionWords(command->syntax);
        cases += "\" ;;\n";
    }
    // Word 0 is cfbtool and word 1 the command, so the search for the file covers words 2 up to
    // the one before the cursor. For "/Data/It" the folder is "/Data/", and awk keeps the listed
    // names that begin with "/Data/It" once the folder is put before them. The two strings reach
    // awk through the environment because -v would interpret the backslash of a "\#N" name.
    // nospace lets the user go on typing a deeper path. When no file is found, the word is
    // completed as an ordinary file name.
    std::string script =
        "# bash completion for cfbtool\n"
        "_cfbtool() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} options= file= word\n"
        "    if ((COMP_CWORD == 1)); then\n"
        "        mapfile -t COMPREPLY < <(compgen -W \"--help " +
        commands +
        "\" -- \"$cur\")\n"
        "        return\n"
        "    fi\n"
        "    case ${COMP_WORDS[1]} in\n" +
        cases +
        "    esac\n"
        "    if [[ $cur == -* ]]; then\n"
        "        mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
        "        return\n"
        "    fi\n"
        "    # A PATH inside the compound file: the first existing file named\n"
        "    # before it is the one listed.\n"
        "    if [[ $cur == /* ]]; then\n"
        "        for word in \"${COMP_WORDS[@]:2:COMP_CWORD-2}\"; do\n"
        "            if [[ $word != -* && -f $word ]]; then file=$word; break; fi\n"
        "        done\n"
        "        if [[ -n $file ]]; then\n"
        "            local folder=${cur%/*}/\n"
        "            mapfile -t COMPREPLY < <(cfbtool ls -- \"$file\" \"$folder\" 2>/dev/null |\n"
        "                D=$folder C=$cur awk 'index(ENVIRON[\"D\"] $0, ENVIRON[\"C\"]) == 1 { print ENVIRON[\"D\"] $0 }')\n"
        "            compopt -o nospace 2>/dev/null\n"
        "            return\n"
        "        fi\n"
        "    fi\n"
        "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
        "}\n"
        "complete -o filenames -F _cfbtool cfbtool\n";
    std::fputs(script.c_str(), out);
}
