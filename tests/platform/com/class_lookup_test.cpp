// Finding a class's module: a registration whose library is missing or was
// built against another platform library is passed over for the system
// hive's, and said once on standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/base/com_ptr.h"
#include "tests/platform/com/com_fixture.h"
#include "tests/platform/com/sample_component.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace {

const std::string kOtherPlatformSample = OTHER_PLATFORM_SAMPLE_PATH;

// Standard error, caught into a file while the object lives.
class CaughtStderr {
public:
    CaughtStderr() : file_(folder_.File("stderr")) {
        // Flushing first sends text already buffered to the old destination instead of into the
        // file.
        std::fflush(stderr);
        saved_ = dup(2);
        const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Replacing descriptor 2 itself also catches output that does not pass through this
        // program's `stderr` stream. `fd` is then a spare copy and can be closed.
        dup2(fd, 2);
        close(fd);
    }
    ~CaughtStderr() { Restore(); }
    std::string Text() {
        // Reading ends the catching: restoring flushes what is still buffered, and anything
        // written later goes to the real standard error. Take the text after the last call of
        // interest.
        Restore();
        std::ifstream in(file_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    void Restore() {
        // A negative `saved_` marks the descriptor as already restored, so the destructor does
        // nothing after Text().
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    // Must stay declared before `file_`, whose initialiser asks this folder for its path.
    TempDir folder_;
    std::string file_;
    int saved_ = -1;
};

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Searching on from `at + 1` counts overlapping matches too: "aa" occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class ClassLookupTest : public ComTest {
protected:
    // The object is dropped on return, so only the result code reaches the test.
    HRESULT Create() {
        ComPtr<IUnknown> object;
        return CoCreateInstance(CLSID_Sample, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.OutVoid());
    }
    // Registers the sample's server for the whole machine, as a package would.
    void SystemFragment(const std::string& module) {
        const std::string folder = registry_.path() + "/system.d";
        mkdir(folder.c_str(), 0755);
        // The temporary stream is closed at the end of this statement, so the fragment is complete
        // on disk before a creation can read it.
        std::ofstream(folder + "/sample.reg") << "[CLSID\\" << Utf16ToUtf8(GuidText(CLSID_Sample))
                                              << "\\InprocServer32]\n@=sz:\"" << module << "\"\n";
    }
};

TEST_F(ClassLookupTest, AModuleBuiltAgainstAnotherPlatformLibraryIsRefusedUnloaded) {
    RegisterServer(CLSID_Sample, kOtherPlatformSample);
    CaughtStderr caught;
    EXPECT_EQ(Create(), CO_E_ERRORINDLL);
    // The second attempt must fail in the same way, yet the message is counted once below.
    EXPECT_EQ(Create(), CO_E_ERRORINDLL);
    EXPECT_FALSE(ModuleLoaded(kOtherPlatformSample));
    const std::string said = caught.Text();
    EXPECT_EQ(Count(said, "was built against another platform library"), 1u) << said;
    EXPECT_NE(said.find(kOtherPlatformSample), std::string::npos) << said;
}

TEST_F(ClassLookupTest, AMissingModuleWithoutASystemRegistrationIsNotFound) {
    RegisterServer(CLSID_Sample, registry_.path() + "/gone/libsample.so");
    EXPECT_EQ(Create(), CO_E_DLLNOTFOUND);
}

TEST_F(ClassLookupTest, AStaleOrMixedUserRegistrationGivesWayToTheSystems) {
    if (RanAsUnprivilegedUser()) return;
    SystemFragment(kSampleModulePath);
    // Each pass catches its own output and expects one message, although the class is the same in
    // both. Saying it once therefore holds for each stale registration, not for the class as a
    // whole.
    for (const std::string& stale : {registry_.path() + "/gone/libsample.so", kOtherPlatformSample}) {
        RegisterServer(CLSID_Sample, stale);
        CaughtStderr caught;
        EXPECT_EQ(Create(), S_OK) << stale;
        EXPECT_EQ(Create(), S_OK) << stale;
        const std::string said = caught.Text();
        EXPECT_EQ(Count(said, "passing over the user's registration of class"), 1u) << said;
        EXPECT_NE(said.find("using the system's, " + kSampleModulePath), std::string::npos) << said;
    }
    EXPECT_FALSE(ModuleLoaded(kOtherPlatformSample));
}

}  // namespace
