/*
 * Converts between UTF-8, UTF-16 and WTF-8 by decoding one code point at a time and appending it
 * in the other form. DecodeUtf8 and DecodeUtf16 move the position forward even when they fail, so
 * the loops that call them can put in U+FFFD and carry on without getting stuck. Only the kReject
 * policy stops a conversion early. The WTF-8 functions use the same decoders and add their own
 * handling of unpaired surrogates.
 */
#include "platform/text/utf.h"

namespace {

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

bool DecodeUtf8(std::string_view text, std::size_t* at, char32_t* code_point) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(*at);
    // Stepping past the lead before any check means that a failed call still consumes at least one
    // byte.
    ++*at;
    if (lead < 0x80) {
        *code_point = lead;
        return true;
    }
    // The lead byte decides how many continuation bytes follow and the range
    // the first of them must lie in; the ranges exclude overlong forms,
    // surrogates and values past U+10FFFF.
    int extra = 0;
    unsigned char low = 0x80, high = 0xBF;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, c = lead & 0x0F;
        // E0 A0 80 is U+0800, the smallest value that needs three bytes; a lower second byte would
        // be overlong.
        if (lead == 0xE0) low = 0xA0;
        // ED 9F BF is U+D7FF, the last value before the surrogates. DecodeEncodedSurrogate takes
        // the second bytes from A0 up.
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return false;
    }
    for (int i = 0; i < extra; ++i) {
        if (*at >= text.size()) return false;
        const unsigned char next = byte(*at);
        // The offending byte is left unread so that it can begin the next sequence. F0 80 thus
        // fails twice, once for each byte, because 80 is below the 90 that F0 demands.
        if (i == 0 ? (next < low || next > high) : !IsContinuation(next)) return false;
        // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
        c = (c << 6) | (next & 0x3F);
        ++*at;
    }
    *code_point = c;
    return true;
}

bool DecodeUtf16(std::u16string_view text, std::size_t* at, char32_t* code_point) {
    const char32_t unit = text[*at];
    ++*at;
    if (!IsSurrogate(unit)) {
        *code_point = unit;
        return true;
    }
    // Fails for a trail with no lead before it, a lead at the end of the text, or a lead followed
    // by anything but a trail. The bounds test must precede the reads. The unit after a failed
    // lead is not consumed, so it is decoded by itself next.
    if (unit >= 0xDC00 || *at >= text.size() || text[*at] < 0xDC00 || text[*at] > 0xDFFF) return false;
    *code_point = 0x10000 + ((unit - 0xD800) << 10) + (text[*at] - 0xDC00);
    ++*at;
    return true;
}

void AppendUtf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void AppendUtf16(char32_t c, std::u16string* out) {
    if (c < 0x10000) {
        out->push_back(static_cast<char16_t>(c));
    } else {
        // U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
        c -= 0x10000;
        out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

bool Utf8ToUtf16(std::string_view text, InvalidUtf policy, std::u16string* out) {
    out->clear();
    // Enough for any input, as no byte yields more than one unit.
    out->reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        if (!DecodeUtf8(text, &at, &c)) {
            if (policy == InvalidUtf::kReject) return false;
            c = kReplacementCharacter;
        }
        AppendUtf16(c, out);
    }
    return true;
}

bool Utf16ToUtf8(std::u16string_view text, InvalidUtf policy, std::string* out) {
    out->clear();
    // Only a starting size: one unit can need three bytes.
    out->reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        if (!DecodeUtf16(text, &at, &c)) {
            if (policy == InvalidUtf::kReject) return false;
            c = kReplacementCharacter;
        }
        AppendUtf8(c, out);
    }
    return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    Utf8ToUtf16(text, InvalidUtf::kReplace, &out);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    Utf16ToUtf8(text, InvalidUtf::kReplace, &out);
    return out;
}

namespace {

// The surrogate encoded at text[*at] in WTF-8 (ED A0..BF 80..BF); *at moves
// past it. False, with *at unchanged, for anything else.
bool DecodeEncodedSurrogate(std::string_view text, std::size_t* at, char16_t* unit) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The length test comes first so that the reads after it stay inside the text.
    if (*at + 3 > text.size() || byte(*at) != 0xED || byte(*at + 1) < 0xA0 || byte(*at + 1) > 0xBF ||
        !IsContinuation(byte(*at + 2)))
        return false;
    *unit = static_cast<char16_t>(0xD000 | ((byte(*at + 1) & 0x3F) << 6) | (byte(*at + 2) & 0x3F));
    *at += 3;
    return true;
}

}  // namespace

std::string Utf16ToWtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // Kept because DecodeUtf16 moves the position, and a unit that fails has to be read again.
        const std::size_t start = at;
        char32_t c = 0;
        if (!DecodeUtf16(text, &at, &c)) {
            // An unpaired surrogate: its value in the three-byte layout.
            const char32_t unit = text[start];
            out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
            out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
            continue;
        }
        AppendUtf8(c, &out);
    }
    return out;
}

bool Wtf8ToUtf16(std::string_view text, InvalidUtf policy, std::u16string* out) {
    out->clear();
    out->reserve(text.size());
    bool after_lead = false;  // the last unit came from an encoded lead surrogate
    for (std::size_t at = 0; at < text.size();) {
        char16_t unit = 0;
        // Must be tried before DecodeUtf8, which rejects these three bytes as ill-formed.
        if (DecodeEncodedSurrogate(text, &at, &unit)) {
            const bool trail = unit >= 0xDC00;
            if (trail && after_lead) {
                // An encoded pair: ill-formed; the lead already written stays
                // for kReplace, the trail becomes U+FFFD.
                if (policy == InvalidUtf::kReject) return false;
                // Writing the trail here would form a real pair, and two different byte strings
                // would then give the same name. ED A0 80 ED B0 80 becomes D800 FFFD instead.
                out->push_back(static_cast<char16_t>(kReplacementCharacter));
                after_lead = false;
                continue;
            }
            out->push_back(unit);
            after_lead = !trail;
            continue;
        }
        // Anything in between ends the adjacency, so a later encoded trail is kept as an unpaired
        // unit.
        after_lead = false;
        char32_t c = 0;
        if (!DecodeUtf8(text, &at, &c)) {
            if (policy == InvalidUtf::kReject) return false;
            c = kReplacementCharacter;
        }
        AppendUtf16(c, out);
    }
    return true;
}

std::u16string Wtf8ToUtf16(std::string_view text) {
    std::u16string out;
    Wtf8ToUtf16(text, InvalidUtf::kReplace, &out);
    return out;
}
