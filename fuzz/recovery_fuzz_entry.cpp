/*
 * Plans the recovery of one input, held as a file in memory, and checks the plan in a single pass
 * over its items. Running totals and the current stage carry over from item to item, and the first
 * broken rule is returned as a sentence.
 */
#include "fuzz/recovery_fuzz_entry.h"

#include <vector>

#include "platform/storage/os/memory_file_system.h"
#include "platform/storage/recovery.h"

namespace fuzzing {

std::string PlanAndCheckRecovery(const std::uint8_t* data, std::size_t size) {
    storage::MemoryFileSystem fs;
    fs.SetBytes("/fuzz.cfb", std::vector<std::uint8_t>(data, data + size));
    const storage::Recovery plan = storage::PlanRecovery(fs, "/fuzz.cfb");
    // A failed plan is accepted only when empty; the checks below apply to a plan without a
    // failure.
    if (!plan.failure.empty()) return plan.items.empty() ? "" : "a failed plan holds items";
    if (plan.file_size != size) return "the file size is not the input's";
    if (plan.cap != storage::kRecoveryOutputFactor * size) return "the cap is not the stated multiple of the file";
    std::uint64_t total = 0;
    int stage = 0;  // 0 tree, 1 orphans, 2 deleted, 3 blobs
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        const storage::RecoveredItem& item = plan.items[i];
        std::uint64_t bytes = 0;
        for (const storage::ByteExtent& e : item.extents) {
            if (e.bytes == 0) return "an extent holds no bytes";
            // Subtracting avoids the overflow that offset + bytes could have: with size 100,
            // offset 90 and 20 bytes, 20 > 10 is caught. The first test keeps the subtraction from
            // wrapping.
            if (e.offset > size || e.bytes > size - e.offset) return "an extent lies outside the file";
            bytes += e.bytes;
        }
        if (bytes != item.read) return "an item's extents do not add up to what it read";
        if (item.read > item.size) return "an item holds more than its size";
        if (item.stop == storage::RecoveryStop::kComplete && item.read != item.size)
            return "an item marked complete lacks bytes";
        total += item.read;
        // A kind without a case below counts as the last stage.
        int kind_stage = 3;
        switch (item.kind) {
            case storage::RecoveredKind::kStorage:
                if (item.read != 0) return "a storage holds bytes";
                [[fallthrough]];
            case storage::RecoveredKind::kStream: kind_stage = 0; break;
            case storage::RecoveredKind::kOrphan: kind_stage = 1; break;
            case storage::RecoveredKind::kDeleted: kind_stage = 2; break;
            default: break;
        }
        // The stage may stay or rise: an orphan (1) after a deleted item (2) is reported.
        if (kind_stage < stage) return "the items are not in the order of their kinds";
        stage = kind_stage;
        if (kind_stage == 0 && i > 0) {
            // The index test comes first, so the lookup of the parent stays inside the items
            // already passed.
            if (item.parent >= i || plan.items[item.parent].kind != storage::RecoveredKind::kStorage)
                return "a tree item does not follow the storage holding it";
        }
        if (kind_stage == 0 && i == 0 && (item.kind != storage::RecoveredKind::kStorage || item.parent != storage::kNoItem))
            return "the tree does not start with the root storage";
    }
    if (total > plan.cap) return "the items hold more than the cap";
    return "";
}

}  // namespace fuzzing
