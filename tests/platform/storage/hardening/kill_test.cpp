// Kill test: a writer process (kill_writer.cpp) applies random operations to
// a compound file and is killed with SIGKILL at random instants. After each
// kill the file must pass the strict check, open in the engine and in
// olefile, and hold exactly the state before or after the operation that
// was running, every stream byte for byte. The next writer continues on the
// same file.
//
// The same is asked of cfbtool: each command that changes a file (put, rm
// -r, mv, mkdir -p, setclass, setstate, pack -f) is killed at a random
// instant, and the file must hold the state before the whole command or
// after it, however many engine calls the command makes.
//
// HARDENING_KILLS sets the number of kills of each test (default 100; the
// long run uses 10000), HARDENING_KILL_SEED the seed (default 1),
// HARDENING_KILL_OLEFILE reads every Nth file with olefile (default 1:
// every file).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/storage/internal/compound_file.h"
#include "tests/platform/storage/hardening/command_plan.h"
#include "tests/platform/storage/hardening/engine_access.h"
#include "tests/platform/storage/hardening/kill_plan.h"
#include "tests/platform/storage/hardening/olefile_reader.h"
#include "tests/platform/storage/hardening/process.h"

namespace hardening {
namespace {

std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text ? std::strtoull(text, nullptr, 10) : fallback;
}

struct LogSummary {
    std::uint64_t begun = 0;
    std::uint64_t ended = 0;
    std::string failure;
};

LogSummary ReadLog(const std::string& path) {
    LogSummary summary;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "B") fields >> summary.begun;
        else if (kind == "E") fields >> summary.ended;
        else if (kind == "F") summary.failure = line;
    }
    return summary;
}

std::string ReadBack(const std::string& file, Node* tree) {
    std::string out, err;
    if (const int status = Run({ProgramFolder() + "/cfbtool", "check", file}, &out, &err); status != 0)
        return "cfbtool check (exit status " + std::to_string(status) + ", -1: it did not run to its end) found: " +
               out + err;
    ComPtr<IStorage> root;
    const HRESULT hr = OpenFile(file, STGM_READ | STGM_SHARE_DENY_WRITE, &root);
    if (FAILED(hr)) return "StgOpenStorage failed with " + HrText(hr);
    std::string problem;
    if (FAILED(ReadTree(root.get(), tree, &problem))) return "reading the tree: " + problem;
    return {};
}

// Kills writers that apply the plan's operations one call at a time, or in
// groups of changes (groups).
void KillWriters(bool groups) {
    const std::uint64_t kills = EnvNumber("HARDENING_KILLS", 100);
    const std::uint64_t seed = EnvNumber("HARDENING_KILL_SEED", 1);
    const std::uint64_t olefile_every = std::max<std::uint64_t>(1, EnvNumber("HARDENING_KILL_OLEFILE", 1));
    const std::string writer = ProgramFolder() + "/storage_kill_writer";
    TempDir dir;
    const std::string file = dir.File("killed.cfb");

    // A starting tree of a few dozen elements, written in this process.
    Model start;
    start.root.storage = true;
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(CreateFile(file, &root), S_OK);
        KillPlan plan(seed, start);
        for (int i = 0; i < 80; ++i) {
            const Operation op = plan.Next();
            ASSERT_EQ(ApplyToEngine(root.get(), op), S_OK) << Describe(op);
        }
    }
    Node expected;
    ASSERT_EQ(ReadBack(file, &expected), "");

    std::mt19937_64 rng(seed);
    std::uint64_t operations = 0, interrupted = 0, interrupted_before = 0, wrong_count = 0;
    std::map<std::string, std::uint64_t> wrong_states;  // by the operation running
    const auto report = [&](std::uint64_t done) {
        std::printf("%llu kills, %llu %s completed, %llu kills inside one (%llu left the state before it)\n",
                    static_cast<unsigned long long>(done), static_cast<unsigned long long>(operations),
                    groups ? "groups" : "operations", static_cast<unsigned long long>(interrupted), static_cast<unsigned long long>(interrupted_before));
        for (const auto& [kind, count] : wrong_states)
            std::printf("  %llu kills during %s left neither state\n", static_cast<unsigned long long>(count), kind.c_str());
        std::fflush(stdout);
    };
    for (std::uint64_t kill_no = 1; kill_no <= kills; ++kill_no) {
        const std::uint64_t run_seed = rng();
        const std::string log = dir.File("log");
        std::remove(log.c_str());
        // Every other writer opens the file as a large one (every sector it
        // held reserved, its FAT read as chains need it).
        const std::uint64_t check_whole_up_to = kill_no % 2 == 0 ? 0 : storage::CompoundFile::kCheckWholeUpTo;
        std::vector<std::string> args{writer, file, log, std::to_string(run_seed), std::to_string(check_whole_up_to)};
        if (groups) args.push_back("groups");
        const pid_t pid = Spawn(args);
        ASSERT_GT(pid, 0) << "cannot start " << writer;
        // Let the writer begin a random number of operations, then kill it
        // a random moment later: mostly inside an operation, as most of its
        // time goes there.
        const std::uint64_t target = std::uniform_int_distribution<std::uint64_t>(0, 40)(rng);
        const long delay_us = std::uniform_int_distribution<long>(0, 4000)(rng);
        int status = 0;
        bool exited = false;
        for (int polls = 0; polls < 60000 && ReadLog(log).begun < target; ++polls) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (!exited) {
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            kill(pid, SIGKILL);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        const LogSummary summary = ReadLog(log);
        ASSERT_EQ(summary.failure, "") << "kill " << kill_no << ": the writer reported a failure";
        ASSERT_TRUE(WIFSIGNALED(status)) << "kill " << kill_no << ": the writer exited with " << WEXITSTATUS(status);
        operations += summary.ended;

        // The states before and after the operation that was running.
        Model model;
        model.root = expected;
        AssignIds(&model);
        KillPlan plan(run_seed, std::move(model));
        Operation running;
        std::string running_group;
        for (std::uint64_t n = 1; n <= summary.ended; ++n) groups ? static_cast<void>(plan.NextGroup()) : static_cast<void>(plan.Next());
        const Node before = plan.State();
        Node after = before;
        if (summary.begun > summary.ended) {
            if (groups) {
                const KillPlan::Group group = plan.NextGroup();
                running = group.ops.front();
                running_group = "a group of " + std::to_string(group.ops.size()) +
                                (group.abandoned ? " abandoned" : "") + " starting with ";
            } else {
                running = plan.Next();
            }
            after = plan.State();
        }

        Node actual;
        const std::string context = "kill " + std::to_string(kill_no) + " (seed " + std::to_string(seed) +
                                    ", writer seed " + std::to_string(run_seed) + ") after " +
                                    std::to_string(summary.ended) + " operations" +
                                    (summary.begun > summary.ended ? ", during " + running_group + Describe(running) : std::string());
        ASSERT_EQ(ReadBack(file, &actual), "") << context;
        const std::string against_before = FirstDifference(before, actual);
        const std::string against_after = FirstDifference(after, actual);
        if (!against_before.empty() && !against_after.empty()) {
            // A sound file in a third state: counted, and the run goes on
            // from the state the file holds.
            ++wrong_states[summary.begun > summary.ended ? std::string(Describe(running), 0, Describe(running).find(' '))
                                                         : std::string("between operations")];
            if (++wrong_count <= 3)
                ADD_FAILURE() << context << "\nagainst the state before: " << against_before
                              << "\nagainst the state after: " << against_after;
            expected = std::move(actual);
            continue;
        }
        if (kill_no % olefile_every == 0) {
            Node peer;
            std::string problem;
            ASSERT_TRUE(ReadWithOlefile(file, &peer, &problem)) << context << ": " << problem;
            ASSERT_EQ(FirstDifference(actual, peer), "") << context << ": olefile reads another content";
        }
        if (summary.begun > summary.ended) {
            ++interrupted;
            if (!against_after.empty()) ++interrupted_before;
        }
        expected = std::move(actual);
        if (kill_no % 500 == 0 && kill_no < kills) report(kill_no);
    }
    report(kills);
    EXPECT_EQ(wrong_count, 0u) << "kills that left the file in neither state";
}

TEST(KillTest, EveryKillLeavesTheStateBeforeOrAfterTheRunningOperation) { KillWriters(false); }

// A group killed at any point leaves the state before it or after it (the
// state before when it was being abandoned).
TEST(KillTest, EveryKillLeavesTheStateBeforeOrAfterTheRunningGroup) { KillWriters(true); }

// ReadBack, and the root's CLSID and state bits.
std::string ReadState(const std::string& file, FileState* state) {
    if (std::string bad = ReadBack(file, &state->tree); !bad.empty()) return bad;
    ComPtr<IStorage> root;
    HRESULT hr = OpenFile(file, STGM_READ | STGM_SHARE_DENY_WRITE, &root);
    STATSTG stat{};
    if (SUCCEEDED(hr)) hr = root->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return "the root's Stat failed with " + HrText(hr);
    state->clsid = stat.clsid;
    state->state_bits = stat.grfStateBits;
    return {};
}

TEST(KillTest, EveryKilledCommandLeavesTheStateBeforeOrAfterIt) {
    const std::uint64_t kills = EnvNumber("HARDENING_KILLS", 100);
    const std::uint64_t seed = EnvNumber("HARDENING_KILL_SEED", 1);
    const std::uint64_t olefile_every = std::max<std::uint64_t>(1, EnvNumber("HARDENING_KILL_OLEFILE", 1));
    const std::string cfbtool = ProgramFolder() + "/cfbtool";
    TempDir dir;
    const std::string file = dir.File("commands.cfb");
    const std::string work = dir.File("sources");
    std::filesystem::create_directory(work);
    std::string out, err;
    ASSERT_EQ(hardening::Run({cfbtool, "new", file}, &out, &err), 0) << err;
    FileState expected;
    expected.tree.storage = true;

    CommandPlan plan(seed, file, work);
    std::mt19937_64 rng(seed + 0x5eed);
    // How long a command runs, roughly: kills are spread over twice that.
    // It grows after a kill and shrinks after a command that was done in
    // time, so that about half the commands are killed.
    double typical_us = 20000;
    struct Counts {
        std::uint64_t run = 0, completed = 0, killed_before = 0, killed_after = 0, wrong = 0;
    };
    std::map<std::string, Counts> counts;  // by command
    std::uint64_t wrong_count = 0;
    const auto report = [&](std::uint64_t done) {
        std::printf("%llu commands run:\n", static_cast<unsigned long long>(done));
        using ull = unsigned long long;
        for (const auto& [kind, n] : counts)
            std::printf("  %-8s %6llu run, %6llu completed, killed: %6llu left the state before, "
                        "%6llu the state after, %llu neither\n",
                        kind.c_str(), static_cast<ull>(n.run), static_cast<ull>(n.completed),
                        static_cast<ull>(n.killed_before), static_cast<ull>(n.killed_after), static_cast<ull>(n.wrong));
        std::fflush(stdout);
    };
    for (std::uint64_t kill_no = 1; kill_no <= kills; ++kill_no) {
        const ToolCommand command = plan.Next(expected);
        std::vector<std::string> argv{cfbtool};
        argv.insert(argv.end(), command.args.begin(), command.args.end());
        std::string context = "command " + std::to_string(kill_no) + " (seed " + std::to_string(seed) + "): cfbtool";
        for (const auto& arg : command.args) context += " " + arg;
        Counts& n = counts[command.kind];
        ++n.run;

        const long delay_us = std::uniform_int_distribution<long>(0, static_cast<long>(2 * typical_us))(rng);
        const pid_t pid = Spawn(argv);
        ASSERT_GT(pid, 0) << "cannot start " << cfbtool;
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        int status = 0;
        const bool exited = waitpid(pid, &status, WNOHANG) == pid;
        if (!exited) {
            kill(pid, SIGKILL);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        if (exited || !WIFSIGNALED(status)) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << context << " failed";
            ++n.completed;
            typical_us = std::max(1000.0, typical_us * 0.8);
        } else {
            typical_us *= 1.25;
        }
        // A killed pack leaves the file it was building behind.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename().string().find(".building-") != std::string::npos)
                std::filesystem::remove(entry.path());

        FileState actual;
        ASSERT_EQ(ReadState(file, &actual), "") << context;
        const std::string against_before = StateDifference(expected, actual);
        const std::string against_after = StateDifference(command.after, actual);
        const bool completed = exited || !WIFSIGNALED(status);
        if (!against_after.empty() && (completed || !against_before.empty())) {
            ++n.wrong;
            if (++wrong_count <= 3)
                ADD_FAILURE() << context << (completed ? " completed" : " killed")
                              << "\nagainst the state before: " << against_before
                              << "\nagainst the state after: " << against_after;
            expected = std::move(actual);
            continue;
        }
        if (kill_no % olefile_every == 0) {
            Node peer;
            std::string problem;
            ASSERT_TRUE(ReadWithOlefile(file, &peer, &problem)) << context << ": " << problem;
            ASSERT_EQ(FirstDifference(actual.tree, peer), "") << context << ": olefile reads another content";
        }
        if (!completed) ++(against_after.empty() ? n.killed_after : n.killed_before);
        expected = std::move(actual);
        if (kill_no % 500 == 0 && kill_no < kills) report(kill_no);
    }
    report(kills);
    EXPECT_EQ(wrong_count, 0u) << "commands that left the file in neither state";
}

}  // namespace
}  // namespace hardening
