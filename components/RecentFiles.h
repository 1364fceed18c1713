// TRecentFiles: a most-recently-used list of file names, shown as numbered
// entries of a menu and kept in the registry.
//
// The list lives below HKEY_CURRENT_USER in the subkey "RecentFiles" of
// RegKey, as string values "File0", "File1", ... (entry 0 the most recent).
// Loaded() reads it, up to the first missing or empty value and never more
// than NumFiles entries (a list of any length in the registry costs no
// more than NumFiles reads); SaveList() writes it back, replacing the
// subkey (an empty list leaves none), and raises ERegistryError when it
// cannot. The destructor writes the list too; a failure there cannot be
// raised from a destructor and goes to the Qt warning log instead, so the
// host calls SaveList() itself where it can show the error. A stored value of another type raises ERegistryError
// "Invalid data type for 'File<n>'" out of Loaded(), with the entries before
// it kept and shown.
//
// The entries appear under MenuItem as "1:  name", "2:  name", ... with the
// entry's index as the action's data; an empty list shows one disabled
// "<None>" with the data -1. Clicking an entry calls OnFileClick; the list
// is not reordered by the click. Names compare equal when they differ only
// in the case of the letters A to Z.
#pragma once

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>


class TRecentFiles : public QObject {
    Q_OBJECT
    Q_PROPERTY(int NumFiles READ NumFiles WRITE SetNumFiles)
    Q_PROPERTY(QString RegKey READ RegKey WRITE SetRegKey)
    Q_PROPERTY(QMenu* MenuItem READ MenuItem WRITE SetMenuItem)

public:
    using TRecentFileClick = std::function<void(TRecentFiles* Sender, const QString& FileName)>;

    explicit TRecentFiles(QObject* owner = nullptr);
    ~TRecentFiles() override;

    // Reads the list when RegKey is set, then rebuilds the menu.
    void Loaded();
    // Writes the list when RegKey is set; ERegistryError ("Failed to create
    // key RecentFiles", "Failed to set data for 'File<n>'") when it cannot.
    void SaveList();

    int NumFiles() const { return FNumFiles; }
    // A negative count is taken as 0.
    void SetNumFiles(int value);
    QString RegKey() const { return FRegKey; }
    void SetRegKey(const QString& value) { FRegKey = value; }
    QMenu* MenuItem() const { return FMenuItem; }
    void SetMenuItem(QMenu* menu);
    void SetOnFileClick(TRecentFileClick handler) { FOnFileClick = std::move(handler); }

    // Taken by value: the name may come from the list itself.
    void AddFile(QString fileName);
    bool RemoveFile(const QString& fileName);
    int IndexOf(const QString& fileName) const;
    int Count() const { return static_cast<int>(FFiles.size()); }
    // Throws std::out_of_range for an index outside 0 .. Count() - 1.
    QString GetFile(int index) const;
    void RebuildMenu();

private:
    void ClearMenu(QMenu* menu);
    void BuildEntries();
    void Trim();
    void FileClicked(int index);
    void WriteList() const;

    int FNumFiles = 0;
    QString FRegKey;
    QPointer<QMenu> FMenuItem;
    TRecentFileClick FOnFileClick;
    QStringList FFiles;
};
