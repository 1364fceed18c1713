/*
 * Checks that writers in several processes or threads do not lose each other's changes, and that a
 * process notices what another has done to the hive. The work runs in forked children or in
 * threads; children report through their exit status, because a failed GoogleTest check inside a
 * child would not reach the parent. WriteMany and ExpectAllWritten belong together: both derive
 * names and texts from the writer's number and the index, so a change to one needs the same change
 * in the other. The last test holds the folder lock by hand to force one particular order of
 * events.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/platform/registry/registry_fixture.h"

namespace {

// Widens char by char, which is right for ASCII only; the names and numbers passed here are ASCII.
std::u16string Utf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Runs `body` in a child process; returns the child's pid. The child exits
// with 0 when `body` returns true.
template <typename Body>
pid_t RunChild(Body body) {
    const pid_t pid = fork();
    // _exit leaves without running destructors or exit handlers, so the child cannot remove the
    // temporary folder it shares with the parent.
    if (pid == 0) _exit(body() ? 0 : 1);
    return pid;
}

bool ChildSucceeded(pid_t pid) {
    int status = 0;
    // The check for pid > 0 comes first because a failed fork gives -1, and waitpid(-1) would wait
    // for any child. A child ended by a signal counts as failed.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Must stay at 1000 or below: the stored number is writer * 1000 + i, and a larger count would
// give two writers the same text. Writer 2 at index 7 stores 2007.
constexpr int kWritesPerWriter = 50;

// Writer `writer` sets kWritesPerWriter values of its own in one shared key
// and reads each back at once.
bool WriteMany(int writer) {
    bool ok = true;
    for (int i = 0; i < kWritesPerWriter; ++i) {
        const std::u16string name = Utf16("W" + std::to_string(writer) + "_" + std::to_string(i));
        const std::u16string text = Utf16(std::to_string(writer * 1000 + i));
        // After the first failure, ok keeps the later calls from running, and the loop just runs
        // out.
        ok = ok && RegSetString(HKEY_CURRENT_USER, u"Software\\Shared", name.c_str(), text) == ERROR_SUCCESS;
        std::u16string read;
        ok = ok && RegGetString(HKEY_CURRENT_USER, u"Software\\Shared", name.c_str(), &read) == ERROR_SUCCESS &&
             read == text;
    }
    return ok;
}

void ExpectAllWritten(int writers) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD values = 0;
    EXPECT_EQ(RegQueryInfoKey(key, nullptr, &values), ERROR_SUCCESS);
    // The exact count also catches values that should not be there; three writers must leave 3 *
    // 50 = 150.
    EXPECT_EQ(values, static_cast<DWORD>(writers * kWritesPerWriter));
    for (int writer = 0; writer < writers; ++writer) {
        for (int i = 0; i < kWritesPerWriter; ++i) {
            const std::u16string name = Utf16("W" + std::to_string(writer) + "_" + std::to_string(i));
            std::u16string read;
            ASSERT_EQ(RegGetString(key, u"", name.c_str(), &read), ERROR_SUCCESS) << writer << " " << i;
            EXPECT_EQ(read, Utf16(std::to_string(writer * 1000 + i)));
        }
    }
    RegCloseKey(key);
}

// The children share no memory, so only the files and their lock can keep the writes in order.
TEST_F(RegistryTest, ProcessesWritingAtTheSameTimeLoseNothing) {
    constexpr int kWriters = 3;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) children.push_back(RunChild([writer] { return WriteMany(writer); }));
    for (pid_t child : children) EXPECT_TRUE(ChildSucceeded(child));
    ExpectAllWritten(kWriters);
    // The second pass reads the hive from disk again, so a result that was right only in this
    // process's memory would be found out.
    ForgetCache();
    ExpectAllWritten(kWriters);
}

TEST_F(RegistryTest, ThreadsWritingAtTheSameTimeLoseNothing) {
    constexpr int kWriters = 4;
    std::vector<std::thread> threads;
    // int rather than bool, since vector<bool> packs its elements into shared words and threads
    // writing neighbouring ones would race.
    std::vector<int> results(kWriters, 0);
    for (int writer = 0; writer < kWriters; ++writer)
        threads.emplace_back([writer, &results] { results[writer] = WriteMany(writer) ? 1 : 0; });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(results, std::vector<int>(kWriters, 1));
    ExpectAllWritten(kWriters);
}

// Both handles are opened before the child makes its changes, so they show what happens to handles
// that are already in use.
TEST_F(RegistryTest, ChangesOfAnotherProcessAreSeen) {
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, u"Watched", u"v", u"before"), ERROR_SUCCESS);
    HKEY watched = CreateKey(u"Watched");
    HKEY doomed = CreateKey(u"Doomed\\Child");
    std::u16string text;
    ASSERT_EQ(RegGetString(watched, u"", u"v", &text), ERROR_SUCCESS);  // now cached

    EXPECT_TRUE(ChildSucceeded(RunChild([] {
        return RegSetString(HKEY_CURRENT_USER, u"Watched", u"v", u"after") == ERROR_SUCCESS &&
               RegSetString(HKEY_CURRENT_USER, u"Watched", u"new", u"value") == ERROR_SUCCESS &&
               RegDeleteTree(HKEY_CURRENT_USER, u"Doomed") == ERROR_SUCCESS;
    })));

    EXPECT_EQ(RegGetString(watched, u"", u"v", &text), ERROR_SUCCESS);
    EXPECT_EQ(text, u"after");
    EXPECT_EQ(RegGetString(watched, u"", u"new", &text), ERROR_SUCCESS);
    EXPECT_EQ(text, u"value");
    // The child deleted the parent key Doomed. A write through the old handle must fail rather
    // than bring the key back.
    EXPECT_EQ(RegSetString(doomed, u"", u"v", u"x"), ERROR_KEY_DELETED);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(doomed, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
    // A handle to a deleted key still has to be closed, and closing it succeeds.
    EXPECT_EQ(RegCloseKey(doomed), ERROR_SUCCESS);
    RegCloseKey(watched);
}

TEST_F(RegistryTest, WriterWaitsForTheLockHolder) {
    // A child takes the folder lock, reads the hive, and while still holding
    // the lock replaces it with a copy that has one more value. The parent's
    // write must wait and then start from the child's file, or one of the
    // two values is lost.
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, u"K", u"first", u"1"), ERROR_SUCCESS);
    // The child sends one byte once it holds the lock and has read the hive, so the parent's write
    // cannot start too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string lock_path = folder_ + "/registry.lock";
    const std::string hive_path = HivePath();
    const pid_t child = RunChild([&] {
        close(ready[0]);
        // Opened without O_CREAT: the lock file is there because the write above has already made
        // it.
        const int fd = open(lock_path.c_str(), O_RDWR);
        // The descriptor is never closed here, so the lock lasts until the child exits, after the
        // rename.
        if (fd < 0 || flock(fd, LOCK_EX) != 0) return false;
        std::string text = ReadBytes(hive_path);
        if (write(ready[1], "x", 1) != 1) return false;
        usleep(200 * 1000);  // room for a writer that ignored the lock to overtake
        // A line added at the end belongs to [K], the only key with values in this hive.
        text += "\"second\"=sz:\"2\"\n";
        const std::string temp = hive_path + ".child";
        WriteBytes(temp, text);
        // The rename swaps in the complete copy in one step, so a reader meets the old file or the
        // new one.
        return rename(temp.c_str(), hive_path.c_str()) == 0;
    });
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    // Blocks for about 200 ms, until the child has exited, and must then load the child's file
    // before adding its own value.
    EXPECT_EQ(RegSetString(HKEY_CURRENT_USER, u"K", u"third", u"3"), ERROR_SUCCESS);
    EXPECT_TRUE(ChildSucceeded(child));
    std::u16string text;
    for (const char16_t* name : {u"first", u"second", u"third"})
        EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, u"K", name, &text), ERROR_SUCCESS);
}

}  // namespace
