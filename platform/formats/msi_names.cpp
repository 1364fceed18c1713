/*
 * Translates between stored and readable stream names one UTF-16 unit at a time. Letter and Code
 * are inverses over the 64 packable characters, and the two directions build on them, so a change
 * to one must be matched in the other. Characters outside the packed set pass through unchanged.
 */
#include "platform/formats/msi_names.h"

namespace formats {
namespace {

// The ranges adjoin: 64 * 64 pairs fill 0x3800 to 0x47FF, 64 single letters fill 0x4800 to 0x483F,
// and the mark comes next.
constexpr char16_t kPairBase = 0x3800;
constexpr char16_t kSingleBase = 0x4800;
constexpr char16_t kTableMark = 0x4840;

// The 64 letters an installer packs, in the order of their 6-bit codes.
char16_t Letter(unsigned code) {
    if (code < 10) return static_cast<char16_t>(u'0' + code);
    if (code < 36) return static_cast<char16_t>(u'A' + code - 10);
    if (code < 62) return static_cast<char16_t>(u'a' + code - 36);
    return code == 62 ? u'.' : u'_';
}

// The 6-bit code of a letter, or -1 for a character that is not packed.
int Code(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    if (c >= u'a' && c <= u'z') return c - u'a' + 36;
    if (c == u'.') return 62;
    if (c == u'_') return 63;
    return -1;
}

}  // namespace

std::u16string DecodeMsiName(std::u16string_view stored) {
    std::u16string readable;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const char16_t c = stored[i];
        if (c == kTableMark && i == 0) {
            readable.push_back(u'!');
        } else if (c >= kPairBase && c < kSingleBase) {
            // The first letter is in the low 6 bits: U+3F3F gives 0x73F, so 63 is "_" and 28 is
            // "S".
            const unsigned code = c - kPairBase;
            readable.push_back(Letter(code & 0x3F));
            readable.push_back(Letter(code >> 6 & 0x3F));
        } else if (c >= kSingleBase && c < kTableMark) {
            readable.push_back(Letter(c - kSingleBase));
        } else {
            readable.push_back(c);
        }
    }
    return readable;
}

std::u16string EncodeMsiName(std::u16string_view readable) {
    std::u16string stored;
    std::size_t i = 0;
    if (!readable.empty() && readable[0] == u'!') {
        stored.push_back(kTableMark);
        i = 1;
    }
    for (; i < readable.size(); ++i) {
        const int first = Code(readable[i]);
        if (first < 0) {
            stored.push_back(readable[i]);
            continue;
        }
        // Letters are paired greedily from the left; one at the end or before an unpackable
        // character is stored alone. "abc" becomes U+4164 for "ab" and U+4826 for "c".
        const int second = i + 1 < readable.size() ? Code(readable[i + 1]) : -1;
        if (second < 0) {
            stored.push_back(static_cast<char16_t>(kSingleBase + first));
        } else {
            stored.push_back(static_cast<char16_t>(kPairBase + first + (second << 6)));
            ++i;
        }
    }
    return stored;
}

bool IsPackedMsiName(std::u16string_view stored) {
    // U+4840 counts only in front, since DecodeMsiName copies it unchanged elsewhere.
    for (std::size_t i = 0; i < stored.size(); ++i)
        if ((stored[i] >= kPairBase && stored[i] < kTableMark) || (i == 0 && stored[i] == kTableMark)) return true;
    return false;
}

}  // namespace formats
