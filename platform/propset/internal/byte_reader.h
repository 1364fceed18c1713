// Little-endian reads and writes over a window of bytes. A read past the
// window's end fails (the reader remembers it) instead of reading on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace propset {

class ByteReader {
public:
    ByteReader(std::string_view data, std::size_t at, std::size_t limit) : data_(data), at_(at), limit_(limit) {}

    std::size_t at() const { return at_; }
    std::size_t left() const { return at_ <= limit_ ? limit_ - at_ : 0; }
    bool failed() const { return failed_; }

    bool Skip(std::size_t count) {
        if (count > left()) return Fail();
        at_ += count;
        return true;
    }
    // Moves to the next multiple of 4 (relative to the window's data); a
    // window that ends first ends the padding there (the last value of a
    // section may lack it).
    void SkipPadding() {
        const std::size_t pad = (4 - at_ % 4) % 4;
        at_ += pad < left() ? pad : left();
    }
    bool Bytes(std::size_t count, std::string_view* out) {
        if (count > left()) return Fail();
        *out = data_.substr(at_, count);
        at_ += count;
        return true;
    }
    std::uint64_t Unsigned(std::size_t width) {
        if (width > left()) {
            Fail();
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value |= static_cast<std::uint64_t>(static_cast<unsigned char>(data_[at_ + i])) << (8 * i);
        at_ += width;
        return value;
    }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Unsigned(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Unsigned(4)); }

private:
    bool Fail() {
        failed_ = true;
        return false;
    }
    std::string_view data_;
    std::size_t at_;
    std::size_t limit_;
    bool failed_ = false;
};

inline void PutUnsigned(std::uint64_t value, std::size_t width, std::string* out) {
    for (std::size_t i = 0; i < width; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
inline void PutU16(std::uint16_t value, std::string* out) { PutUnsigned(value, 2, out); }
inline void PutU32(std::uint32_t value, std::string* out) { PutUnsigned(value, 4, out); }
inline void PutPadding(std::string* out) { out->append((4 - out->size() % 4) % 4, '\0'); }
inline std::uint32_t GetU32(std::string_view data, std::size_t at) {
    ByteReader reader(data, at, data.size());
    return reader.U32();
}

}  // namespace propset
