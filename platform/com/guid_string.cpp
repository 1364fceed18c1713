// GUID text forms and the ProgID <-> CLSID lookups in HKEY_CLASSES_ROOT.
#include <cstring>
#include <string>

#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/text/ascii.h"

namespace {

constexpr int kGuidChars = 38;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"

// Reads `digits` hex digits at text[*pos] into *field, storing each digit as
// it goes so a field cut short keeps what was read. Stops at a NUL.
template <typename T>
bool ParseHexField(LPCOLESTR text, int* pos, int digits, T* field) {
    *field = 0;
    // For "1A2B" the field goes 0x1, 0x1A, 0x1A2, 0x1A2B. On a bad character *pos stays on it, and
    // the digits already shifted in remain.
    for (int i = 0; i < digits; ++i) {
        const int v = HexDigitValue(text[*pos]);
        if (v < 0) return false;
        *field = static_cast<T>((*field << 4) | v);
        ++*pos;
    }
    return true;
}

// Advances only on a match. The callers never pass NUL as c, so a text that ends early fails here
// and is not read past its end.
bool Expect(LPCOLESTR text, int* pos, OLECHAR c) {
    if (text[*pos] != c) return false;
    ++*pos;
    return true;
}

// Parses the braced form into *out field by field; fields read before a
// fault stay written. Returns true when the 38 characters are a GUID; *pos
// is then the index just past the closing brace.
bool ParseBracedGuid(LPCOLESTR text, GUID* out, int* pos) {
    *pos = 0;
    if (!Expect(text, pos, u'{')) return false;
    if (!ParseHexField(text, pos, 8, &out->Data1) || !Expect(text, pos, u'-')) return false;
    if (!ParseHexField(text, pos, 4, &out->Data2) || !Expect(text, pos, u'-')) return false;
    if (!ParseHexField(text, pos, 4, &out->Data3) || !Expect(text, pos, u'-')) return false;
    for (int i = 0; i < 8; ++i) {
        // The fourth dash falls after two bytes of Data4: "C000-000000000046" stores C0 and 00,
        // then expects the dash before the remaining six bytes.
        if (i == 2 && !Expect(text, pos, u'-')) return false;
        if (!ParseHexField(text, pos, 2, &out->Data4[i])) return false;
    }
    return Expect(text, pos, u'}');
}

std::size_t TextLength(LPCOLESTR text) { return std::char_traits<char16_t>::length(text); }

// Needs a non-null progid, which both callers check first. Each failure stores CLSID_NULL, so
// unlike the braced form no partly parsed value reaches the caller.
HRESULT GuidFromProgID(LPCOLESTR progid, CLSID* out) {
    if (progid[0] == u'\0') {
        *out = CLSID_NULL;
        return CO_E_CLASSSTRING;
    }
    std::u16string clsid_text;
    // A backslash would make the lookup descend through subkeys: "A\B" would read A\B\CLSID.
    if (std::u16string_view(progid).find(u'\\') != std::u16string_view::npos) {  // not a single key name
        *out = CLSID_NULL;
        return CO_E_CLASSSTRING;
    }
    const std::u16string path = std::u16string(progid) + u"\\CLSID";
    const LONG rc = RegGetString(HKEY_CLASSES_ROOT, path, nullptr, &clsid_text);
    // An unreadable registry is kept apart from an unknown ProgID, which gets CO_E_CLASSSTRING
    // below.
    if (rc == ERROR_BADKEY || rc == ERROR_ACCESS_DENIED) {
        *out = CLSID_NULL;
        return REGDB_E_READREGDB;
    }
    if (rc != ERROR_SUCCESS || clsid_text.empty() || clsid_text[0] != u'{') {
        *out = CLSID_NULL;
        return CO_E_CLASSSTRING;
    }
    GUID parsed = GUID_NULL;
    int pos = 0;
    // The parser stops after the closing brace, so the size check is what rejects registry text
    // with something following the GUID.
    if (!ParseBracedGuid(clsid_text.c_str(), &parsed, &pos) || clsid_text.size() != kGuidChars) {
        *out = CLSID_NULL;
        return CO_E_CLASSSTRING;
    }
    *out = parsed;
    return S_OK;
}

// The caller owns *out and frees it with CoTaskMemFree. The extra element is the NUL: a
// three-character text takes (3 + 1) * 2 = 8 bytes.
HRESULT CopyToTaskMemory(const std::u16string& text, LPOLESTR* out) {
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (copy == nullptr) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    *out = copy;
    return S_OK;
}

}  // namespace

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int cch) {
    // A buffer that is too small is left untouched.
    if (buffer == nullptr || cch < kGuidChars + 1) return 0;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    int pos = 0;
    auto put_hex = [&](unsigned long long value, int digits) {
        // Goes from the highest digit down and keeps leading zeros. For 0x46 with two digits,
        // shift 4 gives '4' and shift 0 gives '6'; 0x0A gives "0A".
        for (int i = digits - 1; i >= 0; --i) buffer[pos++] = static_cast<OLECHAR>(kDigits[(value >> (4 * i)) & 0xF]);
    };
    buffer[pos++] = u'{';
    put_hex(guid.Data1, 8);
    buffer[pos++] = u'-';
    put_hex(guid.Data2, 4);
    buffer[pos++] = u'-';
    put_hex(guid.Data3, 4);
    buffer[pos++] = u'-';
    for (int i = 0; i < 8; ++i) {
        if (i == 2) buffer[pos++] = u'-';
        put_hex(guid.Data4[i], 2);
    }
    buffer[pos++] = u'}';
    buffer[pos++] = u'\0';
    // 32 digits, 4 dashes, 2 braces and the NUL make 39.
    return pos;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out) {
    if (out == nullptr) return E_INVALIDARG;
    auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidChars + 1) * sizeof(OLECHAR)));
    if (text == nullptr) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    // The return value needs no check, because the block holds exactly the 39 characters required.
    StringFromGUID2(clsid, text, kGuidChars + 1);
    *out = text;
    return S_OK;
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* out) { return StringFromCLSID(iid, out); }

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out) {
    if (out == nullptr) return E_INVALIDARG;
    if (text == nullptr) {
        *out = CLSID_NULL;
        return S_OK;
    }
    if (text[0] != u'{') return GuidFromProgID(text, out);
    int pos = 0;
    // Parses straight into *out, so "{12" sets Data1 to 0x12 and leaves the later fields as the
    // caller had them. Reading text[pos] stays in bounds, since a successful parse has passed 38
    // characters that are not NUL.
    if (!ParseBracedGuid(text, out, &pos) || text[pos] != u'\0') return CO_E_CLASSSTRING;
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* out) {
    if (out == nullptr) return E_INVALIDARG;
    if (text == nullptr) {
        *out = GUID_NULL;
        return S_OK;
    }
    // Checking the length first separates the two error codes, and it also means no test for
    // trailing text is needed after the parse.
    if (TextLength(text) != kGuidChars || text[0] != u'{') return E_INVALIDARG;
    // Parsed into a local so that a fault halfway through leaves *out unchanged.
    IID parsed = GUID_NULL;
    int pos = 0;
    if (!ParseBracedGuid(text, &parsed, &pos)) return CO_E_IIDSTRING;
    *out = parsed;
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* out) {
    // A null progid is an error here, whereas CLSIDFromString turns null text into CLSID_NULL.
    // *out is not written in this case.
    if (out == nullptr || progid == nullptr) return E_INVALIDARG;
    return GuidFromProgID(progid, out);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    std::u16string progid;
    const LONG rc = RegGetString(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidText(clsid) + u"\\ProgID", nullptr, &progid);
    if (rc == ERROR_BADKEY) return REGDB_E_READREGDB;
    // An empty ProgID value counts as none.
    if (rc != ERROR_SUCCESS || progid.empty()) return REGDB_E_CLASSNOTREG;
    return CopyToTaskMemory(progid, out);
}

std::u16string GuidText(REFGUID guid) {
    OLECHAR buffer[39];
    StringFromGUID2(guid, buffer, 39);
    // Takes 38 of the 39 characters written, which drops the NUL.
    return std::u16string(buffer, 38);
}
