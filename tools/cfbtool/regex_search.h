// A regular expression searched for in bytes that arrive a chunk at a time,
// matched by RE2 in time linear in the bytes (no backtracking), with RE2's
// memory bounded.
//
// Each byte is one character (RE2's Latin-1 mode: the expression's text is
// taken as Latin-1 too, so a caller turns typed text into the bytes it
// stands for first); "." matches every byte, a line feed included. Matches
// are found leftmost first and do not overlap; a match of no bytes is
// skipped. A match is followed for at most kMaxRegexMatch bytes: a longer
// one is reported at its start with that length.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

inline constexpr std::size_t kMaxRegexMatch = 64 * 1024;

class RegexSearch {
public:
    // Compiles `expression`; false with *error (RE2's reason) when it is not
    // a valid expression or needs more memory than allowed.
    static bool Compile(std::string_view expression, std::unique_ptr<RegexSearch>* search, std::string* error);
    ~RegexSearch();

    // The offset of a match from the first byte fed, and its length.
    using OnMatch = std::function<bool(std::uint64_t offset, std::size_t length)>;

    // Searches the next bytes. A match is reported, in order, once more data
    // cannot change it (it starts at least kMaxRegexMatch bytes before the
    // end), at the latest by Finish; at most 2 * kMaxRegexMatch bytes and the
    // chunk are held. False when on_match stopped the search (the rest of
    // what was fed is then not searched).
    bool Feed(std::string_view chunk, const OnMatch& on_match);

    // Reports the remaining matches at the end of the data and resets.
    bool Finish(const OnMatch& on_match);

    // Forgets what was fed: the next byte is at offset 0.
    void Reset();

private:
    explicit RegexSearch(std::unique_ptr<re2::RE2> expression);
    // Reports the matches that start before the absolute offset `limit`.
    bool Search(std::uint64_t limit, const OnMatch& on_match);

    std::unique_ptr<re2::RE2> expression_;
    std::string buffer_;      // the bytes fed from offset base_ on
    std::uint64_t base_ = 0;  // the offset of buffer_'s first byte
    std::uint64_t next_ = 0;  // where the next match may start
};
