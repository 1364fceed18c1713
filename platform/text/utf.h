// UTF-8 and UTF-16, the one conversion every layer uses.
//
// Well-formed means the Unicode definition: UTF-8 without overlong forms,
// encoded surrogates (U+D800-U+DFFF), values past U+10FFFF or cut-short
// sequences; UTF-16 without unpaired surrogates. Non-characters (U+FFFE,
// U+FDD0 ...) are well-formed.
//
// Two policies for what is not well-formed, chosen by the caller:
//   kReplace: each ill-formed piece becomes one U+FFFD and the conversion
//             goes on (for paths and display: nothing is refused);
//   kReject:  the conversion fails (for command lines and stored text, where
//             a changed character would change what is named).
// A UTF-8 ill-formed piece is the longest start of a well-formed sequence
// (at least one byte), as Unicode recommends, so "\xE2\x82" followed by "A"
// gives U+FFFD "A".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class InvalidUtf { kReplace, kReject };

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the UTF-8 sequence at text[*at] (with *at < text.size()). True
// with *code_point set when it is well-formed; false when it is not. Either
// way *at moves past what was read (past the ill-formed piece on failure).
bool DecodeUtf8(std::string_view text, std::size_t* at, char32_t* code_point);
// Decodes the UTF-16 unit or surrogate pair at text[*at] (with
// *at < text.size()). False for an unpaired surrogate, which *at moves past.
bool DecodeUtf16(std::u16string_view text, std::size_t* at, char32_t* code_point);

// Append one scalar value (at most U+10FFFF and not a surrogate).
void AppendUtf8(char32_t code_point, std::string* out);
void AppendUtf16(char32_t code_point, std::u16string* out);

// Whole strings, appended to *out after clearing it. True on success; with
// kReject false at the first ill-formed piece (*out then holds what came
// before it). With kReplace always true.
bool Utf8ToUtf16(std::string_view text, InvalidUtf policy, std::u16string* out);
bool Utf16ToUtf8(std::u16string_view text, InvalidUtf policy, std::string* out);

// The kReplace forms, as values.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// WTF-8, the narrow form of element names, which other writers may leave
// holding unpaired surrogates: UTF-8 in which an unpaired surrogate is
// encoded as the three bytes UTF-8 would give its value (ED A0 80 to ED BF
// BF). It is UTF-8 for every well-formed name, so each UTF-16 name has
// exactly one WTF-8 form and comes back from it unit for unit.
//
// Utf16ToWtf8 never fails. Wtf8ToUtf16 decodes strictly: an encoded lead
// surrogate followed by an encoded trail surrogate is ill-formed (a pair is
// one code point and has the four-byte form), as is everything UTF-8 finds
// ill-formed; the policy says what becomes of an ill-formed piece, as above.
std::string Utf16ToWtf8(std::u16string_view text);
bool Wtf8ToUtf16(std::string_view text, InvalidUtf policy, std::u16string* out);
// The kReplace form, as a value.
std::u16string Wtf8ToUtf16(std::string_view text);
