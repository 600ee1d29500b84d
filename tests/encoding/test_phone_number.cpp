/*
 * Checks how dial numbers are packed into fixed-size fields, read back, validated and split. Each
 * dial character becomes a four-bit code and two share a byte; F fills the unused room and ends
 * the number on reading. The way back goes through hex text: ByteToHex writes each byte as two
 * digits and HexToDialString turns the joined digits into dial characters. The tests keep no state
 * between them.
 */
#include "encoding/PhoneNumber.h"

#include <gtest/gtest.h>

namespace {

// The field starts as zeros, so a byte that PackDialString failed to fill would show up as 00
// instead of FF.
QByteArray Packed(int size, const QString& text) {
    QByteArray field(size, '\0');
    PackDialString(field, text);
    return field;
}

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

}  // namespace

TEST(PhoneNumber, DialCharCodes) {
    const QString chars = QStringLiteral("0123456789*#,DE");
    // The position in the string is the expected code: the digits are 0 to 9, * is 10, # 11, the
    // comma 12, D 13 and E 14. Anything else gives 15, lower case d and the letter F included.
    for (int i = 0; i < chars.size(); ++i) EXPECT_EQ(DialCharCode(chars.at(i)), i) << i;
    for (QChar c : QStringLiteral("d e-A F０＊ "))
        EXPECT_EQ(DialCharCode(c), 15) << int(c.unicode());
    EXPECT_EQ(DialCharCode(QChar(0xD83D)), 15);
}

TEST(PhoneNumber, PacksTwoCharactersPerByte) {
    // hex: the leading bytes; the rest of the field must be 0xFF.
    struct Case { int size; QString text; const char* hex; } cases[] = {
        {12, QStringLiteral("123"), "123F"},
        {12, QStringLiteral("1234"), "1234"},
        {12, QStringLiteral("*#,"), "ABCF"},
        {12, QString(), ""},
        {13, QStringLiteral("1234567890"), "1234567890"},
        {4, QStringLiteral("D9D8E"), "D9D8EF"},      // procedure characters
        {2, QStringLiteral("12X4"), "12F4"},         // an unstorable letter is F
        {2, QStringLiteral("123456"), "1234"},       // what does not fit is dropped
        {0, QStringLiteral("12"), ""},
    };
    for (const Case& c : cases) {
        QByteArray want = Hex(c.hex);
        // The table lists only the leading bytes: for 123 these are 12 3F, and ten bytes of FF are
        // added to reach 12.
        if (want.size() < c.size) want += QByteArray(c.size - want.size(), '\xFF');
        EXPECT_EQ(Packed(c.size, c.text).toHex().toUpper(), want.toHex().toUpper()) << c.text.toStdString();
    }
}

TEST(PhoneNumber, TwentyFourDigitsFillTwelveBytesAndReadBack) {
    // 24 digits fill the 12 bytes to the last half, leaving no F to end the number, so reading
    // must stop at the end of the hex text.
    const QString number = QStringLiteral("012345678901234567890123");
    QByteArray field = Packed(12, number);
    EXPECT_EQ(field, Hex("012345678901234567890123"));
    QString hex;
    // char may be signed; without the cast a byte such as 0x89 could arrive as a negative number.
    for (char b : field) hex += ByteToHex(static_cast<uint8_t>(b));
    EXPECT_EQ(HexToDialString(hex), number);
    EXPECT_TRUE(IsValidTelNum(number));
    EXPECT_FALSE(IsValidTelNum(number + QLatin1Char('4')));
}

TEST(PhoneNumber, ByteToHexAndBack) {
    EXPECT_EQ(ByteToHex(0x00), QStringLiteral("00"));
    EXPECT_EQ(ByteToHex(0x0A), QStringLiteral("0A"));
    EXPECT_EQ(ByteToHex(0xAB), QStringLiteral("AB"));
    EXPECT_EQ(ByteToHex(0xFF), QStringLiteral("FF"));

    // Reading stops at the first F, so 12F4 gives 12 and the 4 is lost. A, B and C become *, # and
    // the comma, while D and E stay letters.
    struct Case { const char* hex; const char* dial; } cases[] = {
        {"0D9AFF", "0D9*"}, {"F0", ""}, {"", ""}, {"ABC", "*#,"}, {"12E4", "12E4"},
        {"12F4", "12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexToDialString(QLatin1String(c.hex)), QLatin1String(c.dial)) << c.hex;

    // A letter other than D and E cuts the number off when it is read back.
    QString hex;
    // X is stored as F, so the field begins 12 F4 5F and the 4 and 5 behind it can't be reached.
    for (char b : Packed(12, QStringLiteral("12X45"))) hex += ByteToHex(static_cast<uint8_t>(b));
    EXPECT_EQ(HexToDialString(hex), QStringLiteral("12"));
}

TEST(PhoneNumber, DialStringChecks) {
    // A valid number is a dial string of 1 to 24 characters: 25 ones pass the first check and fail
    // the second. Commas count towards the length.
    struct Case { QString text; bool dial; bool valid; } cases[] = {
        {QString(), false, false},
        {QStringLiteral("0,,123#"), true, true},
        {QStringLiteral("03-1234-5678"), false, false},
        {QStringLiteral("*#,"), true, true},
        {QStringLiteral("１２３"), false, false},     // full-width digits are not digits
        {QStringLiteral("12D9"), false, false},
        {QStringLiteral("12 "), false, false},
        {QString(25, QLatin1Char('1')), true, false},
        {QString(24, QLatin1Char(',')), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDialString(c.text), c.dial) << c.text.toStdString();
        EXPECT_EQ(IsValidTelNum(c.text), c.valid) << c.text.toStdString();
    }
    EXPECT_EQ(DigitsOnly(QStringLiteral("123-456-7890")), QStringLiteral("1234567890"));
    EXPECT_EQ(DigitsOnly(QStringLiteral("０1*#,2ａ")), QStringLiteral("12"));
}

TEST(PhoneNumber, SplitOuterDigit) {
    // Only one half-width digit followed by two commas is split off; the digit is returned and
    // those three characters leave the text, so 5,,,1 gives 5 and leaves ,1. Otherwise the result
    // is 15 and the text stays unchanged.
    struct Case { QString text; int result; QString rest; } cases[] = {
        {QStringLiteral("0,,123"), 0, QStringLiteral("123")},
        {QStringLiteral("9,,"), 9, QString()},
        {QStringLiteral("0,"), 15, QStringLiteral("0,")},
        {QStringLiteral("0,1"), 15, QStringLiteral("0,1")},
        {QStringLiteral("12,"), 15, QStringLiteral("12,")},
        {QStringLiteral("*,,1"), 15, QStringLiteral("*,,1")},
        {QStringLiteral("０,,1"), 15, QStringLiteral("０,,1")},
        {QStringLiteral("5,,,1"), 5, QStringLiteral(",1")},
        {QString(), 15, QString()},
    };
    for (const Case& c : cases) {
        // SplitOuterDigit changes its argument, and the cases are const.
        QString text = c.text;
        EXPECT_EQ(SplitOuterDigit(text), c.result) << c.text.toStdString();
        EXPECT_EQ(text, c.rest) << c.text.toStdString();
    }
}
