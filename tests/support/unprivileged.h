// Runs the current test again as an unprivileged user, for behaviour that a
// process running as root does not have (root reads only the system hive).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// As root: runs this test program, filtered to the current test, as the
// user and group 65534 (nobody) through setpriv, expects it to pass and
// returns true: the caller then returns. Otherwise (not root) returns false
// and the caller runs the test's body itself.
inline bool RanAsUnprivilegedUser() {
    if (geteuid() != 0) return false;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char program[4096];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) {
        ADD_FAILURE() << "cannot find this test program";
        return true;
    }
    program[length] = '\0';
    const pid_t child = fork();
    if (child == 0) {
        setenv("TMPDIR", "/tmp", 1);
        execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program,
              filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << test->name() << " failed when run as an unprivileged user (status " << status << ")";
    return true;
}
