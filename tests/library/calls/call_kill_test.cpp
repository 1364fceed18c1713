// Kill test of the library's calls: each changing call of the call table
// runs in a process of its own (library_call_runner) that is killed with
// SIGKILL, first at every system call that changes a file, in turn (strace
// stops it as it enters the call), then at random instants of a run of
// several iterations. After every kill each compound file of the folder
// passes cfbtool check, olefile reads what the engine reads, and the files
// hold exactly the state before the call that was running or after it.
//
// LIBRARY_CALL_KILLS sets the random kills of each call (default 4),
// LIBRARY_CALL_KILL_SEED the seed (default 1).
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/library/calls/call_table.h"
#include "tests/library/calls/call_test_support.h"
#include "tests/platform/storage/hardening/process.h"

namespace library_calls {
namespace {

constexpr int kRandomIterations = 6;

// The changing system calls a run makes, in order.
std::vector<std::string> TraceChangingCalls(const CallFolder& folder, const std::vector<std::string>& arguments) {
    const std::string trace = folder.path() + "/.trace";
    std::string list;
    for (const std::string& name : kChangingSystemCalls) list += (list.empty() ? "" : ",") + name;
    std::string out;
    RunRunner(folder, arguments, {"-o", trace, "-e", "trace=" + list}, &out);
    std::vector<std::string> calls;
    std::ifstream in(trace);
    const std::regex line(R"(^(?:\d+\s+)?([a-z0-9_]+)\()");
    for (std::string text; std::getline(in, text);) {
        std::smatch match;
        if (std::regex_search(text, match, line)) calls.push_back(match[1]);
    }
    std::remove(trace.c_str());
    return calls;
}

std::string Summary(const std::string& call, long kills, long wrong, long in_both) {
    return call + ": " + std::to_string(kills) + " kills, " + std::to_string(wrong) + " left neither state" +
           (in_both > 0 ? " (" + std::to_string(in_both) + " left the moved element in both files)" : "");
}

class CallKillTest : public LibraryTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        if (!StraceWorks()) GTEST_SKIP() << "strace is missing or may not trace here";
        ASSERT_EQ(folder_.Make(), "");
    }

    // Compares the folder after a kill with the two states it may hold;
    // counts and describes a third one.
    void Judge(const std::string& context, const std::string& before, const std::string& after) {
        ++kills_;
        const std::string sound = folder_.Soundness();
        ASSERT_EQ(sound, "") << context;
        const std::string state = folder_.State();
        if (state == before || state == after) return;
        if (FindCall(GetParam())->moves_across && state == WithFileFrom(before, after, "other.cfb")) {
            ++in_both_;
            return;
        }
        if (++wrong_ <= 3)
            ADD_FAILURE() << context << ": neither the state before nor after\nagainst before "
                          << Difference(before, state) << "\nagainst after " << Difference(after, state);
    }

    CallFolder folder_;
    long kills_ = 0;
    long wrong_ = 0;
    long in_both_ = 0;  // kills that left a moved element in both files
};

TEST_P(CallKillTest, AKillAtEverySystemCallLeavesTheStateBeforeOrAfterTheCall) {
    const std::vector<std::string> arguments = {GetParam(), "1", "1"};
    const std::string before = folder_.State();
    std::string out;
    ASSERT_EQ(RunRunner(folder_, arguments, {}, &out), 0) << out;
    const std::string after = folder_.State();
    ASSERT_TRUE(before != after) << "the call changes nothing the state shows";
    folder_.Restore();
    const std::vector<std::string> calls = TraceChangingCalls(folder_, arguments);
    ASSERT_FALSE(calls.empty());
    std::map<std::string, int> seen;
    for (std::size_t k = 0; k < calls.size(); ++k) {
        const int nth = ++seen[calls[k]];
        folder_.Restore();
        const int status =
            RunRunner(folder_, arguments,
                      {"-o", "/dev/null", "-e", "trace=" + calls[k],
                       "-e", "inject=" + calls[k] + ":signal=KILL:when=" + std::to_string(nth)},
                      &out);
        ASSERT_EQ(status, -1) << "system call " << k + 1 << " (" << calls[k] << " #" << nth
                              << ") did not kill the runner: " << out;
        Judge("killed at system call " + std::to_string(k + 1) + " of " + std::to_string(calls.size()) + " (" +
                  calls[k] + " #" + std::to_string(nth) + ")",
              before, after);
    }
    std::printf("%s (at each of its %zu changing system calls)\n", Summary(GetParam(), kills_, wrong_, in_both_).c_str(),
                calls.size());
    EXPECT_EQ(wrong_, 0);
}

// The last "B i" and "E i" of a runner's log.
void ReadLog(const std::string& path, int* begun, int* ended) {
    *begun = *ended = 0;
    std::ifstream in(path);
    char kind = 0;
    int i = 0;
    while (in >> kind >> i) (kind == 'B' ? *begun : *ended) = i;
}

TEST_P(CallKillTest, AKillAtARandomInstantLeavesTheStateBeforeOrAfterTheRunningIteration) {
    const long kills = EnvNumber("LIBRARY_CALL_KILLS", 4);
    std::mt19937_64 random(static_cast<unsigned long>(EnvNumber("LIBRARY_CALL_KILL_SEED", 1)) +
                           std::hash<std::string>()(GetParam()));
    // The state after each number of iterations, and how long all of them
    // take.
    std::vector<std::string> states = {folder_.State()};
    std::string out;
    for (int i = 1; i <= kRandomIterations; ++i) {
        ASSERT_EQ(RunRunner(folder_, {GetParam(), std::to_string(i), "1"}, {}, &out), 0) << out;
        states.push_back(folder_.State());
    }
    folder_.Restore();
    const std::string log = folder_.path() + "/.log";
    const auto run = [&] {
        std::remove(log.c_str());
        return hardening::Spawn({RunnerPath(), folder_.path(), GetParam(), "1", std::to_string(kRandomIterations), log});
    };
    const auto started = [&] {
        int begun = 0, ended = 0;
        ReadLog(log, &begun, &ended);
        return begun > 0;
    };
    pid_t pid = run();
    ASSERT_GT(pid, 0);
    while (!started()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    for (long kill_no = 1; kill_no <= kills; ++kill_no) {
        folder_.Restore();
        pid = run();
        ASSERT_GT(pid, 0);
        while (!started()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<long>(0, std::max<long>(1, span.count()))(random)));
        kill(pid, SIGKILL);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        int begun = 0, ended = 0;
        ReadLog(log, &begun, &ended);
        // Done before the kill: iteration `ended`; running: `begun` when it
        // is later.
        Judge("random kill " + std::to_string(kill_no) + " after " + std::to_string(ended) + " iterations",
              states[static_cast<std::size_t>(ended)], states[static_cast<std::size_t>(begun)]);
    }
    std::printf("%s (at random instants)\n", Summary(GetParam(), kills_, wrong_, in_both_).c_str());
    EXPECT_EQ(wrong_, 0);
}

std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const Call& call : Calls()) names.push_back(call.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Calls, CallKillTest, ::testing::ValuesIn(CallNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace library_calls
