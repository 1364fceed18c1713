// HKEY_CLASSES_ROOT over the system hive: fragments, the merge rule,
// deletes that leave the system's keys, trouble in fragments, and what a
// process running as root reads. Changes made through the API go to the
// layer above the fragments: the user's classes, or as root the system
// hive's writable part, so the merge cases hold for both.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/places.h"
#include "tests/platform/registry/registry_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace {

class SystemHiveTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        // mkdir fails if the folder already exists, so each test is sure to start with no
        // fragments.
        ASSERT_EQ(mkdir(SystemFolder().c_str(), 0755), 0);
    }

    // Writes a fragment and returns its path. The mode is set explicitly because the umask could
    // give another one, and as root a file that others may write is not read.
    std::string Fragment(const std::string& name, const std::string& text) const {
        const std::string path = SystemFolder() + "/" + name;
        WriteBytes(path, text);
        chmod(path.c_str(), 0644);
        return path;
    }

    // Folds the return code into the text, so one comparison covers both: a value that is not
    // there reads as <missing> and other failures as <error>.
    static std::u16string Get(const std::u16string& key, const char16_t* value) {
        std::u16string text;
        const LONG rc = RegGetString(HKEY_CLASSES_ROOT, key, value, &text);
        return rc == ERROR_SUCCESS ? text : u"<" + std::u16string(rc == ERROR_FILE_NOT_FOUND ? u"missing" : u"error") + u">";
    }

    // Lists the subkeys of a merged key; a key that cannot be opened gives an empty list. It also
    // checks that RegQueryInfoKey counts the same keys as enumeration finds, so a key present in
    // both layers must not be counted twice.
    static std::vector<std::u16string> Subkeys(const std::u16string& path) {
        HKEY key = nullptr;
        std::vector<std::u16string> names;
        if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
        char16_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = 256;
            if (RegEnumKeyEx(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names.emplace_back(name, length);
        }
        DWORD count = 0;
        EXPECT_EQ(RegQueryInfoKey(key, &count, nullptr), ERROR_SUCCESS);
        EXPECT_EQ(count, names.size());
        RegCloseKey(key);
        return names;
    }
};

TEST_F(SystemHiveTest, FragmentsMergeInTheOrderOfTheirNames) {
    // The later name is written first, so the result can only come from sorting by name and not
    // from the order of creation.
    Fragment("20-second.reg", "[Shared]\n\"Which\"=sz:\"second\"\n[Shared\\FromSecond]\n");
    Fragment("10-first.reg", "[Shared]\n\"Which\"=sz:\"first\"\n\"Only\"=sz:\"first\"\n[Shared\\FromFirst]\n");
    // The name does not end in .reg, so the file must be ignored although its content is valid and
    // its name sorts last.
    Fragment("notes.txt", "[Shared]\n\"Which\"=sz:\"not a fragment\"\n");
    EXPECT_EQ(Get(u"Shared", u"Which"), u"second");
    EXPECT_EQ(Get(u"Shared", u"Only"), u"first");
    EXPECT_EQ(Subkeys(u"Shared"), (std::vector<std::u16string>{u"FromFirst", u"FromSecond"}));
}

TEST_F(SystemHiveTest, ASystemClassAloneIsFound) {
    Fragment("tarvix.reg", "[CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32]\n@=sz:\"/usr/lib/x.so\"\n");
    EXPECT_EQ(Get(u"CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32", nullptr), u"/usr/lib/x.so");
}

TEST_F(SystemHiveTest, AKeyAboveHidesTheSystemValuesAndTheSubkeysMerge) {
    Fragment("tarvix.reg", "[Class]\n@=sz:\"system\"\n\"Extra\"=sz:\"system only\"\n[Class\\Beta]\n[Class\\Delta]\n");
    ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, u"Class", nullptr, u"mine"), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, u"Class\\Alpha", nullptr, u"mine"), ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, u"Class\\Gamma", nullptr, u"mine"), ERROR_SUCCESS);
    EXPECT_EQ(Get(u"Class", nullptr), u"mine");
    // Values are not merged one by one: as soon as the upper layer holds the key, all of the
    // system's values for it are hidden, even those with no counterpart above.
    EXPECT_EQ(Get(u"Class", u"Extra"), u"<missing>");
    // Keys of the two layers are sorted together, with Beta and Delta from the fragment between
    // those set here.
    EXPECT_EQ(Subkeys(u"Class"), (std::vector<std::u16string>{u"Alpha", u"Beta", u"Delta", u"Gamma"}));
    ForgetCache();
    EXPECT_EQ(Subkeys(u"Class"), (std::vector<std::u16string>{u"Alpha", u"Beta", u"Delta", u"Gamma"}));
    // A value set on a key that only the system hive holds goes above it.
    HKEY beta = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, u"Class\\Beta", 0, KEY_ALL_ACCESS, &beta), ERROR_SUCCESS);
    const std::vector<BYTE> data = TextBytes(u"set above");
    ASSERT_EQ(RegSetValueEx(beta, u"v", 0, REG_SZ, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    RegCloseKey(beta);
    EXPECT_EQ(Get(u"Class\\Beta", u"v"), u"set above");
    // The write must not end up in the fragment, which belongs to the system.
    EXPECT_EQ(ReadBytes(SystemFolder() + "/tarvix.reg").find("set above"), std::string::npos);
}

TEST_F(SystemHiveTest, DeletingLeavesTheSystemKeyAndSaysWhichFileKeepsIt) {
    const std::string fragment = Fragment("tarvix.reg", "[Tarvix.Thing.1]\n@=sz:\"system\"\n");
    ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, u"Tarvix.Thing.1", nullptr, u"mine"), ERROR_SUCCESS);
    ASSERT_EQ(RegBeginBatch(), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, u"Tarvix.Thing.1"), ERROR_SUCCESS);
    // The first delete removed the upper key. What remains is the system's, which cannot be
    // deleted this way, so the second attempt finds nothing of its own, although reading the key
    // still works.
    EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, u"Tarvix.Thing.1"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, u"Tarvix.Absent"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegEndBatch(), ERROR_SUCCESS);
    EXPECT_EQ(Get(u"Tarvix.Thing.1", nullptr), u"system");
    const std::vector<RegKeptKey> kept = RegKeysKeptBySystem();
    if (geteuid() == 0) {
        EXPECT_TRUE(kept.empty());  // as root the batch changed the system hive itself
    } else {
        // One entry for three deletes: the repeated one adds no second entry, and the absent key
        // has no file that keeps it.
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].path, u"Tarvix.Thing.1");
        EXPECT_EQ(kept[0].file, fragment);
    }
    EXPECT_NE(ReadBytes(fragment).find("system"), std::string::npos);
}

TEST_F(SystemHiveTest, ADamagedFragmentFailsReadsNamingFileAndLine) {
    const std::string fragment = Fragment("broken.reg", "; fine\n[Key]\n\"v\"=sz:\"unterminated\n");
    std::u16string text;
    EXPECT_EQ(RegGetString(HKEY_CLASSES_ROOT, u"Key", u"v", &text), ERROR_BADKEY);
    EXPECT_EQ(RegLastErrorText().rfind(fragment + " line 3: ", 0), 0u) << RegLastErrorText();
    // The damage stays with the classes root; another root reads as usual and simply lacks the
    // key.
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, u"Key", u"v", &text), ERROR_FILE_NOT_FOUND);
}

TEST_F(SystemHiveTest, ANamedPipeIsRefusedAtOnceWithItsPath) {
    // If an open does block, SIGALRM ends the process after 20 seconds.
    alarm(20);  // a blocking open would hang here
    const std::string pipe_fragment = SystemFolder() + "/pipe.reg";
    ASSERT_EQ(mkfifo(pipe_fragment.c_str(), 0644), 0);
    std::u16string text;
    EXPECT_EQ(RegGetString(HKEY_CLASSES_ROOT, u"Key", nullptr, &text), ERROR_BADKEY);
    EXPECT_EQ(RegLastErrorText(), pipe_fragment + ": not a regular file (a named pipe)");
    unlink(pipe_fragment.c_str());
    // The same rule holds for the user's own hive file, where a write must be refused as well as a
    // read.
    ASSERT_EQ(mkfifo(HivePath().c_str(), 0600), 0);
    EXPECT_EQ(RegGetString(HKEY_CURRENT_USER, u"Key", nullptr, &text), ERROR_BADKEY);
    EXPECT_EQ(RegSetString(HKEY_CURRENT_USER, u"Key", nullptr, u"x"), ERROR_BADKEY);
    EXPECT_EQ(RegLastErrorText(), HivePath() + ": not a regular file (a named pipe)");
    // Cancels the alarm, which would otherwise end the process during a later test.
    alarm(0);
}

TEST_F(SystemHiveTest, TheUsersClassesGoAboveTheSystemsAndMachineReadsSkipThem) {
    // The rest needs a user without root's rights, since root could write to a folder of mode
    // 0555. When the helper returns true, there is nothing left to do here.
    if (RanAsUnprivilegedUser()) return;
    Fragment("tarvix.reg", "[CLSID\\{C}\\InprocServer32]\n@=sz:\"/usr/lib/system.so\"\n");
    ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, u"CLSID\\{C}\\InprocServer32", nullptr, u"/home/me/user.so"),
              ERROR_SUCCESS);
    EXPECT_NE(ReadBytes(HivePath("HKEY_CLASSES_ROOT")).find("/home/me/user.so"), std::string::npos);
    EXPECT_EQ(Get(u"CLSID\\{C}\\InprocServer32", nullptr), u"/home/me/user.so");
    std::u16string machine;
    // Reads the system's text directly, past the user's class that hides it from ordinary reads.
    ASSERT_EQ(RegGetMachineString(u"CLSID\\{C}\\InprocServer32", nullptr, &machine), ERROR_SUCCESS);
    EXPECT_EQ(machine, u"/usr/lib/system.so");
    // Changes for the whole machine need the rights to its folder.
    chmod(SystemFolder().c_str(), 0555);
    // The switch stays in force between calls, so it is turned off again at the end; otherwise
    // later tests would not see the user's classes.
    RegUseMachineClasses(TRUE);
    EXPECT_EQ(Get(u"CLSID\\{C}\\InprocServer32", nullptr), u"/usr/lib/system.so");
    EXPECT_EQ(RegSetString(HKEY_CLASSES_ROOT, u"Other", nullptr, u"x"), ERROR_ACCESS_DENIED);
    EXPECT_NE(RegLastErrorText().find(SystemFolder()), std::string::npos) << RegLastErrorText();
    RegUseMachineClasses(FALSE);
}

// As root: only the system hive is read, and only files root owns and
// nobody else may write.
TEST_F(SystemHiveTest, AsRootOnlyTheSystemHiveAndOnlyRootsFilesAreRead) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    // The file is written directly, because as root a change through the API would go to the
    // system hive and not to the user's file.
    WriteBytes(HivePath("HKEY_CLASSES_ROOT"), "[FromUser]\n@=sz:\"user\"\n");
    Fragment("10-good.reg", "[Good]\n@=sz:\"root's\"\n");
    const std::string foreign = Fragment("20-foreign.reg", "[Foreign]\n@=sz:\"not root's\"\n");
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    const std::string writable = Fragment("30-writable.reg", "[Writable]\n@=sz:\"writable by others\"\n");
    // Fragment has just set 0644, so the looser mode has to be applied afterwards.
    ASSERT_EQ(chmod(writable.c_str(), 0666), 0);
    // Files that do not qualify are skipped without an error: their keys are missing, while the
    // good fragment beside them is still read.
    EXPECT_EQ(Get(u"FromUser", nullptr), u"<missing>");
    EXPECT_EQ(Get(u"Good", nullptr), u"root's");
    EXPECT_EQ(Get(u"Foreign", nullptr), u"<missing>");
    EXPECT_EQ(Get(u"Writable", nullptr), u"<missing>");
    // Changes go to the system hive's writable part.
    ASSERT_EQ(RegSetString(HKEY_CLASSES_ROOT, u"Made", nullptr, u"by root"), ERROR_SUCCESS);
    EXPECT_NE(ReadBytes(SystemFolder() + "/local.reg").find("by root"), std::string::npos);
}

}  // namespace

namespace {

// The system hive of an installation: PREFIX/lib/tarvix/registry.d and
// PREFIX/etc/tarvix/registry.d, PREFIX found from the platform library (here
// the build tree's), when no variable names a folder.
class InstalledSystemHiveTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        Dl_info info{};
        // Asks the dynamic linker which file the function RegRootKey was loaded from; that is the
        // platform library.
        ASSERT_NE(dladdr(reinterpret_cast<const void*>(&RegRootKey), &info), 0);
        // Symbolic links are resolved first, so that the parents are those of the real file. For
        // PREFIX/lib/NAME, the first parent is PREFIX/lib and the second PREFIX.
        const std::filesystem::path library = std::filesystem::canonical(info.dli_fname);
        const std::filesystem::path prefix = library.parent_path().parent_path();
        package_ = prefix / "lib/tarvix/registry.d";
        admin_ = prefix / "etc/tarvix/registry.d";
        // Fragments that were there before would mix with those of the test and change its
        // results.
        ASSERT_FALSE(std::filesystem::exists(package_)) << package_ << " is left from elsewhere";
        ASSERT_FALSE(std::filesystem::exists(admin_)) << admin_ << " is left from elsewhere";
        std::filesystem::create_directories(package_);
        std::filesystem::create_directories(admin_);
        for (const auto& folder : {package_, admin_}) chmod(folder.c_str(), 0755);
        if (const char* saved = std::getenv("XDG_CONFIG_HOME")) saved_config_ = saved;
        // A variable that names a folder would take the place of the one found from the library,
        // so both must be unset for this test.
        unsetenv("TARVIX_REGISTRY_DIR");
        unsetenv("TARVIX_SYSTEM_REGISTRY_DIR");
        // Sends the user's hives into the temporary folder of the fixture.
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    }
    void TearDown() override {
        // Empty means that SetUp found no earlier setting, so the variable is removed instead of
        // being set to an empty text.
        if (saved_config_.empty()) {
            unsetenv("XDG_CONFIG_HOME");
        } else {
            setenv("XDG_CONFIG_HOME", saved_config_.c_str(), 1);
        }
        // What SetUp made, and the folders above it that it left empty.
        for (const auto& folder : {package_, admin_}) {
            std::filesystem::remove_all(folder);
            std::error_code not_empty;
            // remove returns false for a folder that is not empty, and that ends the climb. After
            // registry.d is gone, etc/tarvix and then etc go if nothing else is in them; the
            // prefix stays because it holds the library.
            for (auto above = folder.parent_path(); std::filesystem::remove(above, not_empty);) above = above.parent_path();
        }
    }
    static void Write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file) << text;
        chmod(file.c_str(), 0644);
    }

    // Folder for the fragments of packages; a file in admin_ with the same name takes precedence.
    std::filesystem::path package_;
    std::filesystem::path admin_;
    std::string saved_config_;
};

TEST_F(InstalledSystemHiveTest, TheAdministratorsFileReplacesThePackagesOfTheSameName) {
    Write(package_ / "tarvix.reg", "[Masked]\n@=sz:\"package\"\n[FromPackage]\n");
    Write(package_ / "other.reg", "[Other]\n@=sz:\"other package\"\n");
    Write(admin_ / "tarvix.reg", "[Masked]\n@=sz:\"administrator\"\n");
    std::u16string text;
    ASSERT_EQ(RegGetString(HKEY_CLASSES_ROOT, u"Masked", nullptr, &text), ERROR_SUCCESS) << RegLastErrorText();
    EXPECT_EQ(text, u"administrator");
    // The administrator's file replaces the whole package file and is not merged with it, so a key
    // that only the masked file holds is gone. The fragment other.reg has no counterpart and stays
    // in force.
    EXPECT_EQ(RegGetString(HKEY_CLASSES_ROOT, u"FromPackage", nullptr, &text), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegGetString(HKEY_CLASSES_ROOT, u"Other", nullptr, &text), ERROR_SUCCESS);
    EXPECT_EQ(text, u"other package");
    // The user's hives are where XDG_CONFIG_HOME says.
    ASSERT_EQ(RegSetString(HKEY_CURRENT_USER, u"K", u"v", u"x"), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/tarvix/registry/HKEY_CURRENT_USER.reg"));
}

}  // namespace

namespace {

// A set-id process takes nothing from its caller's environment: its
// registry is not where TARVIX_REGISTRY_DIR or TARVIX_SYSTEM_REGISTRY_DIR
// point. Run as a set-user-id copy of this program, started by the user
// nobody, when the tests run as root.
TEST(SetIdRegistryTest, ASetIdProcessIgnoresTheRegistryVariables) {
    // The test plays two parts: started with this variable it is the child and makes the checks,
    // otherwise it prepares the copy and starts the child.
    if (std::getenv("TARVIX_TEST_SET_ID_CHILD") != nullptr) {
        // Confirms that the kernel really marked this start as set-id; without that, the checks
        // below would prove nothing.
        EXPECT_NE(getauxval(AT_SECURE), 0u);
        RegistryPlaces places;
        std::string error;
        LocateRegistry(&places, &error);
        EXPECT_TRUE(places.privileged);
        // The folder must not begin with the path that the parent passed in the variables.
        EXPECT_NE(places.user_folder.rfind("/tmp/chosen-by-caller", 0), 0u) << places.user_folder;
        EXPECT_NE(places.package_folder.rfind("/tmp/chosen-by-caller", 0), 0u) << places.package_folder;
        EXPECT_NE(places.admin_folder.rfind("/tmp/chosen-by-caller", 0), 0u) << places.admin_folder;
        return;
    }
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a set-user-id program";
    TempDir folder("setid");
    // The child starts under another user id, which must be able to pass through the folder to
    // reach the copy.
    chmod(folder.path().c_str(), 0755);
    const std::string copy = folder.File("registry_tests");
    std::filesystem::copy_file("/proc/self/exe", copy);
    // The 4 in front is the set-user-id bit. The copy was made by root and so belongs to root.
    ASSERT_EQ(chmod(copy.c_str(), 04755), 0);
    // setpriv switches to user and group 65534 first and then runs the copy, whose bit raises the
    // effective user to root again. Real and effective ids now differ, which is what makes the
    // start a set-id one. The filter limits the child to this test.
    const std::string command =
        "TARVIX_TEST_SET_ID_CHILD=1 TARVIX_REGISTRY_DIR=/tmp/chosen-by-caller "
        "TARVIX_SYSTEM_REGISTRY_DIR=/tmp/chosen-by-caller/system /usr/bin/setpriv --reuid=65534 --regid=65534 "
        "--clear-groups " +
        copy + " --gtest_filter=SetIdRegistryTest.* >/dev/null 2>&1";
    // The output of the child is discarded, so its exit status is the only sign: zero if its
    // checks passed.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
