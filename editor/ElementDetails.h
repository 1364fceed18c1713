// What the Details view says about one element, apart from any window: its
// name (control characters escaped; an installer's packed stream name
// decoded, with the stored form beside it), type, size in bytes and in
// readable units, class identifier with the class's name where it is a
// well-known one, state bits, creation and modification times, and for a
// stream where its bytes lie: its runs of sectors (or mini sectors) and the
// slack after its end, read through the library's SSFileLayout.
//
// Errors: a failed library call throws EOleError (editor/OleError.h).
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "editor/FileLayout.h"
#include "library/TARVIXLib_TLB.h"

struct TElementDetails {
    QString Name;        // shown: decoded when an installer name, escaped
    QString StoredName;  // the stored name, escaped; "" when it is the shown one
    QString Path;        // "/Dir/Name", each name as shown
    QString TypeText;    // "Stream", "Storage", "Root storage"
    qint64 Size = 0;
    QString SizeText;    // "10000 bytes (9.77 KiB)"
    QString ClassText;   // "{...}", with " (NAME)" for a well-known class; "none" for CLSID_NULL
    QString StateBitsText;    // "0x00000000"
    QString CreatedText;      // "2024-05-01 12:00:00", or "not set"
    QString ModifiedText;
    bool IsStream = false;
    // Where the bytes lie (streams, and the root's mini stream container);
    // empty when the layout could not be read (LayoutError then says why).
    QString PlacementText;    // "20 sectors of 512 bytes", "1 mini sector of 64 bytes in the mini stream"
    QString SlackText;        // "240 bytes at 0x2A10", "none"
    std::vector<TLayoutRun> Runs;
    QString LayoutError;
};

// "0 bytes", "1 byte", "10000 bytes (9.77 KiB)", ... up to EiB (binary units,
// three significant digits).
QString ReadableSize(qint64 bytes);
// The braced identifier, and its class's name when well known:
// "{00020906-0000-0000-C000-000000000046} (Microsoft Word 97-2003 document)";
// "none" for the null identifier.
QString ClassIdText(const QString& braced);
// "0x0000000A"
QString StateBitsText(quint32 bits);
// A local time as "yyyy-MM-dd hh:mm:ss"; "not set" for 0.0 and for the
// first day of 1601 (the zero FILETIME in any time zone).
QString DateText(DATE date);

// Whether a file shows installer names decoded: its name ends in .msi,
// .msm, .msp or .mst (any case), or its root's class is an installer
// database's, patch's or transform's.
bool UsesInstallerNames(const QString& fileName, const QString& rootClsid);
// A stored name decoded when `installer` and packed, else as it is.
QString DecodedName(const QString& stored, bool installer);
// A stored name as the texts of the views show it: DecodedName with control
// characters escaped ("\x05").
QString ShownName(const QString& stored, bool installer);

// The details of the element `info` describes (Stat of its storage or
// stream), at `names` below the root (empty for the root), in the file
// `file` has open. The placement is read through SSFileLayout; when that
// fails, LayoutError holds the library's message and the rest is filled.
TElementDetails ReadElementDetails(ISSFile* file, ISSElementInfo* info, const QStringList& names, bool installer);
