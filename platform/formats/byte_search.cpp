/*
 * Turns search input into byte patterns and finds them in data that arrives in chunks. Feed
 * reports only matches whose start leaves room for the longest pattern and carries the last keep_
 * bytes over in tail_; Finish then searches that remainder. Both go through Scan, which merges the
 * hits of the patterns by offset, and fed_ turns positions within a buffer into offsets in the
 * whole data.
 */
#include "platform/formats/byte_search.h"

#include <string.h>

#include <algorithm>

#include "platform/text/ansi.h"
#include "platform/text/ascii.h"

namespace formats {

bool EncodeSearchText(std::u16string_view text, TextEncoding encoding, std::string* bytes) {
    bytes->clear();
    if (text.empty()) return false;
    for (const char16_t unit : text) {
        if (encoding == TextEncoding::kUtf16Le) {
            // Low byte first: U+0041 becomes 41 00. A surrogate pair is simply two units.
            bytes->push_back(static_cast<char>(unit & 0xFF));
            bytes->push_back(static_cast<char>(unit >> 8));
        } else {
            char c = 0;
            if (!WideCharToAnsi(unit, &c)) return false;
            bytes->push_back(c);
        }
    }
    return true;
}

bool ParseHexPattern(std::string_view text, std::string* bytes, std::string* error) {
    bytes->clear();
    // The first digit of a pair waiting for its second, or -1. For "4D" it holds 4, then 4 * 16 +
    // 13 gives the byte 0x4D.
    int high = -1;
    for (const char c : text) {
        if (c == ' ') {
            if (high >= 0) {
                *error = "a byte needs two hexadecimal digits";
                return false;
            }
            continue;
        }
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            *error = std::string("'") + c + "' is not a hexadecimal digit";
            return false;
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes->push_back(static_cast<char>(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0) {
        *error = "a byte needs two hexadecimal digits";
        return false;
    }
    if (bytes->empty()) {
        *error = "no bytes to search for";
        return false;
    }
    return true;
}

ByteSearch::ByteSearch(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {
    // An empty pattern is tested for because its size less one would wrap to a huge value.
    for (const std::string& pattern : patterns_) keep_ = std::max(keep_, pattern.empty() ? 0 : pattern.size() - 1);
}

void ByteSearch::Reset() {
    tail_.clear();
    fed_ = 0;
}

bool ByteSearch::Scan(std::string_view data, std::uint64_t base, std::size_t start_limit, const OnMatch& on_match) {
    constexpr std::size_t kNone = std::string_view::npos;
    // The next match of each pattern at or after its cursor.
    std::vector<std::size_t> next(patterns_.size(), kNone);
    auto find = [&](std::size_t p, std::size_t from) {
        const std::string& pattern = patterns_[p];
        if (pattern.empty() || from >= start_limit || data.size() - from < pattern.size()) return kNone;
        // Only starts before start_limit count, so the search may stop at
        // the last byte such a match can end on.
        const std::size_t end = std::min(data.size(), start_limit - 1 + pattern.size());
        const void* hit = ::memmem(data.data() + from, end - from, pattern.data(), pattern.size());
        return hit == nullptr ? kNone : static_cast<std::size_t>(static_cast<const char*>(hit) - data.data());
    };
    for (std::size_t p = 0; p < patterns_.size(); ++p) next[p] = find(p, 0);
    for (;;) {
        std::size_t best = kNone;
        for (std::size_t p = 0; p < patterns_.size(); ++p) {
            // Strictly less, so at equal offsets the pattern with the lower index is reported
            // first.
            if (next[p] != kNone && (best == kNone || next[p] < next[best])) best = p;
        }
        if (best == kNone) return true;
        const std::size_t at = next[best];
        if (!on_match({base + at, best})) return false;
        // Advancing by one byte rather than by the pattern's length is what finds overlapping
        // matches.
        next[best] = find(best, at + 1);
    }
}

bool ByteSearch::Feed(std::string_view chunk, const OnMatch& on_match) {
    bool going = true;
    if (chunk.size() < keep_) {
        // A small chunk joins the tail; what starts before its last keep_
        // bytes can be reported.
        tail_.append(chunk);
        fed_ += chunk.size();
        if (tail_.size() > keep_) {
            // With "abc" keep_ is 2: after "a", "b" and "c" tail_ holds 3 bytes, ready is 1, and
            // the match at 0 is reported while "bc" stays.
            const std::size_t ready = tail_.size() - keep_;
            going = Scan(tail_, fed_ - tail_.size(), ready, on_match);
            tail_.erase(0, ready);
        }
        return going;
    }
    // Matches that start in the tail end within the chunk's first keep_ bytes.
    if (!tail_.empty()) {
        window_.assign(tail_);
        window_.append(chunk.substr(0, keep_));
        going = Scan(window_, fed_ - tail_.size(), tail_.size(), on_match);
    }
    if (going) going = Scan(chunk, fed_, chunk.size() - keep_, on_match);
    // Done even after a stop, so that the next Feed has the right offsets and tail.
    fed_ += chunk.size();
    tail_.assign(chunk.substr(chunk.size() - keep_));
    return going;
}

bool ByteSearch::Finish(const OnMatch& on_match) {
    // Shorter patterns can still lie here: for "abcd" and "cd" fed as "abcd", tail_ is "bcd" and
    // "cd" is found at 2.
    const bool going = Scan(tail_, fed_ - tail_.size(), tail_.size(), on_match);
    Reset();
    return going;
}

}  // namespace formats
