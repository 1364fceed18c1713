// What the bytes at the hex view's cursor mean read as each of the common
// types, apart from any widget: the decode panel's rows.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

enum class TByteOrder { LittleEndian, BigEndian };

// Bytes the decoding looks at from the cursor: the longest text read.
inline constexpr int kDecodeBytes = 32;

struct TDecodedValue {
    QString Name;  // "Int8", "UInt8", ... "UTF-16"
    QString Text;  // the value as text; "" when too few bytes are left
};

// The rows, in this order, of `bytes` (those from the cursor, up to
// kDecodeBytes; fewer at the end of the stream) read in `order`:
// - "Int8" "UInt8" "Int16" "UInt16" "Int32" "UInt32" "Int64" "UInt64": the
//   first 1, 2, 4 or 8 bytes as an integer, in decimal;
// - "Float", "Double": the first 4 or 8 bytes as an IEEE 754 number, in
//   the shortest form that reads back the same ("nan", "inf", "-inf");
// - "FILETIME": the first 8 bytes as 100-nanosecond ticks since 1601 UTC,
//   "2024-05-01 12:34:56.1234567 UTC"; "out of range" from year 30828 on;
// - "DATE": the first 8 bytes as an automation date (a double counting days
//   from 1899-12-30), "2024-05-01 12:34:56"; "out of range" for a date
//   outside 0100-01-01 ... 9999-12-31 and for a NaN;
// - "GUID": the first 16 bytes, its first three fields in `order` and the
//   last eight bytes as they are, "{00020906-0000-0000-C000-000000000046}";
// - "Windows-1252": the bytes up to the first zero byte as Windows-1252
//   text (control characters kept);
// - "UTF-16": the bytes up to the first zero unit as UTF-16 text in
//   `order` (an odd last byte left out; an unpaired surrogate as U+FFFD).
// A row whose type needs more bytes than there are has an empty text.
std::vector<TDecodedValue> DecodeBytes(const QByteArray& bytes, TByteOrder order);
