#pragma once
// Unicode <-> code page 932 (Shift_JIS as Japanese Windows writes it), as glibc iconv converts
// it: the tables are generated from iconv at build time (tools/cp932gen) and unpacked once on
// first use; every call after that is a table look-up.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace cp932 {

// True when the converter is there: always for the built-in tables; a test that names another
// converter (below) gets whether iconv offers that one in both directions. Every program checks
// it at start (CheckCodePageAtStart in serial/SystemLog.h).
bool Available();
// The Japanese message that tells the converter is missing.
QString MissingConverterText();
// Asks for another converter name in Available() and MissingConverterText() (tests); empty
// restores CP932.
void SetConverterNameForTest(const QByteArray& name);

// Text to CP932 bytes. A character without a CP932 form is written as "?".
QByteArray Encode(const QString& text);

// CP932 bytes to text. Invalid or incomplete sequences never fail: each bad byte becomes U+FFFD.
QString Decode(const QByteArray& bytes);

// CP932 code of one UTF-16 code unit: 0x00-0xFF for a single byte, 0x8140-0xFCFC for a
// double byte, -1 when the character has no CP932 form (surrogates included).
int CodeOf(char16_t ch);

// True when the character's CP932 form takes two bytes.
bool IsDoubleByte(char16_t ch);

// The character of a CP932 code (single byte or lead*256+trail); U+FFFD when there is none.
char16_t CharOf(int code);

}  // namespace cp932
