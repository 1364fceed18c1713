// Hand-built property-set streams for the codec's tests: a header, one or
// two sections, and properties given as raw value bytes, laid out in the
// order given (so a test can put padding, gaps and damage where it wants).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/guid.h"

namespace propset_test {

inline void Put16(std::string* out, std::uint16_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>(v >> 8));
}
inline void Put32(std::string* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PutGuid(std::string* out, const GUID& g) {
    Put32(out, g.Data1);
    Put16(out, g.Data2);
    Put16(out, g.Data3);
    for (BYTE b : g.Data4) out->push_back(static_cast<char>(b));
}
inline std::string U16(std::uint16_t v) {
    std::string s;
    Put16(&s, v);
    return s;
}
inline std::string U32(std::uint32_t v) {
    std::string s;
    Put32(&s, v);
    return s;
}

inline std::uint32_t Get32(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

// A typed value's bytes: the type word, two padding bytes, then `body`.
inline std::string Typed(std::uint16_t type, const std::string& body) { return U16(type) + U16(0) + body; }

struct SectionLayout {
    GUID format_id;
    // (id, value bytes), stored in this order; the table lists them in the
    // same order.
    std::vector<std::pair<std::uint32_t, std::string>> values;
};

// The section's bytes: size, count, id/offset table, values.
inline std::string BuildSection(const SectionLayout& section) {
    const std::size_t table_end = 8 + 8 * section.values.size();
    std::string table;
    std::string values;
    for (const auto& [id, bytes] : section.values) {
        Put32(&table, id);
        Put32(&table, static_cast<std::uint32_t>(table_end + values.size()));
        values += bytes;
    }
    std::string out;
    Put32(&out, static_cast<std::uint32_t>(table_end + values.size()));
    Put32(&out, static_cast<std::uint32_t>(section.values.size()));
    return out + table + values;
}

inline std::string BuildStream(const std::vector<SectionLayout>& sections, std::uint16_t version = 0) {
    std::string out;
    Put16(&out, 0xFFFE);
    Put16(&out, version);
    Put32(&out, 0x00020006);
    PutGuid(&out, GUID_NULL);
    Put32(&out, static_cast<std::uint32_t>(sections.size()));
    std::vector<std::string> bodies;
    std::size_t offset = 28 + 20 * sections.size();
    for (const SectionLayout& section : sections) {
        bodies.push_back(BuildSection(section));
        PutGuid(&out, section.format_id);
        Put32(&out, static_cast<std::uint32_t>(offset));
        offset += bodies.back().size();
    }
    for (const std::string& body : bodies) out += body;
    return out;
}

}  // namespace propset_test
