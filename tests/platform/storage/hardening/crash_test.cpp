// Crashes simulated in memory: the scripted run (scripted_run.h) watches
// every single write and opens the bytes as they stood after it, as a
// process killed right then would leave them: a sound file holding the
// state before or the state after the call that was running.
#include <gtest/gtest.h>

#include "platform/storage/internal/compound_file.h"
#include "platform/storage/open_compound_file.h"
#include "platform/storage/os/memory_file_system.h"
#include "tests/platform/storage/hardening/engine_access.h"
#include "tests/platform/storage/hardening/scripted_run.h"

namespace hardening {
namespace {

struct OpenCase {
    const char* name;
    std::uint64_t check_whole_up_to;  // the reopening steps open the file with it
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class CrashTest : public testing::TestWithParam<OpenCase> {};

TEST_P(CrashTest, BytesAfterEveryWriteHoldTheStateBeforeOrAfterTheRunningCall) {
    storage::MemoryFileSystem memory;
    std::vector<std::vector<std::uint8_t>> images;
    memory.SetWriteObserver([&](const std::string& path, const std::vector<std::uint8_t>& bytes) {
        if (path == kScriptPath) images.push_back(bytes);
    });
    Model model;
    model.root.storage = true;
    ComPtr<IStorage> root;
    ASSERT_EQ(storage::CreateCompoundFile(memory, kScriptPath, kReadWrite | STGM_CREATE, 3, root.Out()), S_OK);
    images.clear();
    int index = 0, crash_points = 0;
    for (const Step& step : Script()) {
        ++index;
        const Node before = model.root;
        if (step.op) {
            ApplyToModel(&model, *step.op);
            ASSERT_EQ(ApplyToEngine(root.get(), *step.op), S_OK) << Describe(*step.op);
        } else {
            root.Reset();
            ASSERT_EQ(storage::OpenCompoundFile(memory, kScriptPath, kReadWrite, GetParam().check_whole_up_to,
                                                root.Out()),
                      S_OK);
        }
        for (const auto& image : images) {
            ++crash_points;
            ASSERT_EQ(ImageHolds(image, before, model.root), "")
                << "crash after write " << crash_points << ", during step " << index << " ("
                << Describe(step) << ")";
        }
        images.clear();
    }
    root.Reset();
    for (const auto& image : images) ASSERT_EQ(ImageHolds(image, model.root, model.root), "") << "crash while closing";
    std::printf("%d crash points checked\n", crash_points);
}

// Files small enough to be checked whole when opened, and the same files
// opened as large ones are (every sector they held reserved).
INSTANTIATE_TEST_SUITE_P(Opens, CrashTest,
                         testing::Values(OpenCase{"CheckedWhole", storage::CompoundFile::kCheckWholeUpTo},
                                         OpenCase{"SectorsReserved", 0}),
                         [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hardening
