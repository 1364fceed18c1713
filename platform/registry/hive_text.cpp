/*
 * Turns a tree of keys into hive text and back. WriteHive walks the tree depth first, parent
 * before children, and escapes what the reader would refuse or misread. ParseHive cuts the text
 * into trimmed lines and hands them to HiveParser, which remembers the key of the last section so
 * that the value lines below it land there; LineReader does the character work within one line.
 * The two directions depend on each other: an escape or type form changed on one side needs the
 * matching change on the other. Parsing stops at the first bad line.
 */
#include "platform/registry/hive_text.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/text/utf.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendUnitHex(std::string& out, char16_t unit) {
    for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(unit >> shift) & 0xF];
}

// Appends `text` as UTF-8. In a quoted string (`quoted`), backslash, quote
// and control characters are escaped with "\"; in a section line, "%",
// control characters are written as %XXXX. Unpaired surrogates are escaped
// in both.
void AppendEscaped(std::string& out, std::u16string_view text, bool quoted) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The common case first: a run of printable ASCII, copied at once.
        std::size_t run = i;
        while (run < text.size() && text[run] >= 0x20 && text[run] < 0x7F && text[run] != u'\\' &&
               text[run] != u'"' && text[run] != u'%')
            ++run;
        if (run != i) {
            const std::size_t at = out.size();
            out.resize(at + (run - i));
            for (std::size_t k = i; k < run; ++k) out[at + (k - i)] = static_cast<char>(text[k]);
            // The loop's own ++i then lands on the first character after the run.
            i = run - 1;
            continue;
        }
        const char16_t unit = text[i];
        std::size_t after_pair = i;
        char32_t pair = 0;
        // Decoding works on a copy of the index, so a high surrogate without its partner leaves i
        // in place and falls through to the escape below.
        if (IsHighSurrogate(unit) && DecodeUtf16(text, &after_pair, &pair)) {
            AppendUtf8(pair, &out);
            i = after_pair - 1;
            continue;
        }
        // A surrogate that gets this far has no partner. UTF-8 cannot carry it, so it must go out
        // as an escape to survive the round trip.
        const bool needs_escape = unit < 0x20 || unit == 0x7F || IsHighSurrogate(unit) || IsLowSurrogate(unit);
        if (quoted) {
            if (unit == u'\\' || unit == u'"') {
                out += '\\';
                out += static_cast<char>(unit);
            } else if (unit == u'\n') {
                out += "\\n";
            } else if (unit == u'\r') {
                out += "\\r";
            } else if (unit == u'\t') {
                out += "\\t";
            } else if (needs_escape) {
                out += "\\u";
                AppendUnitHex(out, unit);
            } else {
                AppendUtf8(unit, &out);
            }
        } else if (needs_escape || unit == u'%') {
            // "%" itself becomes %0025, otherwise the reader would take it for the start of an
            // escape. A backslash is not escaped in this mode, which relies on key names having
            // none.
            out += '%';
            AppendUnitHex(out, unit);
        } else {
            AppendUtf8(unit, &out);
        }
    }
}

void AppendQuoted(std::string& out, std::u16string_view text) {
    out += '"';
    AppendEscaped(out, text, true);
    out += '"';
}

void AppendHexBytes(std::string& out, const std::vector<BYTE>& data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i != 0) out += ',';
        out += kHexDigits[data[i] >> 4];
        out += kHexDigits[data[i] & 0xF];
    }
}

// True when `data` is UTF-16LE text ending in exactly one terminating NUL
// unit, so that it is written as sz:"...".
bool IsTerminatedText(const std::vector<BYTE>& data) {
    return data.size() >= 2 && data.size() % 2 == 0 && data[data.size() - 1] == 0 && data[data.size() - 2] == 0;
}

void AppendValue(std::string& out, const HiveValue& value) {
    if (value.name.empty()) {
        out += '@';
    } else {
        AppendQuoted(out, value.name);
    }
    out += '=';
    const auto& data = value.data;
    // The short forms are used only when they can restore the bytes exactly. A type 1 value with
    // an odd size or no final NUL falls through to hex(1):, a type 4 value that is not four bytes
    // long to hex(4):.
    if (value.type == 1 && IsTerminatedText(data)) {
        thread_local std::u16string text;
        // Leaves out the final NUL. IsTerminatedText guarantees at least two bytes, so the
        // subtraction cannot wrap.
        text.resize(data.size() / 2 - 1);
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        out += "sz:";
        AppendQuoted(out, text);
    } else if (value.type == 4 && data.size() == 4) {
        // The bytes are little-endian: 2a 00 00 00 gives 0000002a. The top byte is widened to
        // DWORD first so that its shift does not run into the sign bit of an int.
        const DWORD number = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<DWORD>(data[3]) << 24);
        out += "dword:";
        for (int shift = 28; shift >= 0; shift -= 4) out += kHexDigits[(number >> shift) & 0xF];
    } else if (value.type == 3) {
        out += "hex:";
        AppendHexBytes(out, data);
    } else {
        out += "hex(";
        bool started = false;
        for (int shift = 28; shift >= 0; shift -= 4) {
            const unsigned digit = (value.type >> shift) & 0xF;
            // Skips leading zeros but keeps the last digit, so type 7 is written as 7, type 0x12
            // as 12 and type 0 still as 0.
            if (digit != 0 || started || shift == 0) {
                out += kHexDigits[digit];
                started = true;
            }
        }
        out += "):";
        AppendHexBytes(out, data);
    }
    out += '\n';
}

// `path` is one buffer shared by the whole recursion and already escaped. Each level appends a
// name and cuts it off again, so the caller gets it back unchanged.
void AppendKey(std::string& out, const HiveKey& key, std::string& path) {
    out += '\n';
    out += '[';
    out += path;
    out += "]\n";
    for (const auto& value : key.values()) AppendValue(out, value);
    for (const auto& [folded, subkey] : key.subkeys()) {
        const std::size_t mark = path.size();
        // The root's path is empty, so its children get no leading backslash, which the parser
        // would reject as an empty key name.
        if (!path.empty()) path += '\\';
        AppendEscaped(path, subkey->name(), false);
        AppendKey(out, *subkey, path);
        path.resize(mark);
    }
}


// Reads one line of a hive file. Each Read* method advances past what it
// read, or returns false with message_ set.
class LineReader {
public:
    // Keeps a view, not a copy, so the line's text must outlive the reader.
    explicit LineReader(std::string_view line) : line_(line) {}

    const std::string& message() const { return message_; }
    bool AtEnd() const { return pos_ == line_.size(); }
    std::size_t position() const { return pos_; }
    bool Peek(char c) const { return pos_ < line_.size() && line_[pos_] == c; }
    bool Take(char c) {
        if (!Peek(c)) return false;
        ++pos_;
        return true;
    }
    bool TakeWord(std::string_view word) {
        // Near the end of the line substr returns a shorter piece, which then compares unequal;
        // nothing is consumed on a mismatch.
        if (line_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    void SkipBlanks() {
        while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
    }
    bool Fail(std::string message) {
        message_ = std::move(message);
        return false;
    }

    // One UTF-8 encoded character, appended as UTF-16 units.
    bool ReadUtf8(std::u16string& out) {
        // Reads without a bounds check: callers must have ruled out the end of the line.
        const auto lead = static_cast<unsigned char>(line_[pos_]);
        if (lead >= 0x20 && lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++pos_;
            return true;
        }
        if (lead < 0x20 && lead != '\t') return Fail("control character in line (write it as an escape)");
        char32_t cp = 0;
        if (!DecodeUtf8(line_, &pos_, &cp)) return Fail("invalid UTF-8");
        AppendUtf16(cp, &out);
        return true;
    }

    // Exactly `count` hex digits as a number.
    bool ReadHexUnit(std::size_t count, DWORD* value) {
        *value = 0;
        // Failure leaves message_ unset, since the callers word their own errors, and may leave
        // some digits consumed.
        for (std::size_t i = 0; i < count; ++i) {
            const int digit = pos_ < line_.size() ? HexDigitValue(line_[pos_]) : -1;
            if (digit < 0) return false;
            *value = (*value << 4) | static_cast<DWORD>(digit);
            ++pos_;
        }
        return true;
    }

    // One to eight hex digits.
    bool ReadHexNumber(DWORD* value) {
        std::size_t count = 0;
        while (pos_ + count < line_.size() && HexDigitValue(line_[pos_ + count]) >= 0) ++count;
        // The whole run of digits is counted first, so nine digits are an error instead of eight
        // digits with one left over, and the value cannot overflow 32 bits.
        if (count == 0 || count > 8) return false;
        return ReadHexUnit(count, value);
    }

    // A quoted string with "\" escapes, at most `max_units` UTF-16 units.
    bool ReadQuoted(std::u16string* out, std::size_t max_units, const char* what) {
        out->clear();
        if (!Take('"')) return Fail(std::string("expected a quoted ") + what);
        while (true) {
            std::size_t run = pos_;
            while (run < line_.size() && static_cast<unsigned char>(line_[run]) >= 0x20 &&
                   static_cast<unsigned char>(line_[run]) < 0x80 && line_[run] != '"' && line_[run] != '\\')
                ++run;
            if (run != pos_) {
                const std::size_t at = out->size();
                out->resize(at + (run - pos_));
                for (std::size_t k = pos_; k < run; ++k) (*out)[at + (k - pos_)] = static_cast<char16_t>(line_[k]);
                pos_ = run;
                // Needed besides the check at the end of the loop, because a closing quote right
                // after the run returns before that one is reached.
                if (out->size() > max_units) return Fail(std::string(what) + " too long");
            }
            if (AtEnd()) return Fail(std::string("unterminated ") + what);
            // What follows the closing quote is left for the caller to judge.
            if (Take('"')) return true;
            if (Take('\\')) {
                DWORD unit = 0;
                if (Take('\\')) {
                    *out += u'\\';
                } else if (Take('"')) {
                    *out += u'"';
                } else if (Take('n')) {
                    *out += u'\n';
                } else if (Take('r')) {
                    *out += u'\r';
                } else if (Take('t')) {
                    *out += u'\t';
                } else if (Take('u')) {
                    if (!ReadHexUnit(4, &unit)) return Fail("invalid \\u escape (four hex digits expected)");
                    *out += static_cast<char16_t>(unit);
                } else {
                    return Fail("invalid escape sequence");
                }
            } else if (!ReadUtf8(*out)) {
                return false;
            }
            // Measured in UTF-16 units after appending, so a character outside the BMP counts as
            // two.
            if (out->size() > max_units) return Fail(std::string(what) + " too long");
        }
    }

    // Comma-separated pairs of hex digits up to the end of the line.
    bool ReadHexBytes(std::vector<BYTE>* data) {
        SkipBlanks();
        // An empty list is valid and gives a value with no data.
        if (AtEnd()) return true;
        while (true) {
            DWORD byte = 0;
            if (!ReadHexUnit(2, &byte)) return Fail("invalid hex byte (two hex digits expected)");
            if (data->size() == kMaxValueDataSize) return Fail("value data too large");
            data->push_back(static_cast<BYTE>(byte));
            SkipBlanks();
            if (AtEnd()) return true;
            if (!Take(',')) return Fail("expected \",\" between hex bytes");
            // A comma must be followed by another byte: "01," goes round again and fails at the
            // missing digits.
            SkipBlanks();
        }
    }

    // A section line's key name: up to "\" or the end, with %XXXX escapes.
    bool ReadKeyName(std::u16string* out) {
        out->clear();
        // Stops in front of the backslash without taking it; ParseSection consumes the separator.
        while (!AtEnd() && !Peek('\\')) {
            std::size_t run = pos_;
            while (run < line_.size() && static_cast<unsigned char>(line_[run]) >= 0x20 &&
                   static_cast<unsigned char>(line_[run]) < 0x80 && line_[run] != '\\' && line_[run] != '%')
                ++run;
            if (run != pos_) {
                const std::size_t at = out->size();
                out->resize(at + (run - pos_));
                for (std::size_t k = pos_; k < run; ++k) (*out)[at + (k - pos_)] = static_cast<char16_t>(line_[k]);
                pos_ = run;
                if (out->size() > kMaxKeyNameLength) return Fail("key name longer than 255 characters");
                // Goes back to the loop condition, since the run may have ended at the line's end
                // or at a separator, where neither branch below may read.
                continue;
            }
            if (Take('%')) {
                DWORD unit = 0;
                if (!ReadHexUnit(4, &unit)) return Fail("invalid % escape in key name (four hex digits expected)");
                *out += static_cast<char16_t>(unit);
            } else if (!ReadUtf8(*out)) {
                return false;
            }
            if (out->size() > kMaxKeyNameLength) return Fail("key name longer than 255 characters");
        }
        // Catches a leading, doubled or trailing backslash: in [a\] the name after the separator
        // is empty.
        if (out->empty()) return Fail("empty key name in path");
        return true;
    }

private:
    std::string_view line_;
    std::size_t pos_ = 0;
    std::string message_;
};

std::string_view TrimLine(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
}

// Holds the state that carries over from line to line: the current key, the keys already listed
// and the last section's path. Lines must therefore arrive in file order, and one parser serves
// one text.
class HiveParser {
public:
    // Only a size hint for the set, one section per 48 bytes of text; more sections are still
    // accepted.
    HiveParser(HiveKey* root, std::size_t text_size) : root_(root) { listed_.reserve(text_size / 48); }

    // Parses one trimmed, non-empty, non-comment line.
    bool ParseLine(std::string_view line, std::string* message) {
        return line.front() == '[' ? ParseSection(line, message) : ParseValue(line, message);
    }

private:
    bool ParseSection(std::string_view line, std::string* message) {
        // A lone "[" fails here too, so the size() - 2 below cannot wrap. Only the last "]" closes
        // the section, which lets a key name contain "]".
        if (line.back() != ']') return Fail(message, "section line must end with \"]\"");
        const std::string_view path = line.substr(1, line.size() - 2);
        LineReader reader(path);
        HiveKey* key = root_;
        std::size_t depth = 0;
        // For [] the path is empty, the loop does not run and the section is the root.
        while (!reader.AtEnd()) {
            if (depth != 0 && !reader.Take('\\')) return Fail(message, "expected \"\\\" in key path");
            const std::size_t start = reader.position();
            std::u16string name;
            if (!reader.ReadKeyName(&name)) return Fail(message, reader.message());
            if (++depth > kMaxKeyDepth) return Fail(message, "key path deeper than 512 keys");
            // Sections come parent first: the keys of the previous
            // section's path serve while its text is the same.
            const std::string_view written = path.substr(start, reader.position() - start);
            if (depth <= trail_.size() && trail_[depth - 1].first == written) {
                key = trail_[depth - 1].second;
                continue;
            }
            // Drops the deeper entries as well, since they belong to another parent. After
            // [a\b\c], the line [a\d] reuses a, cuts the trail back to a and then looks up d.
            trail_.resize(depth - 1);
            key = key->FindOrAddSubkey(std::move(name));
            trail_.emplace_back(std::string(written), key);
        }
        // Shortens the trail when the new path is a prefix of the previous one, as with [a] after
        // [a\b].
        trail_.resize(depth);
        // Compares keys, not spellings, so [A] and [%0041] count as the same key. A key created
        // only as part of a longer path is not listed yet and may still get its own section.
        if (!listed_.insert(key).second) return Fail(message, "key listed twice");
        current_ = key;
        return true;
    }

    bool ParseValue(std::string_view line, std::string* message) {
        if (current_ == nullptr) return Fail(message, "value outside a section");
        LineReader reader(line);
        std::u16string name;
        // "@" leaves the name empty, which is how the default value is stored.
        if (!reader.Take('@') && !reader.ReadQuoted(&name, kMaxValueNameLength, "value name"))
            return Fail(message, reader.message());
        if (!reader.Take('=')) return Fail(message, "expected \"=\" after the value name");
        DWORD type = 0;
        std::vector<BYTE> data;
        if (reader.TakeWord("sz:")) {
            type = 1;
            std::u16string text;
            // Leaves room for the NUL added below, so the data stays within kMaxValueDataSize.
            if (!reader.ReadQuoted(&text, kMaxValueDataSize / 2 - 1, "text")) return Fail(message, reader.message());
            text += u'\0';
            data.reserve(text.size() * 2);
            for (const char16_t unit : text) {
                data.push_back(static_cast<BYTE>(unit & 0xFF));
                data.push_back(static_cast<BYTE>(unit >> 8));
            }
        } else if (reader.TakeWord("dword:")) {
            type = 4;
            DWORD number = 0;
            if (!reader.ReadHexNumber(&number)) return Fail(message, "invalid dword (one to eight hex digits expected)");
            data = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8), static_cast<BYTE>(number >> 16),
                    static_cast<BYTE>(number >> 24)};
        } else if (reader.TakeWord("hex:")) {
            type = 3;
            if (!reader.ReadHexBytes(&data)) return Fail(message, reader.message());
        } else if (reader.TakeWord("hex(")) {
            if (!reader.ReadHexNumber(&type) || !reader.TakeWord("):"))
                return Fail(message, "invalid value type (hex(N): expected)");
            if (!reader.ReadHexBytes(&data)) return Fail(message, reader.message());
        } else {
            return Fail(message, "unknown value type (sz:, dword:, hex: or hex(N): expected)");
        }
        if (!reader.AtEnd()) return Fail(message, "unexpected text after the value");
        // A repeated name fails the parse, so no entry silently hides another.
        if (current_->FindValue(name) != nullptr) return Fail(message, "value listed twice in one key");
        current_->SetValue(name, type, std::move(data));
        return true;
    }

    static bool Fail(std::string* message, std::string text) {
        *message = std::move(text);
        return false;
    }

    HiveKey* root_;
    HiveKey* current_ = nullptr;
    std::unordered_set<const HiveKey*> listed_;
    std::vector<std::pair<std::string, HiveKey*>> trail_;  // the previous section's names as written, and keys
};

}  // namespace

bool ParseHive(std::string_view text, HiveKey* root, HiveParseError* error) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    HiveParser parser(root, text.size());
    std::size_t line_number = 0;
    while (!text.empty()) {
        // Counts skipped lines too, so that an error names the line an editor shows.
        ++line_number;
        const std::size_t end = text.find('\n');
        const std::string_view line = TrimLine(text.substr(0, end));
        // Removes at least the newline, or everything when the last line has none, so the loop
        // always ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == ';') continue;
        std::string message;
        if (!parser.ParseLine(line, &message)) {
            error->line = line_number;
            error->message = std::move(message);
            return false;
        }
    }
    return true;
}

std::string WriteHive(const HiveKey& root, std::string_view hive_name, std::size_t expected_size) {
    std::string out;
    // Room for some growth over the old file plus the header; with an expected size of 0 this is
    // 4096 bytes.
    out.reserve(expected_size + expected_size / 8 + 4096);
    out += "; Tarvix registry hive ";
    // Goes in unescaped, so the name must not contain a newline, which would end the comment.
    out += hive_name;
    out += "\n; Edit with care: a file that cannot be read makes every call on this hive fail.\n";
    std::string path;
    AppendKey(out, root, path);
    return out;
}
