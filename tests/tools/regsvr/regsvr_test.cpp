/*
 * Runs the registration tool as a separate process and judges it by its exit status, its output
 * and what it leaves in the registry. The tests reach that registry in two ways: through the
 * registry functions, and by reading or planting hive files below the fixture's `registry_`
 * folder. Which hive the tool writes depends on the user running the tests and on --system, so
 * some tests choose their file by the effective user id. Exit status 0 means success, 1 a failed
 * registration and 2 a wrong command line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/platform/com/com_fixture.h"
#include "tests/platform/com/sample_component.h"
#include "tests/support/unprivileged.h"

namespace {

// A `status` of -1 means that no exit status was obtained: the pipe could not be opened or the
// process did not end normally.
struct Outcome {
    int status = -1;
    std::string output;  // stdout and stderr together
};

// Runs the tool with `args`, with `environment` (NAME=value ...) added.
Outcome RunRegsvr(const std::string& args, const std::string& environment = "") {
    Outcome outcome;
    // The shell splits this text, so `args` may hold several arguments, and a path with a space
    // would need quoting. The assignments in front apply to this one command and leave the test's
    // own environment alone.
    const std::string command = environment + " " + std::string(REGSVR_PATH) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return outcome;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) outcome.output += buffer.data();
    // pclose waits for the process and returns a wait status, from which the exit code may be
    // taken only if the process exited by itself.
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

class RegsvrTest : public ComTest {
protected:
    // Looks the class up from the test process, so it sees what the tool's process has stored.
    // Only the success of the read counts; the path itself is dropped.
    static bool ClassRegistered() {
        std::u16string path;
        return RegGetString(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidText(CLSID_Sample) + u"\\InprocServer32", nullptr,
                           &path) == ERROR_SUCCESS;
    }
};

// Goes through the full cycle: after registration the class can be found and an object created,
// and after -u the key is gone. The tool's output is checked besides its status, so a run that
// does nothing and exits with 0 would not pass.
TEST_F(RegsvrTest, RegistersAndUnregisters) {
    Outcome outcome = RunRegsvr(kSampleModulePath);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("DllRegisterServer in " + kSampleModulePath + " succeeded."), std::string::npos);
    EXPECT_TRUE(ClassRegistered());
    IUnknown* object = nullptr;
    // Creating an object shows that the stored registration is usable, not merely present. It is
    // an assertion because the pointer is used next.
    ASSERT_EQ(CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    object->Release();

    outcome = RunRegsvr("-u " + kSampleModulePath);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("DllUnregisterServer"), std::string::npos);
    EXPECT_FALSE(ClassRegistered());
}

struct UsageCase {
    const char* name;
    const char* args;
    int status;
    const char* says;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter through WithParamInterface, since TestWithParam would bring in testing::Test
// a second time beside the one RegsvrTest inherits.
class RegsvrUsageTest : public RegsvrTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(RegsvrUsageTest, ReportsAndExits) {
    const Outcome outcome = RunRegsvr(GetParam().args);
    EXPECT_EQ(outcome.status, GetParam().status) << outcome.output;
    EXPECT_NE(outcome.output.find(GetParam().says), std::string::npos) << outcome.output;
}

// Mistakes on the command line give 2 and are found without a usable module. A module that cannot
// be loaded, or that loads but lacks the entry point, gives 1. libm.so.6 serves as the latter: an
// ordinary library that the loader finds by name.
INSTANTIATE_TEST_SUITE_P(
    Usage, RegsvrUsageTest,
    ::testing::Values(UsageCase{"ShortHelp", "-h", 0, "Usage: tarvix-regsvr [--system] [-u] MODULE"},
                      UsageCase{"LongHelp", "--help", 0, "Usage: tarvix-regsvr [--system] [-u] MODULE"},
                      UsageCase{"NoModule", "", 2, "no module given"},
                      UsageCase{"OnlyFlag", "-u", 2, "no module given"},
                      UsageCase{"UnknownOption", "-x lib.so", 2, "unknown option -x"},
                      UsageCase{"TwoModules", "a.so b.so", 2, "more than one module"},
                      UsageCase{"MissingModule", "/nonexistent/libnothing.so", 1, "cannot load /nonexistent/libnothing.so"},
                      UsageCase{"NoEntryPoint", "libm.so.6", 1, "libm.so.6 has no DllRegisterServer entry point"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST_F(RegsvrTest, FailureIsPrintedWithItsMessage) {
    // A registry folder below a plain file cannot be written.
    const std::string blocker = registry_.path() + "/file";
    // The temporary stream closes at the end of this statement, so the plain file exists before
    // the tool runs.
    std::ofstream(blocker) << "x";
    const Outcome outcome = RunRegsvr(kSampleModulePath, "TARVIX_REGISTRY_DIR=" + blocker + "/below");
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    // 0x8007 is how an HRESULT that wraps a Win32 error begins. The remaining four digits are left
    // open, so the test does not depend on which error the failed write gives.
    EXPECT_NE(outcome.output.find("DllRegisterServer in " + kSampleModulePath + " failed with 0x8007"),
              std::string::npos)
        << outcome.output;
    // The code must also come with a real message text rather than the fallback for unknown codes.
    EXPECT_EQ(outcome.output.find("Unknown error"), std::string::npos) << outcome.output;
}

TEST_F(RegsvrTest, ADamagedHiveIsNamedWithItsLineAndLeftAlone) {
    // Picks the hive for the user running the tests: the system one for root, the user's own
    // otherwise. The folder made below is needed only in the first case, and its result is not
    // checked.
    const std::string hive = geteuid() == 0 ? registry_.path() + "/system.d/local.reg"
                                            : registry_.path() + "/HKEY_CLASSES_ROOT.reg";
    mkdir((registry_.path() + "/system.d").c_str(), 0755);
    std::ofstream(hive) << "[CLSID]\n\n\"Broken=sz:\"x\"\n";
    const Outcome outcome = RunRegsvr(kSampleModulePath);
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("the registry cannot be read: " + hive + " line 3: "), std::string::npos)
        << outcome.output;
    std::ifstream in(hive);
    // The file must be byte for byte what was planted, so a failed registration may not rewrite a
    // hive it could not read.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "[CLSID]\n\n\"Broken=sz:\"x\"\n");
}

TEST_F(RegsvrTest, AHiveThatIsANamedPipeIsRefusedAtOnce) {
    const std::string hive = geteuid() == 0 ? registry_.path() + "/system.d/local.reg"
                                            : registry_.path() + "/HKEY_CLASSES_ROOT.reg";
    mkdir((registry_.path() + "/system.d").c_str(), 0755);
    // Opening a named pipe for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(mkfifo(hive.c_str(), 0600), 0);
    const Outcome outcome = RunRegsvr(kSampleModulePath);  // a blocking open would hang the test
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(outcome.output.find(hive + ": not a regular file (a named pipe)"), std::string::npos) << outcome.output;
}

TEST_F(RegsvrTest, SystemRegistrationGoesToTheSystemHiveReadableByAll) {
    const std::string system = registry_.path() + "/system.d";
    // The tool inherits this mask, so the modes checked below do not depend on the one the tests
    // were started with. It is put back right after the run, before a failed assertion could leave
    // the test.
    const mode_t saved_mask = umask(022);
    const Outcome outcome = RunRegsvr("--system " + kSampleModulePath);
    umask(saved_mask);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    std::ifstream in(system + "/local.reg");
    // The extra parentheses around the first iterator keep this line from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(kSampleModulePath), std::string::npos) << text;
    struct stat info {};
    ASSERT_EQ(stat((system + "/local.reg").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    ASSERT_EQ(stat(system.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    // A nonzero result means the user's hive does not exist: --system must write to the system
    // hive alone.
    EXPECT_NE(stat((registry_.path() + "/HKEY_CLASSES_ROOT.reg").c_str(), &info), 0);
    EXPECT_TRUE(ClassRegistered());
}

TEST_F(RegsvrTest, UnregisteringForTheUserSaysWhenASystemRegistrationRemains) {
    if (RanAsUnprivilegedUser()) return;
    const std::string system = registry_.path() + "/system.d";
    ASSERT_EQ(mkdir(system.c_str(), 0755), 0);
    // What a package would ship: the module's own registration as a fragment.
    Outcome outcome = RunRegsvr(kSampleModulePath, "TARVIX_REGISTRY_DIR=" + registry_.path() + "/scratch");
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    // Moving the hive turns a user registration into a system fragment and leaves nothing behind
    // in the scratch folder. Both paths are below the registry folder.
    ASSERT_EQ(rename((registry_.path() + "/scratch/HKEY_CLASSES_ROOT.reg").c_str(), (system + "/sample.reg").c_str()),
              0);
    outcome = RunRegsvr(kSampleModulePath);
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    // At this point the class is registered twice, in the user's hive and in the fragment. Only
    // the first may go, and the tool must name the file that keeps the class registered.
    outcome = RunRegsvr("-u " + kSampleModulePath);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("The system registration remains: "), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("registered for the whole machine by " + system + "/sample.reg"), std::string::npos)
        << outcome.output;
    EXPECT_TRUE(ClassRegistered());
    std::ifstream in(registry_.path() + "/HKEY_CLASSES_ROOT.reg");
    const std::string user((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A hive that was removed altogether also passes, since the text read from it is then empty.
    EXPECT_EQ(user.find(kSampleModulePath), std::string::npos) << user;
}

}  // namespace
