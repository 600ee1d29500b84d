/*
 * Checks the conversion between QString and CP932 bytes, the one-byte or two-byte width of
 * characters, and what replaces input without a counterpart.
 */
#include "util/Cp932.h"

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
    // The emoji is two QChars, a surrogate pair, yet gives one question mark.
    EXPECT_EQ(cp932::Encode(QStringLiteral("a€b😀c")), QByteArray("a?b?c"));
}

TEST(Cp932, InvalidBytesNeverFail) {
    QByteArray bad("\x81\x20\xff\x82", 4);  // broken pair, invalid byte, lead at the end
    QString s = cp932::Decode(bad);
    // Four bytes give four characters: the broken lead byte does not swallow the space.
    EXPECT_EQ(s.size(), 4);
    EXPECT_EQ(s.at(1), QLatin1Char(' '));
}
