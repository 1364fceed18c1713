// The texts of the hexadecimal view's columns, and hexadecimal text read
// back into bytes (what Paste Hex takes):
// - the address: the offset of a row's first byte, upper-case hexadecimal
//   of at least 6 digits ("000000", "000008", ..., "1000000");
// - the hexadecimal text: two upper-case hexadecimal digits and one space
//   for each byte ("00 1F 41 42 43 7F 80 FF ");
// - the character text: one character for each byte: a space for a zero
//   byte and the Windows-1252 character for every other byte, control
//   characters included (the view draws each as a glyph of its own, see
//   editor/ControlGlyphs.h); the five bytes Windows-1252 leaves undefined
//   are the C1 controls of their values.
#pragma once

#include <QByteArray>
#include <QString>

QString BinaryAddress(qint64 offset);
QString BinaryHexText(const char* bytes, int count);
QString BinaryCharText(const char* bytes, int count);

// The bytes that hexadecimal `text` spells: pairs of digits (either case),
// in groups between separators (white space, ',', ':', '-'), each group
// optionally led by "0x"; a group of an odd number of digits, or a "0x"
// with none, is refused, not guessed at. Throws EEditorError
// (editor/OleError.h) saying what is wrong and where (positions count
// characters from 1): "Unable to paste as hexadecimal: 'G' at position 5 is
// not a hexadecimal digit", "... the group 'ABC' at position 1 has an odd
// number of digits or none", "... the text holds no hexadecimal digits".
QByteArray ParseHexBytes(const QString& text);

// The offset that `text` names, for Go to Offset: hexadecimal as the
// address column shows it, optionally led by "0x"; led by "+" or "-" it
// counts from `cursor`. White space around is ignored. Throws EEditorError
// for anything else ("Unable to go to 'TEXT': it is not a hexadecimal
// offset") and for an offset outside 0 ... `size` ("Unable to go to 'TEXT':
// the stream holds N bytes").
qint64 ParseOffset(const QString& text, qint64 cursor, qint64 size);
