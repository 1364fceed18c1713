/*
 * Gives C callers a handle on a decoded property set: decode bytes into it, list damage and
 * properties by index, set or remove properties by name, encode, and free it. The handle keeps the
 * original bytes beside the edited set, because encoding needs both. Calls that build strings
 * catch std::bad_alloc and turn it into a status code or an empty text, since a C caller cannot
 * handle an exception. Text goes through Fill, which copies what fits and returns the full length.
 */
#include "platform/propset/propset_c.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/propset/property_edit.h"
#include "platform/propset/property_set.h"
#include "platform/text/terminal_text.h"
#include "platform/propset/value_text.h"
#include "platform/text/utf.h"

// The edits go to `set` alone; `original` must stay as it was decoded, because the stored offsets
// in `set` point into it. `damage` is a flat copy that lets one index run over the stream's and
// the sections' messages.
struct TarvixPropertySet {
    std::string original;
    propset::PropertySet set;
    std::vector<std::string> damage;
};

namespace {

// The stream's own damage comes first, then each section's in order: one header message and two
// from a section get indexes 0 to 2.
void CollectDamage(TarvixPropertySet* handle) {
    handle->damage = handle->set.damage;
    for (const propset::Section& section : handle->set.sections) {
        handle->damage.insert(handle->damage.end(), section.damage.begin(), section.damage.end());
    }
}

// The index-th property of a section, the dictionary skipped.
const propset::Property* PropertyAt(const TarvixPropertySet* set, std::size_t section, std::size_t index) {
    // Returns null for a null handle, a section out of range or an index past the last property,
    // so the callers below need no range checks of their own.
    if (set == nullptr || section >= set->set.sections.size()) return nullptr;
    for (const propset::Property& property : set->set.sections[section].properties) {
        if (property.id == propset::kDictionaryId) continue;
        // The index counts only the entries that were not skipped: with stored ids 1, 0, 2, index
        // 1 is id 2.
        if (index-- == 0) return &property;
    }
    return nullptr;
}

// Returns the text's length without the NUL, even when it was cut: "Title" in a 4-byte buffer
// becomes "Tit" and gives 5. A result of `size` or more therefore means truncation, and a call
// with a null buffer measures the text.
std::size_t Fill(const std::string& text, char* buffer, std::size_t size) {
    // A size of 0 must be kept out, as size - 1 would wrap to a huge length.
    if (buffer != nullptr && size > 0) {
        const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return text.size();
}

// The reason is cut to fit, or dropped when `error` is null; the status is the same either way.
int Refused(const std::string& reason, char* error, std::size_t size) {
    Fill(reason, error, size);
    return TARVIX_PROPSET_REFUSED;
}

}  // namespace

extern "C" int TarvixPropsetDecode(const void* bytes, size_t size, TarvixPropertySet** set) {
    // Null bytes are accepted with size 0 and decoded as an empty stream. On a bad argument *set
    // is not written.
    if (set == nullptr || (bytes == nullptr && size > 0)) return TARVIX_PROPSET_BAD_ARGUMENT;
    *set = nullptr;
    try {
        auto* handle = new TarvixPropertySet;
        // The handle owns a copy, so the caller may release its buffer as soon as this returns.
        handle->original.assign(static_cast<const char*>(bytes), size);
        const propset::DecodeResult result = propset::DecodePropertySet(handle->original, &handle->set);
        CollectDamage(handle);
        *set = handle;
        // A damaged stream and one that is no property set also hand out a handle, which holds the
        // damage messages and has to be freed like the others.
        switch (result) {
            case propset::DecodeResult::kDecoded: return TARVIX_PROPSET_OK;
            case propset::DecodeResult::kDamaged: return TARVIX_PROPSET_DAMAGED;
            case propset::DecodeResult::kNotAPropertySet: return TARVIX_PROPSET_NOT_A_SET;
        }
        return TARVIX_PROPSET_OK;
    } catch (const std::bad_alloc&) {
        return TARVIX_PROPSET_NO_MEMORY;
    }
}

// Accepts null. Strings obtained from TarvixPropsetDamage end with the handle; a buffer from
// TarvixPropsetEncode does not.
extern "C" void TarvixPropsetFree(TarvixPropertySet* set) { delete set; }

extern "C" size_t TarvixPropsetDamageCount(const TarvixPropertySet* set) {
    return set != nullptr ? set->damage.size() : 0;
}

// The pointer belongs to the handle and stays valid until it is freed: the list is filled once,
// while decoding, and later edits do not touch it.
extern "C" const char* TarvixPropsetDamage(const TarvixPropertySet* set, size_t index) {
    return set != nullptr && index < set->damage.size() ? set->damage[index].c_str() : nullptr;
}

extern "C" size_t TarvixPropsetSectionCount(const TarvixPropertySet* set) {
    return set != nullptr ? set->set.sections.size() : 0;
}

// Leaves out the dictionary just as PropertyAt does, so the indexes 0 to count - 1 all find a
// property.
extern "C" size_t TarvixPropsetPropertyCount(const TarvixPropertySet* set, size_t section) {
    if (set == nullptr || section >= set->set.sections.size()) return 0;
    std::size_t count = 0;
    for (const propset::Property& property : set->set.sections[section].properties)
        count += property.id != propset::kDictionaryId ? 1 : 0;
    return count;
}

extern "C" int TarvixPropsetProperty(const TarvixPropertySet* set, size_t section, size_t index, uint32_t* id,
                                     uint16_t* type) {
    const propset::Property* property = PropertyAt(set, section, index);
    // All pointers are checked before the first write, so *id and *type are set together or not at
    // all.
    if (property == nullptr || id == nullptr || type == nullptr) return TARVIX_PROPSET_BAD_ARGUMENT;
    *id = property->id;
    *type = property->value.type;
    return TARVIX_PROPSET_OK;
}

extern "C" size_t TarvixPropsetName(const TarvixPropertySet* set, size_t section, size_t index, char* buffer,
                                    size_t size) {
    const propset::Property* property = PropertyAt(set, section, index);
    if (property == nullptr) return Fill("", buffer, size);
    try {
        // The name is made from the property's id and its section, then passed through
        // TerminalText as a single line before it is copied out.
        return Fill(TerminalText(propset::DisplayName(set->set, section, property->id), TextLayout::kOneLine), buffer, size);
    } catch (const std::bad_alloc&) {
        return Fill("", buffer, size);
    }
}

extern "C" size_t TarvixPropsetValueText(const TarvixPropertySet* set, size_t section, size_t index, char* buffer,
                                         size_t size) {
    const propset::Property* property = PropertyAt(set, section, index);
    if (property == nullptr) return Fill("", buffer, size);
    try {
        // FormatValue sees only the value, so whether it is a duration is worked out here from the
        // section and id and passed along.
        const bool duration = propset::IsDurationProperty(set->set, section, property->id);
        return Fill(propset::FormatValue(property->value, duration), buffer, size);
    } catch (const std::bad_alloc&) {
        return Fill("", buffer, size);
    }
}

extern "C" int TarvixPropsetSet(TarvixPropertySet* set, const char* name, const char* value, uint16_t type,
                                char* error, size_t error_size) {
    if (set == nullptr || name == nullptr || value == nullptr) return TARVIX_PROPSET_BAD_ARGUMENT;
    try {
        std::u16string wide;
        // Malformed UTF-8 is refused instead of replaced, since a substituted character would make
        // it a different name.
        if (!Utf8ToUtf16(name, InvalidUtf::kReject, &wide)) return Refused("the name is not valid UTF-8", error, error_size);
        // A handle from a stream that was no property set can have no sections, and so no place
        // for the property.
        if (set->set.sections.empty()) return Refused("the bytes hold no property set", error, error_size);
        std::string reason;
        if (!propset::SetByNameFromText(&set->set, wide, value, type, &reason)) return Refused(reason, error, error_size);
        return TARVIX_PROPSET_OK;
    } catch (const std::bad_alloc&) {
        return TARVIX_PROPSET_NO_MEMORY;
    }
}

extern "C" int TarvixPropsetRemove(TarvixPropertySet* set, const char* name, char* error, size_t error_size) {
    if (set == nullptr || name == nullptr) return TARVIX_PROPSET_BAD_ARGUMENT;
    try {
        std::u16string wide;
        if (!Utf8ToUtf16(name, InvalidUtf::kReject, &wide)) return Refused("the name is not valid UTF-8", error, error_size);
        std::string reason;
        if (!propset::RemoveByName(&set->set, wide, &reason)) return Refused(reason, error, error_size);
        return TARVIX_PROPSET_OK;
    } catch (const std::bad_alloc&) {
        return TARVIX_PROPSET_NO_MEMORY;
    }
}

// Does not change the handle, so it can be called again after further edits; each call starts from
// the original bytes. The reason for a refusal is not passed on, only the status.
extern "C" int TarvixPropsetEncode(const TarvixPropertySet* set, void** bytes, size_t* size) {
    if (set == nullptr || bytes == nullptr || size == nullptr) return TARVIX_PROPSET_BAD_ARGUMENT;
    try {
        std::string stream;
        std::string reason;
        if (!propset::EncodePropertySet(set->original, set->set, &stream, &reason)) return TARVIX_PROPSET_REFUSED;
        // The caller owns this block and releases it with free. At least 1 byte is requested
        // because malloc(0) may return null, which would read as a lack of memory.
        void* copy = std::malloc(stream.size() > 0 ? stream.size() : 1);
        if (copy == nullptr) return TARVIX_PROPSET_NO_MEMORY;
        std::memcpy(copy, stream.data(), stream.size());
        *bytes = copy;
        *size = stream.size();
        return TARVIX_PROPSET_OK;
    } catch (const std::bad_alloc&) {
        return TARVIX_PROPSET_NO_MEMORY;
    }
}
