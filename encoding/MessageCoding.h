#pragma once
// Message texts to and from the device's dial-character strings ("0"-"9", "*", "#"):
// free-message runs ("*2*2" + two-digit codes), extended runs ("*3*3" + codes) and kuten
// codes ("#" + row and cell as four digits). Characters are judged by their CP932 form.
#include <QChar>
#include <QString>
#include <cstdint>

// Its CP932 form has two bytes.
bool IsFullWidth(QChar ch);
// Four-digit kuten code of a full-width character ("0402" for "あ"); empty for a character
// that is not full-width or whose code lies in an excluded range.
QString KutenOf(QChar ch);

// Shift_JIS double-byte code (lead * 256 + trail) to JIS X 0208 code, and back.
int32_t SjisToJis(int32_t sjis);
int32_t JisToSjis(int32_t jis);
// JIS code to "rrcc" (row and cell, two digits each), and back.
QString JisToKutenText(int32_t jis);
int32_t KutenTextToJis(const QString& kuten);
// Rows 9-15, rows 85-94 and the user-defined / vendor area have no kuten code.
bool IsExcludedDbcs(int32_t sjis);
// Every character is "0"-"9" (true for the empty text).
bool AllDigits(const QString& text);

// Every character has a coding among the allowed ones (true for the empty text).
bool CanEncodeMessage(const QString& text, bool free, bool ext, bool kuten);
// The dial-character string; characters without an allowed coding are left out.
QString EncodeMessage(const QString& text, bool free, bool ext, bool kuten);
// Readable text of a dial-character string; unknown codes and stray characters come out as
// they stand. Decoding stops at "##".
QString DecodeMessage(const QString& digits);
// Number of characters; when the limits differ, full-width characters count 2.
int16_t MessageLength(const QString& text, int16_t fullLimit, int16_t halfLimit);
