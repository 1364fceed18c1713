#include "platform/formats/class_names.h"


namespace formats {
namespace {

struct NamedClass {
    CLSID clsid;
    const char* name;
};

// The classes Office and Windows register for their documents and objects
// (the CLSID keys of their ProgIDs: Word.Document.8, Excel.Sheet.8,
// PowerPoint.Show.8, Equation.3, Package, ...), as the Windows SDK and the
// published Office binary formats ([MS-DOC], [MS-XLS], [MS-PPT], [MS-OLEDS])
// name them, cross-checked against the CLSID list of oletools
// (oletools/common/clsid.py) and against the files of our test corpus.
constexpr NamedClass kClasses[] = {
    {{0x00020900, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "Microsoft Word 6.0-7.0 document"},
    {{0x00020906, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "Microsoft Word 97-2003 document"},
    {{0x00020907, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "Microsoft Word picture"},
    {{0x00020810, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "Microsoft Excel 5.0-95 worksheet"},
    {{0x00020811, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "Microsoft Excel 5.0-95 chart"},
    {{0x00020820, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "Microsoft Excel 97-2003 worksheet"},
    {{0x00020821, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "Microsoft Excel 97-2003 chart"},
    {{0x00020803, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "Microsoft Graph chart"},
    {{0x64818D10, 0x4F9B, 0x11CF, {0x86, 0xEA, 0x00, 0xAA, 0x00, 0xB9, 0x29, 0xE8}},
     "Microsoft PowerPoint 97-2003 presentation"},
    {{0x64818D11, 0x4F9B, 0x11CF, {0x86, 0xEA, 0x00, 0xAA, 0x00, 0xB9, 0x29, 0xE8}},
     "Microsoft PowerPoint 97-2003 slide"},
    {{0xEA7BAE70, 0xFB3B, 0x11CD, {0xA9, 0x03, 0x00, 0xAA, 0x00, 0x51, 0x0E, 0xA3}},
     "Microsoft PowerPoint 95 presentation"},
    {{0x000C1084, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "Windows Installer database"},
    {{0x000C1086, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "Windows Installer patch"},
    {{0x000C1082, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "Windows Installer transform"},
    {{0x0002CE02, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "Microsoft Equation 3.0 object"},
    {{0x0003000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "OLE package"},
    {{0x0003000A, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "Paintbrush picture"},
    {{0x00000300, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, "OLE link"},
    {{0x73FDDC80, 0xAEA9, 0x101A, {0x98, 0xA7, 0x00, 0xAA, 0x00, 0x37, 0x49, 0x59}}, "WordPad document"},
};

}  // namespace

const char* WellKnownClassName(REFCLSID clsid) {
    for (const NamedClass& entry : kClasses)
        if (entry.clsid == clsid) return entry.name;
    return nullptr;
}

}  // namespace formats
