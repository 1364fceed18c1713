// The Macros view's model without a window, and its dialog offscreen, on
// files holding VBA projects written through the library: every project
// found at any depth with its modules' sources, control characters escaped,
// and a module whose source is damaged reported while the others are read.
#include "editor/VbaMacros.h"

#include <QPlainTextEdit>
#include <QTreeWidget>

#include "editor/CompoundDocument.h"
#include "editor/FormMacros.h"
#include "editor/OleError.h"
#include "platform/automation/safearray.h"
#include "tests/editor/library_fixture.h"
#include "tests/platform/formats/vba_test_encoder.h"

namespace {

// Stores the bytes as a one-dimensional byte array, the form in which a stream's Write takes them.
// A failed ASSERT returns from this helper only; the calling test carries on.
void Put(ISSStorage* storage, const QString& name, const std::string& bytes) {
    ComPtr<ISSStream> stream = TCompoundDocument::CreateStream(storage, name);
    OwnedVariant array;
    VARIANT* v = array.Out();
    v->vt = VT_ARRAY | VT_UI1;
    v->parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(v->parray, &data), S_OK);
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
    // Ends the access begun above; an array still locked could not be destroyed when `array` goes
    // out of scope.
    SafeArrayUnaccessData(v->parray);
    ASSERT_EQ(stream->Write(array), S_OK);
}

// Creates a storage for every name instead of opening existing ones, so the paths used in this
// file share no level. As `at` moves down, it lets go of the parent, and only the innermost
// storage is returned.
ComPtr<ISSStorage> MakePath(ISSStorage* root, const QStringList& names) {
    ComPtr<ISSStorage> at = ComPtr<ISSStorage>::Share(root);
    for (const QString& name : names) at = TCompoundDocument::CreateStorage(at.get(), name);
    return at;
}

// A project at `names` (ending in VBA) with modules of the given sources;
// a source of "BROKEN" is stored as bytes that do not decompress.
void AddProject(ISSStorage* root, const QStringList& names, const std::vector<std::pair<std::string, std::string>>& modules) {
    ComPtr<ISSStorage> vba = MakePath(root, names);
    std::vector<vba_test::Module> listed;
    for (const auto& [name, source] : modules) {
        // The 4 is the offset of the source within the module's stream and must match the four
        // zero bytes put in front of it below. Only ThisDocument is marked as a class module.
        listed.push_back({name, name, 4, name == "ThisDocument"});
        Put(vba.get(), QString::fromStdString(name),
            std::string(4, '\0') + (source == "BROKEN" ? std::string("\x01\x05\xB0\x41\x02\x00", 6) : vba_test::Compress(source)));
    }
    // Written last because it lists the modules gathered in the loop. The stream is compressed
    // like the sources.
    Put(vba.get(), QStringLiteral("dir"), vba_test::Compress(vba_test::DirStream("VBAProject", listed)));
}

class VbaMacrosTest : public LibraryTest {};

// Two projects at different depths must be found, while the VBA storage without a dir stream is
// skipped.
TEST_F(VbaMacrosTest, FindsEveryProjectWithItsModulesSources) {
    TCompoundDocument document;
    document.Initialize(Path(QStringLiteral("macros.doc")), true);
    ComPtr<ISSStorage> root = document.Root();
    AddProject(root.get(), {QStringLiteral("Macros"), QStringLiteral("VBA")},
               {{"Module1", "Sub Hello()\r\n  MsgBox \"C:\\temp\"\r\nEnd Sub\r\n"}, {"ThisDocument", "a\x1b[2Jb\x07\r\n"}});
    AddProject(root.get(), {QStringLiteral("ObjectPool"), QStringLiteral("_1"), QStringLiteral("Macros"), QStringLiteral("VBA")},
               {{"Inner", "x = 1\r\n"}, {"Broken", "BROKEN"}});
    // A VBA storage without a dir stream is no project.
    MakePath(root.get(), {QStringLiteral("Other"), QStringLiteral("VBA")});

    const std::vector<TVbaProjectText> projects = ReadVbaProjects(root.get());
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0].Path, (QStringList{QStringLiteral("Macros"), QStringLiteral("VBA")}));
    EXPECT_EQ(projects[0].Name, QStringLiteral("VBAProject"));
    EXPECT_EQ(projects[0].CodePage, 1252);
    EXPECT_TRUE(projects[0].Error.isEmpty()) << projects[0].Error.toStdString();
    ASSERT_EQ(projects[0].Modules.size(), 2u);
    EXPECT_EQ(projects[0].Modules[0].Name, QStringLiteral("Module1"));
    EXPECT_FALSE(projects[0].Modules[0].IsClass);
    // Line ends become a single \n, and the one backslash in C:\temp is doubled so that it cannot
    // be confused with an escape.
    EXPECT_EQ(projects[0].Modules[0].Source, QStringLiteral("Sub Hello()\n  MsgBox \"C:\\\\temp\"\nEnd Sub\n"));
    EXPECT_TRUE(projects[0].Modules[1].IsClass);
    // The control characters 1B and 07 come out as readable text of four characters each, while
    // the line break stays a line break.
    EXPECT_EQ(projects[0].Modules[1].Source, QStringLiteral("a\\x1B[2Jb\\x07\n"));

    ASSERT_EQ(projects[1].Modules.size(), 2u);
    EXPECT_EQ(projects[1].Modules[0].Source, QStringLiteral("x = 1\n"));
    EXPECT_TRUE(projects[1].Modules[1].Source.isEmpty());
    // The damaged module keeps its place in the list with an error and an empty source, and its
    // neighbour Inner is still read.
    EXPECT_FALSE(projects[1].Modules[1].Error.isEmpty());

    TdlgMacros dialog(projects, QStringLiteral("macros.doc"));
    EXPECT_EQ(dialog.Modules()->topLevelItemCount(), 2);
    EXPECT_TRUE(dialog.Source()->isReadOnly());
    // The first module's source is shown without anything having been selected.
    EXPECT_EQ(dialog.Source()->toPlainText(), projects[0].Modules[0].Source);
    // Second project, second module: the damaged one, for which the dialog shows a message in
    // place of the source.
    dialog.Modules()->setCurrentItem(dialog.Modules()->topLevelItem(1)->child(1));
    EXPECT_TRUE(dialog.Source()->toPlainText().startsWith(QStringLiteral("The module's source cannot be read: ")));
}

// When dir cannot be decompressed there is no list of modules, so the project is still reported,
// with an error naming the stream and no modules.
TEST_F(VbaMacrosTest, AProjectWhoseDirCannotBeDecompressedSaysWhy) {
    TCompoundDocument document;
    document.Initialize(Path(QStringLiteral("bad.doc")), true);
    ComPtr<ISSStorage> root = document.Root();
    ComPtr<ISSStorage> vba = MakePath(root.get(), {QStringLiteral("VBA")});
    Put(vba.get(), QStringLiteral("dir"), std::string("\x02garbage", 8));
    // The storage this test holds open is handed out rather than opened again.
    QStringList asked;
    const std::vector<TVbaProjectText> projects =
        ReadVbaProjects(root.get(), [&](ISSStorage*, const QStringList& path) {
            asked.append(path.join(u'/'));
            return vba;
        });
    // The callback is asked once, with the path from the root, and the storage it returns is the
    // one read.
    EXPECT_EQ(asked, QStringList{QStringLiteral("VBA")});
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_TRUE(projects[0].Error.startsWith(QStringLiteral("dir: "))) << projects[0].Error.toStdString();
    EXPECT_TRUE(projects[0].Modules.empty());
}

}  // namespace
