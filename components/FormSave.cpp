/*
 * Carries a window's rectangle and state between the widget and decimal strings in the registry.
 * LoadPlacement reads each value through ReadInteger and InRange, brings the rectangle onto a
 * screen with FitOnScreens, and only then minimises or maximises the window; SavePlacement goes
 * the other way through WriteInteger. Loaded ties the two together: SetAutoSave puts an event
 * filter on the owner, whose hiding triggers the save, and then the placement is restored. Values
 * of a wrong registry type are collected on the way and reported last.
 */
#include "components/FormSave.h"

#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <optional>

#include "components/errors.h"
#include "components/registry_access.h"

namespace {

// Qt's limit on a widget's coordinates and sizes.
constexpr int kWidgetLimit = QWIDGETSIZE_MAX;

// Runs before the QObject base is constructed, so the new object is not yet among the owner's
// children and the search can find only an earlier TFormSave.
QWidget* CheckedOwner(QWidget* owner) {
    if (owner == nullptr || !owner->isWindow()) throw EInvalidCast();
    for (QObject* child : owner->children()) {
        if (qobject_cast<TFormSave*>(child) != nullptr)
            throw EComponentError(QStringLiteral("Unable to create a new TFormSave.  There can be only one.."));
    }
    return owner;
}

// A decimal integer with an optional sign; nullopt for anything else or a
// number beyond 32 bits.
std::optional<int> ParseDecimal(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

// Reads one integer of the placement: the fallback when the subkey or the
// value is missing, not a number or of another type; the name of a value
// of another type is added to *wrongType.
int ReadInteger(const std::optional<RegKeyHandle>& section, const QString& name, int fallback,
                QStringList* wrongType) {
    if (!section) return fallback;
    const RegKeyHandle::StringValue value = section->ReadString(name);
    if (value.Kind == RegKeyHandle::ValueKind::OtherType) {
        wrongType->append(name);
        return fallback;
    }
    if (value.Kind == RegKeyHandle::ValueKind::Missing) return fallback;
    return ParseDecimal(value.Text).value_or(fallback);
}

int InRange(int value, int low, int high, int fallback) { return value >= low && value <= high ? value : fallback; }

// Asks for the subkey anew for each value. A throw ends SavePlacement midway: values written
// before it stay in the registry, later ones keep their old contents.
void WriteInteger(const RegKeyHandle& key, const QString& section, const QString& name, int value) {
    const std::optional<RegKeyHandle> sectionKey = RegKeyHandle::Create(key.Handle(), section);
    if (!sectionKey) throw ERegistryError(QStringLiteral("Failed to create key %1").arg(section));
    if (sectionKey->WriteString(name, QString::number(value)) != ERROR_SUCCESS)
        throw ERegistryError(QStringLiteral("Failed to set data for '%1'").arg(name));
}

HKEY RootKeyOf(TFormSave::TRegRootKey root) {
    switch (root) {
    case TFormSave::TRegRootKey::rkClassesRoot:
        return HKEY_CLASSES_ROOT;
    case TFormSave::TRegRootKey::rkLocalMachine:
        return HKEY_LOCAL_MACHINE;
    case TFormSave::TRegRootKey::rkUsers:
        return HKEY_USERS;
    case TFormSave::TRegRootKey::rkCurrentConfig:
        return HKEY_CURRENT_CONFIG;
    default:
        return HKEY_CURRENT_USER;
    }
}

}  // namespace

TFormSave::TFormSave(QWidget* owner) : QObject(CheckedOwner(owner)) {}

QWidget* TFormSave::Owner() const { return static_cast<QWidget*>(parent()); }

void TFormSave::Loaded() {
    // FAutoSave starts true while no filter is installed, so passing the field to its own setter
    // does have an effect: the setter decides by FWatching. Doing this before loading keeps the
    // automatic save in place even when LoadPlacement throws.
    SetAutoSave(FAutoSave);
    if (FAutoLoad) LoadPlacement();
}

void TFormSave::SetAutoSave(bool value) {
    FAutoSave = value;
    if (!value && FWatching) {
        Owner()->removeEventFilter(this);
        FWatching = false;
    } else if (value && !FWatching) {
        Owner()->installEventFilter(this);
        FWatching = true;
    }
}

bool TFormSave::eventFilter(QObject* watched, QEvent* event) {
    // A window that is closed or destroyed is hidden first, while it still
    // has its geometry; a minimised one is hidden spontaneously and skipped.
    if (watched == Owner() && event->type() == QEvent::Hide && !event->spontaneous() && FAutoSave) SavePlacement();
    return false;
}

void TFormSave::LoadPlacement() {
    if (FRegKey.trimmed().isEmpty()) return;
    const std::optional<RegKeyHandle> key = RegKeyHandle::Create(RootKeyOf(FRegRootKey), FRegKey);
    if (!key) return;
    // Opened, not created: without the subkey the optional is empty and ReadInteger returns the
    // default for every value.
    const std::optional<RegKeyHandle> section = RegKeyHandle::Open(key->Handle(), FRegSection);
    QWidget* form = Owner();

    // Come out of a minimised or maximised state so that the stored rectangle
    // is the normal one the window returns to.
    form->setWindowState(form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    FWrongTypeValues.clear();
    QStringList* wrongType = &FWrongTypeValues;
    QRect normal = form->geometry();
    // Moving keeps the size, and setting the size keeps the left and top edges, so the four values
    // do not disturb one another. Negative coordinates are let through because a screen may lie
    // left of or above the primary one: "-300" is kept, while "abc" or "20000000" gives the
    // default.
    normal.moveLeft(InRange(ReadInteger(section, QStringLiteral("Left"), FDefaultLeft, wrongType), -kWidgetLimit,
                            kWidgetLimit, FDefaultLeft));
    normal.moveTop(InRange(ReadInteger(section, QStringLiteral("Top"), FDefaultTop, wrongType), -kWidgetLimit,
                           kWidgetLimit, FDefaultTop));
    normal.setWidth(InRange(ReadInteger(section, QStringLiteral("Width"), FDefaultWidth, wrongType), 1, kWidgetLimit,
                            FDefaultWidth));
    normal.setHeight(InRange(ReadInteger(section, QStringLiteral("Height"), FDefaultHeight, wrongType), 1,
                             kWidgetLimit, FDefaultHeight));
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens.append(screen->availableGeometry());
    form->setGeometry(FitOnScreens(normal, screens));

    const int state =
        InRange(ReadInteger(section, QStringLiteral("WindowState"), static_cast<int>(FDefaultWindowState), wrongType),
                0, 2, static_cast<int>(FDefaultWindowState));
    // Applied after the geometry, so that the stored rectangle is the one the window is restored
    // to. A normal state needs nothing, as the flags were cleared above.
    if (state == static_cast<int>(TWindowState::wsMinimized)) {
        form->setWindowState(form->windowState() | Qt::WindowMinimized);
    } else if (state == static_cast<int>(TWindowState::wsMaximized)) {
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
    }
    if (!FWrongTypeValues.isEmpty())
        throw ERegistryError(QStringLiteral("Invalid data type for '%1'").arg(FWrongTypeValues.first()));
}

QRect FitOnScreens(QRect window, const QList<QRect>& screens) {
    if (screens.isEmpty()) return window;
    // The screen the window shows most of; the first when it is on none.
    QRect screen = screens.first();
    qint64 shown = 0;
    for (const QRect& candidate : screens) {
        const QRect part = window.intersected(candidate);
        // Multiplied in 64 bits, since two sizes near the widget limit give a product too large
        // for an int.
        const qint64 area = part.isEmpty() ? 0 : static_cast<qint64>(part.width()) * part.height();
        // Strictly greater, so of two screens that show equal parts the earlier one in the list is
        // kept.
        if (area > shown) {
            shown = area;
            screen = candidate;
        }
    }
    const bool tooLarge = window.width() > screen.width() || window.height() > screen.height();
    if (shown > 0 && !tooLarge) return window;
    window.setWidth(std::min(window.width(), screen.width()));
    window.setHeight(std::min(window.height(), screen.height()));
    // QRect's right edge is left + width - 1, hence the + 1. On a screen spanning 0 to 1919, a
    // window 600 wide at 3000 is moved to 1919 - 600 + 1 = 1320 and ends at 1919. Shrinking first
    // keeps the upper bound from falling below the lower one, which std::clamp requires.
    window.moveLeft(std::clamp(window.left(), screen.left(), screen.right() - window.width() + 1));
    window.moveTop(std::clamp(window.top(), screen.top(), screen.bottom() - window.height() + 1));
    return window;
}

void TFormSave::SavePlacement() {
    if (FRegKey.trimmed().isEmpty()) return;
    const std::optional<RegKeyHandle> key = RegKeyHandle::Create(RootKeyOf(FRegRootKey), FRegKey);
    if (!key) return;
    const QWidget* form = Owner();

    const Qt::WindowStates states = form->windowState();
    TWindowState state = TWindowState::wsNormal;
    // Tested first because a window minimised from the maximised state carries both flags; it is
    // stored as minimised.
    if (states & Qt::WindowMinimized) {
        state = TWindowState::wsMinimized;
    } else if (states & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        state = TWindowState::wsMaximized;
    }
    WriteInteger(*key, FRegSection, QStringLiteral("WindowState"), static_cast<int>(state));

    // While the window is maximised, geometry() is the enlarged rectangle, so it serves only when
    // Qt has no valid normal one.
    const QRect normal = form->normalGeometry().isValid() ? form->normalGeometry() : form->geometry();
    WriteInteger(*key, FRegSection, QStringLiteral("Left"), normal.left());
    WriteInteger(*key, FRegSection, QStringLiteral("Top"), normal.top());
    WriteInteger(*key, FRegSection, QStringLiteral("Width"), normal.width());
    WriteInteger(*key, FRegSection, QStringLiteral("Height"), normal.height());
}
