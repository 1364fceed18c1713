/*
 * Converts a single typed property value between its stored bytes and a Value, in both directions.
 * DecodeTypedValue runs a Decoder, whose Typed reads the type word and hands over to Scalar,
 * Vector or Array; the last two meet in Elements, which goes back to Typed for variant elements.
 * EncodeValue makes the same walk with an Encoder, so a change to a type's layout has to be made
 * on both sides. The predicates at the top settle for both directions which types are handled. A
 * Decoder or Encoder serves one value and keeps the error text that its wrapper passes on after a
 * failure.
 */
#include "platform/propset/internal/value_codec.h"

#include <cstring>

#include "platform/propset/code_page.h"
#include "platform/propset/internal/byte_reader.h"

namespace propset {

namespace {

// The stored width of a fixed-size scalar, 0 for the others.
std::size_t FixedWidth(VARTYPE type) {
    // A result of 0 sends a type down the paths for strings, sizes or no data, so a new fixed-size
    // type needs its width here to be read and written by the general code in both Scalar methods.
    switch (type) {
        case VT_I1:
        case VT_UI1: return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL: return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
        case VT_R4: return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_FILETIME: return 8;
        case VT_CLSID:
        case VT_DECIMAL: return 16;
        default: return 0;
    }
}

bool IsString(VARTYPE type) { return type == VT_BSTR || type == VT_LPSTR || type == VT_LPWSTR; }
// Types whose stored value is handled as text, in a form that depends on the code page; see the
// two Scalar methods.
bool IsIndirect(VARTYPE type) {
    return type == VT_STREAM || type == VT_STORAGE || type == VT_STREAMED_OBJECT || type == VT_STORED_OBJECT;
}

// The least bytes one element of a vector or array takes.
std::size_t MinimumElementSize(VARTYPE element) {
    // Decoder::Elements divides by this result, so it must not be 0, and it must not exceed what
    // an element can really take, or valid vectors would be refused.
    const std::size_t width = FixedWidth(element);
    if (width > 0) return width;
    return 4;  // a count or a type word
}

// The type is compared whole, so one with VT_VECTOR or VT_ARRAY set is not known here. Decoding
// keeps an unknown type as raw bytes at the top level and refuses it in a variant element.
bool ScalarKnown(VARTYPE type) {
    return FixedWidth(type) > 0 || IsString(type) || IsIndirect(type) || type == VT_BLOB ||
           type == VT_BLOB_OBJECT || type == VT_CF || type == VT_EMPTY || type == VT_NULL;
}

// VT_VARIANT is accepted although ScalarKnown refuses it: it means that each element brings its
// own type word.
bool VectorElementKnown(VARTYPE element) {
    return element == VT_VARIANT || (ScalarKnown(element) && element != VT_EMPTY && element != VT_NULL &&
                                     element != VT_DECIMAL && !IsIndirect(element) && element != VT_BLOB &&
                                     element != VT_BLOB_OBJECT);
}

// Not a subset of the vector list: VT_DECIMAL is allowed here and not there, while VT_LPSTR,
// VT_FILETIME and VT_I8 are allowed there and not here.
bool ArrayElementKnown(VARTYPE element) {
    switch (element) {
        case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
        case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_DECIMAL: case VT_I1: case VT_UI1:
        case VT_UI2: case VT_UI4: case VT_INT: case VT_UINT: return true;
        default: return false;
    }
}

// Reads one value of data between at and limit. After a failure the Value still holds what was
// read before it, such as the complete elements at the front of a vector.
class Decoder {
public:
    Decoder(std::string_view data, std::size_t at, std::size_t limit, std::uint16_t code_page)
        : reader_(data, at, limit), code_page_(code_page) {}

    // nested is true for a variant element, which may hold a scalar but no vector, array or
    // unknown type. This also limits the recursion through Element to one level.
    bool Typed(bool nested, Value* value) {
        const VARTYPE type = reader_.U16();
        reader_.Skip(2);
        if (reader_.failed()) return Damage("the type word runs past the end of the section");
        value->type = type;
        const VARTYPE base = type & VT_TYPEMASK;
        // The second test lets no flag but VT_VECTOR through, so a type with both VT_VECTOR and
        // VT_ARRAY set matches neither branch and ends as raw bytes.
        if ((type & VT_VECTOR) && (type & ~(VT_VECTOR | VT_TYPEMASK)) == 0 && VectorElementKnown(base)) {
            if (nested) return Damage("a variant inside a vector is itself a vector");
            return Vector(base, value);
        }
        if ((type & VT_ARRAY) && (type & ~(VT_ARRAY | VT_TYPEMASK)) == 0 && ArrayElementKnown(base)) {
            if (nested) return Damage("a variant inside an array is itself an array");
            return Array(base, value);
        }
        // The length of an unknown type cannot be told. At the top level the value takes
        // everything up to limit, which Encoder::Typed writes back as it was; inside a vector the
        // start of the next element would be lost, so there it is damage.
        if (type == VT_VARIANT || !ScalarKnown(type)) {
            if (nested) return Damage("a variant element has the type " + std::to_string(type));
            value->raw = true;
            std::string_view rest;
            reader_.Bytes(reader_.left(), &rest);
            value->bytes.assign(rest);
            return true;
        }
        return Scalar(type, value);
    }

    // A position in data, not a length: DecodeTypedValue subtracts its starting offset to get the
    // bytes used.
    std::size_t at() const { return reader_.at(); }
    const std::string& damage() const { return damage_; }

private:
    // Keeps the first message and returns false, so that a caller can record the reason and leave
    // in one statement.
    bool Damage(std::string what) {
        if (damage_.empty()) damage_ = std::move(what);
        return false;
    }

    // The size counts bytes, also when the code page is UTF-16, and covers the terminator: "abc"
    // in a single-byte code page has size 4. The text ends at the first NUL, but the reader still
    // moves past the full size.
    bool CodePageString(Value* value) {
        const std::uint32_t size = reader_.U32();
        std::string_view bytes;
        if (reader_.failed() || !reader_.Bytes(size, &bytes))
            return Damage("a string of " + std::to_string(size) + " bytes runs past the end of the section");
        DecodeText(code_page_, UpToNul(code_page_, bytes), &value->text);
        reader_.SkipPadding();
        return true;
    }

    bool UnicodeString(Value* value) {
        const std::uint32_t count = reader_.U32();
        std::string_view bytes;
        // Here the count is in 16-bit units. Comparing it with half the bytes left comes first, so
        // that doubling it cannot overflow where size_t has 32 bits.
        if (reader_.failed() || count > reader_.left() / 2 || !reader_.Bytes(std::size_t{count} * 2, &bytes))
            return Damage("a string of " + std::to_string(count) + " characters runs past the end of the section");
        // The text ends at the first zero unit, or at the count if there is none: with count 4 and
        // the units a, b, 0, 0 it is the 2 units "ab".
        std::size_t units = count;
        for (std::size_t i = 0; i < count; ++i) {
            if (bytes[2 * i] == 0 && bytes[2 * i + 1] == 0) {
                units = i;
                break;
            }
        }
        DecodeText(kCodePageUtf16, bytes.substr(0, units * 2), &value->text);
        reader_.SkipPadding();
        return true;
    }

    bool Scalar(VARTYPE type, Value* value) {
        // Elements of a plain vector or array have no type word of their own, so their type is set
        // here; Encoder::Elements later compares it with the vector's.
        value->type = type;
        const std::size_t width = FixedWidth(type);
        if (width > 0) {
            if (width > reader_.left())
                return Damage("a value of " + std::to_string(width) + " bytes runs past the end of the section");
            if (type == VT_CLSID || type == VT_DECIMAL) {
                std::string_view bytes;
                reader_.Bytes(width, &bytes);
                value->bytes.assign(bytes);
                return true;
            }
            // The casts below restore the sign: the bits 0xFFFE give -2 for VT_I2, while VT_UI2
            // takes the default case and stays 65534. An unsigned 64-bit value keeps its bits in
            // the signed field.
            const std::uint64_t bits = reader_.Unsigned(width);
            switch (type) {
                case VT_I1: value->integer = static_cast<std::int8_t>(bits); break;
                case VT_I2: value->integer = static_cast<std::int16_t>(bits); break;
                case VT_I4:
                case VT_INT:
                case VT_ERROR: value->integer = static_cast<std::int32_t>(bits); break;
                // Any nonzero word counts as true and is kept as 1; the encoder writes it as
                // 0xFFFF, so a stored 1 does not come back as the same bytes.
                case VT_BOOL: value->integer = bits != 0 ? 1 : 0; break;
                case VT_R4: {
                    float f;
                    const std::uint32_t b = static_cast<std::uint32_t>(bits);
                    std::memcpy(&f, &b, 4);
                    value->real = f;
                    break;
                }
                case VT_R8:
                case VT_DATE: std::memcpy(&value->real, &bits, 8); break;
                default: value->integer = static_cast<std::int64_t>(bits); break;
            }
            return true;
        }
        if (type == VT_EMPTY || type == VT_NULL) return true;
        if (type == VT_BSTR || type == VT_LPSTR) return CodePageString(value);
        if (type == VT_LPWSTR) return UnicodeString(value);
        // With the UTF-16 code page the length field of these types counts characters, unlike that
        // of VT_LPSTR, which still counts bytes.
        if (IsIndirect(type)) return code_page_ == kCodePageUtf16 ? UnicodeString(value) : CodePageString(value);
        const std::uint32_t size = reader_.U32();
        if (reader_.failed()) return Damage("a size runs past the end of the section");
        if (type == VT_CF) {
            // The size includes the 4 bytes of the format, so 12 means a format and 8 bytes of
            // data. Without this test the subtraction below would wrap around for sizes under 4.
            if (size < 4) return Damage("clipboard data of " + std::to_string(size) + " bytes has no format");
            if (size > reader_.left())
                return Damage("clipboard data of " + std::to_string(size) + " bytes runs past the end of the section");
            value->clipboard_format = static_cast<std::int32_t>(reader_.U32());
            std::string_view bytes;
            reader_.Bytes(size - 4, &bytes);
            value->bytes.assign(bytes);
            reader_.SkipPadding();
            return true;
        }
        std::string_view bytes;
        if (!reader_.Bytes(size, &bytes))
            return Damage("a blob of " + std::to_string(size) + " bytes runs past the end of the section");
        value->bytes.assign(bytes);
        reader_.SkipPadding();
        return true;
    }

    bool Element(VARTYPE element, Value* item) {
        if (element == VT_VARIANT) {
            if (!Typed(true, item)) return false;
            // A variant element is padded by itself: a VT_I2 takes 4 bytes of type and 2 of data,
            // then 2 of padding before the next type word.
            reader_.SkipPadding();
            return true;
        }
        return Scalar(element, item);
    }

    bool Elements(VARTYPE element, std::uint64_t count, Value* value) {
        // Runs before the reserve, so a damaged count cannot ask for more memory than the
        // section's length justifies. With 10 bytes left, a VT_I4 vector may claim 10 / 4 = 2
        // elements, and 3 are refused.
        if (count > reader_.left() / MinimumElementSize(element))
            return Damage(std::to_string(count) + " elements do not fit in the " + std::to_string(reader_.left()) +
                          " bytes left in the section");
        value->items.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            value->items.emplace_back();
            if (!Element(element, &value->items.back())) {
                // Drops the element that failed, so items holds complete elements alone.
                value->items.pop_back();
                return false;
            }
        }
        // Small elements are packed and padded once at the end: three VT_I2 take 6 bytes and 2 of
        // padding.
        reader_.SkipPadding();
        return true;
    }

    bool Vector(VARTYPE element, Value* value) {
        const std::uint32_t count = reader_.U32();
        if (reader_.failed()) return Damage("a vector's count runs past the end of the section");
        return Elements(element, count, value);
    }

    bool Array(VARTYPE element, Value* value) {
        const std::uint32_t stored = reader_.U32();
        const std::uint32_t dimensions = reader_.U32();
        if (reader_.failed()) return Damage("an array header runs past the end of the section");
        // The element type is stored twice, in the type word and in the array header, and the two
        // must agree.
        if ((stored & VT_TYPEMASK) != element)
            return Damage("an array of " + std::to_string(element) + " says its elements are " +
                          std::to_string(stored));
        if (dimensions < 1 || dimensions > 31)
            return Damage("an array has " + std::to_string(dimensions) + " dimensions (1 to 31 are allowed)");
        std::uint64_t count = 1;
        for (std::uint32_t d = 0; d < dimensions; ++d) {
            ArrayBound bound;
            bound.size = reader_.U32();
            bound.lower = static_cast<std::int32_t>(reader_.U32());
            if (reader_.failed()) return Damage("an array's dimensions run past the end of the section");
            value->bounds.push_back(bound);
            count *= bound.size;
            // Checked after each dimension, not just at the end: the product stays no larger than
            // the bytes left before it is multiplied by the next 32-bit size, which keeps it
            // within 64 bits for sections under 4 GiB.
            if (count > reader_.left()) {
                return Damage("an array of more elements than the section has bytes");
            }
        }
        return Elements(element, count, value);
    }

    ByteReader reader_;
    std::uint16_t code_page_;
    std::string damage_;
};

}  // namespace

bool DecodeTypedValue(std::string_view data, std::size_t at, std::size_t limit, std::uint16_t code_page,
                      Value* value, std::size_t* used, std::string* damage) {
    // The Value is cleared before decoding, so nothing from an earlier use stays in it. On failure
    // used is not written, and the Value may be filled in part.
    Decoder decoder(data, at, limit, code_page);
    *value = Value{};
    if (!decoder.Typed(false, value)) {
        *damage = decoder.damage();
        return false;
    }
    *used = decoder.at() - at;
    return true;
}

namespace {

// Appends one value to out, which must be at a multiple of 4 when it starts, because padding is
// worked out from the length of out. A failure can leave part of the value there.
class Encoder {
public:
    Encoder(std::uint16_t code_page, std::string* out) : code_page_(code_page), out_(out) {}

    bool Typed(const Value& value, bool nested) {
        PutU16(value.type, out_);
        PutU16(0, out_);
        // Raw bytes go out exactly as they were read, with no padding added. A variant element
        // cannot be raw, since the decoder would have no way to find its end.
        if (value.raw) {
            if (nested) return Fail("a variant element cannot hold raw bytes");
            out_->append(value.bytes);
            return true;
        }
        const VARTYPE base = value.type & VT_TYPEMASK;
        // Comparing the whole type rules out further flags; such a type reaches the ScalarKnown
        // test below and is refused.
        if (value.type == (VT_VECTOR | base) && VectorElementKnown(base)) {
            if (nested) return Fail("a variant element cannot be a vector");
            if (value.items.size() > 0xFFFFFFFFu) return Fail("a vector of more than 2^32 elements");
            PutU32(static_cast<std::uint32_t>(value.items.size()), out_);
            return Elements(base, value);
        }
        if (value.type == (VT_ARRAY | base) && ArrayElementKnown(base)) {
            if (nested) return Fail("a variant element cannot be an array");
            if (value.bounds.empty() || value.bounds.size() > 31) return Fail("an array needs 1 to 31 dimensions");
            std::uint64_t count = 1;
            for (const ArrayBound& bound : value.bounds) count *= bound.size;
            // An array of 2 by 3 needs exactly 6 items. The items are stored without a count of
            // their own, so a reader takes their number from the dimensions.
            if (count != value.items.size())
                return Fail("an array's dimensions do not match its number of elements");
            PutU32(base, out_);
            PutU32(static_cast<std::uint32_t>(value.bounds.size()), out_);
            for (const ArrayBound& bound : value.bounds) {
                PutU32(bound.size, out_);
                PutU32(static_cast<std::uint32_t>(bound.lower), out_);
            }
            return Elements(base, value);
        }
        if (!ScalarKnown(value.type)) return Fail("the type " + std::to_string(value.type) + " cannot be written");
        if (!Scalar(value)) return false;
        // Fixed-size scalars are not padded by Scalar: a VT_I2 ends at 6 bytes and is brought to 8
        // here. Strings and blobs have been padded already.
        PutPadding(out_);
        return true;
    }

    const std::string& error() const { return error_; }

private:
    bool Fail(std::string what) {
        error_ = std::move(what);
        return false;
    }

    // Padding relative to where this value started is the same as relative
    // to the section: values start at multiples of 4.
    void Pad() { out_->append((4 - out_->size() % 4) % 4, '\0'); }

    bool Text(std::u16string_view text, bool unicode) {
        if (unicode) {
            // A reader stops at the first NUL, so text after one would be lost without notice.
            if (text.find(u'\0') != std::u16string_view::npos) return Fail("a string holds a NUL character");
            std::string bytes;
            if (!EncodeText(kCodePageUtf16, text, &bytes)) return Fail("a string is not well-formed UTF-16");
            // The count includes the terminator and is in 16-bit units: "ab" is written as 3,
            // followed by 6 bytes and 2 of padding.
            PutU32(static_cast<std::uint32_t>(text.size() + 1), out_);
            out_->append(bytes);
            out_->append(2, '\0');
            Pad();
            return true;
        }
        if (text.find(u'\0') != std::u16string_view::npos) return Fail("a string holds a NUL character");
        std::string bytes;
        if (!EncodeText(code_page_, text, &bytes))
            return Fail("the text cannot be written in the section's code page " + std::to_string(code_page_));
        // The terminator is one code unit of the code page, and the size written below counts
        // bytes, terminator included. An empty string is therefore stored with the size of its
        // terminator, not 0.
        const std::size_t terminator = CodeUnitSize(code_page_);
        if (bytes.size() + terminator > 0xFFFFFFFFu) return Fail("a string longer than 4 GiB");
        PutU32(static_cast<std::uint32_t>(bytes.size() + terminator), out_);
        out_->append(bytes);
        out_->append(terminator, '\0');
        Pad();
        return true;
    }

    bool Scalar(const Value& value) {
        const VARTYPE type = value.type;
        const std::size_t width = FixedWidth(type);
        if (type == VT_CLSID || type == VT_DECIMAL) {
            // These values have no length field, so a wrong size would shift everything that
            // follows.
            if (value.bytes.size() != 16) return Fail("a CLSID or DECIMAL value must be 16 bytes");
            out_->append(value.bytes);
            return true;
        }
        if (width > 0) {
            std::uint64_t bits = static_cast<std::uint64_t>(value.integer);
            if (type == VT_BOOL) bits = value.integer != 0 ? 0xFFFF : 0;
            if (type == VT_R4) {
                const float f = static_cast<float>(value.real);
                std::uint32_t b;
                std::memcpy(&b, &f, 4);
                bits = b;
            }
            if (type == VT_R8 || type == VT_DATE) std::memcpy(&bits, &value.real, 8);
            PutUnsigned(bits, width, out_);
            return true;
        }
        if (type == VT_EMPTY || type == VT_NULL) return true;
        if (type == VT_BSTR || type == VT_LPSTR) return Text(value.text, false);
        if (type == VT_LPWSTR) return Text(value.text, true);
        if (IsIndirect(type)) return Text(value.text, code_page_ == kCodePageUtf16);
        if (type == VT_CF) {
            // The limit leaves room for the 4 bytes of the format: 0xFFFFFFFB + 4 is 0xFFFFFFFF,
            // the largest size the field holds.
            if (value.bytes.size() > 0xFFFFFFFBu) return Fail("clipboard data larger than 4 GiB");
            PutU32(static_cast<std::uint32_t>(value.bytes.size() + 4), out_);
            PutU32(static_cast<std::uint32_t>(value.clipboard_format), out_);
            out_->append(value.bytes);
            Pad();
            return true;
        }
        if (value.bytes.size() > 0xFFFFFFFFu) return Fail("a blob larger than 4 GiB");
        PutU32(static_cast<std::uint32_t>(value.bytes.size()), out_);
        out_->append(value.bytes);
        Pad();
        return true;
    }

    bool Elements(VARTYPE element, const Value& value) {
        for (const Value& item : value.items) {
            if (element == VT_VARIANT) {
                if (!Typed(item, true)) return false;
                continue;
            }
            // Plain elements are written without their type, so a differing one would be read back
            // as the vector's type.
            if (item.type != element) return Fail("an element's type differs from its vector's");
            if (!Scalar(item)) return false;
        }
        Pad();
        return true;
    }

    std::uint16_t code_page_;
    std::string* out_;
    std::string error_;
};

}  // namespace

bool EncodeValue(const Value& value, std::uint16_t code_page, std::string* out, std::string* error) {
    // Encode at a 4-aligned position of a scratch buffer so padding is
    // counted from the value's start.
    std::string scratch;
    // Thanks to the scratch buffer, out is left as it was when encoding fails part of the way
    // through.
    Encoder encoder(code_page, &scratch);
    if (!encoder.Typed(value, false)) {
        *error = encoder.error();
        return false;
    }
    out->append(scratch);
    return true;
}

}  // namespace propset
