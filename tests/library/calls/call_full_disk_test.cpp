// Full-disk test of the library's calls: each changing call of the call
// table runs in a process of its own (library_call_runner) whose writes
// fail with ENOSPC from the first, then from the second ... write of the
// run on (strace injects the error), until the call succeeds. Every call
// that fails must return STG_E_MEDIUMFULL and leave both files as they were,
// on disk and in memory (the runner compares what the library shows before
// and after the failed call, the stream's position included). A move into
// the other file whose destination was made durable before the disk filled
// up leaves the element in both files, never in neither; that is counted
// apart.
#include "tests/library/calls/call_table.h"
#include "tests/library/calls/call_test_support.h"

namespace library_calls {
namespace {

class CallFullDiskTest : public LibraryTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        if (!StraceWorks()) GTEST_SKIP() << "strace is missing or may not trace here";
        ASSERT_EQ(folder_.Make(), "");
    }

    CallFolder folder_;
};

TEST_P(CallFullDiskTest, AFailedCallReturnsMediumFullAndLeavesEverythingAsItWas) {
    const std::vector<std::string> arguments = {GetParam(), "1", "1", "-", "check"};
    const std::string before = folder_.State();
    std::string ignored;
    ASSERT_EQ(RunRunner(folder_, arguments, {}, &ignored), 0) << ignored;
    const std::string after = folder_.State();
    long failed = 0, wrong = 0, in_both = 0;
    for (int nth = 1;; ++nth) {
        ASSERT_LT(nth, 1000) << "the call never succeeds";
        folder_.Restore();
        std::string out;
        const int status = RunRunner(folder_, arguments,
                                     {"-o", "/dev/null", "-e", "trace=pwrite64",
                                      "-e", "inject=pwrite64:error=ENOSPC:when=" + std::to_string(nth) + "+"},
                                     &out);
        if (status == 0) break;
        ASSERT_EQ(status, 2) << "from write " << nth << ": " << out;
        ++failed;
        const std::string context = "the disk full from write " + std::to_string(nth);
        const std::string state = folder_.State();
        const bool medium_full = out.find("failed 0x80030070") != std::string::npos;
        bool right = medium_full && out.find("memory kept\n") != std::string::npos && state == before;
        if (!right && medium_full && FindCall(GetParam())->moves_across &&
            out.find("memory kept in main.cfb\n") != std::string::npos &&
            state == WithFileFrom(before, after, "other.cfb")) {
            // The destination's group ended before the disk filled up.
            right = true;
            ++in_both;
        }
        ASSERT_EQ(folder_.Soundness(), "") << context;
        if (!right && ++wrong <= 3)
            ADD_FAILURE() << context << ": " << out
                          << (folder_.State() == before ? "" : "on disk " + Difference(before, folder_.State()));
    }
    std::printf("%s: %ld failed calls, %ld not STG_E_MEDIUMFULL with everything kept%s\n", GetParam().c_str(),
                failed, wrong,
                in_both > 0 ? (" (" + std::to_string(in_both) + " left the moved element in both files)").c_str() : "");
    EXPECT_EQ(wrong, 0);
}

std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const Call& call : Calls()) names.push_back(call.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Calls, CallFullDiskTest, ::testing::ValuesIn(CallNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace library_calls
