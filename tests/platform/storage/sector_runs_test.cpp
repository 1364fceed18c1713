// The chain's undo journal: every kind of change rolled back to a mark
// gives the chain it had there, and the journal grows with the changes,
// never with the chain's length.
#include "platform/storage/internal/sector_runs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace storage {
namespace {

// Reads the chain index by index through At(), so two chains compare equal when they list the same
// sectors in the same order, however they are split into runs.
std::vector<std::uint32_t> Sectors(const SectorRuns& runs) {
    std::vector<std::uint32_t> out;
    for (std::uint64_t i = 0; i < runs.Count(); ++i) out.push_back(runs.At(i));
    return out;
}

// A chain of 40 sectors in runs of 4: 0-3, 10-13, 20-23, ...
SectorRuns Fragmented() {
    SectorRuns runs;
    // Index i lies in run i / 4: index 5 is sector 11 and index 17 is sector 41.
    for (std::uint32_t r = 0; r < 10; ++r) runs.AppendRun(r * 10, 4);
    return runs;
}

struct JournalCase {
    const char* name;
    std::function<void(SectorRuns&)> change;
};

// The numbers fit Fragmented(), since the tests only append behind its 40 sectors. Replace(4, 4)
// puts sector 4 right behind sector 3; Truncate(6) keeps 0-3, 10 and 11; Truncate(8) keeps two
// whole runs.
const JournalCase kCases[] = {
    {"AppendJoiningTheLastRun", [](SectorRuns& r) { r.Append(94); }},
    {"AppendStartingARun", [](SectorRuns& r) { r.AppendRun(500, 7); }},
    {"ReplaceInsideARun", [](SectorRuns& r) { r.Replace(5, 700); }},
    {"ReplaceJoiningNeighbours", [](SectorRuns& r) { r.Replace(4, 4); }},
    {"TruncateInsideARun", [](SectorRuns& r) { r.Truncate(6); }},
    {"TruncateAtARunBoundary", [](SectorRuns& r) { r.Truncate(8); }},
    {"Clear", [](SectorRuns& r) { r.Clear(); }},
    {"TruncateThenGrowAgain",
     [](SectorRuns& r) {
         // Ends as 0, 900, 901. The undo has to run backwards: sector 1 returns only after the
         // second cut is undone.
         r.Truncate(3);
         r.AppendRun(800, 5);
         r.Replace(1, 900);
         r.Truncate(2);
         r.Append(901);
     }},
    {"ManyReplacesOfOneSector",
     [](SectorRuns& r) {
         // Each pass replaces the one before, so the undo must end at sector 41, not at 1008.
         for (std::uint32_t s = 1000; s < 1010; ++s) r.Replace(17, s);
     }},
};

class SectorRunsJournalTest : public testing::TestWithParam<JournalCase> {};

TEST_P(SectorRunsJournalTest, RollBackGivesTheChainAtTheMark) {
    SectorRuns runs = Fragmented();
    runs.KeepJournal();
    runs.Append(41);  // before the mark: stays
    const std::vector<std::uint32_t> at_mark = Sectors(runs);
    const std::size_t mark = runs.JournalMark();
    GetParam().change(runs);
    runs.RollBack(mark);
    EXPECT_EQ(Sectors(runs), at_mark);
    // The undone entries are dropped too, so the same mark can serve again.
    EXPECT_EQ(runs.JournalMark(), mark);
}

TEST_P(SectorRunsJournalTest, NestedMarksRollBackInTurn) {
    SectorRuns runs = Fragmented();
    runs.KeepJournal();
    const std::vector<std::uint32_t> outer = Sectors(runs);
    const std::size_t outer_mark = runs.JournalMark();
    runs.AppendRun(300, 2);
    const std::vector<std::uint32_t> inner = Sectors(runs);
    const std::size_t inner_mark = runs.JournalMark();
    GetParam().change(runs);
    // The inner mark goes first: after a rollback to the outer one the journal is shorter than the
    // inner mark.
    runs.RollBack(inner_mark);
    EXPECT_EQ(Sectors(runs), inner);
    runs.RollBack(outer_mark);
    EXPECT_EQ(Sectors(runs), outer);
}

INSTANTIATE_TEST_SUITE_P(Changes, SectorRunsJournalTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<JournalCase>& info) { return std::string(info.param.name); });

TEST(SectorRunsJournalTest, TheJournalGrowsWithTheChangesNotTheChain) {
    SectorRuns runs;
    // Even sectors never touch, so no two runs merge.
    for (std::uint32_t r = 0; r < 20000; ++r) runs.AppendRun(r * 2, 1);  // 20,000 runs
    runs.KeepJournal();
    for (std::uint32_t k = 0; k < 100; ++k) {
        const std::size_t before = runs.JournalMark();
        // Steps of two again, so each append starts a run and still costs one entry.
        runs.Append(100000 + 2 * k);
        EXPECT_EQ(runs.JournalMark(), before + 1);
    }
    runs.RollBack(0);
    EXPECT_EQ(runs.Count(), 20000u);
}

TEST(SectorRunsJournalTest, WithoutAJournalNothingIsRecorded) {
    SectorRuns runs = Fragmented();
    runs.Append(41);
    runs.Replace(0, 77);
    EXPECT_EQ(runs.JournalMark(), 0u);
}

TEST(SectorRunsJournalTest, ForgetJournalKeepsTheChainAndRecordsOn) {
    SectorRuns runs = Fragmented();
    runs.KeepJournal();
    runs.Append(41);
    runs.ForgetJournal();
    const std::vector<std::uint32_t> kept = Sectors(runs);
    // Mark 0 now means the chain at ForgetJournal, so the rollback undoes this cut but not the
    // append of 41.
    runs.Truncate(1);
    runs.RollBack(0);
    EXPECT_EQ(Sectors(runs), kept);
}

}  // namespace
}  // namespace storage
