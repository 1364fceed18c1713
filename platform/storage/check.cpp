/*
 * Turns the analysis of a file into lines of text, one for each finding it kept.
 */
#include "platform/storage/check.h"

#include "platform/storage/analysis.h"

namespace storage {

std::vector<std::string> CheckCompoundFile(FileSystem& fs, const std::string& path) {
    const Analysis analysis = AnalyzeCompoundFile(fs, path);
    std::vector<std::string> problems;
    problems.reserve(analysis.findings.size() + 1);
    for (const Finding& finding : analysis.findings) problems.push_back(FindingText(finding));
    const std::uint64_t total = analysis.damage + analysis.deviations;
    // With 100 findings kept and 130 problems counted, this line speaks of 30 more.
    if (total > problems.size()) problems.push_back("... and " + std::to_string(total - problems.size()) + " more problems");
    return problems;
}

std::vector<std::string> CheckCompoundFile(const std::string& path) {
    return CheckCompoundFile(DefaultFileSystem(), path);
}

}  // namespace storage
