// Opening for reading on the real file system: readers share a file and
// keep writers out across processes and links, a file the process may only
// read (or on a read-only file system) opens for reading, a read-only open
// changes no byte and no time, a file only read switches to a writable
// copy, and every refused open says why in its error object.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "platform/automation/automation.h"
#include "platform/automation/owned.h"
#include "platform/storage/check.h"
#include "platform/storage/os/file_system.h"
#include "platform/storage/storage.h"
#include "tests/platform/storage/engine_fixture.h"

namespace {

using storage_test::kChildRead;
using storage_test::kCreateRW;
using storage_test::kOpenRead;
using storage_test::kOpenRW;
using storage_test::TempDir;
using storage_test::U16;

// Exit status of a child that could not set up its surroundings. It is far from the small numbers
// the bodies return for a failed step, and from the -1 of InChild.
constexpr int kSkipped = 77;
constexpr uid_t kNobody = 65534;

// Runs `body` in a child process; its return value is the exit status.
int InChild(const std::function<int()>& body) {
    // A failed EXPECT in the child would count only in the child's copy of gtest, so a body
    // reports through its return value. _exit leaves without running exit handlers or destroying
    // the objects copied from the parent, such as its TempDir.
    pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    // -1 covers a failed fork and a child ended by a signal. An exit status is 0 to 255, so the
    // two cannot be confused.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Becomes the unprivileged user "nobody"; false when the process may not.
bool BecomeNobody() { return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0; }

// The description of the thread's error object, or "(none)".
std::string PostedDescription() {
    ComPtr<IErrorInfo> info;
    // By the COM rule this call hands the error object over and clears it, so a description can be
    // asked for once per failure.
    if (GetErrorInfo(0, info.Out()) != S_OK) return "(none)";
    OwnedBstr description;
    info->GetDescription(description.Out());
    // A null BSTR stands for an empty string, which keeps an object without a text apart from
    // "(none)".
    return storage_test::Utf8(description.get() == nullptr ? u"" : description.get());
}

// Goes through the public entry point, so the codes and error objects checked here are the ones a
// caller of the API gets.
HRESULT Open(const std::string& path, DWORD mode, ComPtr<IStorage>* root) {
    return StgOpenStorage(U16(path).c_str(), nullptr, mode, nullptr, 0, root->Out());
}

// A compound file with a stream "Data" ("hello") and a storage "Sub"
// holding a stream "Inner".
void MakeFile(const std::string& path) {
    // The objects are released in reverse order at the end of the function, the root last. The
    // file is then closed, and a caller can open it in another mode at once.
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(U16(path).c_str(), kCreateRW, 0, root.Out()), S_OK);
    ComPtr<IStream> data;
    ASSERT_EQ(root->CreateStream(u"Data", kCreateRW, 0, 0, data.Out()), S_OK);
    ASSERT_EQ(data->Write("hello", 5, nullptr), S_OK);
    ComPtr<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"Sub", kCreateRW, 0, 0, sub.Out()), S_OK);
    ComPtr<IStream> inner;
    ASSERT_EQ(sub->CreateStream(u"Inner", kCreateRW, 0, 0, inner.Out()), S_OK);
    // 10000 bytes are above the format's 4096-byte limit for small streams, so "Inner" gets a
    // chain of ordinary sectors, while the five bytes of "Data" go into the mini stream.
    const std::vector<std::uint8_t> bytes = storage_test::Pattern(10000, 3);
    ASSERT_EQ(inner->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
}

// What a file's evidence is: its bytes and what stat says of it.
struct Evidence {
    std::vector<std::uint8_t> bytes;
    // Zeroed, so after a failed stat the size is 0 and not a random number handed to resize.
    struct stat st {};
};

// Read without moving the access time (the test runs as the file's owner).
Evidence Take(const std::string& path) {
    Evidence e;
    // The times are noted before the file is read here, so they are the ones left by whatever ran
    // earlier.
    EXPECT_EQ(stat(path.c_str(), &e.st), 0) << path;
    const int fd = open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    e.bytes.resize(static_cast<std::size_t>(e.st.st_size));
    EXPECT_EQ(pread(fd, e.bytes.data(), e.bytes.size(), 0), static_cast<ssize_t>(e.bytes.size()));
    close(fd);
    return e;
}

// Nanoseconds count as well, so a change within the same second can still show.
bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

void ExpectUnchanged(const Evidence& before, const std::string& path) {
    const Evidence after = Take(path);
    EXPECT_EQ(after.bytes, before.bytes) << path;
    EXPECT_EQ(after.st.st_size, before.st.st_size) << path;
    EXPECT_TRUE(SameTime(after.st.st_mtim, before.st.st_mtim)) << path << ": modification time";
    // A program can set the other two times back with utimensat, but that call itself moves this
    // one. It therefore also shows a write whose traces were covered by restoring the times.
    EXPECT_TRUE(SameTime(after.st.st_ctim, before.st.st_ctim)) << path << ": inode change time";
    // This tells most after MakeAccessTimeOld; otherwise relatime might leave the access time
    // alone even though the file was read normally.
    EXPECT_TRUE(SameTime(after.st.st_atim, before.st.st_atim)) << path << ": access time";
}

// Opens the file for reading, walks every storage, reads every stream and
// closes it; S_OK or the first failure.
HRESULT ReadWhole(const std::string& path) {
    ComPtr<IStorage> root;
    if (HRESULT hr = Open(path, kOpenRead, &root); FAILED(hr)) return hr;
    storage_test::Tree tree;
    // The tree is thrown away: callers want the code and the effect on the file. The root is
    // released on return, so a later comparison also covers what closing does.
    return storage_test::ReadTree(root.get(), &tree);
}

// Sets the access time well before the modification time, so that a file
// system's relatime rule would move it at the next read.
void MakeAccessTimeOld(const std::string& path) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The first entry is the access time, the second the modification time. With a modification
    // time of 1000000 they become 900000 and 950000: access is older than modification, which is
    // what relatime looks for.
    timespec times[2] = {{st.st_mtim.tv_sec - 100000, 0}, {st.st_mtim.tv_sec - 50000, 0}};
    // Setting the times moves the inode change time to now, so this has to come before the Take()
    // that a test compares with.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// --- Readers and writers across two processes, through links ---

enum class Via { kSameName, kHardLink, kSymbolicLink };

// The first opener uses the file's own name; `via` says by which name the second one comes.
struct SharingCase {
    const char* label;
    DWORD first;   // held by this process
    DWORD second;  // asked for by another process
    // Concerns the second open alone; the first has to succeed in every case.
    HRESULT result;
    Via via;
};

// gtest finds this by the argument's type. Without it a failure would print the case as raw bytes.
void PrintTo(const SharingCase& c, std::ostream* os) { *os << c.label; }

class SharingTest : public testing::TestWithParam<SharingCase> {
protected:
    // gtest builds a new fixture for each case, so the links and files of one case never meet
    // those of another.
    TempDir dir_;
};

TEST_P(SharingTest, TheSecondOpenerGetsWhatTheFirstAllows) {
    const SharingCase& c = GetParam();
    const std::string file = dir_.File("f.cfb");
    MakeFile(file);
    std::string other = file;
    if (c.via == Via::kHardLink) {
        other = dir_.File("hard.cfb");
        // Two names for one inode: a lock kept by path name would miss the conflict.
        ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
    } else if (c.via == Via::kSymbolicLink) {
        other = dir_.File("symbolic.cfb");
        ASSERT_EQ(symlink(file.c_str(), other.c_str()), 0);
    }
    ComPtr<IStorage> held;
    // `held` lives to the end of the test, so the file is still open here while the child tries.
    ASSERT_EQ(Open(file, c.first, &held), S_OK);
    // Read once the first opener is in place, so a difference at the end comes from what followed.
    const std::vector<std::uint8_t> bytes = storage_test::FileBytes(file);
    const int status = InChild([&] {
        ComPtr<IStorage> root;
        const HRESULT hr = Open(other, c.second, &root);
        if (hr != c.result) return 1;
        // The stream returned by the lambda is a temporary that lives to the end of the whole
        // comparison, so the raw pointer from get() stays valid while ReadAll uses it.
        if (SUCCEEDED(hr)) return storage_test::ReadAll([&] {
                                       ComPtr<IStream> data;
                                       root->OpenStream(u"Data", nullptr, kChildRead, 0, data.Out());
                                       return data;
                                   }().get()) == std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}
                                       ? 0
                                       : 2;
        // The message must name the path the second opener gave, not the one the file was first
        // opened by. For a hard link that is "hard.cfb", not "f.cfb".
        return PostedDescription() == other + ": is open in another program" ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "1: wrong code, 2: wrong contents, 3: wrong description";
    EXPECT_EQ(storage_test::FileBytes(file), bytes);
}

// Only two readers get along; each pair with a writer in it is refused, whichever came first and
// whichever name was used. The labels become test names, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(
    Modes, SharingTest,
    testing::Values(SharingCase{"ReaderThenReader", kOpenRead, kOpenRead, S_OK, Via::kSameName},
                    SharingCase{"ReaderThenWriter", kOpenRead, kOpenRW, STG_E_SHAREVIOLATION, Via::kSameName},
                    SharingCase{"WriterThenReader", kOpenRW, kOpenRead, STG_E_SHAREVIOLATION, Via::kSameName},
                    SharingCase{"WriterThenWriter", kOpenRW, kOpenRW, STG_E_SHAREVIOLATION, Via::kSameName},
                    SharingCase{"ReaderThenReaderByHardLink", kOpenRead, kOpenRead, S_OK, Via::kHardLink},
                    SharingCase{"ReaderThenWriterByHardLink", kOpenRead, kOpenRW, STG_E_SHAREVIOLATION,
                                Via::kHardLink},
                    SharingCase{"WriterThenReaderByHardLink", kOpenRW, kOpenRead, STG_E_SHAREVIOLATION,
                                Via::kHardLink},
                    SharingCase{"ReaderThenReaderBySymbolicLink", kOpenRead, kOpenRead, S_OK, Via::kSymbolicLink},
                    SharingCase{"ReaderThenWriterBySymbolicLink", kOpenRead, kOpenRW, STG_E_SHAREVIOLATION,
                                Via::kSymbolicLink},
                    SharingCase{"WriterThenReaderBySymbolicLink", kOpenRW, kOpenRead, STG_E_SHAREVIOLATION,
                                Via::kSymbolicLink}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SharingRules, ACreateOverAReadFileIsRefusedAndTruncatesNothing) {
    TempDir dir;
    const std::string file = dir.File("f.cfb");
    MakeFile(file);
    ComPtr<IStorage> reader;
    ASSERT_EQ(Open(file, kOpenRead, &reader), S_OK);
    const std::vector<std::uint8_t> bytes = storage_test::FileBytes(file);
    ComPtr<IStorage> created;
    // The lock has to be won before anything is cut: in the other order a refused create would
    // already have emptied the file under its reader.
    EXPECT_EQ(StgCreateDocfile(U16(file).c_str(), kCreateRW, 0, created.Out()), STG_E_SHAREVIOLATION);
    EXPECT_EQ(PostedDescription(), file + ": is open in another program");
    EXPECT_EQ(storage_test::FileBytes(file), bytes);
    ComPtr<IStorage> shared;
    EXPECT_EQ(Open(file, STGM_READ | STGM_SHARE_DENY_NONE, &shared), STG_E_INVALIDFLAG)
        << "deny-none stays refused in direct mode";
}

// --- Files the process may not write ---

TEST(ReadOnlyFiles, AFileOfMode444OpensForReadingAsAnUnprivilegedUser) {
    // Root passes over the mode bits, so the refusals below can be seen only by a process that has
    // given root up.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    TempDir dir;
    // Another user needs search permission on the folder; without it even the file of mode 0444
    // would be out of reach.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string file = dir.File("evidence.cfb");
    const std::string secret = dir.File("secret.cfb");
    MakeFile(file);
    MakeFile(secret);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    // Neither readable nor writable, to show that the hint about opening read-only is left out
    // when reading would fail too.
    ASSERT_EQ(chmod(secret.c_str(), 0000), 0);
    // Comes after chmod and before Take(): both chmod and setting the times move the inode change
    // time, which is compared at the end.
    MakeAccessTimeOld(file);
    const Evidence before = Take(file);
    const int status = InChild([&] {
        // Giving up root cannot be taken back, so it happens in the child. The parent stays root
        // and can still read the evidence with O_NOATIME.
        if (!BecomeNobody()) return kSkipped;
        ComPtr<IStorage> writer;
        if (Open(file, kOpenRW, &writer) != STG_E_ACCESSDENIED) return 1;
        if (PostedDescription() != file + ": permission denied (it can be opened read-only)") return 2;
        if (Open(secret, kOpenRead, &writer) != STG_E_ACCESSDENIED) return 3;
        if (PostedDescription() != secret + ": permission denied") return 4;
        if (ReadWhole(file) != S_OK) return 5;
        ComPtr<IStorage> first;
        ComPtr<IStorage> second;
        // Two readers at once: the shared lock must be available to a process that has no write
        // permission.
        if (Open(file, kOpenRead, &first) != S_OK || Open(file, kOpenRead, &second) != S_OK) return 6;
        return 0;
    });
    // The skip is declared in the parent, because one declared in the child would be lost with it.
    if (status == kSkipped) GTEST_SKIP() << "this machine does not let the test become user nobody";
    EXPECT_EQ(status, 0) << "1/3: wrong code, 2/4: wrong description, 5/6: reading failed";
    // Not the owner, so without O_NOATIME: the file system's rule may have
    // moved the access time; nothing else moved.
    const Evidence after = Take(file);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_TRUE(SameTime(after.st.st_mtim, before.st.st_mtim));
    EXPECT_TRUE(SameTime(after.st.st_ctim, before.st.st_ctim));
}

TEST(ReadOnlyFiles, AFileOnAReadOnlyMountOpensForReading) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    TempDir dir;
    const std::string source = dir.File("source");
    const std::string mounted = dir.File("mounted");
    ASSERT_TRUE(std::filesystem::create_directory(source));
    ASSERT_TRUE(std::filesystem::create_directory(mounted));
    MakeFile(source + "/f.cfb");
    const Evidence before = Take(source + "/f.cfb");
    const std::string file = mounted + "/f.cfb";
    // Making the mounts private first keeps the new one from spreading to the parent's namespace.
    // The bind mount needs a second call to become read-only, as the first does not apply that
    // flag.
    const int status = InChild([&] {
        // A mount namespace of its own, so the mount dies with the child.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return kSkipped;
        ComPtr<IStorage> writer;
        // The process is root here, so mode bits play no part and the refusal comes from the
        // mount. It has its own code, apart from the one for missing permission.
        if (Open(file, kOpenRW, &writer) != STG_E_DISKISWRITEPROTECTED) return 1;
        if (PostedDescription() != file + ": is on a read-only file system (it can be opened read-only)") return 2;
        if (ReadWhole(file) != S_OK) return 3;
        ComPtr<IStorage> reader;
        if (Open(file, kOpenRead, &reader) != S_OK) return 3;
        ComPtr<IStream> data;
        // This refusal comes from an object opened for reading, so the code is access denied and
        // not write-protected.
        if (reader->CreateStream(u"New", kCreateRW, 0, 0, data.Out()) != STG_E_ACCESSDENIED) return 4;
        return 0;
    });
    if (status == kSkipped) GTEST_SKIP() << "this machine does not allow a read-only bind mount here";
    EXPECT_EQ(status, 0) << "1: wrong code, 2: wrong description, 3: reading failed, 4: a change was let through";
    // Checked through the source folder, since in the parent's namespace nothing is mounted on the
    // other one.
    ExpectUnchanged(before, source + "/f.cfb");
}

// --- The evidence guarantee ---

class EvidenceTest : public testing::TestWithParam<std::string> {};

TEST_P(EvidenceTest, ReadingEverythingChangesNoByteAndNoTime) {
    const std::string original = storage_test::CorpusDir() + "/" + GetParam();
    if (!std::filesystem::exists(original)) GTEST_SKIP() << "corpus not present: " << original;
    TempDir dir;
    const std::string file = dir.File("evidence");
    // Works on a copy, so the corpus is left alone and the test owns the file, as O_NOATIME
    // requires of an unprivileged user.
    storage_test::WriteFileBytes(file, storage_test::FileBytes(original));
    MakeAccessTimeOld(file);
    const Evidence before = Take(file);
    const HRESULT hr = ReadWhole(file);
    // rfind from position 0 asks whether the name starts with "real/". Those files must read
    // without error; a malformed one may end with any code, but has to stay unchanged just the
    // same.
    if (GetParam().rfind("real/", 0) == 0) {
        EXPECT_EQ(hr, S_OK);
    }
    ExpectUnchanged(before, file);
}

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    for (const char* folder : {"real", "malformed"}) {
        // With an error code a missing folder gives an empty walk instead of an exception, which
        // would otherwise strike while gtest is still registering tests.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(storage_test::CorpusDir() + "/" + folder, ignored))
            if (entry.path().extension() != ".json") files.push_back(std::string(folder) + "/" + entry.path().filename().string());
    }
    // A directory is listed in no fixed order; sorting keeps the order of the cases the same from
    // run to run.
    std::sort(files.begin(), files.end());
    return files;
}

INSTANTIATE_TEST_SUITE_P(Corpus, EvidenceTest, testing::ValuesIn(CorpusFiles()), [](const auto& info) {
    std::string name = info.param;
    // gtest takes only letters, digits and underscores in a name: "real/a-b.doc" becomes
    // "real_a_b_doc". Corpus names that differ in punctuation alone would collide, and gtest
    // refuses duplicates.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// --- Switching a file only read to a writable copy ---

TEST(SwitchFromReading, TheCopyIsWritableThroughTheObjectsOpenOnItAndTheOriginalIsLetGo) {
    TempDir dir;
    const std::string file = dir.File("f.cfb");
    const std::string copy = dir.File("copy.cfb");
    MakeFile(file);
    const std::vector<std::uint8_t> bytes = storage_test::FileBytes(file);
    ComPtr<IStorage> root;
    ASSERT_EQ(Open(file, kOpenRead, &root), S_OK);
    ComPtr<IStream> data;
    ASSERT_EQ(root->OpenStream(u"Data", nullptr, kChildRead, 0, data.Out()), S_OK);
    ComPtr<IStorage> sub;
    ASSERT_EQ(root->OpenStorage(u"Sub", nullptr, kChildRead, nullptr, 0, sub.Out()), S_OK);
    ComPtr<IStream> inner;
    ASSERT_EQ(sub->OpenStream(u"Inner", nullptr, kChildRead, 0, inner.Out()), S_OK);
    // Besides filling the cache this moves the stream to position 100, where the write after the
    // switch will start.
    std::uint8_t first[100];
    ASSERT_EQ(inner->Read(first, sizeof first, nullptr), S_OK) << "a chain cached while reading";
    // Refused before the switch; the same object has to accept the same call afterwards.
    EXPECT_EQ(data->Write("HELLO", 5, nullptr), STG_E_ACCESSDENIED);

    ComPtr<IRootStorage> switcher;
    ASSERT_EQ(root->QueryInterface(IID_IRootStorage, switcher.OutVoid()), S_OK);
    // SwitchToFile takes a pointer to writable characters, so the name needs a variable of its
    // own.
    std::u16string target = U16(copy);
    ASSERT_EQ(switcher->SwitchToFile(target.data()), S_OK);

    STATSTG stat{};
    ASSERT_EQ(root->Stat(&stat, STATFLAG_NONAME), S_OK);
    // The root was opened for reading; its reported mode has to follow the switch, and so does
    // that of the stream opened before it.
    EXPECT_EQ(stat.grfMode, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
    ASSERT_EQ(data->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.grfMode, STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
    ASSERT_EQ(data->Write("HELLO", 5, nullptr), S_OK);
    const std::vector<std::uint8_t> grown = storage_test::Pattern(20000, 5);
    // Starts at position 100 and ends at 20100, so it overwrites 9900 old bytes and grows the
    // stream by 10100, on a chain first read from the original file.
    ASSERT_EQ(inner->Write(grown.data(), static_cast<ULONG>(grown.size()), nullptr), S_OK);
    ComPtr<IStream> added;
    ASSERT_EQ(sub->CreateStream(u"Added", kCreateRW, 0, 0, added.Out()), S_OK);

    // The original is let go, unchanged: a writer may have it now.
    EXPECT_EQ(storage_test::FileBytes(file), bytes);
    ComPtr<IStorage> writer;
    EXPECT_EQ(Open(file, kOpenRW, &writer), S_OK);
    writer.Reset();
    ComPtr<IStorage> other;
    EXPECT_EQ(Open(copy, kOpenRead, &other), STG_E_SHAREVIOLATION) << "the copy is held exclusively";

    // Every object on the copy is let go, children before the root, because one left over could
    // keep the file held and the check and the open below need it free.
    data.Reset();
    inner.Reset();
    added.Reset();
    sub.Reset();
    switcher.Reset();
    root.Reset();
    // The check returns its findings as text, so an empty list means it found nothing wrong.
    EXPECT_EQ(storage::CheckCompoundFile(storage::DefaultFileSystem(), copy), std::vector<std::string>{});
    ASSERT_EQ(Open(copy, kOpenRead, &other), S_OK);
    storage_test::Tree tree;
    ASSERT_EQ(storage_test::ReadTree(other.get(), &tree), S_OK);
    EXPECT_EQ(tree.streams["Data"], (std::vector<std::uint8_t>{'H', 'E', 'L', 'L', 'O'}));
    EXPECT_EQ(tree.streams["Sub/Inner"].size(), 20100u);
    // The first 100 bytes are still the old ones, so the new data is looked for behind them.
    EXPECT_TRUE(std::equal(grown.begin(), grown.end(), tree.streams["Sub/Inner"].begin() + 100));
    EXPECT_EQ(tree.streams.count("Sub/Added"), 1u);
}

// --- What a refused open says ---

struct DiagnosticCase {
    const char* label;
    std::function<void(const std::string& path)> make;  // what stands at the path
    DWORD mode;
    HRESULT result;
    // The text after the path; the test puts the path and a colon in front.
    const char* reason;
};

void PrintTo(const DiagnosticCase& c, std::ostream* os) { *os << c.label; }

class DiagnosticTest : public testing::TestWithParam<DiagnosticCase> {};

// Lets a case give its content as a braced list; an empty list makes an empty file.
void Bytes(const std::string& path, std::vector<std::uint8_t> bytes) { storage_test::WriteFileBytes(path, bytes); }

TEST_P(DiagnosticTest, TheCodeStaysAndTheErrorObjectSaysWhatHappened) {
    const DiagnosticCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("target");
    c.make(path);
    std::error_code ignored;
    // is_regular_file follows links, hence the second test. Folders, links and missing files have
    // no bytes to compare, so for them only the code and the text are checked.
    const bool regular = std::filesystem::is_regular_file(path, ignored) && !std::filesystem::is_symlink(path);
    const std::vector<std::uint8_t> before = regular ? storage_test::FileBytes(path) : std::vector<std::uint8_t>{};
    // Clears what setup or an earlier test may have posted, so an old description cannot pass for
    // the one expected from this open.
    SetErrorInfo(0, nullptr);
    ComPtr<IStorage> root;
    EXPECT_EQ(Open(path, c.mode, &root), c.result);
    EXPECT_EQ(PostedDescription(), path + ": " + c.reason);
    if (regular) {
        EXPECT_EQ(storage_test::FileBytes(path), before) << "left as it was";
    }
}

// Content that is no compound file gives the same code and text for reading and for writing. A
// file with the right signature but a bad header is told apart as damaged, with the failed check
// named.
INSTANTIATE_TEST_SUITE_P(
    Causes, DiagnosticTest,
    testing::Values(
        DiagnosticCase{"TextFile", [](const std::string& p) { Bytes(p, {'n', 'o', 't', 'e', 's', '\n'}); }, kOpenRW,
                       STG_E_FILEALREADYEXISTS, "not a compound file"},
        DiagnosticCase{"TextFileRead", [](const std::string& p) { Bytes(p, {'n', 'o', 't', 'e', 's', '\n'}); },
                       kOpenRead, STG_E_FILEALREADYEXISTS, "not a compound file"},
        DiagnosticCase{"EmptyFile", [](const std::string& p) { Bytes(p, {}); }, kOpenRead, STG_E_FILEALREADYEXISTS,
                       "not a compound file"},
        DiagnosticCase{"Picture",
                       [](const std::string& p) {
                           std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
                           // Padded beyond the 512 bytes of a header, so the file is refused for
                           // its content and not for being too short.
                           png.resize(2048, 0);
                           Bytes(p, png);
                       },
                       kOpenRW, STG_E_FILEALREADYEXISTS, "not a compound file"},
        DiagnosticCase{"Missing", [](const std::string&) {}, kOpenRead, STG_E_FILENOTFOUND, "no such file"},
        DiagnosticCase{"Folder", [](const std::string& p) { std::filesystem::create_directory(p); }, kOpenRW,
                       STG_E_ACCESSDENIED, "is a folder"},
        DiagnosticCase{"FolderRead", [](const std::string& p) { std::filesystem::create_directory(p); }, kOpenRead,
                       STG_E_ACCESSDENIED, "is a folder"},
        DiagnosticCase{"Device", [](const std::string& p) { std::filesystem::create_symlink("/dev/null", p); },
                       kOpenRead, STG_E_ACCESSDENIED, "is not a regular file"},
        DiagnosticCase{"DanglingLink",
                       [](const std::string& p) { std::filesystem::create_symlink(p + ".gone", p); }, kOpenRead,
                       STG_E_FILENOTFOUND, "no such file"},
        DiagnosticCase{"DamagedHeader",
                       [](const std::string& p) {
                           MakeFile(p);
                           std::vector<std::uint8_t> bytes = storage_test::FileBytes(p);
                           // Only the low byte of the shift changes, which in the format is 9 or
                           // 12. The signature stays, so the file still counts as a compound file,
                           // though a damaged one.
                           bytes[0x1E] = 30;  // a sector shift no version has
                           Bytes(p, bytes);
                       },
                       kOpenRead, STG_E_INVALIDHEADER,
                       "a damaged compound file: header: signature, byte order, version or sector shift is not the "
                       "format's"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Diagnostics, AMissingFolderAndAFileHeldOpenSaySo) {
    TempDir dir;
    // The folder is missing and not just the file, which has a code and a text of its own for
    // opening as well as creating.
    const std::string deep = dir.File("no-folder/f.cfb");
    ComPtr<IStorage> root;
    EXPECT_EQ(Open(deep, kOpenRead, &root), STG_E_PATHNOTFOUND);
    EXPECT_EQ(PostedDescription(), deep + ": no such folder");
    EXPECT_EQ(StgCreateDocfile(U16(deep).c_str(), kCreateRW, 0, root.Out()), STG_E_PATHNOTFOUND);
    EXPECT_EQ(PostedDescription(), deep + ": no such folder");

    const std::string file = dir.File("f.cfb");
    MakeFile(file);
    ComPtr<IStorage> writer;
    ASSERT_EQ(Open(file, kOpenRW, &writer), S_OK);
    // Both opens are made by this process and still exclude each other; a lock belonging to the
    // process as a whole would let the second one through.
    EXPECT_EQ(Open(file, kOpenRead, &root), STG_E_SHAREVIOLATION);
    EXPECT_EQ(PostedDescription(), file + ": is open in another program");
    // kOpenRW does not ask to replace an existing file, so the answer is that it exists, even
    // though `writer` also holds it open.
    EXPECT_EQ(StgCreateDocfile(U16(dir.File("f.cfb")).c_str(), kOpenRW, 0, root.Out()), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(PostedDescription(), file + ": already exists");

    // A refusal with no cause to tell leaves no stale record behind.
    EXPECT_EQ(Open(file, STGM_READ | STGM_SHARE_DENY_NONE, &root), STG_E_INVALIDFLAG);
    EXPECT_EQ(PostedDescription(), "(none)");
}

}  // namespace
