/*
 * Turns what the library reports about one element into texts ready for display.
 * ReadElementDetails works in two stages: name, type, size, class, state bits and times come from
 * the ISSElementInfo, where a failure ends the call; the placement then comes from a fresh
 * TFileLayout, where an EEditorError is kept as text in the result. The other functions are
 * formatters and tests that keep no state; those for class and name fall back to the stored text
 * when there is nothing to translate.
 */
#include "editor/ElementDetails.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <cmath>

#include "editor/OleError.h"
#include "editor/PropertySets.h"
#include "platform/automation/owned.h"
#include "platform/com/com.h"
#include "platform/formats/class_names.h"
#include "platform/formats/msi_names.h"

namespace {

// Borrows the string's buffer without copying, so the result must not outlive `text` or a change
// to it.
std::u16string_view View(const QString& text) {
    return std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

bool ParseClsid(const QString& braced, CLSID* clsid) {
    // CLSIDFromString needs a terminated string, which a view does not promise; the copy supplies
    // the terminator.
    const std::u16string text(View(braced));
    return SUCCEEDED(CLSIDFromString(text.c_str(), clsid));
}

QString Plural(qint64 count, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

// 1601-01-02 as a DATE.
constexpr double kFirstRealDay = -109204.0;

QString Hex(qint64 value) { return QStringLiteral("0x") + QString::number(value, 16).toUpper(); }

}  // namespace

QString ReadableSize(qint64 bytes) {
    QString text = Plural(bytes, "byte", "bytes");
    if (bytes < 1024) return text;
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    // 10000 bytes take one pass: 10000 / 1024 = 9.77 at unit 0, KiB. The early return above
    // ensures at least one pass, so unit is not -1 when it picks the name, and the limit of 5
    // stops it at EiB, the last one.
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    const int decimals = value < 10.0 ? 2 : value < 100.0 ? 1 : 0;
    return text + QStringLiteral(" (%1 %2)").arg(value, 0, 'f', decimals).arg(QLatin1String(kUnits[unit]));
}

QString ClassIdText(const QString& braced) {
    CLSID clsid{};
    if (!ParseClsid(braced, &clsid)) return braced;
    if (clsid == CLSID_NULL) return QStringLiteral("none");
    const char* name = formats::WellKnownClassName(clsid);
    if (name == nullptr) return braced;
    return QStringLiteral("%1 (%2)").arg(braced, QString::fromUtf8(name));
}

QString StateBitsText(quint32 bits) {
    return QStringLiteral("0x") + QStringLiteral("%1").arg(bits, 8, 16, QChar(u'0')).toUpper();
}

QString DateText(DATE date) {
    // The zero FILETIME is 1601-01-01 in UTC, a few hours either side of it
    // in local time: no file holds a real time of that day.
    if (date == 0.0 || date < kFirstRealDay) return QStringLiteral("not set");
    // Days since 1899-12-30; the fraction is the time of day, also before it.
    const double days = std::trunc(date);
    // The fraction counts forward even for a negative date: -1.25 is day -1, 1899-12-29, plus 0.25
    // * 86400000 = 21600000 ms, so 06:00. Rounding to the millisecond keeps a fraction stored
    // slightly too small from showing the second before.
    const qint64 msecs = std::llround(std::fabs(date - days) * 86400000.0);
    const QDateTime at(QDate(1899, 12, 30).addDays(static_cast<qint64>(days)), QTime(0, 0));
    return at.addMSecs(msecs).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

bool UsesInstallerNames(const QString& fileName, const QString& rootClsid) {
    // The extension alone is enough; the root's class is looked at only for other names, and one
    // that does not parse counts as no installer file.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("msi") || suffix == QLatin1String("msm") || suffix == QLatin1String("msp") ||
        suffix == QLatin1String("mst"))
        return true;
    CLSID clsid{};
    if (!ParseClsid(rootClsid, &clsid)) return false;
    const char* name = formats::WellKnownClassName(clsid);
    return name != nullptr && QString::fromUtf8(name).startsWith(QLatin1String("Windows Installer"));
}

QString DecodedName(const QString& stored, bool installer) {
    if (!installer || !formats::IsPackedMsiName(View(stored))) return stored;
    const std::u16string decoded = formats::DecodeMsiName(View(stored));
    return QString::fromUtf16(decoded.data(), static_cast<qsizetype>(decoded.size()));
}

QString ShownName(const QString& stored, bool installer) { return EscapeControls(DecodedName(stored, installer)); }

TElementDetails ReadElementDetails(ISSFile* file, ISSElementInfo* info, const QStringList& names, bool installer) {
    TElementDetails d;
    OwnedBstr name;
    OleCheck(info->get_Name(name.Out()));
    const QString stored = names.isEmpty() ? QString::fromUtf16(name.View().data(), static_cast<qsizetype>(name.View().size()))
                                           : names.back();
    d.Name = ShownName(stored, installer);
    // Both sides are escaped, so a name changed only by the escaping of control characters leaves
    // StoredName empty.
    if (d.Name != EscapeControls(stored)) d.StoredName = EscapeControls(stored);
    for (const QString& part : names) d.Path += u'/' + ShownName(part, installer);
    if (d.Path.isEmpty()) d.Path = QStringLiteral("/");

    EnumSSElementType type = eetUnknown;
    OleCheck(info->get_Type(&type));
    d.IsStream = type == eetStream;
    // The root is recognised by its empty path, before eetStorage is tested, so it is not labelled
    // a plain storage.
    d.TypeText = type == eetStream    ? QStringLiteral("Stream")
                 : names.isEmpty()    ? QStringLiteral("Root storage")
                 : type == eetStorage ? QStringLiteral("Storage")
                                      : QStringLiteral("Type %1").arg(type);
    LONG size = 0;
    OleCheck(info->get_Size(&size));
    // Taken as unsigned, so a size of 2 GiB or more that arrives negative is restored: -2147483648
    // becomes 2147483648.
    d.Size = static_cast<quint32>(size);
    OwnedBstr clsid;
    OleCheck(info->get_CLSID(clsid.Out()));
    d.ClassText = ClassIdText(QString::fromUtf16(clsid.View().data(), static_cast<qsizetype>(clsid.View().size())));
    ULONG bits = 0;
    OleCheck(info->get_StateBits(&bits));
    d.StateBitsText = StateBitsText(bits);
    DATE created = 0.0;
    DATE modified = 0.0;
    OleCheck(info->get_CreationTime(&created));
    OleCheck(info->get_ModificationTime(&modified));
    d.CreatedText = DateText(created);
    d.ModifiedText = DateText(modified);

    try {
        const TFileLayout layout = TFileLayout::Of(file);
        const int index = layout.FindEntry(names);
        // Caught below, so this message ends up in LayoutError and the fields filled so far stay.
        if (index < 0) throw EEditorError(QStringLiteral("The element is not in the file on disk yet."));
        const TLayoutEntry entry = layout.Entry(index);
        // The size from the directory: the whole 64 bits.
        d.Size = entry.Size;
        d.Runs = layout.ElementRuns(index);
        qint64 units = 0;
        for (const TLayoutRun& run : d.Runs) units += run.Count;
        if (entry.Type == 2 && entry.Mini) {
            d.PlacementText = Plural(units, "mini sector", "mini sectors") + QStringLiteral(" of 64 bytes in the mini stream");
        } else if (entry.Type == 2 || entry.Type == 5) {
            d.PlacementText = Plural(units, "sector", "sectors") + QStringLiteral(" of %1 bytes").arg(layout.SectorSize());
            if (entry.Type == 5) d.PlacementText += QStringLiteral(", holding the mini stream");
        }
        // Overrides the count built above, so an empty stream does not read as "0 sectors".
        if (entry.Type == 2 && entry.Size == 0) d.PlacementText = QStringLiteral("no sectors (empty)");
        if (entry.Type == 2)
            d.SlackText = entry.SlackBytes == 0 ? QStringLiteral("none")
                                                : QStringLiteral("%1 at %2").arg(Plural(entry.SlackBytes, "byte", "bytes"), Hex(entry.SlackOffset));
    } catch (const EEditorError& error) {
        d.LayoutError = error.Message();
    }
    // Left until after the try block, so the text follows the 64-bit size when it was read and the
    // 32-bit one otherwise.
    d.SizeText = ReadableSize(d.Size);
    return d;
}
