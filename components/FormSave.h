// TFormSave: keeps the placement of the window that owns it in the registry.
//
// The values live in the subkey RegSection of RegKey below RegRootKey, all
// as decimal strings: "Left", "Top", "Width" and "Height" of the window's
// normal (restored) geometry (the client area, as Qt positions a window) and
// "WindowState" (0 normal, 1 minimised, 2 maximised; full screen is stored
// as maximised). A RegKey of blanks only turns loading and saving off.
//
// The owner must be a window (else EInvalidCast) and may own only one
// TFormSave (else EComponentError "Unable to create a new TFormSave.  There
// can be only one.."). Each TFormSave serves its own window, so several
// windows of one program may each keep their placement.
//
// Loading: a missing value, or one that is not a decimal number, gives the
// matching Default property; so do a "WindowState" other than 0, 1 or 2, a
// width or height below 1, and coordinates beyond what a window can have.
// A value of another registry type gives its default too, and once every
// value is applied LoadPlacement raises ERegistryError "Invalid data type
// for '<name>'" naming the first such value. A placement that would show the
// window on no screen, or larger than its screen, is moved and shrunk onto
// it (FitOnScreens). A RegKey that
// cannot be opened or created is not reported: nothing is loaded or saved.
//
// Saving: a subkey or value that cannot be written raises ERegistryError
// ("Failed to create key <section>", "Failed to set data for '<name>'").
// With AutoSave the placement is saved when the window is closed or
// destroyed, while it still exists (an event filter on the window sees it
// hidden). Created in code, a TFormSave behaves as loaded only after
// Loaded() is called, which also restores the placement when AutoLoad.
#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

// `window` as it goes on one of `screens` (available areas): unchanged when
// some screen shows part of it and it fits that screen; else shrunk to the
// size of the screen that shows most of it (the first when none does) and
// moved the least that puts it wholly on that screen.
QRect FitOnScreens(QRect window, const QList<QRect>& screens);

class TFormSave : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool AutoLoad READ AutoLoad WRITE SetAutoLoad)
    Q_PROPERTY(bool AutoSave READ AutoSave WRITE SetAutoSave)
    Q_PROPERTY(TRegRootKey RegRootKey READ RegRootKey WRITE SetRegRootKey)
    Q_PROPERTY(QString RegKey READ RegKey WRITE SetRegKey)
    Q_PROPERTY(QString RegSection READ RegSection WRITE SetRegSection)
    Q_PROPERTY(int DefaultLeft READ DefaultLeft WRITE SetDefaultLeft)
    Q_PROPERTY(int DefaultTop READ DefaultTop WRITE SetDefaultTop)
    Q_PROPERTY(int DefaultWidth READ DefaultWidth WRITE SetDefaultWidth)
    Q_PROPERTY(int DefaultHeight READ DefaultHeight WRITE SetDefaultHeight)
    Q_PROPERTY(TWindowState DefaultWindowState READ DefaultWindowState WRITE SetDefaultWindowState)

public:
    enum class TRegRootKey { rkClassesRoot, rkCurrentUser, rkLocalMachine, rkUsers, rkCurrentConfig };
    Q_ENUM(TRegRootKey)
    enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
    Q_ENUM(TWindowState)

    // Throws EInvalidCast or EComponentError as above.
    explicit TFormSave(QWidget* owner);

    // Installs or removes the automatic save per AutoSave, then restores the
    // placement when AutoLoad.
    void Loaded();

    void LoadPlacement();
    void SavePlacement();
    // The values of another registry type the last LoadPlacement met, in
    // the order read ("Left", "WindowState").
    const QStringList& WrongTypeValues() const { return FWrongTypeValues; }

    bool AutoLoad() const { return FAutoLoad; }
    void SetAutoLoad(bool value) { FAutoLoad = value; }
    bool AutoSave() const { return FAutoSave; }
    void SetAutoSave(bool value);
    TRegRootKey RegRootKey() const { return FRegRootKey; }
    void SetRegRootKey(TRegRootKey value) { FRegRootKey = value; }
    QString RegKey() const { return FRegKey; }
    void SetRegKey(const QString& value) { FRegKey = value; }
    QString RegSection() const { return FRegSection; }
    void SetRegSection(const QString& value) { FRegSection = value; }
    int DefaultLeft() const { return FDefaultLeft; }
    void SetDefaultLeft(int value) { FDefaultLeft = value; }
    int DefaultTop() const { return FDefaultTop; }
    void SetDefaultTop(int value) { FDefaultTop = value; }
    int DefaultWidth() const { return FDefaultWidth; }
    void SetDefaultWidth(int value) { FDefaultWidth = value; }
    int DefaultHeight() const { return FDefaultHeight; }
    void SetDefaultHeight(int value) { FDefaultHeight = value; }
    TWindowState DefaultWindowState() const { return FDefaultWindowState; }
    void SetDefaultWindowState(TWindowState value) { FDefaultWindowState = value; }

    // Whether the automatic save is installed on the owner.
    bool IsWatching() const { return FWatching; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* Owner() const;

    bool FAutoLoad = true;
    bool FAutoSave = true;
    TRegRootKey FRegRootKey = TRegRootKey::rkCurrentUser;
    QString FRegKey;
    QString FRegSection;
    int FDefaultLeft = 20;
    int FDefaultTop = 20;
    int FDefaultWidth = 600;
    int FDefaultHeight = 440;
    TWindowState FDefaultWindowState = TWindowState::wsNormal;
    bool FWatching = false;
    QStringList FWrongTypeValues;
};
