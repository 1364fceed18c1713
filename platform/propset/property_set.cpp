/*
 * Decodes a property-set stream into a PropertySet and edits the result in memory. Decoding goes
 * from the header to each section and from there to the single values; most of what does not fit
 * is noted in a damage list while the rest is still read. The editing functions all pass through
 * EditableSection, which refuses a set with a damaged header or a damaged target section. They
 * check everything before they change anything, so a refused edit leaves the set as it was, and
 * they mark what they touched with `changed` flags on the property, the section or the set.
 * Pointers into sections and properties hold only until the vector behind them grows or shrinks.
 */
#include "platform/propset/property_set.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <cstdio>

#include "platform/propset/code_page.h"
#include "platform/propset/internal/byte_reader.h"
#include "platform/propset/internal/value_codec.h"

namespace propset {

namespace {

// Byte order (2), version (2), system identifier (4), class id (16) and section count (4).
constexpr std::size_t kHeaderSize = 28;
// A format identifier (16) and the section's offset from the start of the stream (4).
constexpr std::size_t kSectionEntrySize = 20;

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string PropertyLabel(std::uint32_t id) { return "property " + Hex(id); }

// Expects 16 bytes; the first three fields are little-endian and the last eight bytes are taken in
// order.
GUID ReadGuid(std::string_view bytes) {
    GUID guid;
    ByteReader reader(bytes, 0, bytes.size());
    guid.Data1 = reader.U32();
    guid.Data2 = reader.U16();
    guid.Data3 = reader.U16();
    for (BYTE& b : guid.Data4) b = static_cast<BYTE>(reader.Unsigned(1));
    return guid;
}

char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Ignoring case covers ASCII letters only, so two names that differ in the case of an accented
// letter are different names.
bool SameName(std::u16string_view a, std::u16string_view b, bool case_sensitive) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (case_sensitive ? a[i] != b[i] : FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

// Looks in section.properties, so while a section is being decoded the behaviour property must be
// there before the dictionary is read. Without that property names ignore case.
bool CaseSensitive(const Section& section) {
    const Property* behavior = FindProperty(section, kBehaviorId);
    return behavior != nullptr && (behavior->value.integer & kBehaviorCaseSensitive) != 0;
}

// The dictionary at data[at, limit) into section->dictionary; false with
// *damage for what does not fit.
bool DecodeDictionary(std::string_view data, std::size_t at, std::size_t limit, Section* section, std::size_t* used,
                      std::string* damage) {
    ByteReader reader(data, at, limit);
    const std::uint32_t count = reader.U32();
    // An entry takes at least 8 bytes, its id and its length, so a count above a eighth of what is
    // left is false. Checking it here bounds the loop before it starts.
    if (reader.failed() || count > reader.left() / 8) {
        *damage = "the dictionary's " + std::to_string(count) + " entries do not fit in the section";
        return false;
    }
    const std::size_t unit = CodeUnitSize(section->code_page);
    for (std::uint32_t i = 0; i < count; ++i) {
        DictionaryEntry entry;
        entry.id = reader.U32();
        const std::uint32_t length = reader.U32();
        std::string_view bytes;
        // The length counts character units, not bytes: 6 under code page 1200 means 12 bytes.
        // Dividing what is left avoids a product that could overflow.
        if (reader.failed() || length > reader.left() / unit || !reader.Bytes(std::size_t{length} * unit, &bytes)) {
            *damage = "dictionary entry " + std::to_string(i) + " runs past the end of the section";
            return false;
        }
        // The stored length may include the terminator, so the name ends at its first NUL. Bytes
        // that do not convert are not counted as damage here.
        DecodeText(section->code_page, UpToNul(section->code_page, bytes), &entry.name);
        // Names are padded to 4 bytes only under code page 1200.
        if (section->code_page == kCodePageUtf16) reader.SkipPadding();
        section->dictionary.push_back(std::move(entry));
    }
    *used = reader.at() - at;
    const bool case_sensitive = CaseSensitive(*section);
    // Both ids and names must be unique, or a lookup by either would be ambiguous. Names are
    // compared in folded form unless the section is case-sensitive, so "Size" and "SIZE" collide
    // by default.
    std::unordered_set<std::uint32_t> ids;
    std::unordered_set<std::u16string> names;
    for (const DictionaryEntry& entry : section->dictionary) {
        if (!ids.insert(entry.id).second) {
            *damage = "the dictionary names " + PropertyLabel(entry.id) + " twice";
            return false;
        }
        std::u16string key = entry.name;
        if (!case_sensitive) {
            for (char16_t& c : key) c = FoldAscii(c);
        }
        if (!names.insert(std::move(key)).second) {
            *damage = "the dictionary gives two properties the same name";
            return false;
        }
    }
    return true;
}

// Works in stages: settle a usable length, read the table of ids and offsets, derive where each
// value must end, then decode the values in the order they depend on each other. Wrong sizes and
// counts are cut down to what the stream holds, so later stages can index without further checks,
// and each correction leaves a damage note.
Section DecodeSection(std::string_view stream, const GUID& format_id, std::uint32_t offset) {
    Section section;
    section.format_id = format_id;
    section.stored = true;
    section.offset = offset;
    // The offset is compared first so that the subtraction cannot wrap. The 8 bytes are the
    // section's size and its property count.
    if (offset > stream.size() || stream.size() - offset < 8) {
        section.damage.push_back("the section at offset " + Hex(offset) + " lies past the end of the stream");
        return section;
    }
    section.size = GetU32(stream, offset);
    std::uint32_t count = GetU32(stream, offset + 4);
    // `length` is the corrected size that decoding uses; section.size keeps the stored number.
    std::size_t length = section.size;
    if (length < 8) {
        section.damage.push_back("the section at offset " + Hex(offset) + " says it is " + std::to_string(length) +
                                 " bytes, less than its own header");
        // At least 8 keeps `length - 8` below from wrapping. The next test cannot take it under 8
        // again, since 8 bytes are known to remain in the stream.
        length = 8;
    }
    if (length > stream.size() - offset) {
        section.damage.push_back("the section at offset " + Hex(offset) + " says it is " + std::to_string(length) +
                                 " bytes, past the end of the " + std::to_string(stream.size()) + "-byte stream");
        length = stream.size() - offset;
    }
    const std::string_view data = stream.substr(offset, length);
    if (count > (length - 8) / 8) {
        section.damage.push_back("the section lists " + std::to_string(count) + " properties, more than fit in it");
        count = static_cast<std::uint32_t>((length - 8) / 8);
    }
    // Values can start only after the table: with 3 properties that is 8 + 3 * 8 = 32.
    const std::size_t table_end = 8 + std::size_t{count} * 8;

    struct Entry {
        std::uint32_t id;
        std::uint32_t offset;
    };
    std::vector<Entry> entries;
    entries.reserve(count);
    std::unordered_set<std::uint32_t> seen;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Entry entry{GetU32(data, 8 + 8 * i), GetU32(data, 12 + 8 * i)};
        // The first entry with an id wins, so ids are unique in everything that follows.
        if (!seen.insert(entry.id).second) {
            section.damage.push_back("the section lists " + PropertyLabel(entry.id) + " twice");
            continue;
        }
        // An offset inside the table would read ids and offsets as a value; with two properties,
        // 16 is refused because the table ends at 24.
        if (entry.offset < table_end || entry.offset >= length) {
            section.damage.push_back(PropertyLabel(entry.id) + " has the offset " + Hex(entry.offset) +
                                     ", outside the values of the section");
            continue;
        }
        entries.push_back(entry);
    }
    std::vector<std::uint32_t> starts;
    for (const Entry& entry : entries) starts.push_back(entry.offset);
    std::sort(starts.begin(), starts.end());
    for (std::size_t i = 1; i < starts.size(); ++i) {
        if (starts[i] == starts[i - 1])
            section.damage.push_back("two properties share the offset " + Hex(starts[i]));
    }
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    // A value may reach up to the next higher offset in use, or to the section's end. With values
    // at 32, 48 and 60 in a section of 80 bytes, the one at 32 ends at 48 and the one at 60 ends
    // at 80. Table order plays no part, as the offsets need not be ascending.
    auto span_end = [&](std::uint32_t start) -> std::uint32_t {
        const auto next = std::upper_bound(starts.begin(), starts.end(), start);
        return next == starts.end() ? static_cast<std::uint32_t>(length) : *next;
    };

    // The code page and the behaviour come first: strings and names depend
    // on them.
    std::vector<std::optional<Property>> decoded(entries.size());
    // Decodes one table entry into the slot with the same index, using the code page known at that
    // moment. A value that fails leaves its slot empty and a damage note in the section, and so
    // drops out of the property list.
    auto decode_one = [&](std::size_t index) {
        const Entry& entry = entries[index];
        Property property;
        property.id = entry.id;
        property.offset = entry.offset;
        property.end = span_end(entry.offset);
        std::size_t used = 0;
        std::string damage;
        bool ok;
        // The dictionary fills section.dictionary, and its property keeps only id and position.
        // Both decoders may read up to the section's end instead of the span's, which is what lets
        // the overlap test below notice a value that is too long.
        if (entry.id == kDictionaryId) {
            ok = DecodeDictionary(data, entry.offset, length, &section, &used, &damage);
        } else {
            ok = DecodeTypedValue(data, entry.offset, length, section.code_page, &property.value, &used, &damage);
        }
        if (!ok) {
            section.damage.push_back(PropertyLabel(entry.id) + " at offset " + Hex(entry.offset) + ": " + damage);
            return;
        }
        // A value of an unknown type is its span, however far the section goes.
        if (property.value.raw && property.end - entry.offset >= 4) {
            // A raw value has swallowed everything up to the section's end, so it is cut back to
            // its own span. The first 4 bytes are the type word and are not part of `bytes`: a
            // span from 32 to 48 leaves 12 bytes.
            used = property.end - entry.offset;
            property.value.bytes.resize(used - 4);
        }
        // An overlapping value is reported but kept, so it can still be shown; the damage note
        // stops any edit of the section.
        if (entry.offset + used > property.end) {
            section.damage.push_back(PropertyLabel(entry.id) + " at offset " + Hex(entry.offset) + " takes " +
                                     std::to_string(used) + " bytes and overlaps the value at offset " +
                                     Hex(property.end));
        }
        decoded[index] = std::move(property);
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].id != kCodePageId) continue;
        decode_one(i);
        // Without a readable code page property the section keeps the code page it was created
        // with.
        if (!decoded[i]) break;
        Value& value = decoded[i]->value;
        if (value.type == VT_I2 || value.type == VT_UI2) {
            // Read unsigned: 65001 is stored as the 16-bit value -535.
            value.integer = static_cast<std::uint16_t>(value.integer);
            section.code_page = static_cast<std::uint16_t>(value.integer);
        } else {
            section.damage.push_back("the code page property has the type " + std::to_string(value.type) +
                                     " instead of VT_I2");
        }
    }
    if (!CodePageSupported(section.code_page))
        section.damage.push_back("the code page " + std::to_string(section.code_page) + " is not supported");
    // The behaviour first among the rest: the dictionary's names depend on it.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].id == kBehaviorId) {
            decode_one(i);
            // Stored early, and as a copy, only so that CaseSensitive finds it while the
            // dictionary is decoded; the slot in `decoded` is still needed for the final list.
            if (decoded[i]) section.properties.push_back(*decoded[i]);
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].id != kCodePageId && entries[i].id != kBehaviorId) decode_one(i);
    }
    // In the stored table order.
    std::vector<Property> ordered;
    ordered.reserve(entries.size());
    for (std::optional<Property>& property : decoded) {
        if (property) ordered.push_back(std::move(*property));
    }
    // Replaces the list and with it the early copy of the behaviour property, which would
    // otherwise appear twice.
    section.properties = std::move(ordered);
    return section;
}

// Header damage blocks every section, while damage in one section leaves the other editable. The
// result points into set->sections, so adding a section can invalidate it.
Section* EditableSection(PropertySet* set, std::size_t index, std::string* error) {
    if (index >= set->sections.size()) {
        *error = "the property set has no section " + std::to_string(index);
        return nullptr;
    }
    if (!set->damage.empty()) {
        *error = "the stream header is damaged (" + set->damage.front() + "); it is not rewritten";
        return nullptr;
    }
    Section* section = &set->sections[index];
    if (!section->damage.empty()) {
        *error = "the section is damaged (" + section->damage.front() + "); it is not rewritten";
        return nullptr;
    }
    return section;
}

Property* FindMutable(Section* section, std::uint32_t id) {
    for (Property& property : section->properties) {
        if (property.id == id) return &property;
    }
    return nullptr;
}

// The names live in section->dictionary, and property 0 only stands for them in the property list.
// It is created here for a section that had no dictionary. The caller has to see to
// section->changed itself.
void MarkDictionaryChanged(Section* section) {
    Property* dictionary = FindMutable(section, kDictionaryId);
    if (dictionary == nullptr) {
        section->properties.push_back(Property{});
        dictionary = &section->properties.back();
        dictionary->id = kDictionaryId;
    }
    dictionary->changed = true;
}

}  // namespace

DecodeResult DecodePropertySet(std::string_view stream, PropertySet* set) {
    *set = PropertySet{};
    // 28 + 20 = 48 bytes, the header and one section entry, so the header reads below cannot fail.
    if (stream.size() < kHeaderSize + kSectionEntrySize) {
        set->damage.push_back("the stream is " + std::to_string(stream.size()) +
                              " bytes, too short for a property-set header");
        return DecodeResult::kNotAPropertySet;
    }
    ByteReader reader(stream, 0, stream.size());
    set->byte_order = reader.U16();
    set->version = reader.U16();
    set->system_identifier = reader.U32();
    std::string_view clsid;
    reader.Bytes(16, &clsid);
    set->clsid = ReadGuid(clsid);
    // Tested after the header fields are read, so a caller still gets them for a stream that is
    // turned down.
    if (set->byte_order != 0xFFFE) {
        set->damage.push_back("the stream starts with " + Hex(set->byte_order) +
                              " instead of the property-set byte order mark 0xFFFE");
        return DecodeResult::kNotAPropertySet;
    }
    // An unknown version does not stop the decoding, but as header damage it makes the whole set
    // read-only.
    if (set->version > 1) set->damage.push_back("the property-set version is " + std::to_string(set->version));
    std::uint32_t count = reader.U32();
    if (count < 1 || count > 2) {
        set->damage.push_back("the stream lists " + std::to_string(count) + " sections" +
                              (count > 2 ? "; only the first two are read" : ""));
    }
    // Only entries that lie wholly in the stream are read: 60 bytes hold (60 - 28) / 20 = 1.
    const std::size_t fit = (stream.size() - kHeaderSize) / kSectionEntrySize;
    if (count > fit) count = static_cast<std::uint32_t>(fit);
    if (count > 2) count = 2;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string_view id;
        reader.Bytes(16, &id);
        const std::uint32_t offset = reader.U32();
        set->sections.push_back(DecodeSection(stream, ReadGuid(id), offset));
    }
    // Ranges are half-open: a section at 48 with a size of 100 ends at 148, so a second one at 140
    // overlaps it and one at 148 does not. The stored size is used, but at least the 8 bytes of
    // the section header.
    for (std::size_t i = 0; i < set->sections.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const Section& a = set->sections[j];
            const Section& b = set->sections[i];
            if (a.offset < b.offset + std::max<std::uint32_t>(b.size, 8) &&
                b.offset < a.offset + std::max<std::uint32_t>(a.size, 8)) {
                set->damage.push_back("sections " + std::to_string(j) + " and " + std::to_string(i) + " overlap");
            }
        }
    }
    return HasDamage(*set) ? DecodeResult::kDamaged : DecodeResult::kDecoded;
}

bool HasDamage(const PropertySet& set) {
    if (!set.damage.empty()) return true;
    for (const Section& section : set.sections) {
        if (!section.damage.empty()) return true;
    }
    return false;
}

const Property* FindProperty(const Section& section, std::uint32_t id) {
    for (const Property& property : section.properties) {
        if (property.id == id) return &property;
    }
    return nullptr;
}

// Searches the dictionary only. A hit does not mean that the property is stored, so callers that
// need it must look up the id as well. *id is untouched when nothing matches.
bool FindName(const Section& section, std::u16string_view name, std::uint32_t* id) {
    const bool case_sensitive = CaseSensitive(section);
    for (const DictionaryEntry& entry : section.dictionary) {
        if (SameName(entry.name, name, case_sensitive)) {
            *id = entry.id;
            return true;
        }
    }
    return false;
}

const std::u16string* NameOf(const Section& section, std::uint32_t id) {
    for (const DictionaryEntry& entry : section.dictionary) {
        if (entry.id == id) return &entry.name;
    }
    return nullptr;
}

// Changes a property where it stands in the list or appends a new one. The dictionary and the code
// page are refused, since the first is kept apart from the values and the second governs how all
// strings of the section are stored.
bool SetProperty(PropertySet* set, std::size_t index, std::uint32_t id, const Value& value, std::string* error) {
    Section* section = EditableSection(set, index, error);
    if (section == nullptr) return false;
    if (id == kDictionaryId || id == kCodePageId) {
        *error = id == kDictionaryId ? "property 0 is the dictionary, not a value"
                                     : "the code page of a section cannot be changed";
        return false;
    }
    std::string check;
    // A trial run whose bytes are thrown away: it finds a value that cannot be stored, such as
    // text outside the code page, before the section is touched.
    if (!EncodeValue(value, section->code_page, &check, error)) return false;
    Property* property = FindMutable(section, id);
    if (property == nullptr) {
        section->properties.push_back(Property{});
        property = &section->properties.back();
        property->id = id;
    }
    property->value = value;
    property->changed = true;
    section->changed = true;
    // Arrays came with version 1 of the format.
    if ((value.type & VT_ARRAY) != 0 && set->version == 0) {
        set->version = 1;
        set->changed = true;
    }
    return true;
}

// A name already in the dictionary keeps its id, even when no property is stored under it;
// SetProperty then creates one. Otherwise the name is checked and gets a fresh id.
bool SetNamedProperty(PropertySet* set, std::size_t index, std::u16string_view name, const Value& value,
                      std::string* error) {
    Section* section = EditableSection(set, index, error);
    if (section == nullptr) return false;
    std::uint32_t id = 0;
    if (FindName(*section, name, &id)) return SetProperty(set, index, id, value, error);
    // Decoding cuts a name at its first NUL, so one that contained a NUL would come back shorter.
    if (name.empty() || name.find(u'\0') != std::u16string_view::npos) {
        *error = "a property name must be non-empty and hold no NUL";
        return false;
    }
    std::string encoded;
    if (!EncodeText(section->code_page, name, &encoded)) {
        *error = "the name cannot be written in the section's code page " + std::to_string(section->code_page);
        return false;
    }
    // Takes one more than the highest id in use below kLocaleId: with 2, 3 and 7 the new one is 8,
    // and gaps are not filled. Ids from kLocaleId upwards are left out of the search, or a stored
    // locale or behaviour would use up the range at once.
    std::uint32_t next = 2;
    for (const Property& property : section->properties) {
        if (property.id >= next && property.id < kLocaleId) next = property.id + 1;
    }
    // The dictionary may name ids that have no property; reusing one would give the new property
    // two names.
    for (const DictionaryEntry& entry : section->dictionary) {
        if (entry.id >= next && entry.id < kLocaleId) next = entry.id + 1;
    }
    if (next >= kLocaleId) {
        *error = "the section has no free property id left";
        return false;
    }
    // The value goes first because it can still be refused, and a name added earlier would then
    // stay behind without a property. `section` remains valid, as SetProperty does not alter the
    // list of sections.
    if (!SetProperty(set, index, next, value, error)) return false;
    section->dictionary.push_back(DictionaryEntry{next, std::u16string(name)});
    MarkDictionaryChanged(section);
    return true;
}

// Takes the property's dictionary name away with it, so the name is free for a later property and
// no entry points to a missing value. The dictionary is marked as changed only if it held such a
// name.
bool RemoveProperty(PropertySet* set, std::size_t index, std::uint32_t id, std::string* error) {
    Section* section = EditableSection(set, index, error);
    if (section == nullptr) return false;
    if (id == kDictionaryId || id == kCodePageId) {
        *error = id == kDictionaryId ? "the dictionary is removed with the names it holds"
                                     : "the code page of a section cannot be removed";
        return false;
    }
    const auto it = std::find_if(section->properties.begin(), section->properties.end(),
                                 [id](const Property& p) { return p.id == id; });
    if (it == section->properties.end()) {
        *error = "the section has no " + PropertyLabel(id);
        return false;
    }
    section->properties.erase(it);
    const auto name = std::find_if(section->dictionary.begin(), section->dictionary.end(),
                                   [id](const DictionaryEntry& e) { return e.id == id; });
    if (name != section->dictionary.end()) {
        section->dictionary.erase(name);
        MarkDictionaryChanged(section);
    }
    section->changed = true;
    return true;
}

// Every new section starts with its code page property, which SetProperty would refuse to add
// later. The number of sections is not limited here, so callers must keep to what the format
// allows. The returned index stays good when the list grows, unlike a pointer to a section.
std::size_t AddSection(PropertySet* set, const GUID& format_id, std::uint16_t code_page) {
    Section section;
    section.format_id = format_id;
    section.code_page = code_page;
    Property property;
    property.id = kCodePageId;
    property.value.type = VT_I2;
    // Held as an unsigned number, 65001 and not -535, just as DecodeSection leaves it after
    // reading.
    property.value.integer = code_page;
    property.changed = true;
    section.properties.push_back(std::move(property));
    section.changed = true;
    set->sections.push_back(std::move(section));
    set->changed = true;
    return set->sections.size() - 1;
}

PropertySet NewPropertySet(const GUID& format_id, std::uint16_t code_page) {
    PropertySet set;
    AddSection(&set, format_id, code_page);
    return set;
}

}  // namespace propset
