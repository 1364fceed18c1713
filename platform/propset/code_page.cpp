/*
 * Converts text between Windows code pages and UTF-16. UTF-16LE, UTF-8 and Windows-1252 are
 * handled by direct routines, and other code pages go through iconv under a name derived from the
 * number, with little-endian UTF-16 bytes as the form on the Unicode side. Decoding is lenient: it
 * produces text even for bad input, with U+FFFD for what does not decode, and returns false.
 * Encoding is strict and fails on the first thing it cannot represent.
 */
#include "platform/propset/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

#include "platform/text/ansi.h"
#include "platform/text/utf.h"

namespace propset {

namespace {

// The iconv name of a Windows code page.
std::string IconvName(std::uint16_t code_page) {
    // The range maps by subtraction, so 28592 gives "ISO-8859-2". Code pages without a case in the
    // switch fall through to the "CP" form, 1251 giving "CP1251".
    char name[32];
    if (code_page == 20127) return "ASCII";
    if (code_page >= 28591 && code_page <= 28606) {
        std::snprintf(name, sizeof name, "ISO-8859-%u", code_page - 28590u);
        return name;
    }
    switch (code_page) {
        case 10000: return "MACINTOSH";
        case 20866: return "KOI8-R";
        case 21866: return "KOI8-U";
        case 51932: return "EUC-JP";
        case 51949: return "EUC-KR";
        case 50220: return "ISO-2022-JP";
        case 54936: return "GB18030";
        case 65000: return "UTF-7";
        case 1201: return "UTF-16BE";
        case 12000: return "UTF-32LE";
        case 12001: return "UTF-32BE";
        default: break;
    }
    std::snprintf(name, sizeof name, "CP%u", code_page);
    return name;
}

// Owns one iconv descriptor. It cannot be copied, since two owners would close the same handle.
// Check ok() before Run or Reset, because opening fails for an unknown name.
class Converter {
public:
    Converter(const std::string& to, const std::string& from) : handle_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter() {
        if (ok()) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open reports failure as (iconv_t)-1, not as null.
    bool ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `in`; false at the first byte sequence that cannot be
    // converted (or, with `exact`, that converts only approximately), with
    // *at its offset.
    bool Run(const char* in, std::size_t size, bool exact, std::string* out, std::size_t* at) {
        out->clear();
        char* source = const_cast<char*>(in);
        std::size_t left = size;
        char buffer[1024];
        while (left > 0) {
            char* target = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t result = iconv(handle_, &source, &left, &target, &room);
            // Appended before the result is examined, so the text converted ahead of a bad
            // sequence is kept; DecodeText relies on this.
            out->append(buffer, static_cast<std::size_t>(target - buffer));
            // E2BIG means that the 1024-byte buffer is full, and the loop goes round with it
            // emptied. Other errors are a bad sequence or one cut off by the end of the input, and
            // `left` then still counts that sequence.
            if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
                *at = size - left;
                return false;
            }
            if (exact && result != static_cast<std::size_t>(-1) && result > 0) {
                // Converted irreversibly: something was replaced.
                *at = size - left;
                return false;
            }
        }
        char* target = buffer;
        std::size_t room = sizeof buffer;
        // A null input makes iconv write whatever returns the output to its initial shift state,
        // which stateful encodings such as ISO-2022-JP need at the end.
        if (iconv(handle_, nullptr, nullptr, &target, &room) == static_cast<std::size_t>(-1)) {
            *at = size;
            return false;
        }
        out->append(buffer, static_cast<std::size_t>(target - buffer));
        return true;
    }
    // Back to the initial shift state after a failed Run.
    void Reset() { iconv(handle_, nullptr, nullptr, nullptr, nullptr); }

private:
    iconv_t handle_;
};

// An odd last byte is left out; DecodeText adds the replacement for it.
std::u16string FromUtf16Bytes(std::string_view bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return text;
}

void AppendUtf16Bytes(std::u16string_view text, std::string* bytes) {
    for (char16_t c : text) {
        bytes->push_back(static_cast<char>(c & 0xFF));
        bytes->push_back(static_cast<char>(c >> 8));
    }
}

}  // namespace

// The width of a NUL in the code page; multibyte code pages count as 1, as their NUL is a single
// byte.
std::size_t CodeUnitSize(std::uint16_t code_page) {
    if (code_page == kCodePageUtf16 || code_page == 1201) return 2;
    if (code_page == 12000 || code_page == 12001) return 4;
    return 1;
}

// Steps by whole units, so the zero high byte of a UTF-16 letter does not end the text: 41 00 00
// 00 in UTF-16LE yields the first two bytes. Without a NUL, all the bytes are returned.
std::string_view UpToNul(std::uint16_t code_page, std::string_view bytes) {
    const std::size_t unit = CodeUnitSize(code_page);
    for (std::size_t at = 0; at + unit <= bytes.size(); at += unit) {
        if (bytes.substr(at, unit).find_first_not_of('\0') == std::string_view::npos) return bytes.substr(0, at);
    }
    return bytes;
}

bool CodePageSupported(std::uint16_t code_page) {
    if (code_page == kCodePageUtf16 || code_page == kCodePageUtf8 || code_page == kCodePageWindows1252) return true;
    // Opening a converter is the test itself; it is closed again on return.
    Converter converter("UTF-16LE", IconvName(code_page));
    return converter.ok();
}

bool DecodeText(std::uint16_t code_page, std::string_view bytes, std::u16string* text) {
    text->clear();
    if (code_page == kCodePageUtf16) {
        *text = FromUtf16Bytes(bytes);
        if (bytes.size() % 2 != 0) {
            text->push_back(static_cast<char16_t>(kReplacementCharacter));
            return false;
        }
        return true;
    }
    if (code_page == kCodePageUtf8) {
        // The strict pass decides the return value, and a second, lenient one supplies text when
        // it fails.
        if (Utf8ToUtf16(bytes, InvalidUtf::kReject, text)) return true;
        *text = Utf8ToUtf16(bytes);
        return false;
    }
    if (code_page == kCodePageWindows1252) {
        text->reserve(bytes.size());
        for (char c : bytes) text->push_back(AnsiCharToWide(static_cast<unsigned char>(c)));
        return true;
    }
    // Naming the byte order keeps iconv from writing a byte order mark and matches what
    // FromUtf16Bytes reads.
    Converter converter("UTF-16LE", IconvName(code_page));
    if (!converter.ok()) {
        // With no converter, every byte becomes one U+FFFD, so the text still shows how long the
        // data was.
        text->assign(bytes.size(), static_cast<char16_t>(kReplacementCharacter));
        return false;
    }
    // Convert piece by piece so that a bad byte becomes one U+FFFD and the
    // rest still reads.
    bool valid = true;
    std::size_t start = 0;
    std::string utf16;
    while (start < bytes.size()) {
        std::size_t at = 0;
        const bool done = converter.Run(bytes.data() + start, bytes.size() - start, false, &utf16, &at);
        text->append(FromUtf16Bytes(utf16));
        if (done) break;
        valid = false;
        text->push_back(static_cast<char16_t>(kReplacementCharacter));
        // Skips one byte past the fault. For "a", a bad byte and "b", the first Run stops at 1,
        // `start` becomes 2, and the second Run adds "b" after the U+FFFD.
        start += at + 1;
        // A fault in the final flush is reported at the end of the input, which puts `start` one
        // past it.
        if (start > bytes.size()) break;
        converter.Reset();
    }
    return valid;
}

bool EncodeText(std::uint16_t code_page, std::u16string_view text, std::string* bytes) {
    bytes->clear();
    if (code_page == kCodePageUtf16) {
        // The UTF-8 result is thrown away; the call serves to validate the UTF-16 before its units
        // are written out unchanged.
        std::string check;
        if (!Utf16ToUtf8(text, InvalidUtf::kReject, &check)) return false;
        AppendUtf16Bytes(text, bytes);
        return true;
    }
    if (code_page == kCodePageUtf8) return Utf16ToUtf8(text, InvalidUtf::kReject, bytes);
    if (code_page == kCodePageWindows1252) {
        bytes->reserve(text.size());
        for (char16_t c : text) {
            char b;
            // The bytes encoded so far stay in *bytes, so a caller must go by the return value.
            if (!WideCharToAnsi(c, &b)) return false;
            bytes->push_back(b);
        }
        return true;
    }
    std::string check;
    if (!Utf16ToUtf8(text, InvalidUtf::kReject, &check)) return false;
    Converter converter(IconvName(code_page), "UTF-16LE");
    if (!converter.ok()) return false;
    std::string utf16;
    AppendUtf16Bytes(text, &utf16);
    std::size_t at = 0;
    // Exact, so that a character iconv replaces with a lookalike counts as a failure and not as
    // encoded text.
    return converter.Run(utf16.data(), utf16.size(), true, bytes, &at);
}

}  // namespace propset
