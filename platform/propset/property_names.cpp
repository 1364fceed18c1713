/*
 * Translates between identifiers and names through constant tables: format identifiers and stream
 * names, property ids and well-known names, type words and their spelling. Property lookups try
 * the table shared by all sections first and then the one that belongs to the format identifier,
 * so other sections know only the shared names. Stream names outside the fixed table are computed
 * by spelling the identifier's bits in a 32-letter alphabet, and FormatIdOfStreamName undoes that
 * step by step. Nothing here holds state, and the names returned as pointers are string literals
 * that never expire.
 */
#include "platform/propset/property_names.h"

#include <cstdio>
#include <iterator>

#include "platform/propset/property_set.h"

namespace propset {

namespace {

// {56616F00-C154-11CE-8553-00AA00A1F95B} and its two neighbours.
constexpr GUID kGlobalInfo{0x56616F00, 0xC154, 0x11CE, {0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B}};
constexpr GUID kImageContents{0x56616400, 0xC154, 0x11CE, {0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B}};
constexpr GUID kImageInfo{0x56616500, 0xC154, 0x11CE, {0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B}};

struct FixedName {
    const GUID* format_id;
    const char16_t* name;
};
// Order matters: two identifiers share one stream name, and FormatIdOfStreamName returns the first
// match, so the document summary entry has to stand before the user-defined one.
constexpr FixedName kFixedNames[] = {
    {&kSummaryInformation, u"\005SummaryInformation"},
    {&kDocumentSummaryInformation, u"\005DocumentSummaryInformation"},
    {&kUserDefinedProperties, u"\005DocumentSummaryInformation"},
    {&kGlobalInfo, u"\005GlobalInfo"},
    {&kImageContents, u"\005ImageContents"},
    {&kImageInfo, u"\005ImageInfo"},
};

// The position of a character is the 5-bit value it stands for: 'a' is 0, 'z' is 25, '0' is 26 and
// '5' is 31. FormatIdOfStreamName computes the same mapping by arithmetic, so the two must agree.
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz012345";
// 26 characters of 5 bits make 130 bits, the 128 of the identifier and two spare ones at the end.
constexpr std::size_t kDerivedLength = 26;

// Writes the first three fields low byte first whatever the machine's byte order, so 0x56616F00
// gives 00 6F 61 56; Data4 is already a byte sequence and is copied as it stands.
void GuidBytes(const GUID& guid, unsigned char bytes[16]) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(guid.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) bytes[4 + i] = static_cast<unsigned char>(guid.Data2 >> (8 * i));
    for (int i = 0; i < 2; ++i) bytes[6 + i] = static_cast<unsigned char>(guid.Data3 >> (8 * i));
    for (int i = 0; i < 8; ++i) bytes[8 + i] = guid.Data4[i];
}

struct KnownProperty {
    std::uint32_t id;
    const char* name;
    VARTYPE type;
};

// Lookup and WellKnownId search these before the tables of a particular set, so an id or name
// listed here would hide the same one there.
constexpr KnownProperty kAnySection[] = {
    {kCodePageId, "CodePage", VT_I2},
    {kLocaleId, "Locale", VT_UI4},
    {kBehaviorId, "Behavior", VT_UI4},
};

constexpr KnownProperty kSummary[] = {
    {2, "Title", VT_LPSTR},         {3, "Subject", VT_LPSTR},      {4, "Author", VT_LPSTR},
    {5, "Keywords", VT_LPSTR},      {6, "Comments", VT_LPSTR},     {7, "Template", VT_LPSTR},
    {8, "LastAuthor", VT_LPSTR},    {9, "RevNumber", VT_LPSTR},    {10, "EditTime", VT_FILETIME},
    {11, "LastPrinted", VT_FILETIME}, {12, "Created", VT_FILETIME}, {13, "LastSaved", VT_FILETIME},
    {14, "PageCount", VT_I4},       {15, "WordCount", VT_I4},      {16, "CharCount", VT_I4},
    {17, "Thumbnail", VT_CF},       {18, "AppName", VT_LPSTR},     {19, "Security", VT_I4},
};

// The ids have gaps: 18 and 25 are not listed, so they have no well-known name and the type
// VT_EMPTY.
constexpr KnownProperty kDocumentSummary[] = {
    {2, "Category", VT_LPSTR},
    {3, "PresentationTarget", VT_LPSTR},
    {4, "ByteCount", VT_I4},
    {5, "LineCount", VT_I4},
    {6, "ParagraphCount", VT_I4},
    {7, "SlideCount", VT_I4},
    {8, "NoteCount", VT_I4},
    {9, "HiddenSlideCount", VT_I4},
    {10, "MultimediaClipCount", VT_I4},
    {11, "ScaleCrop", VT_BOOL},
    {12, "HeadingPairs", VT_VECTOR | VT_VARIANT},
    {13, "TitlesOfParts", VT_VECTOR | VT_LPSTR},
    {14, "Manager", VT_LPSTR},
    {15, "Company", VT_LPSTR},
    {16, "LinksUpToDate", VT_BOOL},
    {17, "CharCountWithSpaces", VT_I4},
    {19, "SharedDoc", VT_BOOL},
    {20, "LinkBase", VT_LPSTR},
    {21, "Hyperlinks", VT_BLOB},
    {22, "HyperlinksChanged", VT_BOOL},
    {23, "Version", VT_I4},
    {24, "DigitalSignature", VT_BLOB},
    {26, "ContentType", VT_LPSTR},
    {27, "ContentStatus", VT_LPSTR},
    {28, "Language", VT_LPSTR},
    {29, "DocVersion", VT_LPSTR},
};

template <std::size_t N>
const KnownProperty* Find(const KnownProperty (&table)[N], std::uint32_t id) {
    for (const KnownProperty& known : table) {
        if (known.id == id) return &known;
    }
    return nullptr;
}

const KnownProperty* Lookup(const GUID& format_id, std::uint32_t id) {
    if (const KnownProperty* known = Find(kAnySection, id)) return known;
    if (format_id == kSummaryInformation) return Find(kSummary, id);
    if (format_id == kDocumentSummaryInformation) return Find(kDocumentSummary, id);
    return nullptr;
}

// Folds only a to z, so the result does not depend on the locale, and bytes outside ASCII must
// match exactly.
bool SameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Leaves *id untouched when no name matches.
template <std::size_t N>
bool FindName(const KnownProperty (&table)[N], std::string_view name, std::uint32_t* id) {
    for (const KnownProperty& known : table) {
        if (SameAscii(known.name, name)) {
            *id = known.id;
            return true;
        }
    }
    return false;
}

struct TypeEntry {
    VARTYPE type;
    const char* name;
};
constexpr TypeEntry kTypeNames[] = {
    {VT_EMPTY, "EMPTY"},       {VT_NULL, "NULL"},
    {VT_I2, "I2"},             {VT_I4, "I4"},
    {VT_R4, "R4"},             {VT_R8, "R8"},
    {VT_CY, "CY"},             {VT_DATE, "DATE"},
    {VT_BSTR, "BSTR"},         {VT_ERROR, "ERROR"},
    {VT_BOOL, "BOOL"},         {VT_VARIANT, "VARIANT"},
    {VT_DECIMAL, "DECIMAL"},   {VT_I1, "I1"},
    {VT_UI1, "UI1"},           {VT_UI2, "UI2"},
    {VT_UI4, "UI4"},           {VT_I8, "I8"},
    {VT_UI8, "UI8"},           {VT_INT, "INT"},
    {VT_UINT, "UINT"},         {VT_LPSTR, "LPSTR"},
    {VT_LPWSTR, "LPWSTR"},     {VT_FILETIME, "FILETIME"},
    {VT_BLOB, "BLOB"},         {VT_STREAM, "STREAM"},
    {VT_STORAGE, "STORAGE"},   {VT_STREAMED_OBJECT, "STREAMED_OBJECT"},
    {VT_STORED_OBJECT, "STORED_OBJECT"}, {VT_BLOB_OBJECT, "BLOB_OBJECT"},
    {VT_CF, "CF"},             {VT_CLSID, "CLSID"},
    {VT_VERSIONED_STREAM, "VERSIONED_STREAM"},
};

const char* BaseTypeName(VARTYPE base) {
    for (const TypeEntry& entry : kTypeNames) {
        if (entry.type == base) return entry.name;
    }
    return nullptr;
}

bool BaseTypeFromName(std::string_view name, VARTYPE* type) {
    // The length test keeps a bare "VT_" from becoming an empty name.
    if (name.size() > 3 && SameAscii(name.substr(0, 3), "VT_")) name.remove_prefix(3);
    for (const TypeEntry& entry : kTypeNames) {
        if (SameAscii(entry.name, name)) {
            *type = entry.type;
            return true;
        }
    }
    return false;
}

}  // namespace

// Fixed names come first; any other identifier is read as a bit string, lowest bit of each byte
// first, five bits to a character. With a first byte of 0x41 the first group is 00001, which is 1
// and gives 'b'; the second takes the byte's upper three bits (010) as its low bits and the lowest
// two bits of the next byte above them.
std::u16string StreamNameOf(const GUID& format_id) {
    for (const FixedName& fixed : kFixedNames) {
        if (*fixed.format_id == format_id) return fixed.name;
    }
    unsigned char bytes[16];
    GuidBytes(format_id, bytes);
    std::u16string name = u"\005";
    for (std::size_t group = 0; group < kDerivedLength; ++group) {
        unsigned value = 0;
        for (unsigned bit = 0; bit < 5; ++bit) {
            const std::size_t index = group * 5 + bit;
            // The last group covers bits 125 to 129, of which 128 and 129 do not exist and stay
            // zero, so the last character is one of 'a' to 'h'.
            if (index < 128 && (bytes[index / 8] >> (index % 8)) & 1) value |= 1u << bit;
        }
        name.push_back(static_cast<char16_t>(kAlphabet[value]));
    }
    return name;
}

// Fixed names must match exactly, while the 26 characters of a derived name are read in either
// case, though StreamNameOf writes small letters.
std::optional<GUID> FormatIdOfStreamName(std::u16string_view name) {
    for (const FixedName& fixed : kFixedNames) {
        if (name == fixed.name) return *fixed.format_id;
    }
    if (name.size() != kDerivedLength + 1 || name[0] != u'\005') return std::nullopt;
    unsigned char bytes[16] = {};
    for (std::size_t group = 0; group < kDerivedLength; ++group) {
        char16_t c = name[group + 1];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        unsigned value;
        if (c >= u'a' && c <= u'z') {
            value = c - u'a';
        } else if (c >= u'0' && c <= u'5') {
            value = 26 + (c - u'0');
        } else {
            return std::nullopt;
        }
        for (unsigned bit = 0; bit < 5; ++bit) {
            const std::size_t index = group * 5 + bit;
            if ((value >> bit) & 1) {
                // In the last group this refuses values above 7: 'i' is 8, whose bit 3 would be
                // bit 128. Without the test the write below would also run past the 16 bytes.
                if (index >= 128) return std::nullopt;  // the two padding bits are zero
                bytes[index / 8] |= static_cast<unsigned char>(1u << (index % 8));
            }
        }
    }
    GUID guid;
    // The top byte is widened to DWORD before the shift, since shifting a value of 0x80 or more by
    // 24 does not fit a signed int.
    guid.Data1 = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<DWORD>(bytes[3]) << 24);
    guid.Data2 = static_cast<WORD>(bytes[4] | (bytes[5] << 8));
    guid.Data3 = static_cast<WORD>(bytes[6] | (bytes[7] << 8));
    for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
    return guid;
}

const char* WellKnownName(const GUID& format_id, std::uint32_t id) {
    const KnownProperty* known = Lookup(format_id, id);
    return known != nullptr ? known->name : nullptr;
}

bool WellKnownId(const GUID& format_id, std::string_view name, std::uint32_t* id) {
    if (FindName(kAnySection, name, id)) return true;
    if (format_id == kSummaryInformation) return FindName(kSummary, name, id);
    if (format_id == kDocumentSummaryInformation) return FindName(kDocumentSummary, name, id);
    return false;
}

VARTYPE WellKnownType(const GUID& format_id, std::uint32_t id) {
    const KnownProperty* known = Lookup(format_id, id);
    return known != nullptr ? known->type : VT_EMPTY;
}

// Id 10 is EditTime in kSummary; the same id in another set is an ordinary property.
bool IsDuration(const GUID& format_id, std::uint32_t id) { return format_id == kSummaryInformation && id == 10; }

// Spells the type out only if all its bits are understood. A further flag or a base without a name
// makes the whole word hexadecimal, and a prefix already built is dropped: a vector of the
// unlisted base 0x63 gives "0x1063".
std::string TypeName(VARTYPE type) {
    std::string prefix;
    if ((type & ~(VT_VECTOR | VT_ARRAY | VT_TYPEMASK)) == 0) {
        if (type & VT_VECTOR) prefix = "VT_VECTOR|";
        if (type & VT_ARRAY) prefix += "VT_ARRAY|";
        if (const char* base = BaseTypeName(type & VT_TYPEMASK)) return prefix + "VT_" + base;
    }
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", type);
    return text;
}

// Reads the parts between bars in whatever order they come and ORs them together: "vector|variant"
// gives 0x1000 and then 0x100C. An empty part, as in "I4|", matches no name and fails. *type is
// written only on success.
bool TypeFromName(std::string_view name, VARTYPE* type) {
    VARTYPE result = 0;
    while (true) {
        const std::size_t bar = name.find('|');
        const std::string_view part = name.substr(0, bar);
        VARTYPE base;
        if (SameAscii(part, "VT_VECTOR") || SameAscii(part, "VECTOR")) {
            result |= VT_VECTOR;
        } else if (SameAscii(part, "VT_ARRAY") || SameAscii(part, "ARRAY")) {
            result |= VT_ARRAY;
        } else if (BaseTypeFromName(part, &base) && (result & VT_TYPEMASK) == 0) {
            // Reached only while no base is set, because two ORed bases would pass for another
            // type: I2 (2) and I4 (3) would give 3.
            result |= base;
        } else {
            return false;
        }
        if (bar == std::string_view::npos) break;
        name.remove_prefix(bar + 1);
    }
    // A modifier needs a base, so "VECTOR" alone is refused, while "EMPTY" alone is 0 and passes.
    if ((result & VT_TYPEMASK) == 0 && result != 0) return false;
    *type = result;
    return true;
}

}  // namespace propset
