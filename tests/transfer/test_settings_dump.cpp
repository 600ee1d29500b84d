/*
 * Checks the text dump of a device image and the voice lengths and bars drawn from such an image.
 * The dump tests either place bytes at fixed offsets by hand or let BuildReported make the image
 * from a record, then compare the resulting lines by position. Message bytes turn into text
 * through the codec of the loaded program data, so DEFAULT.CFG must be written and loaded before a
 * dump is made. The voice tests need no such setup and work on plain numbers.
 */
#include "app/ProgramDataOfRun.h"
#include "transfer/SettingsDump.h"
#include "transfer/VoiceLengths.h"

#include "encoding/CodeTables.h"
#include "tests/support/ScriptedUi.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Overwrites as many bytes as the hex text holds, so the image keeps its size as long as they fit
// inside it. Two-byte values are written low byte first: C400 stands for 0x00C4, or 196.
void Put(QByteArray& image, int offset, const char* hex) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    image.replace(offset, bytes.size(), bytes);
}

// Message and table lines start after the fixed lines (title, blank, 5 + 2 + 6 + 3 + 4 + 3, EEPROM).
constexpr int kFirstMessageLine = 2 + 5 + 2 + 6 + 3 + 4 + 3 + 1;

class SettingsDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(folder_.file(QStringLiteral("DEFAULT.CFG")),
                   Cp932Lines({QStringLiteral("[フリーメッセージコード]"), QStringLiteral("11=ｱ ｱ"),
                               QStringLiteral("12=ｲ ｲ")}));
        // Loading comes after the write because the codes 11 and 12 used by the tests are defined
        // in that file.
        LoadProgramData();
    }
    SettingsRecord record_ = DefaultSetting(DEVICE_TYPE_A);
    TempProgramFolder folder_{false};
    ScriptedUi ui_;
    ScopedUi scoped_{ui_};
};

}  // namespace

TEST_F(SettingsDumpTest, FixedFieldsItemsAndTable) {
    // Offsets left at zero print their label with nothing after it, so only the items placed below
    // show bytes.
    QByteArray image(kImageBufferSize, '\0');
    Put(image, 32, "C400");                    // end offset 196
    Put(image, 36, "A800");                    // 入力１ＯＮ at 168
    Put(image, 62, "AD00");                    // centre 1 at 173
    Put(image, 72, "B000");                    // table at 176
    Put(image, 74, "0102030405" "60" "3F");
    // Twelve bytes fill 81 to 92 and print as 24 digits. Six numbers of this size end at 152, just
    // before the timers at 153.
    for (int i = 0; i < 12; ++i) image[81 + i] = static_cast<char>(0x10 + i);   // number 1
    // One-byte and two-byte values are mixed here. The two-byte ones are printed high byte first,
    // so 3412 shows as 1234 and A086 as 86A0.
    Put(image, 153, "0708" "09" "3412" "0000" "0000" "7856" "A086" "05" "18");
    Put(image, 168, "A2A21112" "FF");          // "*2*2" 11 12, then the end byte
    Put(image, 173, "D90C" "1F");              // stops after the low-nibble F
    // The entries point to 184 and 190, and the zero entry ends the list.
    Put(image, 176, "B800" "BE00" "0000");     // two entries, then the end of the table
    Put(image, 184, "0123456F");
    // An F in the high nibble ends a number too, and the whole byte is still printed: 99F1.
    Put(image, 190, "99F1");

    const QStringList lines = SettingsDumpLines(image, 196, TheProgramData().Codec());
    const QStringList head{
        QStringLiteral("Kavrin 500の設定"), QString(),
        QStringLiteral("設定情報1　　　：01"), QStringLiteral("設定情報2　　　：02"),
        QStringLiteral("設定情報3　　　：03"), QStringLiteral("設定情報4　　　：04"),
        QStringLiteral("設定情報5　　　：05"), QStringLiteral("接点 　　　　　：60"),
        QStringLiteral("必ず通報 　　　：3F"), QStringLiteral("電話番号1　　　：101112131415161718191A1B"),
        QStringLiteral("電話番号2　　　：000000000000000000000000"),
    };
    EXPECT_EQ(lines.mid(0, head.size()), head);
    const QStringList timers{
        QStringLiteral("文字送信待ち時間:07"), QStringLiteral("アボートタイマー:08"),
        QStringLiteral("呼出タイマー:09"),     QStringLiteral("チャタリング時間1:1234"),
        QStringLiteral("チャタリング時間2:0000"), QStringLiteral("チャタリング時間3:0000"),
        QStringLiteral("チャタリング時間4:5678"), QStringLiteral("停電判定時間:86A0"),
        QStringLiteral("リダイヤル数:05"),     QStringLiteral("定期通報時間:18"),
    };
    // The ten timer lines start at 15, after the title and blank line, five settings, two contact
    // lines and six numbers.
    EXPECT_EQ(lines.mid(15, timers.size()), timers);
    EXPECT_EQ(lines[25], QStringLiteral("外部EEPROMﾃﾞｰﾀ ：") + QString::fromLatin1(image.left(196).toHex().toUpper()));

    EXPECT_EQ(lines[kFirstMessageLine], QStringLiteral("識別コード："));
    // The end byte FF is part of the hex but adds nothing to the text, and neither do the two A2
    // bytes; only 11 and 12 appear in the brackets.
    EXPECT_EQ(lines[kFirstMessageLine + 1], QStringLiteral("入力１ＯＮ：A2A21112FF[ｱｲ]"));
    EXPECT_EQ(lines[kFirstMessageLine + 12], QStringLiteral("定期通報："));
    const QStringList tail{
        QStringLiteral("携帯メールセンター０："), QStringLiteral("携帯メールセンター１：D90C1F"),
        QStringLiteral("携帯メールセンター２："), QStringLiteral("携帯メールセンター３："),
        QStringLiteral("携帯メールセンター４："), QStringLiteral("携帯メールセンター５："),
        QStringLiteral("認証用電話番号："),       QStringLiteral("0123456F"),
        QStringLiteral("99F1"),
    };
    // Without a length, mid runs to the last line, so this also proves that nothing follows the
    // second number.
    EXPECT_EQ(lines.mid(kFirstMessageLine + 13), tail);
}

TEST_F(SettingsDumpTest, ItemsAndTablesNeverReadPastTheBuffer) {
    QByteArray image(kImageBufferSize, '\0');
    Put(image, 36, "FE0F");                       // item at 4094: two bytes, no end mark
    image[4094] = 0x12;
    image[4095] = 0x34;
    image[4096] = 0x56;
    // The item's last two bytes double as the only table entry. It points outside the buffer and
    // gives an empty line instead of a read.
    Put(image, 72, "FF0F");                       // table at 4095: pointer 0x5634, outside, then the end
    // With no end mark the item stops at the end of the buffer, after the byte at 4096.
    EXPECT_EQ(DumpItemBytes(image, 4094), QByteArray::fromHex("123456"));
    EXPECT_TRUE(DumpItemBytes(image, 5000).isEmpty());
    const QStringList lines = SettingsDumpLines(image, 5000, TheProgramData().Codec());
    EXPECT_TRUE(lines[kFirstMessageLine + 1].startsWith(QStringLiteral("入力１ＯＮ：123456[")));
    EXPECT_EQ(lines.mid(lines.size() - 2), QStringList({QStringLiteral("認証用電話番号："), QString()}));
    // A short buffer (not from the builder) dumps zeros for what it lacks.
    EXPECT_EQ(SettingsDumpLines(QByteArray(), 0, TheProgramData().Codec()).size(), kFirstMessageLine + 13 + 6 + 1);
}

TEST_F(SettingsDumpTest, SettingsWithoutMessagesListEveryLabel) {
    record_.IdCode.clear();
    record_.Message.fill(QString());
    QByteArray image(kImageBufferSize, '\0');
    const int n = BuildReported(record_, image);
    // The result is used as the image length below, so a failed build must end the test here.
    ASSERT_GT(n, 0);
    const QStringList lines = SettingsDumpOf(record_, TheProgramData().Codec()).value();
    // Dumping a record must give the same lines as building its image and dumping that by hand.
    EXPECT_EQ(lines, SettingsDumpLines(image, n, TheProgramData().Codec()));
    const QStringList labels{
        QStringLiteral("識別コード："),   QStringLiteral("入力１ＯＮ："),   QStringLiteral("入力１ＯＦＦ："),
        QStringLiteral("入力２ＯＮ："),   QStringLiteral("入力２ＯＦＦ："), QStringLiteral("入力３ＯＮ："),
        QStringLiteral("入力３ＯＦＦ："), QStringLiteral("入力４ＯＮ："),   QStringLiteral("入力４ＯＦＦ："),
        QStringLiteral("全解除："),       QStringLiteral("停電："),         QStringLiteral("復電："),
        QStringLiteral("定期通報："),
    };
    EXPECT_EQ(lines.mid(kFirstMessageLine, 13), labels);
    // Each line gets its own newline, an empty last one included.
    EXPECT_EQ(SettingsDumpText({QStringLiteral("a"), QString()}), QStringLiteral("a\n\n"));

    // A message is shown with its bytes and its text.
    record_.FreeMessage = true;
    record_.KutenCode = false;
    // The text is coded into the image and decoded again for the dump, so the brackets show a full
    // round trip.
    record_.Message[3] = QStringLiteral("ｲｱ");
    EXPECT_TRUE(SettingsDumpOf(record_, TheProgramData().Codec())->at(kFirstMessageLine + 3).endsWith(QStringLiteral("[ｲｱ]")));
}

TEST(VoiceLengths, LengthsFromTheImageLessTheirBases) {
    QByteArray image(kImageBufferSize, '\0');
    // The high byte comes from 224 + index and the low byte from 240 + index: 0x01 and 0x30 make
    // 0x0130, or 304. The base of index 0 is 0, so nothing is taken off.
    image[224] = 0x01;  image[240] = 0x30;   // 304
    image[225] = 0x01;  image[241] = 0x40;   // 320 - 320 = 0
    image[239] = 0x1B;  image[255] = 0xC0;   // 0x1BC0 = 7104 - 7104 = 0
    const VoiceLengthArray lengths = VoiceLengths(image);
    EXPECT_EQ(lengths[0], 304);
    EXPECT_EQ(lengths[1], 0);
    // Both bytes are zero here, so the result is the base 640 with a minus sign; negative lengths
    // are passed on, not clipped.
    EXPECT_EQ(lengths[2], -640);
    EXPECT_EQ(lengths[15], 0);
    EXPECT_EQ(VoiceLengths(QByteArray())[4], -2048);  // a short buffer counts as zeros
}

TEST(VoiceLengths, BarsRoundAndClip) {
    // A bar is a sixteenth of the width and stands on the bottom edge, with 304 as full height.
    // For length 152 in height 38 the bar is 152 / 304 * 38 = 19 high, so its top is at 19. The
    // right edge is counted from the rounded left edge: 2 + 2.5 rounds to 4, where the unrounded
    // 2.5 + 2.5 would give 5.
    struct Case { int index, width, height, length; VoiceBar bar; } cases[] = {
        {0, 160, 38, 304, {0, 0, 10, 38, true}},
        {3, 160, 38, 152, {30, 19, 40, 38, true}},
        {1, 160, 38, 1000, {10, 0, 20, 38, true}},    // above the full length: full height
        {2, 160, 38, 0, {20, 38, 30, 38, false}},
        {2, 160, 38, -50, {20, 38, 30, 38, false}},   // negative: no bar
        {1, 40, 38, 8, {2, 37, 4, 38, true}},          // 2.5 -> 2, right 4.5 -> 4
        {15, 100, 10, 304, {94, 0, 100, 10, true}},    // 93.75 -> 94, 94 + 6.25 -> 100
    };
    for (const Case& c : cases) {
        const VoiceBar b = VoiceBarAt(c.index, c.width, c.height, c.length);
        // Tying the fields compares the two bars as tuples, field by field.
        EXPECT_EQ(std::tie(b.left, b.top, b.right, b.bottom, b.filled),
                  std::tie(c.bar.left, c.bar.top, c.bar.right, c.bar.bottom, c.bar.filled))
            << c.index << " " << c.length << ": " << b.left << "," << b.top << "," << b.right << "," << b.bottom;
    }
}
