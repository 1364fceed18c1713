// SSFileLayout: the layout of sound and damaged files as lists, read from a
// file name and from an open SSFile, every sector and byte accounted for,
// each element found with its chain and slack, and the refusals before a
// file is read.
#include <filesystem>
#include <functional>
#include <map>

#include "tests/library/library_fixture.h"
#include "tests/platform/storage/hardening/cfb_builder.h"

namespace {

using hardening::BuildCompoundFile;
using hardening::BuiltFile;
using hardening::Node;

// Byte i is i * 3 + salt, cut to eight bits, so the pattern repeats only after 256 bytes. Streams
// with different salts, as used here, differ at every offset they share, which keeps their
// contents distinguishable in the file.
Node Stream(std::size_t size, char salt) {
    Node n;
    for (std::size_t i = 0; i < size; ++i) n.bytes.push_back(static_cast<char>(i * 3 + salt));
    return n;
}

// Root: Big (10000 bytes, its own sectors), Small (100, mini stream), Empty,
// Dir {Inner (5000), Tiny (10)}.
Node Tree() {
    // The sizes are chosen around the 4096-byte cutoff of the format: Big and Inner lie above it
    // and get ordinary sectors, while Small and Tiny lie below it and go into the mini stream.
    // With the root, this makes seven directory entries. Tests below rely on these sizes and on
    // that count, so changing the tree changes their expected numbers.
    Node root;
    root.storage = true;
    root.children[u"Big"] = Stream(10000, 1);
    root.children[u"Small"] = Stream(100, 2);
    root.children[u"Empty"] = Stream(0, 3);
    Node& dir = root.children[u"Dir"];
    dir.storage = true;
    dir.children[u"Inner"] = Stream(5000, 4);
    dir.children[u"Tiny"] = Stream(10, 5);
    return root;
}

// Gives the directory number that the builder assigned to an element. It comes from the writing
// side, so it can serve as an independent answer to compare with what the layout finds.
std::uint32_t IndexOf(const BuiltFile& f, std::initializer_list<const char16_t*> path) {
    hardening::Path p;
    for (const char16_t* part : path) p.emplace_back(part);
    return f.IndexOf(p);
}

// One cell of a list, a copy.
struct Cell {
    // The original type is kept beside the value, since the integer types all end up in `number`.
    // A field that does not belong to the type keeps its default.
    VARTYPE vt = VT_EMPTY;
    LONGLONG number = 0;
    std::u16string text;
    bool flag = false;
};

// The rows of a two-dimensional list.
std::vector<std::vector<Cell>> Rows(const VARIANT& list) {
    // Dimension 1 holds the rows and dimension 2 the columns, both counted from 0. The checks are
    // EXPECT and not ASSERT because ASSERT can only be used in a function that returns void.
    std::vector<std::vector<Cell>> rows;
    EXPECT_EQ(list.vt, VT_ARRAY | VT_VARIANT);
    // Without an array in the variant, `parray` would be meaningless, so an empty result is
    // returned before it is touched.
    if (list.vt != (VT_ARRAY | VT_VARIANT)) return rows;
    EXPECT_EQ(SafeArrayGetDim(list.parray), 2u);
    // Starting at -1 means that a failed bound query runs no loop. An empty list has the same
    // upper bound and likewise gives no rows.
    LONG rows_upper = -1;
    LONG columns_upper = -1;
    SafeArrayGetUBound(list.parray, 1, &rows_upper);
    SafeArrayGetUBound(list.parray, 2, &columns_upper);
    for (LONG r = 0; r <= rows_upper; ++r) {
        std::vector<Cell>& row = rows.emplace_back();
        for (LONG c = 0; c <= columns_upper; ++c) {
            LONG at[2] = {r, c};
            OwnedVariant v;
            EXPECT_EQ(SafeArrayGetElement(list.parray, at, v.Out()), S_OK);
            Cell cell;
            cell.vt = v.vt;
            switch (v.vt) {
            case VT_I4: cell.number = v.lVal; break;
            case VT_UI4: cell.number = v.ulVal; break;
            case VT_I8: cell.number = v.llVal; break;
            case VT_BOOL: cell.flag = v.boolVal == VARIANT_TRUE; break;
            // The length comes from the BSTR's own prefix, so embedded NULs are kept and a null
            // string counts as length 0.
            case VT_BSTR: cell.text.assign(v.bstrVal, SysStringLen(v.bstrVal)); break;
            default: break;
            }
            row.push_back(std::move(cell));
        }
    }
    return rows;
}

class SSFileLayoutTest : public LibraryTest {
protected:
    ComPtr<ISSFileLayout> NewLayout() { return Create<ISSFileLayout>(CLSID_SSFileLayout, IID_ISSFileLayout); }

    // The built file written as `name`, then read by a new layout object.
    ComPtr<ISSFileLayout> Read(const std::string& name, const BuiltFile& file) {
        WriteFile(name, std::string(file.bytes.begin(), file.bytes.end()));
        ComPtr<ISSFileLayout> layout = NewLayout();
        OwnedBstr path = Bstr(WidePath(name));
        // Files that have been damaged on purpose pass through here too: damage does not make
        // OpenFile fail, it shows up in the findings.
        EXPECT_EQ(layout->OpenFile(path.get()), S_OK);
        return layout;
    }

    // Passing the getter as a member pointer lets one helper serve the list properties. The rows
    // are copies, so they outlive the variant, which ends with this call.
    static std::vector<std::vector<Cell>> List(ISSFileLayout* layout, HRESULT (ISSFileLayout::*get)(VARIANT*)) {
        OwnedVariant list;
        EXPECT_EQ((layout->*get)(list.Out()), S_OK);
        return Rows(list);
    }
    static LONG Long(ISSFileLayout* layout, HRESULT (ISSFileLayout::*get)(LONG*)) {
        // An unlikely start value makes an output that was not written visible in the failure
        // message.
        LONG value = -99;
        EXPECT_EQ((layout->*get)(&value), S_OK);
        return value;
    }
    // A path that names nothing still succeeds and gives a negative number, so callers test the
    // sign and not the HRESULT. Entry 0 is the root, which is why tests for other elements ask for
    // a number greater than 0.
    static LONG Find(ISSFileLayout* layout, const char16_t* path) {
        OwnedBstr text = Bstr(path);
        VARIANT arg = BstrArg(text.get());
        LONG entry = -99;
        EXPECT_EQ(layout->FindEntry(arg, &entry), S_OK);
        return entry;
    }
};

TEST_F(SSFileLayoutTest, AccountsForEverySectorOfASoundFile) {
    const BuiltFile built = BuildCompoundFile(Tree());
    ComPtr<ISSFileLayout> layout = Read("sound.cfb", built);
    VARIANT_BOOL readable = VARIANT_FALSE;
    EXPECT_EQ(layout->get_Readable(&readable), S_OK);
    EXPECT_EQ(readable, VARIANT_TRUE);
    EXPECT_EQ(Long(layout.get(), &ISSFileLayout::get_DamageCount), 0);
    EXPECT_EQ(Long(layout.get(), &ISSFileLayout::get_MajorVersion), 3);
    EXPECT_EQ(Long(layout.get(), &ISSFileLayout::get_SectorSize), 512);
    OwnedVariant size;
    ASSERT_EQ(layout->get_FileSize(size.Out()), S_OK);
    ASSERT_EQ(size.vt, VT_I8);
    EXPECT_EQ(size.llVal, static_cast<LONGLONG>(built.bytes.size()));

    // The runs cover the file once, in order, the header first.
    const auto runs = List(layout.get(), &ISSFileLayout::get_SectorRuns);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0][0].text, u"header");
    // Sector n of a compound file starts at (n + 1) * 512, so the header, at offset 0, takes the
    // place of sector -1.
    EXPECT_EQ(runs[0][2].number, -1);
    LONGLONG offset = 0;
    for (const auto& run : runs) {
        // Column 4 is a run's offset and column 5 its length in bytes. Each run must begin exactly
        // where the one before it ended, so a gap or an overlap fails at the first run affected,
        // and the final sum must reach the file's size.
        EXPECT_EQ(run[4].number, offset);
        offset += run[5].number;
    }
    EXPECT_EQ(offset, size.llVal);
    // Adding up by owner must reach the same size, so no byte is left without an owner or counted
    // for two.
    LONGLONG total = 0;
    for (const auto& owner : List(layout.get(), &ISSFileLayout::get_OwnerTotals)) total += owner[2].number;
    EXPECT_EQ(total, size.llVal);

    // Big's runs are its own: held in sectors, its bytes and slack adding up.
    const LONG big = Find(layout.get(), u"/Big");
    EXPECT_EQ(big, static_cast<LONG>(IndexOf(built, {u"Big"})));
    std::map<LONG, std::vector<Cell>> entries;
    // Rows are keyed by the entry number in column 0, not by position, because unused entries are
    // left out of this list and positions need not match numbers.
    for (auto& row : List(layout.get(), &ISSFileLayout::get_Entries)) entries[static_cast<LONG>(row[0].number)] = row;
    // Stops the test if Big is missing; otherwise the map lookup below would insert an empty row
    // and the column reads would run past its end.
    ASSERT_EQ(entries.count(big), 1u);
    const auto& e = entries[big];
    EXPECT_EQ(e[1].text, u"Big");
    EXPECT_EQ(e[2].number, 2);
    // Column 3 is the parent, here the root.
    EXPECT_EQ(e[3].number, 0);
    EXPECT_TRUE(e[4].flag);
    EXPECT_EQ(e[5].number, 10000);
    EXPECT_FALSE(e[7].flag);
    // 10000 bytes need 19.53 sectors of 512, so 20 are held. They make 10240 bytes, of which 240
    // are slack.
    EXPECT_EQ(e[8].number, 20);
    EXPECT_EQ(e[10].number, 20 * 512 - 10000);
    EXPECT_EQ(e[11].text, u"{00000000-0000-0000-0000-000000000000}");
    OwnedVariant held;
    ASSERT_EQ(layout->ElementRuns(big, held.Out()), S_OK);
    LONGLONG held_bytes = 0;
    for (const auto& run : Rows(held)) {
        EXPECT_FALSE(run[0].flag);
        held_bytes += run[4].number;
        bool listed = false;
        // The two lists use different columns for the offset: 4 among the file's runs and 3 among
        // an element's runs. A match needs the same owner kind, entry number and offset.
        for (const auto& r : runs) listed |= r[0].text == u"stream" && r[1].number == big && r[4].number == run[3].number;
        EXPECT_TRUE(listed) << "a run of Big at " << run[3].number << " is not among the file's runs";
    }
    EXPECT_EQ(held_bytes, 20 * 512);
    // The slack lies inside the last run.
    EXPECT_GT(e[9].number, 0);

    // Entry gives the same row alone.
    OwnedVariant one;
    ASSERT_EQ(layout->Entry(big, one.Out()), S_OK);
    // Both checks come before the element reads, since those pass a single index and so need a
    // one-dimensional array.
    ASSERT_EQ(one.vt, VT_ARRAY | VT_VARIANT);
    ASSERT_EQ(SafeArrayGetDim(one.parray), 1u);
    LONG last = -1;
    SafeArrayGetUBound(one.parray, 1, &last);
    EXPECT_EQ(last, 14);
    for (LONG c : {5L, 8L, 10L}) {
        OwnedVariant cell;
        ASSERT_EQ(SafeArrayGetElement(one.parray, &c, cell.Out()), S_OK);
        EXPECT_EQ(cell.vt, VT_I8);
        EXPECT_EQ(cell.llVal, e[c].number) << "column " << c;
    }

    // Tiny lives in mini sectors.
    const LONG tiny = Find(layout.get(), u"Dir/Tiny");
    ASSERT_GT(tiny, 0);
    EXPECT_TRUE(entries[tiny][7].flag);
    EXPECT_EQ(entries[tiny][3].number, Find(layout.get(), u"/Dir"));
    OwnedVariant mini;
    ASSERT_EQ(layout->ElementRuns(tiny, mini.Out()), S_OK);
    const auto mini_rows = Rows(mini);
    ASSERT_EQ(mini_rows.size(), 1u);
    EXPECT_TRUE(mini_rows[0][0].flag);
    // Ten bytes occupy one mini sector of 64 bytes, which leaves 54 of slack.
    EXPECT_EQ(mini_rows[0][4].number, 64);
    EXPECT_EQ(entries[tiny][10].number, 54);

    // A storage holds no runs of its own; the root holds the mini stream.
    OwnedVariant none;
    // Asking a storage for its runs is no error; the answer is an empty list.
    ASSERT_EQ(layout->ElementRuns(Find(layout.get(), u"Dir"), none.Out()), S_OK);
    EXPECT_TRUE(Rows(none).empty());
    OwnedVariant container;
    ASSERT_EQ(layout->ElementRuns(0, container.Out()), S_OK);
    EXPECT_FALSE(Rows(container).empty());
}

TEST_F(SSFileLayoutTest, FindsElementsByTextOrByAnArrayOfNames) {
    ComPtr<ISSFileLayout> layout = Read("find.cfb", BuildCompoundFile(Tree()));
    const LONG inner = Find(layout.get(), u"/Dir/Inner");
    ASSERT_GT(inner, 0);
    struct Case {
        const char* name;
        const char16_t* path;
        bool found;
    } const cases[] = {
        {"root as empty", u"", true},   {"root as slash", u"/", true},  {"doubled slashes", u"//Dir//Inner", true},
        {"missing", u"/Nothing", false}, {"below a stream", u"/Big/Inner", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Find(layout.get(), c.path) >= 0, c.found) << c.name;

    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_NE(array, nullptr);
    OwnedBstr dir = Bstr(u"Dir");
    OwnedBstr name = Bstr(u"Inner");
    LONG i = 0;
    // SafeArrayPutElement stores a copy of the BSTR, so `dir` and `name` still own their strings
    // and the array owns its copies.
    SafeArrayPutElement(array, &i, dir.get());
    i = 1;
    SafeArrayPutElement(array, &i, name.get());
    VARIANT arg{};
    arg.vt = VT_ARRAY | VT_BSTR;
    // The variant only borrows the array, which is destroyed by hand once the call is done. The
    // checks in between are EXPECT so that a failure cannot skip that step.
    arg.parray = array;
    LONG entry = -99;
    EXPECT_EQ(layout->FindEntry(arg, &entry), S_OK);
    EXPECT_EQ(entry, inner);
    SafeArrayDestroy(array);

    // A number is no path, so the type is refused; this differs from a path that finds nothing,
    // which succeeds.
    VARIANT number = I4Arg(5);
    EXPECT_EQ(layout->FindEntry(number, &entry), DISP_E_TYPEMISMATCH);
}

// Damage of each kind is reported, as damage, with the entry concerned;
// the rest of the file is still laid out.
TEST_F(SSFileLayoutTest, ReportsDamageWithTheEntryItConcerns) {
    struct Case {
        const char* name;
        // Changes the built image in memory, before it is written to disk and read.
        std::function<void(BuiltFile&)> damage;
        const char16_t* kind;
        const char16_t* entry;  // the element named by the finding, or null
    };
    // Inner's chain holds 10 sectors, 5120 bytes, so a recorded size of 900000 cannot be met.
    // Sector 100000 would lie about 51 million bytes into a file whose streams come to some 15000
    // bytes.
    const Case cases[] = {
        {"chain loops",
         [](BuiltFile& f) {
             const std::uint32_t first = f.entries[IndexOf(f, {u"Big"})].start;
             // Follows two links from the first sector to the third, then points the third back at
             // the first. The chain now runs first, second, third, first and would never end for a
             // reader that does not notice the repeat.
             f.SetFat(f.Fat(f.Fat(first)), first);
         },
         u"chain-loops", u"Big"},
        {"chain leaves the file", [](BuiltFile& f) { f.SetFat(f.entries[IndexOf(f, {u"Big"})].start, 100000); },
         u"chain-leaves-file", u"Big"},
        {"size not held",
         [](BuiltFile& f) { hardening::Put32(f.Entry(IndexOf(f, {u"Dir", u"Inner"})) + hardening::field::kEntrySize, 900000); },
         u"size-not-held", u"Inner"},
    };
    for (const Case& c : cases) {
        // Each case starts from a newly built file, so one damage does not carry over into the
        // next.
        BuiltFile built = BuildCompoundFile(Tree());
        c.damage(built);
        ComPtr<ISSFileLayout> layout = Read("damaged.cfb", built);
        // At least one, because a single change may be reported in more than one way. Below, only
        // findings of the expected kind are examined.
        EXPECT_GE(Long(layout.get(), &ISSFileLayout::get_DamageCount), 1) << c.name;
        bool seen = false;
        for (const auto& f : List(layout.get(), &ISSFileLayout::get_Findings)) {
            if (f[1].text != c.kind) continue;
            seen = true;
            EXPECT_EQ(f[0].text, u"damage") << c.name;
            EXPECT_EQ(f[4].text, c.entry) << c.name;
            EXPECT_FALSE(f[6].text.empty()) << c.name;
        }
        EXPECT_TRUE(seen) << c.name;
        EXPECT_GT(Find(layout.get(), u"/Small"), 0) << c.name << ": the sound part is laid out";
    }
}

TEST_F(SSFileLayoutTest, ListsUnusedEntriesAndTheRemainsOfDeletedOnes) {
    // Seven entries in use leave the eighth of the directory's two sectors
    // unused; a deleted element's name and size are left in it.
    BuiltFile built = BuildCompoundFile(Tree());
    // Entries are numbered from 0, so the count of seven is also the number of the eighth slot.
    const std::uint32_t gone = static_cast<std::uint32_t>(built.entries.size());
    std::uint8_t* entry = built.Entry(gone);
    const std::u16string name = u"Gone";
    for (std::size_t i = 0; i < name.size(); ++i) hardening::Put16(entry + 2 * i, name[i]);
    // The format stores the name's length in bytes, including the closing NUL: 2 * 4 + 2 = 10 for
    // "Gone". The entry's type is left alone, so the slot still counts as unused.
    hardening::Put16(entry + hardening::field::kEntryNameLength, static_cast<std::uint16_t>(2 * name.size() + 2));
    hardening::Put32(entry + hardening::field::kEntrySize, 77);
    ComPtr<ISSFileLayout> layout = Read("deleted.cfb", built);
    const auto unused = List(layout.get(), &ISSFileLayout::get_UnusedEntries);
    ASSERT_EQ(unused.size(), 1u);
    EXPECT_EQ(unused[0][0].number, gone);
    EXPECT_EQ(unused[0][1].text, u"Gone");
    EXPECT_EQ(unused[0][3].number, 77);
    // The flag in column 4 marks a slot that still carries remains. The untouched file at the end
    // of the test has the same unused slot with the flag off.
    EXPECT_TRUE(unused[0][4].flag);
    for (const auto& row : List(layout.get(), &ISSFileLayout::get_Entries)) EXPECT_NE(row[0].number, gone);

    ComPtr<ISSFileLayout> sound = Read("sound.cfb", BuildCompoundFile(Tree()));
    const auto blank = List(sound.get(), &ISSFileLayout::get_UnusedEntries);
    ASSERT_EQ(blank.size(), 1u);
    EXPECT_FALSE(blank[0][4].flag);
}

TEST_F(SSFileLayoutTest, FilesThatAreNoCompoundFilesAreReadableFalseWithTheReason) {
    struct Case {
        const char* name;
        // The empty file has no header at all. The text has 4096 bytes, more than enough for one,
        // but lacks the format's signature.
        std::string bytes;
        const char16_t* kind;
    } const cases[] = {
        {"empty", "", u"not-compound-file"},
        {"text", std::string(4096, 'x'), u"not-compound-file"},
    };
    for (const Case& c : cases) {
        WriteFile("not.cfb", c.bytes);
        ComPtr<ISSFileLayout> layout = NewLayout();
        OwnedBstr path = Bstr(WidePath("not.cfb"));
        // Reading succeeds even though the content is refused. The verdict lies in Readable and in
        // a single finding, and the lists can be asked for and are empty, unlike on a layout that
        // has read no file.
        ASSERT_EQ(layout->OpenFile(path.get()), S_OK) << c.name;
        VARIANT_BOOL readable = VARIANT_TRUE;
        EXPECT_EQ(layout->get_Readable(&readable), S_OK);
        EXPECT_EQ(readable, VARIANT_FALSE) << c.name;
        const auto findings = List(layout.get(), &ISSFileLayout::get_Findings);
        ASSERT_EQ(findings.size(), 1u) << c.name;
        EXPECT_EQ(findings[0][1].text, c.kind) << c.name;
        EXPECT_TRUE(List(layout.get(), &ISSFileLayout::get_Entries).empty()) << c.name;
    }
}

TEST_F(SSFileLayoutTest, NamesThatAreNoFileFailAndKeepWhatWasRead) {
    ComPtr<ISSFileLayout> layout = Read("kept.cfb", BuildCompoundFile(Tree()));
    std::filesystem::create_directory(FilePath("folder"));
    const struct {
        const char* name;
        const char16_t* says;
    } cases[] = {{"missing.cfb", u"no such file"}, {"folder", u"it is a folder"}, {"missing/inner.cfb", u"no such file"}};
    for (const auto& c : cases) {
        OwnedBstr name = Bstr(WidePath(c.name));
        // Clears the thread's error object, so that one left from the round before cannot pass for
        // this call's.
        SetErrorInfo(0, nullptr);
        // The three cases share one code, even the folder, which does exist; only the description
        // tells them apart.
        EXPECT_EQ(layout->OpenFile(name.get()), STG_E_FILENOTFOUND) << c.name;
        const PostedError error = TakeError();
        EXPECT_TRUE(error.present) << c.name;
        EXPECT_NE(error.description.find(c.says), std::u16string::npos) << c.name;
        EXPECT_EQ(error.source, u"Tarvix.SSFileLayout.1") << c.name;
    }
    OwnedBstr name;
    ASSERT_EQ(layout->get_FileName(name.Out()), S_OK);
    // After three failed calls the layout still answers for the first file, so a failed OpenFile
    // must not discard what was read before.
    EXPECT_EQ(std::u16string(name.View()), WidePath("kept.cfb"));
}

// An SSFile holds its file exclusively; the layout reads it all the same,
// writing nothing, and sees every change the file made durable.
TEST_F(SSFileLayoutTest, ReadsTheFileAnSSFileHasOpenWithoutChangingIt) {
    ComPtr<ISSFile> file = OpenFile("open.cfb");
    ComPtr<ISSStorage> root;
    ASSERT_EQ(file->get_Root(root.Out()), S_OK);
    OwnedBstr stream_name = Bstr(u"Value");
    ASSERT_EQ(root->WriteLong(stream_name.get(), 42), S_OK);
    // The bytes and the time are taken after the write and before the layout opens the file, so a
    // difference later on could only come from the layout's reading.
    const std::string before = ReadFile("open.cfb");
    const auto mtime = std::filesystem::last_write_time(FilePath("open.cfb"));

    ComPtr<ISSFileLayout> layout = NewLayout();
    ASSERT_EQ(layout->Open(file.get()), S_OK);
    EXPECT_GT(Find(layout.get(), u"Value"), 0);
    EXPECT_EQ(Long(layout.get(), &ISSFileLayout::get_DamageCount), 0);
    EXPECT_EQ(ReadFile("open.cfb"), before);
    EXPECT_EQ(std::filesystem::last_write_time(FilePath("open.cfb")), mtime);
    // The file stays the SSFile's to change.
    EXPECT_EQ(root->WriteLong(stream_name.get(), 43), S_OK);
}

TEST_F(SSFileLayoutTest, RefusesWhatIsNoOpenSSFile) {
    ComPtr<ISSFileLayout> layout = NewLayout();
    // Each refusal has its own code: a null object gives E_POINTER, an object of another class
    // E_NOINTERFACE, and a null file name E_INVALIDARG.
    EXPECT_EQ(layout->Open(nullptr), E_POINTER);
    ComPtr<ISSElementInfo> info = Create<ISSElementInfo>(CLSID_SSElementInfo, IID_ISSElementInfo);
    EXPECT_EQ(layout->Open(info.get()), E_NOINTERFACE);
    EXPECT_EQ(layout->OpenFile(nullptr), E_INVALIDARG);
    // This object is of the right class but has no file open, so it gets past the interface check
    // and fails with a description instead.
    ComPtr<ISSFile> closed = NewFile();
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(layout->Open(closed.get()), E_FAIL);
    EXPECT_NE(TakeError().description.find(u"Initialize method has not been called"), std::u16string::npos);
}

TEST_F(SSFileLayoutTest, EveryReadFailsUntilAFileIsRead) {
    ComPtr<ISSFileLayout> layout = NewLayout();
    OwnedVariant v;
    LONG l = 0;
    VARIANT_BOOL b = 0;
    OwnedBstr s;
    // A number is not a valid path and would give a type mismatch on a layout that has read a
    // file. Here E_FAIL is expected, so the test for a file that has been read must come before
    // the check of the argument.
    VARIANT path = I4Arg(0);
    // The lambdas capture by reference and share the output variables, whose contents do not
    // matter here; just the result and the posted error are checked.
    const std::pair<const char*, std::function<HRESULT()>> members[] = {
        {"FileName", [&] { return layout->get_FileName(s.Out()); }},
        {"Readable", [&] { return layout->get_Readable(&b); }},
        {"FileSize", [&] { return layout->get_FileSize(v.Out()); }},
        {"MajorVersion", [&] { return layout->get_MajorVersion(&l); }},
        {"SectorSize", [&] { return layout->get_SectorSize(&l); }},
        {"DamageCount", [&] { return layout->get_DamageCount(&l); }},
        {"DeviationCount", [&] { return layout->get_DeviationCount(&l); }},
        {"Findings", [&] { return layout->get_Findings(v.Out()); }},
        {"OwnerTotals", [&] { return layout->get_OwnerTotals(v.Out()); }},
        {"SectorRuns", [&] { return layout->get_SectorRuns(v.Out()); }},
        {"MiniRuns", [&] { return layout->get_MiniRuns(v.Out()); }},
        {"Entries", [&] { return layout->get_Entries(v.Out()); }},
        {"UnusedEntries", [&] { return layout->get_UnusedEntries(v.Out()); }},
        {"ElementRuns", [&] { return layout->ElementRuns(0, v.Out()); }},
        {"FindEntry", [&] { return layout->FindEntry(path, &l); }},
        {"Entry", [&] { return layout->Entry(0, v.Out()); }},
    };
    for (const auto& [name, call] : members) {
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(call(), E_FAIL) << name;
        EXPECT_NE(TakeError().description.find(u"not open"), std::u16string::npos) << name;
    }
}

TEST_F(SSFileLayoutTest, EntryAndElementRunsRefuseANumberThatIsNoEntryInUse) {
    const BuiltFile built = BuildCompoundFile(Tree());
    ComPtr<ISSFileLayout> layout = Read("numbers.cfb", built);
    // This slot exists in the directory but is unused, so a mere range check would let it through.
    // The other two numbers lie below the range and far past it.
    const LONG unused = static_cast<LONG>(built.entries.size());
    for (LONG entry : {LONG{-1}, unused, LONG{100000}}) {
        OwnedVariant runs;
        EXPECT_EQ(layout->ElementRuns(entry, runs.Out()), E_INVALIDARG) << entry;
        OwnedVariant row;
        EXPECT_EQ(layout->Entry(entry, row.Out()), E_INVALIDARG) << entry;
    }
}

TEST_F(SSFileLayoutTest, ReadsEveryCorpusFileWithoutDamage) {
    for (const auto& item : std::filesystem::directory_iterator(std::string(STORAGE_CORPUS_DIR) + "/real")) {
        // The folder also holds descriptions beside the sample files, and these are skipped by
        // extension.
        if (item.path().extension() == ".json" || item.path().extension() == ".md") continue;
        ComPtr<ISSFileLayout> layout = NewLayout();
        OwnedBstr path = Bstr(Utf8ToUtf16(item.path().string()));
        ASSERT_EQ(layout->OpenFile(path.get()), S_OK) << item.path();
        EXPECT_EQ(Long(layout.get(), &ISSFileLayout::get_DamageCount), 0) << item.path();
        // OpenFile also succeeds on a file that is no compound file, so a list with entries is
        // needed to show that this one was really laid out.
        EXPECT_FALSE(List(layout.get(), &ISSFileLayout::get_Entries).empty()) << item.path();
    }
}

}  // namespace
