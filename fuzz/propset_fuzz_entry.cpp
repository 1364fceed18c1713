/*
 * Takes one input through the property-set codec and aborts at the first broken rule. The input is
 * decoded into a set, which is encoded unchanged, then from a copy with every section marked
 * changed, and at last with one property set by name; the later two outputs are decoded again and
 * checked. Each encoding is given the input stream beside the set. Input that is no property set
 * ends early, and a damaged set stops after its edits were refused.
 */
#include "fuzz/propset_fuzz_entry.h"

#include <cstdlib>
#include <string>

#include "platform/propset/property_edit.h"
#include "platform/propset/property_set.h"
#include "platform/propset/value_text.h"

namespace {

using namespace propset;

void Require(bool rule) {
    if (!rule) std::abort();
}

bool SameProperties(const PropertySet& a, const PropertySet& b) {
    if (a.sections.size() != b.sections.size()) return false;
    for (std::size_t s = 0; s < a.sections.size(); ++s) {
        const Section& x = a.sections[s];
        const Section& y = b.sections[s];
        if (x.properties.size() != y.properties.size() || x.dictionary.size() != y.dictionary.size()) return false;
        // Properties are matched by position, so a changed order counts as a difference even when
        // the same ids are present.
        for (std::size_t i = 0; i < x.properties.size(); ++i) {
            if (x.properties[i].id != y.properties[i].id) return false;
            const Value& before = x.properties[i].value;
            const Value& after = y.properties[i].value;
            if (before.type != after.type || before.raw != after.raw) return false;
            // A raw value is its span, which the padding of a rebuilt section
            // may lengthen at the section's end.
            if (before.raw ? after.bytes.compare(0, before.bytes.size(), before.bytes) != 0
                           : FormatValue(before, false) != FormatValue(after, false))
                return false;
        }
    }
    return true;
}

}  // namespace

void PropsetFuzzOne(const std::uint8_t* data, std::size_t size) {
    const std::string stream(reinterpret_cast<const char*>(data), size);
    PropertySet set;
    if (DecodePropertySet(stream, &set) == DecodeResult::kNotAPropertySet) return;
    for (const Section& section : set.sections) {
        // The text is dropped: formatting only has to get through every value, those of damaged
        // sections included.
        for (const Property& property : section.properties) FormatValue(property.value, true);
    }
    std::string out;
    std::string error;
    // Stands before the damage branch, so a damaged stream too must come back byte for byte.
    Require(EncodePropertySet(stream, set, &out, &error) && out == stream);
    if (HasDamage(set)) {
        // A damaged section is never rewritten.
        Value text;
        text.type = VT_LPSTR;
        text.text = u"x";
        for (std::size_t s = 0; s < set.sections.size(); ++s) {
            if (!set.sections[s].damage.empty()) Require(!SetProperty(&set, s, 2, text, &error));
        }
        return;
    }
    // The marks go on a copy; `set` stays as decoded for the comparison and the edit below.
    PropertySet rebuilt = set;
    for (Section& section : rebuilt.sections) section.changed = true;
    Require(EncodePropertySet(stream, rebuilt, &out, &error));
    PropertySet again;
    Require(DecodePropertySet(out, &again) != DecodeResult::kNotAPropertySet && !HasDamage(again));
    Require(SameProperties(set, again));
    // A refused edit is no finding; only an accepted one has to read back.
    if (SetByNameFromText(&set, u"FuzzedName", "fuzzed value", VT_EMPTY, &error)) {
        Require(EncodePropertySet(stream, set, &out, &error));
        Require(DecodePropertySet(out, &again) == DecodeResult::kDecoded);
        PropertyAddress at;
        Require(LocateProperty(again, u"FuzzedName", &at));
        Require(FindProperty(again.sections[at.section], at.id)->value.text == u"fuzzed value");
    }
}
