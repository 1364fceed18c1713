/*
 * Keeps a list of file names with the latest addition first, mirrors it in a menu and stores it in
 * the registry. The menu entries hold list positions rather than names, so they are rebuilt from
 * scratch when the list changes. NumFiles and RegKey have to be set before Loaded, because the
 * count starts at 0 and bounds the reading, and an empty RegKey turns loading and saving off.
 */
#include "components/RecentFiles.h"

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/text/ascii.h"

#include "components/errors.h"
#include "components/registry_access.h"

namespace {

const QString kListKey = QStringLiteral("RecentFiles");

QString ValueName(int index) { return QStringLiteral("File%1").arg(index); }

bool SameFileName(const QString& a, const QString& b) {
    // The loop indexes both names by the same position, so the lengths must agree first.
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a.at(i).unicode()) != AsciiUpper(b.at(i).unicode())) return false;
    }
    return true;
}

}  // namespace

TRecentFiles::TRecentFiles(QObject* owner) : QObject(owner) {}

TRecentFiles::~TRecentFiles() {
    if (FRegKey.isEmpty()) return;
    // A destructor is noexcept by default, so an ERegistryError leaving it would end the program.
    try {
        WriteList();
    } catch (const ERegistryError& error) {
        qWarning("The recent-files list was not saved: %s", error.what());
    }
}

void TRecentFiles::SaveList() {
    if (FRegKey.isEmpty()) return;
    WriteList();
}

void TRecentFiles::Loaded() {
    if (FRegKey.isEmpty()) {
        RebuildMenu();
        return;
    }
    const std::optional<RegKeyHandle> key = RegKeyHandle::Create(HKEY_CURRENT_USER, FRegKey);
    // A null list makes the loop below read nothing. The names read are appended to FFiles, so
    // Loaded belongs once at the start, before any AddFile.
    const std::optional<RegKeyHandle> list = key ? RegKeyHandle::Open(key->Handle(), kListKey) : std::nullopt;
    try {
        for (int index = 0; list && index < FNumFiles; ++index) {
            const RegKeyHandle::StringValue value = list->ReadString(ValueName(index));
            if (value.Kind == RegKeyHandle::ValueKind::OtherType)
                throw ERegistryError(QStringLiteral("Invalid data type for '%1'").arg(ValueName(index)));
            if (value.Text.isEmpty()) break;
            FFiles.append(value.Text);
        }
    } catch (const ERegistryError&) {
        RebuildMenu();
        throw;
    }
    RebuildMenu();
}

void TRecentFiles::WriteList() const {
    const std::optional<RegKeyHandle> key = RegKeyHandle::Create(HKEY_CURRENT_USER, FRegKey);
    if (!key) return;
    // Clears the old values first: after five saved names, writing only two would leave "File2" to
    // "File4" behind, and the next Loaded would read them again.
    key->DeleteTree(kListKey);
    if (FFiles.isEmpty()) return;
    const std::optional<RegKeyHandle> list = RegKeyHandle::Create(key->Handle(), kListKey);
    if (!list) throw ERegistryError(QStringLiteral("Failed to create key %1").arg(kListKey));
    for (int index = 0; index < Count(); ++index) {
        if (list->WriteString(ValueName(index), FFiles.at(index)) != ERROR_SUCCESS)
            throw ERegistryError(QStringLiteral("Failed to set data for '%1'").arg(ValueName(index)));
    }
}

void TRecentFiles::SetNumFiles(int value) {
    FNumFiles = std::max(0, value);
    Trim();
    RebuildMenu();
}

void TRecentFiles::SetMenuItem(QMenu* menu) {
    // ClearMenu takes out every action, including those the host added, so the menu should serve
    // this list alone.
    if (FMenuItem != nullptr) ClearMenu(FMenuItem);
    FMenuItem = menu;
    if (menu == nullptr) return;
    ClearMenu(menu);
    BuildEntries();
}

void TRecentFiles::AddFile(QString fileName) {
    // Removing first turns a repeated name into a move to the front. With NumFiles 3 and the list
    // a, b, c, adding "B" gives B, a, c with the new spelling; adding "d" after that drops c.
    RemoveFile(fileName);
    FFiles.prepend(std::move(fileName));
    Trim();
    RebuildMenu();
}

bool TRecentFiles::RemoveFile(const QString& fileName) {
    const int index = IndexOf(fileName);
    if (index < 0) return false;
    // The menu is left as it is: AddFile rebuilds it once at its end, and other callers have to
    // call RebuildMenu themselves, since the later entries have moved up.
    FFiles.removeAt(index);
    return true;
}

int TRecentFiles::IndexOf(const QString& fileName) const {
    for (int index = 0; index < Count(); ++index) {
        if (SameFileName(FFiles.at(index), fileName)) return index;
    }
    return -1;
}

QString TRecentFiles::GetFile(int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return FFiles.at(index);
}

void TRecentFiles::Trim() {
    while (Count() > FNumFiles) FFiles.removeLast();
}

void TRecentFiles::RebuildMenu() {
    if (FMenuItem == nullptr) return;
    ClearMenu(FMenuItem);
    BuildEntries();
}

void TRecentFiles::ClearMenu(QMenu* menu) {
    const QList<QAction*> items = menu->actions();
    for (auto item = items.crbegin(); item != items.crend(); ++item) {
        // Runs over the copied list, so removing actions from the menu does not disturb the loop.
        menu->removeAction(*item);
        // Items are released later: the one being clicked may be running.
        if ((*item)->parent() == this || (*item)->parent() == menu) (*item)->deleteLater();
    }
}

void TRecentFiles::BuildEntries() {
    if (FFiles.isEmpty()) {
        auto* none = new QAction(QStringLiteral("<None>"), this);
        none->setData(-1);
        none->setEnabled(false);
        FMenuItem->addAction(none);
        return;
    }
    for (int index = 0; index < Count(); ++index) {
        auto* entry = new QAction(QString::number(index + 1) + QStringLiteral(":  ") + FFiles.at(index), this);
        entry->setData(index);
        connect(entry, &QAction::triggered, this, [this, index] { FileClicked(index); });
        FMenuItem->addAction(entry);
    }
}

void TRecentFiles::FileClicked(int index) {
    // The index was fixed when the entry was built, and the list may have become shorter since.
    if (!FOnFileClick || index < 0 || index >= Count()) return;
    // A copy: the handler may change the list the name came from.
    const QString fileName = FFiles.at(index);
    FOnFileClick(this, fileName);
}
