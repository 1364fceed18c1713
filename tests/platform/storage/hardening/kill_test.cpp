// Kill test: a writer process (kill_writer.cpp) applies random operations to
// a compound file and is killed with SIGKILL at random instants. After each
// kill the file must pass the strict check, open in the engine and in
// olefile, and hold exactly the state before or after the operation that
// was running, every stream byte for byte. The next writer continues on the
// same file.
//
// HARDENING_KILLS sets the number of kills (default 100; the long run uses
// 10000), HARDENING_KILL_SEED the seed (default 1), HARDENING_KILL_OLEFILE
// reads every Nth file with olefile (default 1: every file).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/storage/internal/compound_file.h"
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
    if (Run({ProgramFolder() + "/cfbtool", "check", file}, &out, &err) != 0) return "cfbtool check found: " + out + err;
    ComPtr<IStorage> root;
    const HRESULT hr = OpenFile(file, STGM_READ | STGM_SHARE_DENY_WRITE, &root);
    if (FAILED(hr)) return "StgOpenStorage failed with " + HrText(hr);
    std::string problem;
    if (FAILED(ReadTree(root.get(), tree, &problem))) return "reading the tree: " + problem;
    return {};
}

TEST(KillTest, EveryKillLeavesTheStateBeforeOrAfterTheRunningOperation) {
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
        std::printf("%llu kills, %llu operations completed, %llu kills inside an operation (%llu left the state before it)\n",
                    static_cast<unsigned long long>(done), static_cast<unsigned long long>(operations),
                    static_cast<unsigned long long>(interrupted), static_cast<unsigned long long>(interrupted_before));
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
        const pid_t pid = Spawn({writer, file, log, std::to_string(run_seed), std::to_string(check_whole_up_to)});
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
        for (std::uint64_t n = 1; n <= summary.ended; ++n) plan.Next();
        const Node before = plan.State();
        Node after = before;
        if (summary.begun > summary.ended) {
            running = plan.Next();
            after = plan.State();
        }

        Node actual;
        const std::string context = "kill " + std::to_string(kill_no) + " (seed " + std::to_string(seed) +
                                    ", writer seed " + std::to_string(run_seed) + ") after " +
                                    std::to_string(summary.ended) + " operations" +
                                    (summary.begun > summary.ended ? ", during " + Describe(running) : std::string());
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

}  // namespace
}  // namespace hardening
