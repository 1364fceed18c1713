/*
 * Turns a property name into a section index and a property id, then hands the work to the
 * id-based functions of the property set. LocateProperty finds what is already stored; the setters
 * and RemoveByName ask it first, so a name means the same when a property is looked up, changed or
 * removed. Only when it finds nothing does SetByName choose a place for a new property.
 * SetByNameFromText settles the type and parses the text before it calls SetByName, so text that
 * does not parse changes nothing.
 */
#include "platform/propset/property_edit.h"

#include <charconv>

#include "platform/propset/code_page.h"
#include "platform/propset/property_names.h"
#include "platform/propset/value_text.h"
#include "platform/text/utf.h"

namespace propset {

namespace {

// The name is compared as ASCII, so a character of 0x80 or above is refused before narrowing could
// turn it into a different one. Only the first section's format identifier decides which names
// count.
bool WellKnown(const PropertySet& set, std::u16string_view name, std::uint32_t* id) {
    if (set.sections.empty()) return false;
    std::string ascii;
    for (char16_t c : name) {
        if (c >= 0x80) return false;
        ascii.push_back(static_cast<char>(c));
    }
    return WellKnownId(set.sections[0].format_id, ascii, id);
}

// True only if from_chars consumes the whole text and the value fits 32 bits: "0x13" loses its
// prefix and gives 19, while "12abc" and "4294967296" fail. *id can be overwritten even when the
// result is false, as "12abc" leaves 12 there.
bool NumericId(std::u16string_view name, std::uint32_t* id) {
    std::string ascii;
    for (char16_t c : name) {
        if (c >= 0x80) return false;
        ascii.push_back(static_cast<char>(c));
    }
    int base = 10;
    std::string_view digits = ascii;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), *id, base);
    return !digits.empty() && result.ec == std::errc() && result.ptr == digits.data() + digits.size();
}

bool ExistsIn(const Section& section, std::uint32_t id) { return FindProperty(section, id) != nullptr; }

// Collects pointers into `value` itself, nested items included, so they hold only while `value`
// stays alive and unchanged.
void TextsOf(const Value& value, std::vector<const std::u16string*>* texts) {
    if (value.type == VT_LPSTR || value.type == VT_BSTR) texts->push_back(&value.text);
    for (const Value& item : value.items) TextsOf(item, texts);
}

}  // namespace

bool LocateProperty(const PropertySet& set, std::u16string_view name, PropertyAddress* at) {
    if (set.sections.empty()) return false;
    std::uint32_t id;
    // A well-known name with no stored property falls through, so a dictionary entry of the same
    // name can still match below.
    if (WellKnown(set, name, &id) && ExistsIn(set.sections[0], id)) {
        *at = {0, id};
        return true;
    }
    for (std::size_t i = 0; i < set.sections.size(); ++i) {
        if (FindName(set.sections[i], name, &id) && ExistsIn(set.sections[i], id)) {
            *at = {i, id};
            return true;
        }
    }
    if (NumericId(name, &id) && id != kDictionaryId && ExistsIn(set.sections[0], id)) {
        *at = {0, id};
        return true;
    }
    return false;
}

// `section` is used as an index without a check, so it must be a valid one.
std::u16string DisplayName(const PropertySet& set, std::size_t section, std::uint32_t id) {
    if (const std::u16string* name = NameOf(set.sections[section], id)) return *name;
    if (const char* known = WellKnownName(set.sections[section].format_id, id)) return Utf8ToUtf16(known);
    return {};
}

bool IsDurationProperty(const PropertySet& set, std::size_t section, std::uint32_t id) {
    return IsDuration(set.sections[section].format_id, id);
}

VARTYPE TypeForName(const PropertySet& set, std::u16string_view name) {
    PropertyAddress at;
    if (LocateProperty(set, name, &at)) return FindProperty(set.sections[at.section], at.id)->value.type;
    std::uint32_t id;
    if (WellKnown(set, name, &id)) return WellKnownType(set.sections[0].format_id, id);
    return VT_EMPTY;
}

bool SetByName(PropertySet* set, std::u16string_view name, const Value& value, std::string* error) {
    if (set->sections.empty()) {
        *error = "the property set has no section";
        return false;
    }
    PropertyAddress at;
    if (LocateProperty(*set, name, &at)) return SetProperty(set, at.section, at.id, value, error);
    std::uint32_t id;
    // A new name that reads as a number becomes an id here, not a dictionary name: "2024" creates
    // property 2024 in section 0.
    if (WellKnown(*set, name, &id) || NumericId(name, &id)) return SetProperty(set, 0, id, value, error);
    std::size_t index = 0;
    if (set->sections[0].format_id == kDocumentSummaryInformation) {
        // The section count stands for "not found" until the loop meets a user-defined section.
        index = set->sections.size();
        for (std::size_t i = 1; i < set->sections.size(); ++i) {
            if (set->sections[i].format_id == kUserDefinedProperties) index = i;
        }
        if (index == set->sections.size()) {
            if (set->sections.size() >= 2) {
                *error = "the set's second section is not the user-defined one; a third is not allowed";
                return false;
            }
            // Both steps run on a copy, because the new section would otherwise remain when
            // SetNamedProperty refuses the name or the value.
            PropertySet changed = *set;
            const std::size_t added = AddSection(&changed, kUserDefinedProperties, set->sections[0].code_page);
            if (!SetNamedProperty(&changed, added, name, value, error)) return false;
            *set = std::move(changed);
            return true;
        }
    }
    return SetNamedProperty(set, index, name, value, error);
}

bool SetByNameFromText(PropertySet* set, std::u16string_view name, std::string_view text, VARTYPE type,
                       std::string* error) {
    if (set->sections.empty()) {
        *error = "the property set has no section";
        return false;
    }
    if (type == VT_EMPTY) type = TypeForName(*set, name);
    if (type == VT_EMPTY) type = GuessType(text);
    PropertyAddress at;
    std::uint32_t id;
    // An existing property is judged by its own section and id, a new well-known one by the first
    // section, where SetByName will put it.
    bool duration = false;
    if (LocateProperty(*set, name, &at)) {
        duration = IsDurationProperty(*set, at.section, at.id);
    } else if (WellKnown(*set, name, &id)) {
        duration = IsDuration(set->sections[0].format_id, id);
    }
    Value value;
    return ParseValue(text, type, duration, &value, error) && SetByName(set, name, value, error);
}

bool RemoveByName(PropertySet* set, std::u16string_view name, std::string* error) {
    PropertyAddress at;
    if (!LocateProperty(*set, name, &at)) {
        *error = "the property set has no property \"" + Utf16ToUtf8(name) + "\"";
        return false;
    }
    return RemoveProperty(set, at.section, at.id, error);
}

std::uint16_t CodePageForNewSet(const Value& value) {
    std::vector<const std::u16string*> texts;
    TextsOf(value, &texts);
    std::string bytes;
    // One text that 1252 cannot hold is enough to choose UTF-8; a value without text stays with
    // 1252. `bytes` only receives the trial conversion.
    for (const std::u16string* text : texts) {
        if (!EncodeText(kCodePageWindows1252, *text, &bytes)) return kCodePageUtf8;
    }
    return kCodePageWindows1252;
}

}  // namespace propset
