// A VBA compressor for the tests: chunks of 4096 bytes, each compressed with
// the longest match (the nearest of equal ones) at every position, and
// stored raw when compressing would not make a full chunk smaller. Also a
// builder of dir streams, to make whole projects.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vba_test {

// Produces compressed VBA containers and dir streams as byte strings, with numbers stored low byte
// first. Compress splits the text into chunks and passes them to CompressChunk, then puts a header
// before each result. DirStream writes a fixed series of records through Record, which prefixes
// data with an id and a byte count. The functions append to the caller's string or return a new
// one and share no state.
inline void PutU16(std::string* out, unsigned value) {
    out->push_back(static_cast<char>(value & 0xFF));
    out->push_back(static_cast<char>(value >> 8 & 0xFF));
}

// Writes the low half first: 0x409 becomes 09 04 00 00.
inline void PutU32(std::string* out, std::uint32_t value) {
    PutU16(out, value & 0xFFFF);
    PutU16(out, value >> 16);
}

// Emits groups of up to eight items, each group led by a flag byte whose set bits mark copy
// tokens. Matches are sought only inside the chunk, because a token cannot reach before its start.
inline std::string CompressChunk(std::string_view chunk) {
    std::string data;
    std::size_t at = 0;
    while (at < chunk.size()) {
        // The flag byte's place is kept as an index, since appending may move the string's
        // storage. The value is filled in once the group is complete.
        const std::size_t flag_at = data.size();
        data.push_back(0);
        unsigned char flags = 0;
        for (int bit = 0; bit < 8 && at < chunk.size(); ++bit) {
            std::size_t best_length = 0, best_at = 0;
            // Walks back from the nearest earlier position to 0, and does nothing at position 0. A
            // match may run past the current position into the bytes it is itself producing, which
            // is how "aaaa" becomes one literal and a copy of three.
            for (std::size_t candidate = at; candidate-- > 0;) {
                std::size_t length = 0;
                while (at + length < chunk.size() && chunk[candidate + length] == chunk[at + length]) ++length;
                // The strict comparison keeps the nearest of equally long matches.
                if (length > best_length) best_length = length, best_at = candidate;
            }
            // The split between distance and length moves with the position. Up to position 16 the
            // distance has 4 bits and a copy can be 4098 bytes long; from 17 it has 5, and near
            // the end of a full chunk it has 12, which leaves at most 18 bytes.
            unsigned bits = 4;
            while ((std::size_t{1} << bits) < at) ++bits;
            const std::size_t max_length = (0xFFFFu >> bits) + 3;
            // A token takes two bytes and stores the length less 3, so shorter matches stay
            // literals.
            if (best_length >= 3) {
                const std::size_t length = std::min(best_length, max_length);
                // In "#aaabcdefaaaa", position 9 matches position 1 for three bytes: 9 - 1 - 1 =
                // 7, shifted by 12, gives 0x7000, written as 00 70.
                const unsigned token = static_cast<unsigned>((at - best_at - 1) << (16 - bits) | (length - 3));
                PutU16(&data, token);
                flags = static_cast<unsigned char>(flags | 1u << bit);
                at += length;
            } else {
                data.push_back(chunk[at++]);
            }
        }
        data[flag_at] = static_cast<char>(flags);
    }
    return data;
}

// Empty text gives the signature byte alone.
inline std::string Compress(std::string_view text) {
    std::string out(1, '\x01');
    for (std::size_t start = 0; start < text.size(); start += 4096) {
        const std::string_view chunk = text.substr(start, 4096);
        const std::string data = CompressChunk(chunk);
        // Only a full chunk may be stored raw, because a raw chunk has no way to say that it is
        // shorter.
        if (chunk.size() == 4096 && data.size() >= 4096) {
            PutU16(&out, 0x3000 | 4095);
            out.append(chunk);
        } else {
            // The low 12 bits hold the chunk's size, header included, less 3. For 26 bytes of data
            // that is 25, so the header is 0xB019.
            PutU16(&out, 0xB000 | static_cast<unsigned>(data.size() + 2 - 3));
            out.append(data);
        }
    }
    return out;
}

struct Module {
    std::string name;
    std::string stream_name;
    std::uint32_t text_offset;
    bool is_class;
};

inline void Record(std::string* out, unsigned id, std::string_view data) {
    PutU16(out, id);
    PutU32(out, static_cast<std::uint32_t>(data.size()));
    out->append(data);
}

inline std::string Utf16(std::string_view ascii) {
    std::string out;
    // The cast stops a char above 0x7F from being sign-extended.
    for (const char c : ascii) PutU16(&out, static_cast<unsigned char>(c));
    return out;
}

// The decompressed dir stream of a project with these modules, laid out as
// Office writes it (information records, one reference, the modules).
inline std::string DirStream(std::string_view project, const std::vector<Module>& modules,
                             std::uint16_t code_page = 1252) {
    std::string out, value;
    // One buffer serves for the values, so it is cleared before each use; otherwise the earlier
    // bytes would be written again.
    value.clear(), PutU32(&value, 1), Record(&out, 0x0001, value);
    value.clear(), PutU32(&value, 0x409), Record(&out, 0x0002, value);
    value.clear(), PutU32(&value, 0x409), Record(&out, 0x0014, value);
    value.clear(), PutU16(&value, code_page), Record(&out, 0x0003, value);
    Record(&out, 0x0004, project);
    Record(&out, 0x0005, ""), Record(&out, 0x0040, "");
    Record(&out, 0x0006, ""), Record(&out, 0x003D, "");
    value.clear(), PutU32(&value, 0), Record(&out, 0x0007, value), Record(&out, 0x0008, value);
    // The version record: its size says 4, six bytes follow.
    PutU16(&out, 0x0009), PutU32(&out, 4), PutU32(&out, 1), PutU16(&out, 2);
    Record(&out, 0x000C, ""), Record(&out, 0x003C, "");
    Record(&out, 0x0016, "stdole"), Record(&out, 0x003E, Utf16("stdole"));
    Record(&out, 0x000D, std::string(4, '\0') + "*\\G{00020430-0000-0000-C000-000000000046}#2.0#0#x#OLE");
    // The module count is taken from the list, so it agrees with the records written below.
    value.clear(), PutU16(&value, static_cast<unsigned>(modules.size())), Record(&out, 0x000F, value);
    value.clear(), PutU16(&value, 0xFFFF), Record(&out, 0x0013, value);
    for (const Module& module : modules) {
        Record(&out, 0x0019, module.name);
        Record(&out, 0x0047, Utf16(module.name));
        Record(&out, 0x001A, module.stream_name);
        Record(&out, 0x0032, Utf16(module.stream_name));
        Record(&out, 0x001C, ""), Record(&out, 0x0048, "");
        value.clear(), PutU32(&value, module.text_offset), Record(&out, 0x0031, value);
        value.clear(), PutU32(&value, 0), Record(&out, 0x001E, value);
        value.clear(), PutU16(&value, 0xFFFF), Record(&out, 0x002C, value);
        // The record's id alone tells the two kinds of module apart; it carries no data.
        Record(&out, module.is_class ? 0x0022 : 0x0021, "");
        Record(&out, 0x002B, "");
    }
    Record(&out, 0x0010, "");
    return out;
}

}  // namespace vba_test
