// Property sets: the bytes of a property-set stream ("\005SummaryInformation"
// and the like) decoded into sections and typed values, and written back.
//
// This layer works on bytes only: the caller reads the stream, hands its
// bytes to DecodePropertySet, edits the result through the functions below
// and hands the original bytes and the edited set to EncodePropertySet for
// the stream's new bytes. Nothing here opens a file or allocates more than a
// small multiple of the bytes it is given.
//
// Writing keeps what it does not change: an unchanged set encodes to its
// original bytes; a changed section is rebuilt with every unchanged value
// copied as its stored span (its bytes from its offset to the next offset in
// file order, padding included) and the id/offset table in its stored
// order; the other sections and every byte between sections stay as they
// were.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/automation_types.h"
#include "platform/base/guid.h"

namespace propset {

// Reserved property identifiers.
inline constexpr std::uint32_t kDictionaryId = 0;
inline constexpr std::uint32_t kCodePageId = 1;
inline constexpr std::uint32_t kLocaleId = 0x80000000u;
inline constexpr std::uint32_t kBehaviorId = 0x80000003u;
// Behaviour flag: dictionary names compare case-sensitively.
inline constexpr std::uint32_t kBehaviorCaseSensitive = 1;

struct ArrayBound {
    std::uint32_t size = 0;
    std::int32_t lower = 0;
};

// One typed value. `type` is the stored property type (VT_* with VT_VECTOR
// or VT_ARRAY for the compound forms). Which field holds the value:
//   integer: VT_I1 VT_I2 VT_I4 VT_INT VT_I8, VT_UI1 VT_UI2 VT_UI4 VT_UINT
//            VT_UI8 (its 64 bits), VT_ERROR, VT_CY (ten-thousandths),
//            VT_FILETIME (its 64 bits of 100-ns ticks), VT_BOOL (1 or 0);
//   real:    VT_R4 VT_R8 VT_DATE;
//   text:    VT_BSTR VT_LPSTR VT_LPWSTR (up to the first NUL) and the stream
//            or storage name of VT_STREAM VT_STORAGE VT_STREAMED_OBJECT
//            VT_STORED_OBJECT;
//   bytes:   VT_BLOB VT_BLOB_OBJECT, VT_CF (the data after the format tag,
//            which is in clipboard_format), VT_CLSID (the 16 stored bytes),
//            VT_DECIMAL (the 16 stored bytes); and for a type this layer does
//            not know (raw is true) everything after the type word and its
//            two padding bytes up to the end of the value's span (the next
//            offset in file order, or the section's end);
//   items:   the elements of a vector or array, each a Value of the element
//            type (for VT_VARIANT elements, of their own type);
//   bounds:  the dimensions of an array.
// VT_EMPTY and VT_NULL hold nothing.
struct Value {
    VARTYPE type = VT_EMPTY;
    std::int64_t integer = 0;
    double real = 0.0;
    std::u16string text;
    std::string bytes;
    std::int32_t clipboard_format = 0;
    std::vector<Value> items;
    std::vector<ArrayBound> bounds;
    bool raw = false;
};

// One entry of a section's id/offset table. The dictionary (id 0) has an
// entry of its own, with an empty value; its names are Section::dictionary.
struct Property {
    std::uint32_t id = 0;
    Value value;
    // The stored span in the section: [offset, end); both 0 for an entry
    // that is not stored yet.
    std::uint32_t offset = 0;
    std::uint32_t end = 0;
    bool changed = false;
};

struct DictionaryEntry {
    std::uint32_t id = 0;
    std::u16string name;
};

struct Section {
    GUID format_id = GUID_NULL;
    // Whether the section was decoded from the stream (false for a new one),
    // and where it is stored there.
    bool stored = false;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    // Property 1, read unsigned; 1252 when the section has none.
    std::uint16_t code_page = 1252;
    std::vector<Property> properties;  // in the stored table order
    std::vector<DictionaryEntry> dictionary;
    bool changed = false;
    // What is wrong with the stored bytes, one sentence each; a section with
    // damage decodes what it safely can and is never rewritten.
    std::vector<std::string> damage;
};

struct PropertySet {
    std::uint16_t byte_order = 0xFFFE;
    std::uint16_t version = 0;
    std::uint32_t system_identifier = 0;
    GUID clsid = GUID_NULL;
    std::vector<Section> sections;
    // Damage of the stream header and the section table: a set with any is
    // never rewritten.
    std::vector<std::string> damage;
    // Set by the changes below that touch the header or the section table.
    bool changed = false;
};

enum class DecodeResult {
    kDecoded,       // every byte made sense
    kDamaged,       // decoded in part; the damage lists say what is wrong
    kNotAPropertySet,  // no property-set header: nothing decoded
};

// Decodes a whole stream. `set` is filled as far as the bytes allow, whatever
// the result; with kNotAPropertySet set->damage says why.
DecodeResult DecodePropertySet(std::string_view stream, PropertySet* set);

// True when the set or one of its sections lists damage.
bool HasDamage(const PropertySet& set);

// --- Looking up ---------------------------------------------------------

// The entry with `id` in `section`, or null.
const Property* FindProperty(const Section& section, std::uint32_t id);
// The id the section's dictionary gives `name` (case-insensitively unless
// the behaviour property says otherwise), or false.
bool FindName(const Section& section, std::u16string_view name, std::uint32_t* id);
// The dictionary name of `id`, or null.
const std::u16string* NameOf(const Section& section, std::uint32_t id);

// --- Changing -----------------------------------------------------------
// Each returns true, or false with *error saying why and the set unchanged.

// Sets property `id` (not 0 or 1: the dictionary and the code page are
// managed by the layer) of section `index` to `value`, keeping its table
// position when it exists and appending it otherwise. Refused for a damaged
// section or stream header, a value this layer cannot encode, and text the
// section's code page cannot hold.
bool SetProperty(PropertySet* set, std::size_t index, std::uint32_t id, const Value& value, std::string* error);

// Sets the property named `name` in section `index`'s dictionary; a new
// name gets the next free id (at least 2) and a dictionary entry.
bool SetNamedProperty(PropertySet* set, std::size_t index, std::u16string_view name, const Value& value,
                      std::string* error);

// Removes property `id` of section `index` (with its dictionary name).
// False when there is none, for ids 0 and 1, and for a damaged section.
bool RemoveProperty(PropertySet* set, std::size_t index, std::uint32_t id, std::string* error);

// Appends a new, empty section for `format_id` holding only its code page
// property; returns its index.
std::size_t AddSection(PropertySet* set, const GUID& format_id, std::uint16_t code_page);

// A new set of one section (version 0, the code page property only).
PropertySet NewPropertySet(const GUID& format_id, std::uint16_t code_page);

// --- Writing ------------------------------------------------------------

// The stream's bytes for `set`, which was decoded from `original` and
// changed only through the functions above (a new set: `original` empty).
// An unchanged set gives `original` itself. False with *error for a
// section too large for the format's 32-bit sizes.
bool EncodePropertySet(std::string_view original, const PropertySet& set, std::string* stream, std::string* error);

// Encodes one value as a typed value (type word, padding, value, padding to
// 4 bytes) in `code_page`, appending to *out. False with *error for a value
// this layer cannot encode (raw values are written as they are).
bool EncodeValue(const Value& value, std::uint16_t code_page, std::string* out, std::string* error);

}  // namespace propset
