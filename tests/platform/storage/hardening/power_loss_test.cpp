// Power loss simulated in memory: the crash file system (crash_file_system.h)
// keeps the changes made since the last sync apart, and at every write,
// truncation and sync of the file the test makes up what the disk could
// hold had the power failed right then (some of those changes lost, all of
// them reordered, or a sector torn in half). Those bytes must pass the strict
// check and hold the state the last completed sync left, or a later one;
// the bytes a sync leaves must themselves hold such a state.
//
// The scripted operations of the crash test run once per kind of loss; the
// random operations of the kill test's generator run for seeds 1..N.
// HARDENING_POWER_LOSS_SEEDS sets N (default 2; the long run uses 100),
// HARDENING_POWER_LOSS_STEPS the operations per seed (default 60; the long
// run 400) and HARDENING_POWER_LOSS_IMAGES how many losses are made up at
// each instant (default 1; the long run 2).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/storage/internal/compound_file.h"
#include "platform/storage/open_compound_file.h"
#include "tests/platform/storage/hardening/crash_file_system.h"
#include "tests/platform/storage/hardening/engine_access.h"
#include "tests/platform/storage/hardening/scripted_run.h"

namespace hardening {
namespace {

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text ? std::strtoull(text, nullptr, 10) : fallback;
}

// Follows a run over one file and judges the bytes a power loss could leave
// at every instant the crash file system reports.
class PowerLossWatch {
public:
    PowerLossWatch(CrashFileSystem& fs, std::string path, Loss loss, std::uint64_t seed)
        : fs_(fs), path_(std::move(path)), loss_(loss), rng_(seed),
          images_(std::max<std::uint64_t>(1, EnvNumber("HARDENING_POWER_LOSS_IMAGES", 1))) {}

    // The file is synced and holds `state`; from now on every instant is judged.
    void Start(const Node& state) {
        states_ = {state};
        fs_.SetObserver([this](const std::string& path, CrashFileSystem::Event event) {
            if (path == path_) At(event);
        });
    }
    // The call about to run leads to `state`.
    void Expect(const Node& state, std::string what) {
        states_.push_back(state);
        running_ = std::move(what);
    }
    void Stop() { fs_.SetObserver({}); }
    ~PowerLossWatch() { Stop(); }

    const std::string& failure() const { return failure_; }
    std::uint64_t instants() const { return instants_; }
    std::uint64_t losses() const { return losses_; }

private:
    void At(CrashFileSystem::Event event) {
        if (!failure_.empty()) return;
        ++instants_;
        std::size_t which = 0;
        if (event == CrashFileSystem::Event::kSync) {
            // Nothing is pending: a loss now leaves exactly these bytes.
            if (std::string bad = ImageHoldsOneOf(fs_.Durable(path_), states_, &which); !bad.empty()) {
                failure_ = "the bytes a sync left during " + running_ + ": " + bad;
                return;
            }
            states_.erase(states_.begin(), states_.begin() + static_cast<std::ptrdiff_t>(which));
            return;
        }
        for (std::uint64_t i = 0; i < images_; ++i) {
            ++losses_;
            const std::vector<std::uint8_t> image = fs_.PowerLoss(path_, loss_, rng_);
            if (std::string bad = ImageHoldsOneOf(image, states_, &which); !bad.empty()) {
                failure_ = std::string("power lost (") + LossName(loss_) + ") after " +
                           std::to_string(fs_.PendingCount(path_)) + " unsynced changes during " + running_ + ": " +
                           bad;
                return;
            }
        }
    }

    CrashFileSystem& fs_;
    std::string path_;
    Loss loss_;
    std::mt19937_64 rng_;
    std::uint64_t images_;
    std::vector<Node> states_;  // from the one the last sync left to the one the running call leads to
    std::string running_ = "the start";
    std::string failure_;
    std::uint64_t instants_ = 0, losses_ = 0;
};

struct ScriptCase {
    const char* name;
    Loss loss;
    std::uint64_t check_whole_up_to;  // the reopening steps open the file with it
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class PowerLossScriptTest : public testing::TestWithParam<ScriptCase> {};

TEST_P(PowerLossScriptTest, EveryInstantLeavesTheSyncedStateOrALaterOne) {
    const ScriptCase& c = GetParam();
    CrashFileSystem fs;
    PowerLossWatch watch(fs, kScriptPath, c.loss, 1);
    ComPtr<IStorage> root;
    ASSERT_EQ(storage::CreateCompoundFile(fs, kScriptPath, kReadWrite | STGM_CREATE, 3, root.Out()), S_OK);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    Model model;
    model.root.storage = true;
    watch.Start(model.root);
    int index = 0;
    for (const Step& step : Script()) {
        ++index;
        if (step.op) ApplyToModel(&model, *step.op);
        watch.Expect(model.root, "step " + std::to_string(index) + " (" + Describe(step) + ")");
        if (step.op) {
            ASSERT_EQ(ApplyToEngine(root.get(), *step.op), S_OK) << Describe(*step.op);
        } else {
            root.Reset();
            ASSERT_EQ(storage::OpenCompoundFile(fs, kScriptPath, kReadWrite, c.check_whole_up_to, root.Out()), S_OK);
        }
        ASSERT_EQ(watch.failure(), "");
    }
    watch.Expect(model.root, "the close");
    root.Reset();
    watch.Stop();
    ASSERT_EQ(watch.failure(), "");
    std::printf("%s: %llu instants, %llu power losses judged\n", c.name,
                static_cast<unsigned long long>(watch.instants()), static_cast<unsigned long long>(watch.losses()));
}

INSTANTIATE_TEST_SUITE_P(
    Losses, PowerLossScriptTest,
    testing::Values(ScriptCase{"DropSome", Loss::kDropSome, storage::CompoundFile::kCheckWholeUpTo},
                    ScriptCase{"Reorder", Loss::kReorder, storage::CompoundFile::kCheckWholeUpTo},
                    ScriptCase{"TornSector", Loss::kTornSector, storage::CompoundFile::kCheckWholeUpTo},
                    ScriptCase{"DropSomeSectorsReserved", Loss::kDropSome, 0},
                    ScriptCase{"ReorderSectorsReserved", Loss::kReorder, 0},
                    ScriptCase{"TornSectorSectorsReserved", Loss::kTornSector, 0}),
    [](const testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

struct RandomCase {
    const char* name;
    Loss loss;
    bool groups = false;  // the operations run in groups of changes
};

void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

class PowerLossRandomTest : public testing::TestWithParam<RandomCase> {};

// One group of changes: 1 to 6 operations, abandoned one time in four. The
// state a loss may leave is the one before the group or the one after it.
std::string RunGroup(IStorage* root, std::mt19937_64& rng, Model* model, const GeneratorLimits& limits,
                     PowerLossWatch& watch, std::uint64_t* n) {
    const std::size_t size = 1 + rng() % 6;
    const bool abandoned = rng() % 4 == 0;
    Model after = *model;
    std::vector<Operation> ops;
    for (std::size_t i = 0; i < size; ++i) {
        ops.push_back(NextOperation(rng, after, limits));
        ApplyToModel(&after, ops.back());
    }
    const std::string what = "the group of " + std::to_string(size) + (abandoned ? " abandoned" : "") +
                             " from operation " + std::to_string(*n + 1) + " (" + Describe(ops.front()) + ")";
    *n += size;
    watch.Expect(abandoned ? model->root : after.root, what);
    if (HRESULT hr = StgBeginChanges(root); FAILED(hr)) return what + ": the begin failed with " + HrText(hr);
    for (const Operation& op : ops) {
        if (HRESULT hr = ApplyToEngine(root, op); FAILED(hr))
            return what + ": " + Describe(op) + " failed with " + HrText(hr);
    }
    if (abandoned) {
        if (HRESULT hr = StgAbandonChanges(root); FAILED(hr)) return what + ": the abandon failed with " + HrText(hr);
    }
    if (HRESULT hr = StgEndChanges(root); hr != (abandoned ? E_ABORT : S_OK))
        return what + ": the end returned " + HrText(hr);
    if (!abandoned) *model = std::move(after);
    return {};
}

// One seed's run; "" or what went wrong.
std::string RunSeed(Loss loss, bool groups, std::uint64_t seed, std::uint64_t steps, std::uint64_t* instants,
                    std::uint64_t* losses) {
    const std::string path = "/power/random.cfb";
    CrashFileSystem fs;
    PowerLossWatch watch(fs, path, loss, seed);
    ComPtr<IStorage> root;
    if (HRESULT hr = storage::CreateCompoundFile(fs, path, kReadWrite | STGM_CREATE, 3, root.Out()); FAILED(hr))
        return "creating failed with " + HrText(hr);
    if (HRESULT hr = root->Commit(STGC_DEFAULT); FAILED(hr)) return "the first commit failed with " + HrText(hr);
    std::mt19937_64 rng(seed);
    Model model;
    model.root.storage = true;
    model.root.id = model.next_id++;
    const GeneratorLimits limits{.max_elements = 30, .max_total_bytes = 160 * 1024, .max_depth = 3,
                                 .failing_operations = false};
    watch.Start(model.root);
    std::string failure;
    std::uint64_t reopened = 0;
    for (std::uint64_t n = 0; n < steps && failure.empty();) {
        if (groups) {
            failure = RunGroup(root.get(), rng, &model, limits, watch, &n);
        } else {
            ++n;
            const Operation op = NextOperation(rng, model, limits);
            ApplyToModel(&model, op);
            watch.Expect(model.root, "operation " + std::to_string(n) + " (" + Describe(op) + ")");
            if (HRESULT hr = ApplyToEngine(root.get(), op); FAILED(hr))
                failure = "operation " + std::to_string(n) + " (" + Describe(op) + ") failed with " + HrText(hr);
        }
        // Now and then the file is closed and opened again, every other
        // time as a large file is (every sector it held reserved).
        if (failure.empty() && n / 40 > reopened) {
            reopened = n / 40;
            watch.Expect(model.root, "reopening after operation " + std::to_string(n));
            root.Reset();
            const std::uint64_t whole = reopened % 2 == 0 ? 0 : storage::CompoundFile::kCheckWholeUpTo;
            if (HRESULT hr = storage::OpenCompoundFile(fs, path, kReadWrite, whole, root.Out()); FAILED(hr))
                failure = "reopening failed with " + HrText(hr);
        }
        if (failure.empty()) failure = watch.failure();
    }
    if (failure.empty()) {
        watch.Expect(model.root, "the close");
        root.Reset();
        failure = watch.failure();
    }
    *instants += watch.instants();
    *losses += watch.losses();
    return failure;
}

TEST_P(PowerLossRandomTest, EveryInstantLeavesTheSyncedStateOrALaterOne) {
    const RandomCase& c = GetParam();
    const std::uint64_t seeds = EnvNumber("HARDENING_POWER_LOSS_SEEDS", 2);
    const std::uint64_t steps = EnvNumber("HARDENING_POWER_LOSS_STEPS", 60);
    std::uint64_t instants = 0, losses = 0;
    for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
        const std::string failure = RunSeed(c.loss, c.groups, seed, steps, &instants, &losses);
        ASSERT_EQ(failure, "") << "seed " << seed;
    }
    std::printf("%s: %llu seeds of %llu operations, %llu instants, %llu power losses judged\n", c.name,
                static_cast<unsigned long long>(seeds), static_cast<unsigned long long>(steps),
                static_cast<unsigned long long>(instants), static_cast<unsigned long long>(losses));
}

INSTANTIATE_TEST_SUITE_P(Losses, PowerLossRandomTest,
                         testing::Values(RandomCase{"DropSome", Loss::kDropSome},
                                         RandomCase{"Reorder", Loss::kReorder},
                                         RandomCase{"TornSector", Loss::kTornSector},
                                         RandomCase{"DropSomeInGroups", Loss::kDropSome, true},
                                         RandomCase{"ReorderInGroups", Loss::kReorder, true},
                                         RandomCase{"TornSectorInGroups", Loss::kTornSector, true}),
                         [](const testing::TestParamInfo<RandomCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hardening
