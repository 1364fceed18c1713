/*
 * Builds a stream's new bytes from its old bytes and an edited set. EncodePropertySet first asks
 * AnyChange whether anything needs rebuilding; if so it lays the sections out in a body, with
 * EncodeSection producing the changed and new ones, and writes the header and section table last,
 * once the offsets are known. EncodeSection does the same one level down, gathering the values
 * before it writes their id/offset table. Section offsets count from the start of the stream,
 * value offsets from the start of their section.
 */
#include <algorithm>

#include "platform/propset/code_page.h"
#include "platform/propset/internal/byte_reader.h"
#include "platform/propset/property_set.h"

namespace propset {

namespace {

// Byte order 2, version 2, system identifier 4, class id 16 and section count 4 bytes, which puts
// the count at offset 24.
constexpr std::size_t kHeaderSize = 28;
// A 16-byte format id and a 4-byte offset.
constexpr std::size_t kSectionEntrySize = 20;

void PutGuid(const GUID& guid, std::string* out) {
    PutU32(guid.Data1, out);
    PutU16(guid.Data2, out);
    PutU16(guid.Data3, out);
    for (BYTE b : guid.Data4) out->push_back(static_cast<char>(b));
}

// An entry's length counts code units with the terminator, and only UTF-16 entries are padded one
// by one. "Name" as a first UTF-16 entry takes 4 bytes of count, 8 of id and length (5) and 10 of
// text: 22, padded to 24. In a single-byte page it ends at 17 and the next entry follows directly;
// the last line then pads the whole dictionary.
void EncodeDictionary(const Section& section, std::string* out) {
    const std::size_t start = out->size();
    PutU32(static_cast<std::uint32_t>(section.dictionary.size()), out);
    const std::size_t unit = CodeUnitSize(section.code_page);
    for (const DictionaryEntry& entry : section.dictionary) {
        std::string bytes;
        EncodeText(section.code_page, entry.name, &bytes);  // checked when the name was added
        PutU32(entry.id, out);
        PutU32(static_cast<std::uint32_t>(bytes.size() / unit + 1), out);
        out->append(bytes);
        out->append(unit, '\0');
        if (section.code_page == kCodePageUtf16) out->append((4 - (out->size() - start) % 4) % 4, '\0');
    }
    out->append((4 - (out->size() - start) % 4) % 4, '\0');
}

// The new bytes of a changed section, whose stored bytes (when it was
// decoded) are `stored`.
bool EncodeSection(std::string_view stored, const Section& section, std::string* out, std::string* error) {
    // *out is appended to only after every value is encoded and the size is checked, so a failure
    // adds nothing to it.
    const std::size_t count = section.properties.size();
    const std::size_t table_end = 8 + 8 * count;
    std::string values;
    std::vector<std::uint32_t> offsets(count, 0);

    // Stored entries in file order, then the new ones in table order.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < count; ++i) {
        if (section.properties[i].end > 0) order.push_back(i);
    }
    // File order can differ from table order: ids 1, 2, 3 stored at 32, 48, 40 are laid out as 1,
    // 3, 2, while offsets[] stays indexed by table position.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return section.properties[a].offset < section.properties[b].offset; });
    // Whatever lay between the stored table and the first value stays.
    if (!order.empty()) {
        const std::size_t stored_table_end = stored.size() >= 8 ? 8 + 8 * std::size_t{GetU32(stored, 4)} : 8;
        const std::size_t first = section.properties[order.front()].offset;
        if (first > stored_table_end && first <= stored.size())
            values.append(stored.substr(stored_table_end, first - stored_table_end));
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (section.properties[i].end == 0) order.push_back(i);
    }
    for (std::size_t i : order) {
        const Property& property = section.properties[i];
        // A changed entry is encoded afresh in its old place in the file order. A kept span moves
        // as a whole when the table grows: a fourth property moves table_end from 32 to 40, and a
        // value stored at 32 with it.
        const bool keep = !property.changed && property.end > property.offset && property.end <= stored.size();
        // The outer % 4 gives an aligned position 0 bytes of padding instead of 4.
        if (!keep) values.append((4 - (table_end + values.size()) % 4) % 4, '\0');
        offsets[i] = static_cast<std::uint32_t>(table_end + values.size());
        if (keep) {
            values.append(stored.substr(property.offset, property.end - property.offset));
        } else if (property.id == kDictionaryId) {
            // The dictionary's Property holds an empty value, so its bytes must come from
            // section.dictionary, not from EncodeValue.
            EncodeDictionary(section, &values);
        } else {
            std::string encoded;
            if (!EncodeValue(property.value, section.code_page, &encoded, error)) return false;
            values.append(encoded);
        }
    }
    values.append((4 - (table_end + values.size()) % 4) % 4, '\0');
    const std::size_t size = table_end + values.size();
    // No offset exceeds the total size, so this one check also covers the 32-bit casts made above.
    if (size > 0xFFFFFFFFu) {
        *error = "the section would be larger than 4 GiB";
        return false;
    }
    PutU32(static_cast<std::uint32_t>(size), out);
    PutU32(static_cast<std::uint32_t>(count), out);
    for (std::size_t i = 0; i < count; ++i) {
        PutU32(section.properties[i].id, out);
        PutU32(offsets[i], out);
    }
    out->append(values);
    return true;
}

// An empty original means a new set. An added section counts as a change through its stored flag,
// even if its own changed flag is false.
bool AnyChange(const PropertySet& set, std::string_view original) {
    if (original.empty() || set.changed) return true;
    for (const Section& section : set.sections) {
        if (section.changed || !section.stored) return true;
    }
    return false;
}

}  // namespace

bool EncodePropertySet(std::string_view original, const PropertySet& set, std::string* stream, std::string* error) {
    if (!AnyChange(set, original)) {
        stream->assign(original);
        return true;
    }
    const std::size_t count = set.sections.size();
    const std::size_t table_end = kHeaderSize + kSectionEntrySize * count;
    std::string body;
    std::vector<std::uint32_t> offsets(count, 0);

    // Stored sections in file order, each with the bytes up to the next
    // one; new sections after them.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < count; ++i) {
        if (set.sections[i].stored) order.push_back(i);
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return set.sections[a].offset < set.sections[b].offset; });
    // Uses the section count in the original bytes, because set.sections may have grown. With one
    // stored and one added section the old table ends at 48 and the new one at 68.
    const std::size_t stored_table_end =
        original.size() >= kHeaderSize ? kHeaderSize + kSectionEntrySize * std::size_t{GetU32(original, 24)} : 0;
    if (!order.empty()) {
        const std::size_t first = set.sections[order.front()].offset;
        if (first > stored_table_end && first <= original.size())
            body.append(original.substr(stored_table_end, first - stored_table_end));
    }
    for (std::size_t n = 0; n < order.size(); ++n) {
        const Section& section = set.sections[order[n]];
        const std::size_t next = n + 1 < order.size() ? set.sections[order[n + 1]].offset : original.size();
        // The clamps keep begin <= stored_end <= end <= original.size(), so that substr cannot
        // throw and the lengths cannot wrap. A section at 48 of size 100 with the next at 152
        // gives 48, 148 and 152: the last 4 bytes lie between the sections.
        const std::size_t begin = std::min<std::size_t>(section.offset, original.size());
        const std::size_t end = std::max(begin, std::min(next, original.size()));
        const std::size_t stored_end = std::min<std::size_t>(begin + section.size, end);
        // EncodeSection aligns values relative to the section, so the section itself must start on
        // a multiple of 4 for them to be aligned in the stream.
        body.append((4 - (table_end + body.size()) % 4) % 4, '\0');
        offsets[order[n]] = static_cast<std::uint32_t>(table_end + body.size());
        if (section.changed) {
            if (!EncodeSection(original.substr(begin, stored_end - begin), section, &body, error)) return false;
            // The bytes between sections follow the rebuilt section, whatever its new length.
            body.append(original.substr(stored_end, end - stored_end));
        } else {
            body.append(original.substr(begin, end - begin));
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Section& section = set.sections[i];
        if (section.stored) continue;
        body.append((4 - (table_end + body.size()) % 4) % 4, '\0');
        offsets[i] = static_cast<std::uint32_t>(table_end + body.size());
        // With no stored bytes EncodeSection can keep no span and encodes every property.
        if (!EncodeSection({}, section, &body, error)) return false;
    }
    if (table_end + body.size() > 0xFFFFFFFFu) {
        *error = "the property set would be larger than 4 GiB";
        return false;
    }
    // *stream is untouched until here, so a failed call leaves it as it was.
    stream->clear();
    PutU16(set.byte_order, stream);
    PutU16(set.version, stream);
    PutU32(set.system_identifier, stream);
    PutGuid(set.clsid, stream);
    PutU32(static_cast<std::uint32_t>(count), stream);
    // The table follows the order of set.sections, even where the body holds the sections in
    // another order.
    for (std::size_t i = 0; i < count; ++i) {
        PutGuid(set.sections[i].format_id, stream);
        PutU32(offsets[i], stream);
    }
    stream->append(body);
    return true;
}

}  // namespace propset
