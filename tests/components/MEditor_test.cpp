#include "components/MEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct CaseCase {
    const char* name;
    TMEditor::TCharCase charCase;
    const char* typed;
    const char* pasted;
    const char* expected;
};

void PrintTo(const CaseCase& c, std::ostream* os) { *os << c.name; }

class MEditorCharCaseTest : public ::testing::TestWithParam<CaseCase> {};

TEST_P(MEditorCharCaseTest, ConvertsTypedAndPastedText) {
    const CaseCase& c = GetParam();
    TMEditor editor;
    editor.SetCharCase(c.charCase);
    editor.show();
    QTest::keyClicks(&editor, c.typed);
    QGuiApplication::clipboard()->setText(c.pasted);
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editor.toPlainText().toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MEditorCharCaseTest,
    ::testing::Values(CaseCase{"Normal", TMEditor::TCharCase::ecNormal, "Ab", "Cd", "AbCd"},
                      CaseCase{"Upper", TMEditor::TCharCase::ecUpperCase, "Ab", "Cd", "ABCD"},
                      CaseCase{"Lower", TMEditor::TCharCase::ecLowerCase, "Ab", "Cd", "abcd"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MEditorTest, BehavesAsPlainMemoByDefault) {
    TMEditor editor;
    EXPECT_EQ(editor.CharCase(), TMEditor::TCharCase::ecNormal);
    editor.show();
    QTest::keyClicks(&editor, "one");
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, "Two");
    EXPECT_EQ(editor.toPlainText(), "one\nTwo");
    EXPECT_EQ(editor.OpenDlg(), nullptr);
    EXPECT_EQ(editor.RecentFiles(), nullptr);
}

TEST(MEditorTest, WritingCharCaseConvertsExistingText) {
    TMEditor editor;
    editor.setPlainText("Mixed Text");
    editor.SetCharCase(TMEditor::TCharCase::ecUpperCase);
    EXPECT_EQ(editor.toPlainText(), "MIXED TEXT");
    editor.SetCharCase(TMEditor::TCharCase::ecNormal);
    EXPECT_EQ(editor.toPlainText(), "MIXED TEXT");
}

TEST(MEditorTest, ReferencesClearWhenTheirObjectsGo) {
    TMEditor editor;
    auto* recent = new TRecentFiles;
    editor.SetRecentFiles(recent);
    EXPECT_EQ(editor.property("RecentFiles").value<TRecentFiles*>(), recent);
    delete recent;
    EXPECT_EQ(editor.RecentFiles(), nullptr);
}

}  // namespace
