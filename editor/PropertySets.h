// The property sets of one storage as the Properties view shows and edits
// them, apart from any window: every "\005" stream of the storage read
// through the library's SSPropertySet (created by CLSID, as any client
// creates it), its properties as texts, and the change of one property as
// one durable change of the file (SSPropertySet's SetValue).
//
// Texts: control characters in names and values are escaped ("\x05", "\n"
// as "\x0A"), so that no text breaks a line or hides a character; byte
// values (BLOB, CF: a thumbnail among them) are shown as hexadecimal bytes,
// never decoded. A set the library cannot decode (Open fails, or it reports
// damage) keeps its damage text and its leading bytes, raw, and offers no
// edit.
//
// Errors: a failed library call throws EOleError (editor/OleError.h) with
// the library's message; a refusal of the editor's own EEditorError.
#pragma once

#include <QString>
#include <vector>

#include "library/TARVIXLib_TLB.h"

// One property of a set.
struct TPropertyRow {
    int Section = 0;
    quint32 Id = 0;
    QString Name;       // the well-known or user-defined name, escaped; "" for none
    QString Key;        // the key that names it for SetValue; "" when it cannot be edited
    VARTYPE Type = 0;   // the stored type
    QString TypeText;   // "VT_LPSTR", "VT_VECTOR | VT_VARIANT", "type 0x1234"
    QString ValueText;  // escaped text, or "N bytes: 00 11 ..." for bytes
    VARTYPE ValueType = 0;  // the VARIANT type the library hands the value as
};

// One "\005" stream of a storage.
struct TPropertySetInfo {
    QString StreamName;  // as stored (with its leading \005)
    QString FormatId;    // braced; "" when the set could not be opened
    // What is wrong with the stored bytes (the library's Damage, or the
    // failure of its Open); "" for a set decoded whole.
    QString Damage;
    QString RawBytes;    // for a damaged set: its first bytes as hexadecimal
    std::vector<TPropertyRow> Rows;
    bool Decoded() const { return Damage.isEmpty(); }
};

// The escaped form of `text`: each control character (U+0000-U+001F,
// U+007F-U+009F) as "\xNN", a backslash as "\\".
QString EscapeControls(const QString& text);
// The name of a stored property type ("VT_LPWSTR", "VT_VECTOR | VT_LPSTR").
QString PropertyTypeText(VARTYPE type);

// Every "\005" stream of `storage`, in the storage's element order. A
// stream another object holds open cannot be read: EOleError "Unable to read
// property set 'NAME': " and the library's message.
std::vector<TPropertySetInfo> ReadPropertySets(ISSStorage* storage);

// A property's value can be edited as text: the set decodes whole, the row
// has a key, and the value is a single number, date, Boolean or text.
bool PropertyEditable(const TPropertySetInfo& set, const TPropertyRow& row);

// The value `row` holds as text for editing (unescaped).
QString PropertyEditText(ISSStorage* storage, const QString& streamName, const TPropertyRow& row);

// Sets the property `row` of the set `streamName` of `storage` to `text`,
// converted to the value's type (EEditorError "Invalid value for TYPE:
// ..." when it does not convert, nothing written), as one change of the
// file. Refuses a row PropertyEditable refuses.
void SetPropertyText(ISSStorage* storage, const TPropertySetInfo& set, const TPropertyRow& row, const QString& text);


// Sets the property `name` of the set `streamName` of `storage` to the text
// `text`, adding it when the set lacks it: a well-known name ("Title",
// "Author", ...) with its well-known type, any other name as a
// user-defined text property (in the document summary's second section).
// One change of the file; the set's stream is created when missing.
void SetNamedProperty(ISSStorage* storage, const QString& streamName, const QString& name, const QString& text);
