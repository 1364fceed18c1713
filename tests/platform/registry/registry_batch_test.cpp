// Batches: one rewrite at the end, nesting, abandoning, other threads
// waiting, and processes killed within a batch.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "tests/platform/registry/registry_fixture.h"

namespace {

// Adds a short way to read a value of the Batch key, so that a test can compare results in one
// line.
class RegistryBatchTest : public RegistryTest {
protected:
    static std::u16string Get(const char16_t* value) {
        std::u16string text;
        const LONG rc = RegGetString(HKEY_CURRENT_USER, u"Batch", value, &text);
        // Any failure turns into the text <missing>, so a comparison with an expected value fails
        // visibly instead of matching an empty string.
        return rc == ERROR_SUCCESS ? text : u"<missing>";
    }
};

// Nests one batch in another and compares the file's bytes before and after each end, while reads
// in between go through the registry calls.
TEST_F(RegistryBatchTest, ChangesAreSeenInsideAndSavedTogetherAtTheOutermostEnd) {
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, u"Batch", u"Old", u"before"), ERROR_SUCCESS);
    const std::string before = ReadBytes(HivePath());
    ASSERT_EQ(RegBeginBatch(), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, u"Batch", u"A", u"1"), ERROR_SUCCESS);
    ASSERT_EQ(RegBeginBatch(), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, u"Batch", u"B", u"2"), ERROR_SUCCESS);
    // A call that fails inside a batch does not cancel it: both ends below still succeed, and A
    // and B are saved.
    EXPECT_EQ(RegDeleteValue(RegRootKey(1), u"Nothing"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegEndBatch(), ERROR_SUCCESS);
    EXPECT_EQ(Get(u"A"), u"1");
    EXPECT_EQ(Get(u"B"), u"2");
    // The inner end has only closed its own level. The reads above already see A and B, yet the
    // file must still hold its old bytes.
    EXPECT_EQ(ReadBytes(HivePath()), before);
    ASSERT_EQ(RegEndBatch(), ERROR_SUCCESS);
    const std::string after = ReadBytes(HivePath());
    EXPECT_NE(after.find("\"A\"=sz:\"1\""), std::string::npos);
    EXPECT_NE(after.find("\"B\"=sz:\"2\""), std::string::npos);
    // Forces the next read to come from the file, so B is shown to be on disk and not just in
    // memory.
    ForgetCache();
    EXPECT_EQ(Get(u"B"), u"2");
    // No batch is open any more, so a surplus end or abandon is reported as an error.
    EXPECT_EQ(RegEndBatch(), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(RegAbandonBatch(), ERROR_INVALID_FUNCTION);
}

// The inner abandon cancels the outer batch as well, but the outer level stays open until its own
// RegEndBatch. Code that nests batches must therefore still close each level and look at the
// result.
TEST_F(RegistryBatchTest, AnAbandonAtAnyDepthDropsTheWholeBatch) {
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, u"Batch", u"Old", u"before"), ERROR_SUCCESS);
    const std::string before = ReadBytes(HivePath());
    ASSERT_EQ(RegBeginBatch(), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, u"Batch", u"Old", u"changed"), ERROR_SUCCESS);
    ASSERT_EQ(RegBeginBatch(), ERROR_SUCCESS);
    ASSERT_EQ(RegAbandonBatch(), ERROR_SUCCESS);
    // The change is undone for readers at once, before the outer end.
    EXPECT_EQ(Get(u"Old"), u"before");
    // Refused rather than saved separately; otherwise part of an abandoned batch could reach the
    // file.
    EXPECT_EQ(RegSetString(HKEY_CURRENT_USER, u"Batch", u"Late", u"x"), ERROR_CANCELLED);
    // Reports the cancellation to the outer caller and closes the last level, which lets a fresh
    // batch begin below.
    EXPECT_EQ(RegEndBatch(), ERROR_CANCELLED);
    EXPECT_EQ(ReadBytes(HivePath()), before);
    EXPECT_EQ(Get(u"Late"), u"<missing>");
    // The next batch starts afresh.
    ASSERT_EQ(RegBeginBatch(), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, u"Batch", u"Late", u"x"), ERROR_SUCCESS);
    ASSERT_EQ(RegEndBatch(), ERROR_SUCCESS);
    EXPECT_EQ(Get(u"Late"), u"x");
}

// The other thread does a read and a write while this one holds a batch; neither may finish until
// the batch ends.
TEST_F(RegistryBatchTest, OtherThreadsWaitForTheEndOfTheBatch) {
    ASSERT_EQ(RegBeginBatch(), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, u"Batch", u"Mine", u"1"), ERROR_SUCCESS);
    std::atomic<bool> done{false};
    std::u16string seen;
    std::thread other([&] {
        RegGetString(HKEY_CURRENT_USER, u"Batch", u"Mine", &seen);
        RegSetString(HKEY_CURRENT_USER, u"Batch", u"Theirs", u"2");
        done = true;
    });
    // Gives the other thread time to run into the batch. On a slow machine it may not have started
    // yet, which lets the check below pass but cannot make it fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done);
    ASSERT_EQ(RegEndBatch(), ERROR_SUCCESS);
    other.join();
    // Read after join, so the plain string needs no lock.
    EXPECT_EQ(seen, u"1");
    EXPECT_EQ(Get(u"Theirs"), u"2");
}

// A child process makes a batch of many changes and is killed at a random
// moment, within the batch or while it is being saved: the hive then holds
// the state before the batch or after it, and is whole.
TEST_F(RegistryBatchTest, AProcessKilledWithinABatchLeavesTheStateBeforeOrAfterIt) {
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, u"Batch", u"Stage", u"before"), ERROR_SUCCESS);
    // The seed is fixed, but where each kill lands still depends on scheduling.
    std::mt19937 random(27);
    int before = 0;
    int after = 0;
    for (int round = 0; round < 40; ++round) {
        // Each round starts from the same state, since the round before may have saved "after".
        ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, u"Batch", u"Stage", u"before"), ERROR_SUCCESS);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            RegBeginBatch();
            // i % 26 picks the capital and i / 26 % 26 the small letter, which gives 676 different
            // names; the 2000 writes go over them more than twice. VZs, read back below, is first
            // written at i = 18 * 26 + 25 = 493.
            for (int i = 0; i < 2000; ++i)
                RegSetString(HKEY_CURRENT_USER, u"Batch\\Many", (u"V" + std::u16string(1, char16_t(u'A' + i % 26)) +
                                                                  std::u16string(1, char16_t(u'a' + i / 26 % 26)))
                                                                     .c_str(),
                             u"value");
            // Set last, so that Stage marks a batch whose changes were all made.
            RegSetString(HKEY_CURRENT_USER, u"Batch", u"Stage", u"after");
            (void)!write(ready[1], "r", 1);
            RegEndBatch();
            (void)!write(ready[1], "e", 1);
            // Keeps the child alive until the signal comes, so the parent never sends it to a
            // process that has already gone.
            pause();
            _exit(0);
        }
        // With the parent's copy of the write end closed, the read below returns 0 if the child
        // dies early, instead of blocking for ever.
        close(ready[1]);
        char signal_byte = 0;
        // Even rounds wait for the byte sent just before RegEndBatch, so the kill falls near the
        // save. Odd rounds count from the fork and tend to hit the batch itself.
        if (round % 2 == 0) {
            ASSERT_EQ(read(ready[0], &signal_byte, 1), 1);  // kill during the save
        }
        // A delay of 0 to 19999 microseconds.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        kill(child, SIGKILL);
        // Once the child is reaped it can write no more, so the file read next is final.
        waitpid(child, nullptr, 0);
        close(ready[0]);
        ForgetCache();
        const std::u16string stage = Get(u"Stage");
        ASSERT_TRUE(stage == u"before" || stage == u"after") << "round " << round;
        std::u16string many;
        const LONG rc = RegGetString(HKEY_CURRENT_USER, u"Batch\\Many", u"VZs", &many);
        // The two keys must agree: VZs exists exactly when Stage says "after". A mix would mean
        // that a half-saved batch had become visible.
        EXPECT_EQ(rc, stage == u"after" ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND) << "round " << round;
        (stage == u"after" ? after : before) += 1;
        // Removes the key so that a VZs from this round cannot be mistaken for one saved in the
        // next.
        RegDeleteTree(HKEY_CURRENT_USER, u"Batch\\Many");
    }
    // Only recorded, not checked, because the split depends on timing.
    RecordProperty("killed_before", before);
    RecordProperty("killed_after", after);
}

}  // namespace
