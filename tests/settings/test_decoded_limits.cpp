// A decoded image gets the character-limit choice its texts need, so that reading a device and
// writing it back loses no message.
#include "app/Cli.h"
#include "app/ProgramDataOfRun.h"
#include "encoding/CodeTables.h"
#include "settings/DecodedLimits.h"
#include "settings/DeviceImage.h"
#include "settings/SettingsFile.h"
#include "tests/support/TestSupport.h"

#include <QTextStream>

#include <gtest/gtest.h>

namespace {

class DecodedLimitsTest : public ::testing::Test {
protected:
    // The folder member is constructed before SetUp runs, so the program data loaded here comes
    // from the temporary folder.
    void SetUp() override { LoadProgramData(); }

    // The image decoded into the defaults of type.
    static SettingsRecord Decoded(const QByteArray& image, int16_t type = DEVICE_TYPE_A) {
        // Decoding starts from a record that already holds the defaults, because an image does not
        // carry every field. FreeMessage, for one, keeps the value the defaults gave it.
        SettingsRecord record = DefaultSetting(type);
        EXPECT_EQ(DecodeReported(image, record), 0);
        return record;
    }
    static int Cli(const QStringList& args, QString* err = nullptr) {
        QString o, e;
        QTextStream out(&o), es(&e);
        const int rc = RunCli(args, out, es);
        // The stream buffers its text, so e is complete only after the flush. What the run writes
        // to out is dropped.
        es.flush();
        if (err) *err = e;
        return rc;
    }

    TempProgramFolder folder_;  // with the shipped DEFAULT.CFG
};

}  // namespace

TEST_F(DecodedLimitsTest, FirstRowThatCodesEveryTextAgain) {
    const std::vector<MojiLimitRow> table = ReadProgramData().MojiLimits();
    // The cases expect rows up to 3 and the last part takes table[2], so a shorter table has to
    // stop the test here.
    ASSERT_GE(table.size(), 5u);
    // Where the default choice already codes the texts, the record is kept and the row is -1.
    // Otherwise the expected row is the first one that codes message and IdCode together: "ｱｲｳ"
    // gets row 0, the small kana "ｧｨｩ" go on to row 1, and "ｱ停電", half-width kana beside kanji,
    // goes on to row 3.
    struct Case { QString message; QString idCode; DecodedLimitsResult::Outcome outcome; int row; } cases[] = {
        {QStringLiteral("停電です"), QStringLiteral("テスト"), DecodedLimitsResult::Outcome::Unchanged, -1},
        {QString(), QString(), DecodedLimitsResult::Outcome::Unchanged, -1},
        {QStringLiteral("ｱｲｳ"), QString(), DecodedLimitsResult::Outcome::Chosen, 0},
        {QStringLiteral("ｧｨｩ"), QString(), DecodedLimitsResult::Outcome::Chosen, 1},  // extended codes
        {QStringLiteral("ｱ停電"), QString(), DecodedLimitsResult::Outcome::Chosen, 3},
        {QStringLiteral("ﾃｽﾄ"), QStringLiteral("ｷﾀ"), DecodedLimitsResult::Outcome::Chosen, 0},
    };
    for (const Case& c : cases) {
        SettingsRecord r = DefaultSetting(DEVICE_TYPE_A);
        // With every message cleared, Message[4] and IdCode are the only texts that can decide the
        // row.
        for (int n = 1; n <= kMessages; ++n) r.Message[n].clear();
        r.Message[4] = c.message;
        r.IdCode = c.idCode;
        const SettingsRecord before = r;
        const DecodedLimitsResult result = FitLimitsToDecodedTexts(r, table, TheProgramData().Codec());
        EXPECT_EQ(result.outcome, c.outcome) << c.message.toStdString();
        EXPECT_EQ(result.row, c.row) << c.message.toStdString();
        if (c.outcome == DecodedLimitsResult::Outcome::Chosen) {
            // The same row is applied to the copy taken before the fit. Comparing whole records
            // then shows that the row was taken over in full and that the fit changed nothing
            // beyond it.
            SettingsRecord expected = before;
            ApplyMojiLimitRow(expected, static_cast<int16_t>(c.row), table[static_cast<size_t>(c.row)]);
            EXPECT_EQ(r, expected) << c.message.toStdString();
        } else {
            EXPECT_EQ(r, before) << c.message.toStdString();
        }
        EXPECT_TRUE(DecodedLimitsNote(result).isEmpty());
    }
    // No row codes the texts: the record keeps its choice and a note says so.
    SettingsRecord r = DefaultSetting(DEVICE_TYPE_A);
    r.Message[1] = QStringLiteral("ｱｲｳ");
    const SettingsRecord before = r;
    // The table handed over has only one row, and that row cannot code the half-width kana of
    // Message[1].
    const DecodedLimitsResult none = FitLimitsToDecodedTexts(r, {table[2]}, TheProgramData().Codec());
    EXPECT_EQ(none.outcome, DecodedLimitsResult::Outcome::NoneFits);
    EXPECT_EQ(r, before);
    EXPECT_FALSE(DecodedLimitsNote(none).isEmpty());
}

// kv500cli decode then image of a file with free messages: the image is the same again.
TEST_F(DecodedLimitsTest, DecodeThenImageKeepsFreeMessages) {
    WriteBytes(folder_.file(QStringLiteral("free.INI")),
               Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=5"),
                           QStringLiteral("フリーメッセージ=True"),
                           QStringLiteral("接点メッセージ1=ｱｲｳ")}));
    SettingsRecord record;
    ASSERT_EQ(LoadReported(folder_.file(QStringLiteral("free.INI")), DEVICE_TYPE_A, record), 0);
    QByteArray image(kImageBufferSize, '\0');
    // The result is the end offset, that is, the count of meaningful bytes. Only these go into
    // dev.bin, as the rest of the buffer is padding.
    const int end = BuildReported(record, image);
    ASSERT_GT(end, 0);
    WriteBytes(folder_.file(QStringLiteral("dev.bin")), image.left(end));

    QString err;
    ASSERT_EQ(Cli({QStringLiteral("decode"), folder_.file(QStringLiteral("dev.bin")), QStringLiteral("--type"),
                   QStringLiteral("A"), QStringLiteral("-o"), folder_.file(QStringLiteral("back.INI"))},
                  &err),
              kCliOk)
        << err.toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    ASSERT_EQ(LoadReported(folder_.file(QStringLiteral("back.INI")), DEVICE_TYPE_A, record), 0);
    EXPECT_EQ(record.Message[1], QStringLiteral("ｱｲｳ"));
    // In the test above "ｱｲｳ" alone took row 0. Here the record also has the default texts of the
    // other messages, so the row has to code both kinds.
    EXPECT_EQ(record.MojiLimit, 3);  // free messages and kuten codes
    EXPECT_TRUE(record.FreeMessage);
    // The record now comes from back.INI, so equal bytes show that the written file lost nothing
    // the image needs.
    QByteArray again(kImageBufferSize, '\0');
    EXPECT_EQ(BuildReported(record, again), end);
    EXPECT_EQ(again.left(end), image.left(end));

    // Without a character-limit table nothing fits: the defaults stay and the tool says so.
    QByteArray cfg = ReadBytes(folder_.file(QStringLiteral("DEFAULT.CFG")));
    // Renaming the section header leaves its keys in the file but out of reach, so the table reads
    // as empty. Nothing here reloads the program data; the next run has to read the changed file
    // itself.
    cfg.replace(Cp932Lines({QStringLiteral("[文字数制限]")}), Cp932Lines({QStringLiteral("[外]")}));
    WriteBytes(folder_.file(QStringLiteral("DEFAULT.CFG")), cfg);
    // A choice that does not fit is a warning, not a failure: the exit code stays kCliOk and back
    // comes a file.
    ASSERT_EQ(Cli({QStringLiteral("decode"), folder_.file(QStringLiteral("dev.bin")), QStringLiteral("--type"),
                   QStringLiteral("A"), QStringLiteral("-o"), folder_.file(QStringLiteral("none.INI"))},
                  &err),
              kCliOk)
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("警告"))) << err.toStdString();
}

// A permitted-number table with an empty entry in the middle decodes packed.
TEST_F(DecodedLimitsTest, PermittedNumbersStayPacked) {
    SettingsRecord record = DefaultSetting(DEVICE_TYPE_D);
    record.RecNumber[1] = QStringLiteral("0311");
    record.RecNumber[2] = QStringLiteral("0322");
    record.RecNumber[3] = QStringLiteral("0333");
    QByteArray image(kImageBufferSize, '\0');
    const int end = BuildReported(record, image);
    ASSERT_GT(end, 0);
    // Bytes 72 and 73 point to the table of permitted numbers, low byte first. Its entries are
    // pointers of two bytes, so the second one is at table + 2. The casts to uint8_t keep a byte
    // of 0x80 or more from turning negative.
    const int table = static_cast<uint8_t>(image[72]) | (static_cast<uint8_t>(image[73]) << 8);
    const int second = static_cast<uint8_t>(image[table + 2]) | (static_cast<uint8_t>(image[table + 3]) << 8);
    // A nibble F ends a number, so FF in the first byte leaves no digits.
    image[second] = static_cast<char>(0xFF);  // the second number is now empty
    const SettingsRecord r = Decoded(image.left(end), DEVICE_TYPE_D);
    EXPECT_EQ(r.RecNumber[1], QStringLiteral("0311"));
    // The third number is still in the image, but the list ends at the first empty entry, so
    // "0333" must not appear in slot 2 or 3.
    for (int n = 2; n <= kRecNumbers; ++n) EXPECT_TRUE(r.RecNumber[n].isEmpty()) << n;
}
