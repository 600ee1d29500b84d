#pragma once
// Dial strings: the nibble code of each dial character, packing into fixed byte fields and
// back, and the small checks the editor makes on a telephone number.
#include <QByteArray>
#include <QString>
#include <cstdint>

// Nibble code of a dial character: "0"-"9" 0-9, "*" 10, "#" 11, "," 12, "D" 13, "E" 14,
// anything else 15.
uint8_t DialCharCode(QChar c);
// Fills the field with 0xFF, then stores the text two characters per byte, the first in the
// high nibble. Characters that do not fit are dropped.
void PackDialString(QByteArray& field, const QString& text);
// Two upper-case hexadecimal digits ("0A").
QString ByteToHex(uint8_t value);
// Hexadecimal text back to dial characters: A "*", B "#", C ","; F ends the string.
QString HexToDialString(const QString& hex);
// Not empty and made of "0"-"9", "#", "*", "," only.
bool IsDialString(const QString& text);
// The characters "0"-"9" of the text, in order.
QString DigitsOnly(const QString& text);
// A dial string of at most 24 characters.
bool IsValidTelNum(const QString& text);
// Removes an outside-line prefix (a digit and ",,") from the text and returns the digit;
// returns 15 and leaves the text unchanged when there is none.
int16_t SplitOuterDigit(QString& text);
