// Real compound files written by other programs, through the library as a
// client sees it: opened with SSFile (on a copy, the corpus is read-only),
// walked with EnumElements, every stream read with Read and compared with
// the SHA-256 that the corpus lists; the installer file's stream names,
// outside Windows-1252, listed, opened, renamed and deleted by name.
#include <filesystem>
#include <map>

#include "tests/library/stream_test_support.h"
#include "tests/platform/storage/storage_test_support.h"

namespace {

// The records of EnumElements: name (UTF-8) -> type.
std::map<std::string, EnumSSElementType> Children(ISSStorage* storage, HRESULT* hr) {
    // On failure the map is empty and the code is in *hr, so a caller must look at *hr to tell an
    // empty storage from a failed call.
    std::map<std::string, EnumSSElementType> children;
    OwnedVariant list;
    *hr = storage->EnumElements(list.Out());
    if (FAILED(*hr)) return children;
    // An empty array has the upper bound -1, so the loop below does not run; starting from -1
    // gives the same when the bound cannot be read.
    LONG upper = -1;
    SafeArrayGetUBound(list.parray, 1, &upper);
    for (LONG i = 0; i <= upper; ++i) {
        OwnedVariant element;
        SafeArrayGetElement(list.parray, &i, element.Out());
        ComPtr<ISSElementInfo> record;
        // The array holds objects as IDispatch pointers; name and type come from the
        // ISSElementInfo interface of the same object.
        element.pdispVal->QueryInterface(IID_ISSElementInfo, record.OutVoid());
        OwnedBstr name;
        record->get_Name(name.Out());
        EnumSSElementType type = eetUnknown;
        record->get_Type(&type);
        children[Utf16ToUtf8(name.View())] = type;
    }
    return children;
}

// Every stream below `storage` (paths joined with "/") with the SHA-256 of
// the bytes Read gave; the first failing call ends the walk with its code.
HRESULT Walk(ISSStorage* storage, const std::string& prefix, std::map<std::string, std::string>* streams) {
    HRESULT hr = S_OK;
    // Children runs once, before the first round, and sets hr. If it fails, the map is empty, the
    // loop is skipped and the return at the end passes its code on.
    for (const auto& [name, type] : Children(storage, &hr)) {
        OwnedBstr wide = Bstr(Utf8ToUtf16(name));
        if (type == eetStorage) {
            ComPtr<ISSStorage> child;
            hr = storage->OpenStorage(wide.get(), child.Out());
            // The prefix grows with each level, so stream "B" in storage "A" is filed as "A/B",
            // the form in which the corpus lists its paths.
            if (SUCCEEDED(hr)) hr = Walk(child.get(), prefix + name + "/", streams);
        } else {
            ComPtr<ISSStream> child;
            hr = storage->OpenStream(wide.get(), child.Out());
            ComPtr<ISSElementInfo> record;
            // Each step runs only if the one before succeeded, so hr keeps the first failure. The
            // size from Stat decides how much Read is asked for, which makes the hash cover the
            // whole stream in one call.
            if (SUCCEEDED(hr)) hr = child->Stat(record.Out());
            LONG size = 0;
            if (SUCCEEDED(hr)) hr = record->get_Size(&size);
            OwnedVariant bytes;
            if (SUCCEEDED(hr)) hr = child->Read(size, bytes.Out());
            if (SUCCEEDED(hr)) {
                void* data = nullptr;
                // Locks the array while its bytes are hashed; the unlock has to come before
                // `bytes` goes out of scope, because a locked array cannot be destroyed.
                SafeArrayAccessData(bytes.parray, &data);
                const auto* begin = static_cast<const std::uint8_t*>(data);
                (*streams)[prefix + name] = storage_test::Sha256Hex(std::vector<std::uint8_t>(begin, begin + size));
                SafeArrayUnaccessData(bytes.parray);
            }
        }
        // The streams found so far stay in the map, so the map is complete only when the walk
        // returns success.
        if (FAILED(hr)) return hr;
    }
    return hr;
}

// The parameter is the name of a corpus file. Tests written with TEST_F also use this fixture for
// OpenCopy, but they have no parameter and must not call GetParam.
class CorpusTest : public LibraryTest, public ::testing::WithParamInterface<const char*> {
protected:
    // An SSFile on a writable copy of corpus file `name`.
    ComPtr<ISSFile> OpenCopy(const std::string& folder, const std::string& name) {
        const std::string copy = FilePath(name);
        std::filesystem::copy_file(storage_test::CorpusDir() + "/" + folder + "/" + name, copy);
        // copy_file carries the permissions over, so the copy of a read-only file is read-only too
        // and has to be made writable before it is opened.
        std::filesystem::permissions(copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return OpenFile(name);
    }
};

TEST_P(CorpusTest, EveryStreamReadsAsTheCorpusLists) {
    const std::string name = GetParam();
    ComPtr<ISSFile> file = OpenCopy("real", name);
    ComPtr<ISSStorage> root;
    ASSERT_EQ(file->get_Root(root.Out()), S_OK);
    std::map<std::string, std::string> streams;
    ASSERT_EQ(Walk(root.get(), "", &streams), S_OK);
    const auto expected = storage_test::ReadStreamsJson(storage_test::CorpusDir() + "/real/" + name + ".streams.json");
    // Equal counts, together with every listed path being found below, mean that the library shows
    // no stream the corpus does not list.
    ASSERT_EQ(streams.size(), expected.size());
    for (const auto& [path, facts] : expected) {
        // Must come before the lookup with [], which would add a missing path with an empty hash.
        ASSERT_TRUE(streams.count(path)) << path;
        EXPECT_EQ(streams[path], facts.sha256) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Real, CorpusTest,
                         ::testing::Values("gsf-single.cfb", "gsf-tree.cfb", "lo-data.xls", "lo-manysheets.xls",
                                           "lo-memo.doc", "msi-basic.msi", "sheetjs-minimal.cfb",
                                           "sheetjs-nested.cfb"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "gsf-single.cfb" becomes "gsf_single_cfb".
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-' || c == '.') c = '_';
                             return name;
                         });

// A class of its own gives these files their own test suite; otherwise they would also be run
// through the comparison with listed hashes.
class MalformedCorpusTest : public CorpusTest {};

TEST_P(MalformedCorpusTest, IsReadOrRefusedWithACode) {
    ComPtr<ISSFile> file = NewFile();
    const std::string name = GetParam();
    std::filesystem::copy_file(storage_test::CorpusDir() + "/malformed/" + name, FilePath(name));
    std::filesystem::permissions(FilePath(name), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    OwnedBstr path = Bstr(WidePath(name));
    // Calls Initialize directly because a refusal is a valid outcome here and its code is needed.
    const HRESULT opened = file->Initialize(path.get(), VARIANT_FALSE);
    if (FAILED(opened)) {
        // A refusal must come with a posted error, not just a failing code.
        EXPECT_TRUE(TakeError().present);
        return;
    }
    ComPtr<ISSStorage> root;
    ASSERT_EQ(file->get_Root(root.Out()), S_OK);
    std::map<std::string, std::string> streams;
    const HRESULT walked = Walk(root.get(), "", &streams);
    // Reading may stop at damage or get through. Only a success code other than S_OK, such as
    // S_FALSE, fails the test, as it would leave open which of the two happened.
    EXPECT_TRUE(walked == S_OK || FAILED(walked));
}

INSTANTIATE_TEST_SUITE_P(Malformed, MalformedCorpusTest, ::testing::Values("gsf-longname.cfb", "gsf-v4-broken.cfb"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-' || c == '.') c = '_';
                             return name;
                         });

// The installer file's root streams whose names lie outside Windows-1252.
TEST_F(CorpusTest, InstallerStreamNamesAreListedOpenedRenamedAndDeleted) {
    ComPtr<ISSFile> file = OpenCopy("real", "msi-basic.msi");
    ComPtr<ISSStorage> root;
    ASSERT_EQ(file->get_Root(root.Out()), S_OK);
    HRESULT hr = S_OK;
    const auto children = Children(root.get(), &hr);
    ASSERT_EQ(hr, S_OK);
    const auto expected =
        storage_test::ReadStreamsJson(storage_test::CorpusDir() + "/real/msi-basic.msi.streams.json");
    std::vector<std::string> installer_names;
    for (const auto& [path, facts] : expected) {
        // Children lists one level only, so this also demands that every listed stream lies
        // directly in the root.
        ASSERT_TRUE(children.count(path)) << path;
        const std::u16string wide = Utf8ToUtf16(path);
        if (std::any_of(wide.begin(), wide.end(), [](char16_t c) { return c >= 0x3800 && c <= 0x4840; }))
            installer_names.push_back(path);
    }
    // Two different names are needed, one to rename and one to delete.
    ASSERT_GE(installer_names.size(), 2u);
    const std::string renamed_from = installer_names[0];
    const std::string deleted = installer_names[1];

    OwnedBstr from = Bstr(Utf8ToUtf16(renamed_from));
    ComPtr<ISSStream> stream;
    ASSERT_EQ(root->OpenStream(from.get(), stream.Out()), S_OK);
    // Closes the stream, which was opened only to show that its name can be found, so that no
    // object is open on the element when it is renamed.
    stream.Reset();
    // The added character U+4000 lies in the range tested above, so the new name is outside
    // Windows-1252 as well.
    OwnedBstr to = Bstr(Utf8ToUtf16(renamed_from) + u"\u4000");
    ASSERT_EQ(root->RenameElement(from.get(), to.get()), S_OK);
    OwnedBstr gone = Bstr(Utf8ToUtf16(deleted));
    ASSERT_EQ(root->DestroyElement(gone.get()), S_OK);
    VARIANT_BOOL exists = VARIANT_FALSE;
    ASSERT_EQ(root->IsElement(to.get(), &exists), S_OK);
    EXPECT_EQ(exists, VARIANT_TRUE);
    // The library lets go of the file before olefile lists it, so the listing shows what a closed
    // file holds.
    root.Reset();
    file.Reset();

    int status = 0;
    const std::string listing = RunOlefile({"list", FilePath("msi-basic.msi")}, &status);
    ASSERT_EQ(status, 0) << listing;
    // U+4000 is e4 80 80 in UTF-8. The newline ties each search to the end of a line, so the old
    // name is not found inside the new one, which has a further character before its newline.
    EXPECT_NE(listing.find(renamed_from + "\xe4\x80\x80\n"), std::string::npos);
    EXPECT_EQ(listing.find(deleted + "\n"), std::string::npos);
    EXPECT_EQ(listing.find(renamed_from + "\n"), std::string::npos);
}

}  // namespace
