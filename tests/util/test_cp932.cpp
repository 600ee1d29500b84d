#include "util/Cp932.h"

#include "cp932gen/Cp932Iconv.h"

#include <memory>

#include <gtest/gtest.h>

TEST(Cp932, EncodesAndDecodesJapanese) {
    const QString text = QStringLiteral("入力１　ＯＮ ｱｲｳ abc");
    QByteArray bytes = cp932::Encode(text);
    EXPECT_EQ(bytes.left(2), QByteArray("\x93\xfc", 2));  // 入
    EXPECT_EQ(cp932::Decode(bytes), text);
}

TEST(Cp932, WidthFollowsTheByteForm) {
    EXPECT_TRUE(cp932::IsDoubleByte(u'あ'));
    EXPECT_TRUE(cp932::IsDoubleByte(u'①'));
    EXPECT_FALSE(cp932::IsDoubleByte(u'ｱ'));
    EXPECT_FALSE(cp932::IsDoubleByte(u'A'));
    EXPECT_EQ(cp932::CodeOf(u'ｱ'), 0xB1);
    EXPECT_EQ(cp932::CodeOf(u'漢'), 0x8ABF);
}

TEST(Cp932, CharactersWithoutAFormBecomeQuestionMarks) {
    EXPECT_EQ(cp932::CodeOf(u'€'), -1);
    EXPECT_FALSE(cp932::IsDoubleByte(u'€'));
    EXPECT_EQ(cp932::Encode(QStringLiteral("a€b😀c")), QByteArray("a?b?c"));
}

TEST(Cp932, InvalidBytesNeverFail) {
    QByteArray bad("\x81\x20\xff\x82", 4);  // broken pair, invalid byte, lead at the end
    QString s = cp932::Decode(bad);
    EXPECT_EQ(s.size(), 4);
    EXPECT_EQ(s.at(1), QLatin1Char(' '));
}

namespace {
QByteArray Pair(int code) {
    QByteArray b;
    b.append(static_cast<char>(code >> 8));
    b.append(static_cast<char>(code & 0xFF));
    return b;
}
}  // namespace

// Where CP932 and Shift_JIS (JIS X 0208) part: the code Windows writes for a character, and the
// character it reads for a code. Shift_JIS forms (wave dash, minus, not sign, ...) are written
// as their CP932 code and read back as the CP932 character; codes with two or three places (NEC
// row 13, NEC-selected IBM and IBM extensions) are written in the place Windows chooses.
TEST(Cp932, WhereItDiffersFromShiftJis) {
    const struct { char16_t ch; int code; char16_t readBack; const char* what; } written[] = {
        {0xFF5E, 0x8160, 0xFF5E, "FULLWIDTH TILDE"},
        {0x301C, 0x8160, 0xFF5E, "WAVE DASH (Shift_JIS form)"},
        {0xFF0D, 0x817C, 0xFF0D, "FULLWIDTH HYPHEN-MINUS"},
        {0x2212, 0x817C, 0xFF0D, "MINUS SIGN (Shift_JIS form)"},
        {0xFFE2, 0x81CA, 0xFFE2, "FULLWIDTH NOT SIGN"},
        {0x00AC, 0x81CA, 0xFFE2, "NOT SIGN (Shift_JIS form)"},
        {0x2225, 0x8161, 0x2225, "PARALLEL TO"},
        {0x2016, 0x8161, 0x2225, "DOUBLE VERTICAL LINE (Shift_JIS form)"},
        {0xFFE0, 0x8191, 0xFFE0, "FULLWIDTH CENT SIGN"},
        {0x00A2, 0x8191, 0xFFE0, "CENT SIGN (Shift_JIS form)"},
        {0xFFE1, 0x8192, 0xFFE1, "FULLWIDTH POUND SIGN"},
        {0x00A3, 0x8192, 0xFFE1, "POUND SIGN (Shift_JIS form)"},
        {0x2015, 0x815C, 0x2015, "HORIZONTAL BAR"},
        {0x2014, 0x815C, 0x2015, "EM DASH (Shift_JIS form)"},
        {0x2460, 0x8740, 0x2460, "circled 1, NEC row 13"},
        {0x2160, 0x8754, 0x2160, "Roman I: NEC row 13, not IBM FA4A"},
        {0x2116, 0x8782, 0x2116, "numero: NEC row 13, not IBM FA59"},
        {0x2252, 0x81E0, 0x2252, "approximately equal: JIS row 2, not NEC 8790"},
        {0x2235, 0x81E6, 0x2235, "because: JIS row 2, not NEC 879A or IBM FA5B"},
        {0x2170, 0xFA40, 0x2170, "small roman i: IBM, not NEC-selected EEEF"},
        {0x7E8A, 0xFA5C, 0x7E8A, "kanji: IBM, not NEC-selected ED40"},
        {0xFFE4, 0xFA55, 0xFFE4, "FULLWIDTH BROKEN BAR: IBM, not EEFA"},
        {0x9ED1, 0xFC4B, 0x9ED1, "last IBM extension"},
    };
    for (const auto& r : written) {
        EXPECT_EQ(cp932::CodeOf(r.ch), r.code) << r.what;
        EXPECT_TRUE(cp932::IsDoubleByte(r.ch)) << r.what;
        EXPECT_EQ(cp932::CharOf(r.code), r.readBack) << r.what;
        const QByteArray bytes = cp932::Encode(QString(QChar(r.ch)));
        EXPECT_EQ(bytes, Pair(r.code)) << r.what;
        EXPECT_EQ(cp932::Decode(bytes), QString(QChar(r.readBack))) << r.what;
    }

    const struct { int code; char16_t ch; } read[] = {
        {0xEEF9, 0xFFE2}, {0xFA54, 0xFFE2},  // the not sign's other two places
        {0xFA4A, 0x2160}, {0xED40, 0x7E8A}, {0xEEEF, 0x2170}, {0xFA59, 0x2116}, {0x8790, 0x2252},
        {0xEEFA, 0xFFE4},
    };
    for (const auto& r : read) {
        EXPECT_EQ(cp932::CharOf(r.code), r.ch) << std::hex << r.code;
        EXPECT_EQ(cp932::Decode(Pair(r.code)),
                  QString(QChar(r.ch)))
            << std::hex << r.code;
    }
    // Gaps stay gaps: past the IBM extensions and the end of NEC row 13.
    EXPECT_EQ(cp932::CharOf(0xFC4C), u'\xFFFD');
    EXPECT_EQ(cp932::CharOf(0x879D), u'\xFFFD');
    EXPECT_EQ(cp932::CodeOf(0x00A6), -1);  // BROKEN BAR has no form
}

// The tables built in at build time are those iconv gives on this machine, in both directions.
TEST(Cp932, BuiltInTablesMatchIconv) {
    auto iconv = std::make_unique<cp932gen::IconvTables>();
    ASSERT_TRUE(cp932gen::BuildWithIconv("CP932", *iconv));
    int differences = 0;
    for (int i = 0; i < 0x10000 && differences < 10; ++i) {
        if (cp932::CodeOf(static_cast<char16_t>(i)) != iconv->toCode[i]) {
            ADD_FAILURE() << "code of U+" << std::hex << i;
            ++differences;
        }
        if (cp932::CharOf(i) != iconv->toChar[i]) {
            ADD_FAILURE() << "character of code " << std::hex << i;
            ++differences;
        }
    }
}
