#pragma once
// Message texts to and from the device's dial-character strings ("0"-"9", "*", "#"):
// free-message runs ("*2*2" + two-digit codes), extended runs ("*3*3" + codes) and kuten
// codes ("#" + row and cell as four digits). Characters are judged by their CP932 form.
#include "encoding/CodeTables.h"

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

// The coding with the device's two code tables (the free-message and the extended table of
// the program data). It refers to the tables, which outlive it.
class MessageCodec {
public:
    MessageCodec(const CodeTable& freeCodes, const CodeTable& extCodes) : free_(&freeCodes), ext_(&extCodes) {}

    const CodeTable& FreeCodes() const { return *free_; }
    const CodeTable& ExtCodes() const { return *ext_; }
    // Code of the character in the free-message (extended) table, or empty when it has none;
    // display gets that code's display form.
    QString FreeCodeOf(QChar ch, QString* display = nullptr) const { return CodeOf(*free_, ch, display); }
    QString ExtCodeOf(QChar ch, QString* display = nullptr) const { return CodeOf(*ext_, ch, display); }

    // Every character has a coding among the allowed ones (true for the empty text).
    bool CanEncodeMessage(const QString& text, bool free, bool ext, bool kuten) const;
    // The dial-character string; characters without an allowed coding are left out.
    QString EncodeMessage(const QString& text, bool free, bool ext, bool kuten) const;
    // Readable text of a dial-character string; unknown codes and stray characters come out as
    // they stand. Decoding stops at "##".
    QString DecodeMessage(const QString& digits) const;

private:
    const CodeTable* free_;
    const CodeTable* ext_;
};
// Number of characters; when the limits differ, full-width characters count 2.
int16_t MessageLength(const QString& text, int16_t fullLimit, int16_t halfLimit);
