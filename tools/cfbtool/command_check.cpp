/*
 * Analyses the structure of one compound file and reports the findings as text lines or as one
 * JSON object. RunCheck opens the input, gets the analysis and decides which findings count as
 * failure: damage in any case, deviations only with --strict. Both output forms use the same
 * counts, which may exceed the number of findings listed, and tell how many were left out.
 */
#include <cstdio>

#include "platform/storage/analysis.h"
#include "tools/cfbtool/commands.h"
#include "tools/cfbtool/json_output.h"
#include "tools/cfbtool/standard_input.h"

namespace {

// Only 1 takes the singular, so zero reads "0 deviations".
std::string Plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The verdict depends on the findings alone, while `failed` also reflects --strict. With no damage
// and 3 deviations the verdict is "deviations" either way, but `failed` is true only when strict.
void PrintJson(const std::string& file, const storage::Analysis& analysis, bool strict, bool failed) {
    std::string out = "{\"file\": ";
    AppendJsonText(file, &out);
    out += ", \"verdict\": ";
    // Damage is tested first, so a file with both kinds is called damaged.
    out += analysis.damage > 0 ? "\"damaged\"" : analysis.deviations > 0 ? "\"deviations\"" : "\"sound\"";
    out += ", \"strict\": ";
    out += strict ? "true" : "false";
    out += ", \"failed\": ";
    out += failed ? "true" : "false";
    out += ", \"damage\": " + std::to_string(analysis.damage) + ", \"deviations\": " +
           std::to_string(analysis.deviations) + ", \"findings\": [";
    // Places the commas between the objects. If it is still true after the loop the list was empty
    // and closes as "[]" on the same line.
    bool first = true;
    for (const storage::Finding& f : analysis.findings) {
        out += first ? "\n  " : ",\n  ";
        first = false;
        out += "{\"severity\": \"";
        out += storage::SeverityName(f.severity);
        out += "\", \"kind\": \"";
        out += storage::FindingKindName(f.kind);
        // The marker for "no offset" is an ordinary number in the program, so it is written as
        // null rather than as a misleading position. The entry below is treated the same way.
        out += "\", \"offset\": " + (f.offset == storage::kNoOffset ? std::string("null") : std::to_string(f.offset));
        out += ", \"entry\": " + (f.entry == storage::kNoEntry ? std::string("null") : std::to_string(f.entry));
        out += ", \"entry_name\": ";
        // Tests the entry and not the name, so an existing entry with an empty name gives an empty
        // text and not null.
        if (f.entry == storage::kNoEntry)
            out += "null";
        else
            AppendJsonName(f.entry_name, &out);
        out += ", \"message\": ";
        AppendJsonText(f.message, &out);
        out += "}";
    }
    // The counts cover every finding, the list perhaps only some: 60 and 50 counted with 100
    // listed leaves 10. The values are unsigned, so the list must never be longer than the two
    // counts together.
    const std::uint64_t more = analysis.damage + analysis.deviations - analysis.findings.size();
    out += first ? "]" : "\n]";
    out += ", \"more\": " + std::to_string(more) + "}\n";
    // Written as plain text, since a percent sign in a file or element name would be taken as a
    // format by printf.
    std::fputs(out.c_str(), stdout);
}

int RunCheck(const CommandLine& line) {
    const std::string& file = line.positional[0];
    storage::FileSystem* fs = nullptr;
    std::string path;
    // A file on disk is held shared for reading while it is checked.
    std::unique_ptr<storage::File> hold;
    if (const int status = OpenInputForReading(file, &fs, &path, &hold); status != kExitSuccess) return status;
    const storage::Analysis analysis = storage::AnalyzeCompoundFile(*fs, path);
    const bool strict = line.Has("strict");
    // The number that decides the exit status. With 2 deviations and no damage it is 0 normally
    // and 2 with --strict.
    const std::uint64_t counted = analysis.damage + (strict ? analysis.deviations : 0);
    // JSON mode returns from here without ReportFailure, so the failure shows in "failed" and in
    // the exit status.
    if (line.Has("json")) {
        PrintJson(file, analysis, strict, counted > 0);
        return counted > 0 ? kExitFailure : kExitSuccess;
    }
    for (const storage::Finding& f : analysis.findings)
        std::printf("%s: %s\n", storage::SeverityName(f.severity), storage::FindingText(f).c_str());
    const std::uint64_t more = analysis.damage + analysis.deviations - analysis.findings.size();
    if (more > 0) std::printf("... and %s\n", Plural(more, "more finding", "more findings").c_str());
    const std::string deviations = Plural(analysis.deviations, "deviation", "deviations");
    // A file without any findings prints nothing at all. The verdict line appears only when there
    // are deviations that were not counted.
    if (counted == 0) {
        if (analysis.deviations > 0)
            std::printf("%s: no damage; %s that real writers make and readers accept (--strict counts them)\n",
                        file.c_str(), deviations.c_str());
        return kExitSuccess;
    }
    // With no damage, `counted` can be above zero only through --strict, so the message names that
    // option as the reason.
    if (analysis.damage == 0) return ReportFailure(file, deviations + " (--strict)");
    return ReportFailure(file, "damaged: " + Plural(analysis.damage, "finding", "findings") + " of damage, " + deviations);
}

}  // namespace

// Exactly one FILE is accepted, and both options are long ones without a single-letter form.
const Command kCheckCommand{
    {"check", "[--strict] [--json] FILE",
     "Checks the whole structure of FILE against the compound file format and\n"
     "prints one line per finding, led by its severity:\n"
     "  damage     the file cannot be read as its writer meant it: chains that\n"
     "             loop, cross or leave the file, sizes their chains cannot hold,\n"
     "             a directory that loops or points outside, twin names, names\n"
     "             out of order, tables that contradict each other\n"
     "  deviation  what real writers do and every reader accepts: tree shape and\n"
     "             colours, times or a class on streams, the header's minor\n"
     "             version, unused table entries that are not free, an unpadded\n"
     "             last sector, the DIFAT's end, sectors nothing reaches\n"
     "With deviations only, a last line gives the verdict. The exit status is 0\n"
     "when there is no damage and 1 when there is.\n"
     "  --strict  deviations count too: exit status 1 on any finding\n"
     "  --json    one JSON object: \"verdict\" (\"sound\", \"deviations\" or\n"
     "            \"damaged\"), \"damage\" and \"deviations\" (counts), \"failed\",\n"
     "            and \"findings\", each with \"severity\", \"kind\", \"offset\"\n"
     "            (in the file, or null), \"entry\", \"entry_name\" and \"message\"\n",
     "", 1, 1, "strict json"},
    RunCheck};
