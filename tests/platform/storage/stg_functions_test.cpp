// StgCreateDocfile, StgOpenStorage, StgIsStorageFile and StgSetTimes on the
// real file system: mode checks, file-level codes, exclusive opening across
// objects and processes, and file times.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/storage/internal/format.h"
#include "platform/storage/storage.h"
#include "tests/platform/storage/engine_fixture.h"

namespace {

using storage_test::kCreateRW;
using storage_test::kOpenRead;
using storage_test::kOpenRW;
using storage_test::TempDir;
using storage_test::U16;

// Drives the storage entry points against real files in a temporary directory, then checks the
// result through POSIX calls such as stat and access, through raw file bytes, or by opening the
// file again. The fixture turns short names into full paths and builds a closed one-stream file,
// which most tests start from. Two table-driven suites cover the mode argument of create and open.
// Tests that need a second process fork, report through the child's exit code, and leave the child
// by _exit so that it does not go on running the suite.
class StgTest : public testing::Test {
protected:
    // The Stg functions take a UTF-16 path. POSIX calls on the same file use dir_.File(file)
    // directly, so both forms must come from the same short name.
    std::u16string Name(const std::string& file) const { return U16(dir_.File(file)); }
    // A compound file with one stream "Data".
    std::u16string MakeFile(const std::string& file) {
        std::u16string name = Name(file);
        // root and data are released when this function returns, data first. The caller therefore
        // gets the name of a closed file; a reference kept here would make a later exclusive open
        // fail with STG_E_SHAREVIOLATION.
        ComPtr<IStorage> root;
        // The checks here are EXPECT because ASSERT needs a function that returns void.
        EXPECT_EQ(StgCreateDocfile(name.c_str(), kCreateRW, 0, root.Out()), S_OK);
        ComPtr<IStream> data;
        EXPECT_EQ(root->CreateStream(u"Data", kCreateRW, 0, 0, data.Out()), S_OK);
        // These five bytes are the content the file-size-limit test looks for after its child
        // process has failed.
        EXPECT_EQ(data->Write("hello", 5, nullptr), S_OK);
        return name;
    }
    // GoogleTest builds a new fixture object for each test, so each gets its own directory object
    // and names such as "f.cfb" can be used again.
    TempDir dir_;
};

// One row of the create and open mode tables. The result also decides whether an object must come
// back: a success code requires one, a failure code requires a null pointer.
struct ModeCase {
    // Becomes the last part of the test name, so it must be unique within its suite and hold
    // letters, digits or underscores.
    const char* label;
    DWORD mode;
    HRESULT result;
};

// GoogleTest finds this by argument type and prints the label for a failing case; without it the
// struct would be shown as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.label; }

// StgTest already derives from testing::Test, so the parameter is added with WithParamInterface.
// TestWithParam would bring in a second Test base.
class CreateModeTest : public StgTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(CreateModeTest, StgCreateDocfileChecksTheModeFirst) {
    // Nothing exists under this name, so a refusal comes from the mode and not from a file in the
    // way.
    std::u16string name = Name("new.cfb");
    ComPtr<IStorage> root;
    EXPECT_EQ(StgCreateDocfile(name.c_str(), GetParam().mode, 0, root.Out()), GetParam().result);
    // The out pointer must be set exactly when the call succeeds.
    EXPECT_EQ(SUCCEEDED(GetParam().result), static_cast<bool>(root));
}

// STGM_READ is zero, so a mode without access bits asks for reading: CreateExclusiveReadOnly has a
// share mode and still fails, while WriteOnly differs by its write bit and passes.
// ReadWriteAccessBoth sets both access bits, which is none of the three access modes.
// WithoutCreate succeeds because the name is free; FileLevelCodes uses the same mode on an
// existing file and gets STG_E_FILEALREADYEXISTS.
INSTANTIATE_TEST_SUITE_P(
    Modes, CreateModeTest,
    testing::Values(ModeCase{"Zero", 0, STG_E_INVALIDFLAG}, ModeCase{"CreateAlone", STGM_CREATE, STG_E_INVALIDFLAG},
                    ModeCase{"CreateReadWriteNoShare", STGM_CREATE | STGM_READWRITE, STG_E_INVALIDFLAG},
                    ModeCase{"CreateExclusiveReadOnly", STGM_CREATE | STGM_SHARE_EXCLUSIVE, STG_E_INVALIDFLAG},
                    ModeCase{"CreateDenyWriteReadWrite", STGM_CREATE | STGM_SHARE_DENY_WRITE | STGM_READWRITE,
                             STG_E_INVALIDFLAG},
                    ModeCase{"ExclusiveRead", STGM_SHARE_EXCLUSIVE | STGM_READ, STG_E_INVALIDFLAG},
                    ModeCase{"Priority", STGM_PRIORITY | kOpenRW, STG_E_INVALIDFLAG},
                    ModeCase{"UndefinedBit", kCreateRW | 0x800, STG_E_INVALIDFLAG},
                    ModeCase{"ReadWriteAccessBoth", kCreateRW | 0x3, STG_E_INVALIDFLAG},
                    ModeCase{"CreateAndConvert", kCreateRW | STGM_CONVERT, STG_E_INVALIDFLAG},
                    ModeCase{"DirectExclusive", kCreateRW, S_OK},
                    ModeCase{"WithoutCreate", kOpenRW, S_OK},
                    ModeCase{"WriteOnly", STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, S_OK}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.label); });

class OpenModeTest : public StgTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(OpenModeTest, StgOpenStorageChecksTheMode) {
    // A valid, closed file is there, so the mode alone decides the outcome.
    std::u16string name = MakeFile("f.cfb");
    ComPtr<IStorage> root;
    EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, GetParam().mode, nullptr, 0, root.Out()), GetParam().result);
    EXPECT_EQ(SUCCEEDED(GetParam().result), static_cast<bool>(root));
}

// Share and access are judged together. Deny-write passes with reading but fails with read-write,
// and exclusive passes with either. Priority, which creation refuses, is accepted here for
// reading. STGM_CREATE has no place in an open and is refused even though the rest of the mode is
// good.
INSTANTIATE_TEST_SUITE_P(
    Modes, OpenModeTest,
    testing::Values(ModeCase{"Zero", 0, STG_E_INVALIDFLAG}, ModeCase{"Create", kCreateRW, STG_E_INVALIDFLAG},
                    ModeCase{"DenyNoneRead", STGM_SHARE_DENY_NONE | STGM_READ, STG_E_INVALIDFLAG},
                    ModeCase{"DenyReadRead", STGM_SHARE_DENY_READ | STGM_READ, STG_E_INVALIDFLAG},
                    ModeCase{"DenyWriteReadWrite", STGM_SHARE_DENY_WRITE | STGM_READWRITE, STG_E_INVALIDFLAG},
                    ModeCase{"Transacted", kOpenRW | STGM_TRANSACTED, STG_E_INVALIDFLAG},
                    ModeCase{"ReadWriteExclusive", kOpenRW, S_OK},
                    ModeCase{"ReadDenyWrite", kOpenRead, S_OK},
                    ModeCase{"ReadExclusive", STGM_READ | STGM_SHARE_EXCLUSIVE, S_OK},
                    ModeCase{"ReadPriority", STGM_READ | STGM_PRIORITY, S_OK}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.label); });

TEST_F(StgTest, ArgumentChecks) {
    ComPtr<IStorage> root;
    std::u16string name = MakeFile("f.cfb");
    // A null name is legal for creation, where it asks for a temporary file, so the code has to
    // come from the zero mode.
    EXPECT_EQ(StgCreateDocfile(nullptr, 0, 0, root.Out()), STG_E_INVALIDFLAG) << "mode before name";
    EXPECT_EQ(StgCreateDocfile(Name("a.cfb").c_str(), kCreateRW, 0, nullptr), STG_E_INVALIDPOINTER);
    // The argument after the mode is reserved and must be zero; StgOpenStorage holds its own
    // reserved argument to the same rule below.
    EXPECT_EQ(StgCreateDocfile(Name("a.cfb").c_str(), kCreateRW, 1, root.Out()), STG_E_INVALIDPARAMETER);
    // Opening has no temporary-file meaning for a null name, so here it is an invalid name.
    EXPECT_EQ(StgOpenStorage(nullptr, nullptr, kOpenRW, nullptr, 0, root.Out()), STG_E_INVALIDNAME);
    EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, kOpenRW, nullptr, 0, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, kOpenRW, nullptr, 1, root.Out()), STG_E_INVALIDPARAMETER);
    EXPECT_EQ(StgIsStorageFile(nullptr), STG_E_INVALIDNAME);
}

TEST_F(StgTest, FileLevelCodes) {
    std::u16string name = MakeFile("f.cfb");
    ComPtr<IStorage> root;
    // Without STGM_CREATE an existing file is not replaced.
    EXPECT_EQ(StgCreateDocfile(name.c_str(), kOpenRW, 0, root.Out()), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(StgOpenStorage(Name("missing.cfb").c_str(), nullptr, kOpenRW, nullptr, 0, root.Out()),
              STG_E_FILENOTFOUND);
    EXPECT_NE(access(dir_.File("missing.cfb").c_str(), F_OK), 0) << "not created";
    // A missing folder has its own code, apart from a missing file in a folder that exists.
    // Creation reports it too, so it does not make folders on the way.
    EXPECT_EQ(StgOpenStorage(Name("no/such/folder.cfb").c_str(), nullptr, kOpenRW, nullptr, 0, root.Out()),
              STG_E_PATHNOTFOUND);
    EXPECT_EQ(StgCreateDocfile(Name("no/such/folder.cfb").c_str(), kCreateRW, 0, root.Out()), STG_E_PATHNOTFOUND);
    // The three contents are nothing at all, four bytes (shorter than the eight-byte signature)
    // and 4000 bytes without a signature. Opening answers each with STG_E_FILEALREADYEXISTS, the
    // code for a file that is there but is not a compound file.
    for (const std::vector<std::uint8_t>& content :
         {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'t', 'e', 'x', 't'}, storage_test::Pattern(4000, 1)}) {
        storage_test::WriteFileBytes(dir_.File("plain"), content);
        EXPECT_EQ(StgOpenStorage(Name("plain").c_str(), nullptr, kOpenRW, nullptr, 0, root.Out()),
                  STG_E_FILEALREADYEXISTS);
        EXPECT_EQ(storage_test::FileBytes(dir_.File("plain")), content) << "left untouched";
    }
    // A broken header after a good signature.
    std::vector<std::uint8_t> bytes = storage_test::FileBytes(dir_.File("f.cfb"));
    // Byte 30 lies past the eight signature bytes, so the file is still recognised as a compound
    // file and the failure moves on to STG_E_INVALIDHEADER.
    bytes[30] = 7;
    storage_test::WriteFileBytes(dir_.File("broken.cfb"), bytes);
    EXPECT_EQ(StgOpenStorage(Name("broken.cfb").c_str(), nullptr, kOpenRW, nullptr, 0, root.Out()),
              STG_E_INVALIDHEADER);
    // STGM_CREATE replaces an existing file.
    ASSERT_EQ(StgCreateDocfile(name.c_str(), kCreateRW, 0, root.Out()), S_OK);
    // The old stream must be gone: STG_E_FILENOTFOUND shows that the create started an empty
    // storage and did not open the old one.
    ComPtr<IStream> data;
    EXPECT_EQ(root->OpenStream(u"Data", nullptr, kOpenRW, 0, data.Out()), STG_E_FILENOTFOUND);
}

TEST_F(StgTest, AnOpenFileIsRefusedToEveryOtherOpener) {
    std::u16string name = MakeFile("f.cfb");
    // Taken before the refused calls, to show that a create with STGM_CREATE finds the file in use
    // before it cuts it to nothing.
    const std::vector<std::uint8_t> on_disk = storage_test::FileBytes(dir_.File("f.cfb"));
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, kOpenRW, nullptr, 0, root.Out()), S_OK);
    ComPtr<IStorage> second;
    EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, kOpenRW, nullptr, 0, second.Out()), STG_E_SHAREVIOLATION);
    EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, kOpenRead, nullptr, 0, second.Out()), STG_E_SHAREVIOLATION);
    EXPECT_EQ(StgCreateDocfile(name.c_str(), kCreateRW, 0, second.Out()), STG_E_SHAREVIOLATION);
    EXPECT_EQ(storage_test::FileBytes(dir_.File("f.cfb")), on_disk) << "the refused create did not truncate";
    EXPECT_EQ(StgIsStorageFile(name.c_str()), S_OK) << "a look at the signature is still allowed";

    // The second opener above shares this process with the first. The fork puts the same question
    // from another process while the parent still holds root.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        IStorage* other = nullptr;
        HRESULT hr = StgOpenStorage(name.c_str(), nullptr, kOpenRW, nullptr, 0, &other);
        // _exit skips destructors and exit handlers, so the child neither releases its copy of
        // root nor runs the remaining tests. Exit code 0 means the open was refused as expected.
        _exit(hr == STG_E_SHAREVIOLATION ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "another process is refused too";

    // An enumerator keeps the file open after the root goes.
    ComPtr<IEnumSTATSTG> items;
    // The enumerator holds its own reference to the open file. Releasing root is then not enough,
    // and the exclusive open succeeds only once items is released as well.
    ASSERT_EQ(root->EnumElements(0, nullptr, 0, items.Out()), S_OK);
    root.Reset();
    EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, kOpenRW, nullptr, 0, second.Out()), STG_E_SHAREVIOLATION);
    items.Reset();
    EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, kOpenRW, nullptr, 0, second.Out()), S_OK);
}

TEST_F(StgTest, ReadersShareAndKeepWritersOut) {
    std::u16string name = MakeFile("f.cfb");
    ComPtr<IStorage> reader;
    ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, kOpenRead, nullptr, 0, reader.Out()), S_OK);
    ComPtr<IStorage> another;
    EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, kOpenRead, nullptr, 0, another.Out()), S_OK);
    ComPtr<IStorage> writer;
    // Two readers are open at this point. The writer needs the file to itself, so it is refused.
    EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, kOpenRW, nullptr, 0, writer.Out()), STG_E_SHAREVIOLATION);
}

TEST_F(StgTest, IsStorageFile) {
    std::u16string name = MakeFile("f.cfb");
    storage_test::WriteFileBytes(dir_.File("empty"), {});
    // The first three signature bytes alone. A file too short to hold the signature gives S_FALSE,
    // a plain "no", and not an error.
    storage_test::WriteFileBytes(dir_.File("short"), {0xD0, 0xCF, 0x11});
    storage_test::WriteFileBytes(dir_.File("text"), {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    // Eight bytes are enough for a "yes": the check looks at the signature and does not need a
    // complete header behind it.
    std::vector<std::uint8_t> signature_only(storage::kSignature, storage::kSignature + 8);
    storage_test::WriteFileBytes(dir_.File("signature"), signature_only);
    EXPECT_EQ(StgIsStorageFile(name.c_str()), S_OK);
    EXPECT_EQ(StgIsStorageFile(Name("signature").c_str()), S_OK);
    EXPECT_EQ(StgIsStorageFile(Name("empty").c_str()), S_FALSE);
    EXPECT_EQ(StgIsStorageFile(Name("short").c_str()), S_FALSE);
    EXPECT_EQ(StgIsStorageFile(Name("text").c_str()), S_FALSE);
    EXPECT_EQ(StgIsStorageFile(Name("missing").c_str()), STG_E_FILENOTFOUND);
}

TEST_F(StgTest, SetTimesChangesTheFileSystemTimes) {
    std::u16string name = MakeFile("f.cfb");
    // 2001-09-09 01:46:40 UTC = Unix 1000000000.
    const std::uint64_t ticks = 116444736000000000ull + 1000000000ull * 10000000ull;
    // FILETIME counts 100-nanosecond ticks from 1601, and 116444736000000000 is the tick count at
    // the Unix epoch. The narrowing cast keeps the low 32 bits and the shift yields the high ones.
    const FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    // 50000000 ticks are five seconds, hence 1000000005 below. The sum is made before the split so
    // that a carry out of the low half reaches the high half.
    const FILETIME later{static_cast<DWORD>(ticks + 50000000), static_cast<DWORD>((ticks + 50000000) >> 32)};
    struct stat st;
    // The times are passed in the order creation, access, modification. stat is asked for the last
    // two.
    ASSERT_EQ(StgSetTimes(name.c_str(), &when, &when, &later), S_OK);
    ASSERT_EQ(stat(dir_.File("f.cfb").c_str(), &st), 0);
    EXPECT_EQ(st.st_atime, 1000000000);
    EXPECT_EQ(st.st_mtime, 1000000005);
    ASSERT_EQ(StgSetTimes(name.c_str(), nullptr, &later, nullptr), S_OK);
    ASSERT_EQ(stat(dir_.File("f.cfb").c_str(), &st), 0);
    EXPECT_EQ(st.st_atime, 1000000005);
    EXPECT_EQ(st.st_mtime, 1000000005) << "a null time is left alone";
    EXPECT_EQ(StgSetTimes(name.c_str(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(StgSetTimes(Name("missing").c_str(), nullptr, &when, nullptr), STG_E_FILENOTFOUND);
    // The root's Stat reports them.
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, kOpenRead, nullptr, 0, root.Out()), S_OK);
    STATSTG stat_out;
    // STATFLAG_NONAME leaves pwcsName unset, so there is no string to free.
    ASSERT_EQ(root->Stat(&stat_out, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat_out.mtime.dwLowDateTime, later.dwLowDateTime);
    EXPECT_EQ(stat_out.mtime.dwHighDateTime, later.dwHighDateTime);
}

// A zero FILETIME (what a caller passes for a date it could not convert)
// leaves that time unchanged, as a null pointer does.
TEST_F(StgTest, SetTimesLeavesAZeroTimeUnchanged) {
    std::u16string name = MakeFile("f.cfb");
    const std::uint64_t ticks = 116444736000000000ull + 1000000000ull * 10000000ull;
    const FILETIME when{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    const FILETIME zero{0, 0};
    struct stat st;
    // Gives both times a known value first, so that an unchanged time can be told from one set to
    // zero.
    ASSERT_EQ(StgSetTimes(name.c_str(), nullptr, &when, &when), S_OK);
    ASSERT_EQ(StgSetTimes(name.c_str(), &zero, &zero, &zero), S_OK);
    ASSERT_EQ(stat(dir_.File("f.cfb").c_str(), &st), 0);
    EXPECT_EQ(st.st_atime, 1000000000);
    EXPECT_EQ(st.st_mtime, 1000000000);
    const FILETIME later{static_cast<DWORD>(ticks + 50000000), static_cast<DWORD>((ticks + 50000000) >> 32)};
    ASSERT_EQ(StgSetTimes(name.c_str(), &zero, &zero, &later), S_OK);
    ASSERT_EQ(stat(dir_.File("f.cfb").c_str(), &st), 0);
    EXPECT_EQ(st.st_atime, 1000000000) << "the zero access time is left alone";
    EXPECT_EQ(st.st_mtime, 1000000005);
    // Zero times do not turn the call into a no-op: the missing file is still reported.
    EXPECT_EQ(StgSetTimes(Name("missing").c_str(), nullptr, &zero, &zero), STG_E_FILENOTFOUND);
}

TEST_F(StgTest, RootStatNameIsTheFullPathOfARelativeName) {
    MakeFile("rel.cfb");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    ComPtr<IStorage> root;
    HRESULT hr = StgOpenStorage(u"rel.cfb", nullptr, kOpenRead, nullptr, 0, root.Out());
    // Restored before hr is checked, because a failed assertion returns at once and would leave
    // later tests in the temporary directory. It also means that Stat runs from another directory
    // than the open did.
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_EQ(hr, S_OK);
    STATSTG stat;
    ASSERT_EQ(root->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    char resolved[4096];
    // The temporary directory may be reached through a symbolic link, while the reported name has
    // links resolved; realpath brings the expected value to the same form.
    ASSERT_NE(realpath(dir_.path().c_str(), resolved), nullptr);
    EXPECT_EQ(storage_test::Utf8(reinterpret_cast<char16_t*>(stat.pwcsName)), std::string(resolved) + "/rel.cfb");
    // The caller owns the name that Stat allocates and must free it with CoTaskMemFree.
    CoTaskMemFree(stat.pwcsName);
}

TEST_F(StgTest, TemporaryFilesAndDeleteOnRelease) {
    std::string path;
    {
        ComPtr<IStorage> root;
        // A null name makes the library choose the path, so the test has to learn it from Stat. It
        // copies the string before freeing it, since the path is needed again after the release.
        ASSERT_EQ(StgCreateDocfile(nullptr, kCreateRW | STGM_DELETEONRELEASE, 0, root.Out()), S_OK);
        STATSTG stat;
        ASSERT_EQ(root->Stat(&stat, STATFLAG_DEFAULT), S_OK);
        path = storage_test::Utf8(reinterpret_cast<char16_t*>(stat.pwcsName));
        CoTaskMemFree(stat.pwcsName);
        EXPECT_EQ(access(path.c_str(), F_OK), 0);
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0) << path;
}

TEST_F(StgTest, ConvertKeepsTheOldBytesAsContents) {
    const std::vector<std::uint8_t> old = storage_test::Pattern(10000, 3);
    storage_test::WriteFileBytes(dir_.File("old.bin"), old);
    ComPtr<IStorage> root;
    // Conversion reports STG_S_CONVERTED, a success code other than S_OK, so a caller comparing
    // with S_OK would take it for a failure.
    ASSERT_EQ(StgCreateDocfile(Name("old.bin").c_str(), kOpenRW | STGM_CONVERT, 0, root.Out()), STG_S_CONVERTED);
    ComPtr<IStream> contents;
    ASSERT_EQ(root->OpenStream(u"CONTENTS", nullptr, kOpenRW, 0, contents.Out()), S_OK);
    EXPECT_EQ(storage_test::ReadAll(contents.get()), old);
}

}  // namespace

namespace {

// A named pipe with no writer, a device: every entry point refuses them at
// once, before reading a byte (a blocking open would never return).
TEST_F(StgTest, SpecialFilesAreRefusedWithoutBlocking) {
    const std::string fifo = dir_.File("pipe");
    // Mode 0600 lets the owner read and write, so the refusal comes from the kind of file and not
    // from its permission bits.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/null")}) {
        const std::u16string name = U16(path);
        for (const DWORD mode : {kOpenRead, kOpenRW}) {
            ComPtr<IStorage> root;
            EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, mode, nullptr, 0, root.Out()), STG_E_ACCESSDENIED)
                << path << " mode " << mode;
        }
        EXPECT_EQ(StgIsStorageFile(name.c_str()), STG_E_ACCESSDENIED) << path;
    }
}

// A write past the process's file-size limit: the call fails with a full
// medium, the process lives on, and the file keeps its last state.
TEST_F(StgTest, AFileSizeLimitIsAFullMediumNotADeath) {
    const std::u16string name = MakeFile("limited.cfb");
    // The limit holds for the whole process, and a lowered hard limit cannot be raised again
    // without privilege, so it is set in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{64 * 1024, 64 * 1024};
        // Each step runs only while code is still 0, so the exit code names the first step that
        // failed: 10 the limit, 11 the open, 12 the create, 13 the write.
        int code = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? 0 : 10;
        ComPtr<IStorage> root;
        if (code == 0 && StgOpenStorage(name.c_str(), nullptr, kOpenRW, nullptr, 0, root.Out()) != S_OK) code = 11;
        ComPtr<IStream> big;
        if (code == 0 && root->CreateStream(u"Big", kCreateRW, 0, 0, big.Out()) != S_OK) code = 12;
        const std::vector<std::uint8_t> bytes = storage_test::Pattern(200000, 1);
        // 200000 bytes cannot fit under the limit of 65536. By default the system answers such a
        // write with SIGXFSZ, which kills the process; WIFEXITED in the parent shows that this did
        // not happen.
        if (code == 0 && big->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr) != STG_E_MEDIUMFULL)
            code = 13;
        // Released by hand because _exit runs no destructors; closing the file under the limit is
        // part of what the child tries out.
        big.Reset();
        root.Reset();
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, kOpenRead, nullptr, 0, root.Out()), S_OK);
    storage_test::Tree tree;
    ASSERT_EQ(storage_test::ReadTree(root.get(), &tree), S_OK);
    // Indexing a missing name yields an empty vector, so a lost stream fails this comparison just
    // as changed bytes do.
    EXPECT_EQ(tree.streams["Data"], std::vector<std::uint8_t>({'h', 'e', 'l', 'l', 'o'}));
}

}  // namespace
