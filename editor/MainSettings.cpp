/*
 * Reads and writes the window's settings as decimal text in the registry, and moves an old
 * recent-files list into its subkey. Load takes each value through ReadNumber, which falls back to
 * a default, and then forces it into range; Save goes through WriteNumbers, which throws at the
 * first failure. Reading is thus tolerant and writing strict. MoveOldRecentFiles shares only the
 * key paths with them.
 */
#include "editor/MainSettings.h"

#include <QList>
#include <QPair>
#include <algorithm>
#include <optional>

#include "components/registry_access.h"
#include "editor/OleError.h"

namespace {

// A decimal integer: optional sign and digits, nothing else, within 32 bits.
std::optional<int> ParseDecimal(const QString& text) {
    // Must come first, as the next line reads text[0].
    if (text.isEmpty()) return std::nullopt;
    qsizetype i = (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
    // A sign alone is no number.
    if (i == text.size()) return std::nullopt;
    // Checked by hand because toInt would also accept white space around the digits.
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < u'0' || text[j] > u'9') return std::nullopt;
    bool ok = false;
    // Only the range can fail by now: "2147483648" has valid digits but does not fit, so the
    // result is empty.
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The setting `name` of subkey `section` as a number, or `fallback` when it
// is missing, not a string or not a decimal integer; a value of another
// type is named in `problems`.
int ReadNumber(const QString& section, const QString& name, int fallback, QStringList* problems) {
    const std::optional<RegKeyHandle> key = RegKeyHandle::Open(HKEY_CURRENT_USER, MainRegKey() + u'\\' + section);
    if (!key) return fallback;
    const RegKeyHandle::StringValue value = key->ReadString(name);
    if (value.Kind == RegKeyHandle::ValueKind::OtherType && problems != nullptr)
        problems->append(section + u'\\' + name);
    if (value.Kind != RegKeyHandle::ValueKind::String) return fallback;
    return ParseDecimal(value.Text).value_or(fallback);
}

void WriteNumbers(const QString& section, const QList<QPair<QString, int>>& values) {
    const std::optional<RegKeyHandle> key = RegKeyHandle::Create(HKEY_CURRENT_USER, MainRegKey() + u'\\' + section);
    if (!key) throw EEditorError(QStringLiteral("Failed to create key ") + section);
    for (const auto& [name, number] : values)
        if (key->WriteString(name, QString::number(number)) != ERROR_SUCCESS)
            throw EEditorError(QStringLiteral("Failed to set data for '") + name + u'\'');
}

}  // namespace

QString MainRegKey() { return QStringLiteral("\\Software\\Tarvix\\Corvane"); }

QString RecentFilesRegKey() { return MainRegKey() + QStringLiteral("\\RecentFiles"); }

// The same name is used at two levels: below `old` it is the new list's subkey, below `main` it is
// the old key itself. The entries are held in `files` throughout, because deleting the old key
// takes the new subkey with it.
void MoveOldRecentFiles(int numFiles) {
    const QString listKey = QStringLiteral("RecentFiles");
    const std::optional<RegKeyHandle> old = RegKeyHandle::Create(HKEY_CURRENT_USER, RecentFilesRegKey());
    // An existing subkey means the list has been moved already.
    if (!old || RegKeyHandle::Open(old->Handle(), listKey)) return;
    QStringList files;
    for (int index = 0; index < numFiles; ++index) {
        const RegKeyHandle::StringValue value = old->ReadString(QStringLiteral("File%1").arg(index));
        // The first gap ends the list: with File0, File1 and File3 present, two entries are taken.
        if (value.Kind != RegKeyHandle::ValueKind::String || value.Text.isEmpty()) break;
        files.append(value.Text);
    }
    if (files.isEmpty()) return;
    // The new list is written whole before the old key goes.
    const std::optional<RegKeyHandle> list = RegKeyHandle::Create(old->Handle(), listKey);
    if (!list) return;
    for (int index = 0; index < files.size(); ++index) {
        if (list->WriteString(QStringLiteral("File%1").arg(index), files.at(index)) != ERROR_SUCCESS) {
            // A half-written subkey would pass for a finished move at the next call, so it is
            // removed.
            old->DeleteTree(listKey);
            return;
        }
    }
    // The old values go with the key that holds them; the list is put back
    // below it.
    const std::optional<RegKeyHandle> main = RegKeyHandle::Open(HKEY_CURRENT_USER, MainRegKey());
    if (!main || main->DeleteTree(listKey) != ERROR_SUCCESS) return;
    const std::optional<RegKeyHandle> moved =
        RegKeyHandle::Create(HKEY_CURRENT_USER, RecentFilesRegKey() + u'\\' + listKey);
    if (!moved) return;
    for (int index = 0; index < files.size(); ++index)
        moved->WriteString(QStringLiteral("File%1").arg(index), files.at(index));
}

void TMainSettings::Load(int minColumnWidth, QStringList* problems) {
    RegKeyHandle::Create(HKEY_CURRENT_USER, MainRegKey());
    TMainSettings& settings = *this;
    const QString mainForm = QStringLiteral("MainForm");
    const QString columns = QStringLiteral("Columns");
    const QString options = QStringLiteral("Settings");
    settings.TreeWidth = std::clamp(ReadNumber(mainForm, QStringLiteral("TreeWidth"), kDefaultTreeWidth, problems),
                                    kMinTreeWidth, kMaxStoredWidth);
    // A stored count of 2 reads ColWidth0 and ColWidth1 only; zero or a negative count reads none.
    const int stored = ReadNumber(columns, QStringLiteral("NumColumns"), kColumnCount, problems);
    for (int i = 0; i < std::min(stored, kColumnCount); ++i) {
        const int width =
            ReadNumber(columns, QStringLiteral("ColWidth") + QString::number(i), kDefaultColumnWidth, problems);
        // std::clamp needs its lower bound not to exceed the upper one, so a `minColumnWidth`
        // above kMaxStoredWidth is cut down first.
        settings.ColumnWidths[static_cast<std::size_t>(i)] =
            std::clamp(width, std::min(minColumnWidth, kMaxStoredWidth), kMaxStoredWidth);
    }
    // Any number but 0 counts as true, "-1" included.
    settings.AutoOpen = ReadNumber(options, QStringLiteral("AutoOpen"), 1, problems) != 0;
    settings.ConfirmDeletes = ReadNumber(options, QStringLiteral("ConfirmDeletes"), 1, problems) != 0;
    // The mask keeps the low byte: 256 becomes 0, which is Boolean, and -1 becomes 255, which
    // DefaultEditorCommand takes as Binary.
    settings.DefaultEditor =
        static_cast<quint8>(ReadNumber(options, QStringLiteral("DefaultEditor"), 5, problems) & 0xFF);
}

// The groups are written in the order below, so a failure in "MainForm" leaves "Settings" stored
// and "Columns" untouched.
void TMainSettings::Save() const {
    WriteNumbers(QStringLiteral("Settings"), {{QStringLiteral("AutoOpen"), AutoOpen ? 1 : 0},
                                              {QStringLiteral("ConfirmDeletes"), ConfirmDeletes ? 1 : 0},
                                              {QStringLiteral("DefaultEditor"), DefaultEditor}});
    WriteNumbers(QStringLiteral("MainForm"), {{QStringLiteral("TreeWidth"), TreeWidth}});
    QList<QPair<QString, int>> columns{{QStringLiteral("NumColumns"), kColumnCount}};
    for (int i = 0; i < kColumnCount; ++i)
        columns.append({QStringLiteral("ColWidth") + QString::number(i), ColumnWidths[static_cast<std::size_t>(i)]});
    WriteNumbers(QStringLiteral("Columns"), columns);
}
