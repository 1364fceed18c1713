// Finding fixed patterns in bytes that arrive a chunk at a time: a stream
// read piece by piece, the free sectors of a file, an editor's buffer.
//
// A pattern is a byte string. Text is searched as the bytes of one encoding
// (Windows-1252 or UTF-16LE, see EncodeSearchText), hexadecimal input as the
// bytes it spells (ParseHexPattern). Matching is exact, byte for byte.
//
// A ByteSearch is fed the data in order and then finished; it reports every
// place where a pattern starts, whether the match lies inside one chunk or
// spans several, in order of offset. Matches may overlap ("aa" is found at 0
// and 1 in "aaa"). Memory is fixed by the patterns: the longest pattern less
// one byte is kept between feeds, and a match starting there is reported
// once the next feed or Finish shows that no earlier one can follow.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

enum class TextEncoding { kWindows1252, kUtf16Le };

// The bytes `text` is stored as in `encoding`, into *bytes. False when the
// text is empty, or (Windows-1252) holds a character the code page lacks;
// *bytes is then unspecified.
bool EncodeSearchText(std::u16string_view text, TextEncoding encoding, std::string* bytes);

// The bytes spelt by `text`: pairs of hexadecimal digits, in either case,
// optionally separated by spaces ("4D 5A 90", "4d5a90"). False with *error
// saying why for an odd digit, a character that is not a digit, or no
// bytes at all.
bool ParseHexPattern(std::string_view text, std::string* bytes, std::string* error);

struct ByteMatch {
    std::uint64_t offset;  // of the match's first byte, counted from the first byte fed
    std::size_t pattern;   // index of the pattern that matched, in the order given
};

class ByteSearch {
public:
    // Searches for every pattern of `patterns`; an empty pattern never
    // matches.
    explicit ByteSearch(std::vector<std::string> patterns);

    // Called for each match in order of offset (matches at one offset in the
    // order of their patterns); returning false stops the search.
    using OnMatch = std::function<bool(const ByteMatch&)>;

    // Searches `chunk`, the next bytes after those fed before, and reports
    // the matches that start before its last (longest pattern - 1) bytes.
    // False when on_match stopped the search; the search may still be fed
    // afterwards, and then goes on after the chunk (the stopped chunk's
    // matches not yet reported are skipped).
    bool Feed(std::string_view chunk, const OnMatch& on_match);

    // Reports the matches in the last bytes fed, at the end of the data, and
    // resets. False when on_match stopped.
    bool Finish(const OnMatch& on_match);

    // Forgets what was fed, reporting nothing more: the next byte fed is at
    // offset 0 again.
    void Reset();

    // Bytes fed since construction or Reset.
    std::uint64_t fed() const { return fed_; }

    const std::vector<std::string>& patterns() const { return patterns_; }

private:
    // Reports the matches in `data` (whose first byte is at offset `base`)
    // that start before `start_limit`; false when on_match stopped.
    bool Scan(std::string_view data, std::uint64_t base, std::size_t start_limit, const OnMatch& on_match);

    std::vector<std::string> patterns_;
    std::size_t keep_ = 0;  // the longest pattern less one byte
    std::string tail_;      // the last keep_ bytes fed (fewer at the start)
    std::string window_;    // scratch: tail_ and the head of a chunk
    std::uint64_t fed_ = 0;
};

}  // namespace formats
