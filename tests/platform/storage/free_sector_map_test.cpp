// The map of sectors that may be handed out: the lowest one is found
// whatever order sectors become available and taken in.
#include "platform/storage/internal/free_sector_map.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using storage::FreeSectorMap;

struct Step {
    std::uint32_t sector;
    bool available;
};

struct MapCase {
    const char* name;
    std::vector<Step> steps;
    std::set<std::uint32_t> assigned = {};  // available before the steps, set in one pass
    // The end is not part of the range: {3, 9} stands for sectors 3 to 8, and the default {0, 0}
    // adds nothing.
    std::pair<std::uint32_t, std::uint32_t> range = {0, 0};  // then made available with SetRange
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class FreeSectorMapTest : public testing::TestWithParam<MapCase> {};

// After every step, First and CountBelow agree with a plain set.
TEST_P(FreeSectorMapTest, FirstIsTheLowestAvailable) {
    FreeSectorMap map;
    std::set<std::uint32_t> expected = GetParam().assigned;
    // The map holds 1048573 sectors, so 1048572 is the highest number a case may use. The size is
    // no multiple of 64, so the map does not end on a round boundary.
    map.Assign((1 << 20) - 3, [&](std::uint32_t s) { return expected.count(s) != 0; });
    map.SetRange(GetParam().range.first, GetParam().range.second);
    // The range joins the model only after Assign has queried it, so these sectors reach the map
    // through SetRange alone.
    for (std::uint32_t s = GetParam().range.first; s < GetParam().range.second; ++s) expected.insert(s);
    // Checked before the first step, so a wrong bulk fill is not mistaken for a wrong Set.
    EXPECT_EQ(map.First(), expected.empty() ? FreeSectorMap::kNone : *expected.begin());
    for (const Step& step : GetParam().steps) {
        map.Set(step.sector, step.available);
        if (step.available)
            expected.insert(step.sector);
        else
            expected.erase(step.sector);
        EXPECT_EQ(map.First(), expected.empty() ? FreeSectorMap::kNone : *expected.begin()) << step.sector;
        // lower_bound leaves out 700000 itself, as the count is of sectors strictly below. In
        // FarApart, once 524288 is set, the model holds 524288 and 1048570 and the count is 1.
        EXPECT_EQ(map.CountBelow(700000), static_cast<std::uint64_t>(std::distance(
                                              expected.begin(), expected.lower_bound(700000))));
    }
}

// RangeToTheEnd fills 1048000 to 1048572, the last sector; taking 1048000 moves First to 1048001,
// and setting 5 moves it down to 5.
INSTANTIATE_TEST_SUITE_P(
    Orders, FreeSectorMapTest,
    testing::Values(
        MapCase{"TakenFromTheFront", {{5, true}, {6, true}, {5, false}, {6, false}, {900000, true}, {900000, false}}},
        MapCase{"FreedBelowAfterASearchPassedIt",
                {{800000, true}, {800000, false}, {3, true}, {3, false}, {4095, true}, {4096, true}, {4095, false}}},
        MapCase{"SameWordSetAndCleared", {{64, true}, {65, true}, {64, false}, {64, true}, {65, false}, {64, false}}},
        MapCase{"FarApart", {{1048570, true}, {0, true}, {0, false}, {524288, true}, {1048570, false}}},
        MapCase{"AssignedAcrossWordsThenTaken",
                {{0, false}, {63, false}, {64, false}, {4095, false}, {4096, false}, {2, true}, {2, false}},
                {0, 63, 64, 4095, 4096, 1048572}},
        MapCase{"RangeWithinOneWord", {{3, false}, {8, false}, {5, false}}, {}, {3, 9}},
        MapCase{"RangeAcrossWordsAndSummaries", {{60, false}, {61, false}, {64, false}, {4159, false}}, {2}, {60, 4160}},
        MapCase{"RangeToTheEnd", {{1048000, false}, {1048572, false}, {5, true}}, {}, {1048000, (1 << 20) - 3}}),
    [](const testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

}  // namespace
