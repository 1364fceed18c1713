#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/platform/com/com_fixture.h"
#include "tests/platform/com/sample_component.h"

namespace {

struct Outcome {
    int status = -1;
    std::string output;  // stdout and stderr together
};

// Runs the tool with `args`, with `environment` (NAME=value ...) added.
Outcome RunRegsvr(const std::string& args, const std::string& environment = "") {
    Outcome outcome;
    const std::string command = environment + " " + std::string(REGSVR_PATH) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return outcome;
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) outcome.output += buffer.data();
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

class RegsvrTest : public ComTest {
protected:
    static bool ClassRegistered() {
        std::u16string path;
        return RegGetString(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidText(CLSID_Sample) + u"\\InprocServer32", nullptr,
                           &path) == ERROR_SUCCESS;
    }
};

TEST_F(RegsvrTest, RegistersAndUnregisters) {
    Outcome outcome = RunRegsvr(kSampleModulePath);
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("DllRegisterServer in " + kSampleModulePath + " succeeded."), std::string::npos);
    EXPECT_TRUE(ClassRegistered());
    IUnknown* object = nullptr;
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

class RegsvrUsageTest : public RegsvrTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(RegsvrUsageTest, ReportsAndExits) {
    const Outcome outcome = RunRegsvr(GetParam().args);
    EXPECT_EQ(outcome.status, GetParam().status) << outcome.output;
    EXPECT_NE(outcome.output.find(GetParam().says), std::string::npos) << outcome.output;
}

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
    std::ofstream(blocker) << "x";
    const Outcome outcome = RunRegsvr(kSampleModulePath, "TARVIX_REGISTRY_DIR=" + blocker + "/below");
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("DllRegisterServer in " + kSampleModulePath + " failed with 0x8007"),
              std::string::npos)
        << outcome.output;
    EXPECT_EQ(outcome.output.find("Unknown error"), std::string::npos) << outcome.output;
}

}  // namespace
