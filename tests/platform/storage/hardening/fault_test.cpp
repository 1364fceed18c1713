// I/O faults, simulated in memory: the scripted run (scripted_run.h) goes
// over the fault-injecting file system, which fails the Nth read, write,
// sync or truncate, for N = 1, 2, 3 ... until a run injects nothing. The failing
// call must return the storage code of the error and nothing worse; the
// bytes on "disk" at that moment must open and hold the state before or the
// state after the failing call, and once the disk works again and the file
// is closed they must also pass the strict check; every call that succeeds
// must be in the file, soundly, when it returns. A creation that fails
// leaves no file, an empty one or a sound empty compound file.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/storage/internal/compound_file.h"
#include "platform/storage/open_compound_file.h"
#include "platform/storage/os/faulty_file_system.h"
#include "platform/storage/os/memory_file_system.h"
#include "tests/platform/storage/hardening/engine_access.h"
#include "tests/platform/storage/hardening/scripted_run.h"

namespace hardening {
namespace {

struct FaultCase {
    const char* name;
    storage::FaultKind kind;
    int error;
    bool short_write;
    bool persistent;
    HRESULT code;  // what the failing call must return
    // The reopening steps open the file with it (0: as a large file, every
    // sector it held reserved and its FAT read as chains need it).
    std::uint64_t check_whole_up_to = storage::CompoundFile::kCheckWholeUpTo;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultTest : public testing::TestWithParam<FaultCase> {};

// Closes the file, which writes what is left, and judges the bytes: a sound
// file holding the state, or only a readable one when the fault hit one of
// the closing writes (nobody can be told of that failure).
std::string Close(storage::MemoryFileSystem& memory, storage::FaultyFileSystem& faulty, const FaultCase& c, int nth,
                  ComPtr<IStorage>* root, const Node& state) {
    const bool hit_before = faulty.Calls(c.kind) >= nth;
    root->Reset();
    const bool hit_while_closing = !hit_before && faulty.Calls(c.kind) >= nth;
    const std::string bad =
        ImageHolds(memory.Bytes(kScriptPath), state, state, hit_while_closing ? Judge::kReadable : Judge::kSound);
    return bad.empty() ? bad : "after closing: " + bad;
}

// Runs the script with the Nth call of the case's kind failing. Returns ""
// or what went wrong; *injected says whether the fault fired.
std::string RunWithFault(const FaultCase& c, int nth, bool* injected) {
    storage::MemoryFileSystem memory;
    storage::FaultyFileSystem faulty(memory);
    faulty.Arm({c.kind, nth, c.error, c.persistent, c.short_write});
    *injected = false;
    Model model;
    model.root.storage = true;

    ComPtr<IStorage> root;
    HRESULT hr = storage::CreateCompoundFile(faulty, kScriptPath, kReadWrite | STGM_CREATE, 3, root.Out());
    if (FAILED(hr)) {
        *injected = true;
        if (hr != c.code) return "creating returned " + HrText(hr);
        const std::vector<std::uint8_t> bytes = memory.Bytes(kScriptPath);
        return bytes.empty() ? std::string() : ImageHolds(bytes, model.root, model.root);
    }
    std::optional<Node> failed_before, failed_after;
    int index = 0;
    for (const Step& step : Script()) {
        ++index;
        const std::string where = "step " + std::to_string(index) + " (" + Describe(step) + "): ";
        const Node before = model.root;
        if (step.op) {
            Model after = model;
            const Expected expected = ApplyToModel(&after, *step.op);
            hr = ApplyToEngine(root.get(), *step.op);
            if (hr == expected.hr) {
                // Done, or refused as the model foresaw (an element an
                // earlier failed call did not make).
                if (SUCCEEDED(hr)) model = std::move(after);
                if (std::string bad = ImageHolds(memory.Bytes(kScriptPath), model.root, model.root); !bad.empty())
                    return where + "a completed call is not in the file: " + bad;
                continue;
            }
            *injected = true;
            if (hr != c.code) return where + "returned " + HrText(hr) + ", expected " + HrText(c.code);
            if (std::string bad = ImageHolds(memory.Bytes(kScriptPath), before, after.root, Judge::kReadable); !bad.empty())
                return where + bad;
            failed_before = before;
            failed_after = after.root;
            if (c.persistent) break;
            // The engine may keep the change in memory and write it with
            // the next call: go on from whichever state it shows.
            Node seen;
            std::string problem;
            if (FAILED(ReadTree(root.get(), &seen, &problem))) return where + "reading after the fault: " + problem;
            if (FirstDifference(after.root, seen).empty()) model = std::move(after);
            else if (!FirstDifference(before, seen).empty()) return where + "the open file holds neither state";
        } else {
            if (std::string bad = Close(memory, faulty, c, nth, &root, model.root); !bad.empty()) return where + bad;
            hr = storage::OpenCompoundFile(faulty, kScriptPath, kReadWrite, c.check_whole_up_to, root.Out());
            if (FAILED(hr)) {
                *injected = true;
                if (hr != c.code) return where + "reopening returned " + HrText(hr);
                if (c.persistent) return ImageHolds(memory.Bytes(kScriptPath), model.root, model.root, Judge::kReadable);
                hr = storage::OpenCompoundFile(faulty, kScriptPath, kReadWrite, c.check_whole_up_to, root.Out());
                if (FAILED(hr)) return where + "reopening again returned " + HrText(hr);
            }
        }
    }
    if (c.persistent && failed_before) {
        root.Reset();
        return ImageHolds(memory.Bytes(kScriptPath), *failed_before, *failed_after, Judge::kReadable);
    }
    if (std::string bad = Close(memory, faulty, c, nth, &root, model.root); !bad.empty()) return bad;
    if (faulty.Calls(c.kind) >= nth) *injected = true;
    return {};
}

TEST_P(FaultTest, FailingCallReturnsItsCodeAndTheFileHoldsTheStateBeforeOrAfter) {
    const FaultCase& c = GetParam();
    int runs = 0;
    for (int nth = 1; nth < 100000; ++nth) {
        bool injected = false;
        const std::string failure = RunWithFault(c, nth, &injected);
        ASSERT_EQ(failure, "") << "call " << nth << " failing";
        if (!injected) break;
        ++runs;
    }
    EXPECT_GT(runs, 0) << "the script never made such a call";
    std::printf("%s: %d runs with a fault injected\n", c.name, runs);
}

using storage::FaultKind;
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    testing::Values(FaultCase{"WriteEio", FaultKind::kWrite, EIO, false, false, STG_E_WRITEFAULT},
                    FaultCase{"WriteEnospc", FaultKind::kWrite, ENOSPC, false, false, STG_E_MEDIUMFULL},
                    FaultCase{"ShortWrite", FaultKind::kWrite, EIO, true, false, STG_E_WRITEFAULT},
                    FaultCase{"WriteEioFromThenOn", FaultKind::kWrite, EIO, false, true, STG_E_WRITEFAULT},
                    FaultCase{"ShortWriteEnospcFromThenOn", FaultKind::kWrite, ENOSPC, true, true, STG_E_MEDIUMFULL},
                    FaultCase{"SyncEio", FaultKind::kSync, EIO, false, false, STG_E_WRITEFAULT},
                    FaultCase{"SyncEioFromThenOn", FaultKind::kSync, EIO, false, true, STG_E_WRITEFAULT},
                    FaultCase{"TruncateEio", FaultKind::kTruncate, EIO, false, false, STG_E_WRITEFAULT},
                    FaultCase{"TruncateEioFromThenOn", FaultKind::kTruncate, EIO, false, true, STG_E_WRITEFAULT},
                    FaultCase{"ReadEio", FaultKind::kRead, EIO, false, false, STG_E_READFAULT},
                    FaultCase{"ReadEioFromThenOn", FaultKind::kRead, EIO, false, true, STG_E_READFAULT},
                    FaultCase{"ReservedWriteEio", FaultKind::kWrite, EIO, false, false, STG_E_WRITEFAULT, 0},
                    FaultCase{"ReservedShortWriteEnospcFromThenOn", FaultKind::kWrite, ENOSPC, true, true,
                              STG_E_MEDIUMFULL, 0},
                    FaultCase{"ReservedReadEio", FaultKind::kRead, EIO, false, false, STG_E_READFAULT, 0},
                    FaultCase{"ReservedReadEioFromThenOn", FaultKind::kRead, EIO, false, true, STG_E_READFAULT, 0}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hardening

namespace hardening {
namespace {

// A full disk at every write of a group of changes in turn, once or from
// then on. A call the fault hits fails with STG_E_MEDIUMFULL and changes
// nothing; the client then abandons the group, and the file holds the state
// before the group, in memory and on disk; a group no call of which failed
// ends with the state after it, or (the end's flush hit) the state before.
std::string RunGroupWithFault(int nth, bool persistent, bool* injected) {
    storage::MemoryFileSystem memory;
    storage::FaultyFileSystem faulty(memory);
    ComPtr<IStorage> root;
    if (HRESULT hr = storage::CreateCompoundFile(faulty, kScriptPath, kReadWrite | STGM_CREATE, 3, root.Out());
        FAILED(hr))
        return "creating returned " + HrText(hr);
    std::mt19937_64 rng(7);
    Model model;
    model.root.storage = true;
    model.root.id = model.next_id++;
    const GeneratorLimits limits{.max_elements = 30, .max_total_bytes = 160 * 1024, .max_depth = 3,
                                 .failing_operations = false};
    for (int i = 0; i < 25; ++i) {
        const Operation op = NextOperation(rng, model, limits);
        ApplyToModel(&model, op);
        if (HRESULT hr = ApplyToEngine(root.get(), op); FAILED(hr)) return Describe(op) + " returned " + HrText(hr);
    }
    Model after = model;
    std::vector<Operation> ops;
    for (int i = 0; i < 12; ++i) {
        ops.push_back(NextOperation(rng, after, limits));
        ApplyToModel(&after, ops.back());
    }
    faulty.Arm({storage::FaultKind::kWrite, nth, ENOSPC, persistent, false});
    if (HRESULT hr = StgBeginChanges(root.get()); FAILED(hr)) return "the begin returned " + HrText(hr);
    HRESULT failed = S_OK;
    std::string failed_call;
    for (const Operation& op : ops) {
        failed = ApplyToEngine(root.get(), op);
        if (FAILED(failed)) {
            failed_call = Describe(op);
            break;
        }
    }
    HRESULT ended;
    if (FAILED(failed)) {
        if (failed != STG_E_MEDIUMFULL) return failed_call + " returned " + HrText(failed);
        if (HRESULT hr = StgAbandonChanges(root.get()); FAILED(hr)) return "the abandon returned " + HrText(hr);
        ended = StgEndChanges(root.get());
        if (ended != E_ABORT) return "the end of the abandoned group returned " + HrText(ended);
    } else {
        ended = StgEndChanges(root.get());
        if (FAILED(ended) && ended != STG_E_MEDIUMFULL) return "the end returned " + HrText(ended);
    }
    *injected = faulty.Calls(storage::FaultKind::kWrite) >= nth;
    faulty.Disarm();
    if (!*injected && (FAILED(failed) || FAILED(ended))) return "a call failed with no fault: " + failed_call;
    const Node& expected = SUCCEEDED(failed) && SUCCEEDED(ended) ? after.root : model.root;
    Node seen;
    std::string problem;
    if (FAILED(ReadTree(root.get(), &seen, &problem))) return "reading in memory: " + problem;
    if (std::string bad = FirstDifference(expected, seen); !bad.empty()) return "in memory: " + bad;
    if (std::string bad = ImageHolds(memory.Bytes(kScriptPath), expected, expected, Judge::kReadable); !bad.empty())
        return "on disk: " + bad;
    root.Reset();
    if (std::string bad = ImageHolds(memory.Bytes(kScriptPath), expected, expected); !bad.empty())
        return "after the close: " + bad;
    return {};
}

TEST(GroupFaultTest, AFullDiskAtAnyWriteOfAGroupLeavesTheStateBeforeOrAfterIt) {
    for (const bool persistent : {false, true}) {
        int runs = 0;
        for (int nth = 1; nth < 100000; ++nth) {
            bool injected = false;
            const std::string failure = RunGroupWithFault(nth, persistent, &injected);
            ASSERT_EQ(failure, "") << "write " << nth << (persistent ? " and every later one" : "") << " failing";
            if (!injected) break;
            ++runs;
        }
        EXPECT_GT(runs, 5);
        std::printf("%s: %d runs with a full disk injected\n", persistent ? "from then on" : "once", runs);
    }
}

}  // namespace
}  // namespace hardening
