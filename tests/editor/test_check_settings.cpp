/*
 * Checks the validation of a settings record before it is sent to the device. A test edits a
 * default record, runs CheckSettingsRecord and compares the exact lines, their order and the place
 * that should get the focus, given as tab, kind of field and index. Message and identification
 * code checks depend on a destination that sends text, whereas range and size checks also work
 * without one. Several tests put the result beside DeviceImageEnd or BuildDeviceImage, so that the
 * check and the image builder agree on what fits. Warnings are kept apart from errors and have
 * their own box text.
 */
#include "app/ProgramDataOfRun.h"
#include "editor/CheckSettings.h"
#include "editor/DestinationLists.h"
#include "encoding/CodeTables.h"
#include "settings/DeviceImage.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The folder member exists before SetUp runs, so the program data can be loaded from it, and the
// default record is made only after that loading. record_ is the working copy that the tests
// change.
class CheckSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadProgramData();
        record_ = DefaultSetting(DEVICE_TYPE_A);
    }
    // Builds a new result from the current record_ on every call, so a test can edit the record
    // and check again without resetting anything.
    SettingsCheckResult Check() const {
        return CheckSettingsRecord(record_, TheProgramData().NoEntry(), TheProgramData().Codec());
    }

    TempProgramFolder folder_;
    SettingsRecord record_;
};

const QString kUncodable = QStringLiteral("☃");  // outside CP932

// Without a destination the unusable code and the message of 10000 characters give no line, and
// the result keeps its neutral values: tab 0, place None and an empty box text.
TEST_F(CheckSettingsTest, NoDestinationMeansNoMessageChecks) {
    record_.TelNum[1] = QString();  // kind none with an empty number: no line
    record_.IdCode = kUncodable;
    record_.Message[1] = QString(10000, QLatin1Char('x'));
    const SettingsCheckResult r = Check();
    EXPECT_FALSE(r.HasErrors());
    EXPECT_FALSE(r.messagesExamined);
    EXPECT_EQ(r.firstTab, 0);
    EXPECT_EQ(r.firstPlace, CheckPlace::None);
    EXPECT_TRUE(r.BoxText().isEmpty());
}

TEST_F(CheckSettingsTest, DestinationLines) {
    struct Case {
        int16_t kind;
        QString number;
        QString procedure;
        QStringList lines;
    };
    const QString n24 = QString(24, QLatin1Char('1'));
    // 22 zeros and "110" make 25 characters, one over the limit of 24. It also ends in a number
    // that cannot be registered, yet only the length line is expected; with kind 0 the number is
    // not checked.
    const QString n25 = QString(22, QLatin1Char('0')) + QStringLiteral("110");
    const Case cases[] = {
        {0, QString(), QString(), {}},
        {0, n25, QString(), {}},
        {1, QString(), QString(), {QStringLiteral("通報先1：電話番号を入力してください。")}},
        {1, QStringLiteral("0312345678"), QString(), {}},  // voice without procedure: no line
        {1, n24, QStringLiteral("D9"), {}},
        {1, n25, QStringLiteral("D9"), {QStringLiteral("通報先1：電話番号は24桁まで設定できます。")}},
        {3, QStringLiteral("110"), QStringLiteral("D9D2D7"), {QStringLiteral("通報先1：この電話番号は登録できません。")}},
        {3, QStringLiteral("0,,110"), QStringLiteral("D9D2D7"), {QStringLiteral("通報先1：この電話番号は登録できません。")}},
        {3, QStringLiteral("0312#9110"), QStringLiteral("D9D2D7"), {}},  // last 8 "312#9110" is no entry
        {3, QStringLiteral("03-1234-5678"), QStringLiteral("D9D2D7"), {QStringLiteral("通報先1：電話番号に使用できない文字「-」(3文字目) があります。")}},
        {3, QStringLiteral("０３１２３４"), QStringLiteral("D9D2D7"), {QStringLiteral("通報先1：電話番号に使用できない文字「０」(1文字目) があります。")}},
        {2, QStringLiteral("09012345678"), QString(), {QStringLiteral("通報先1：携帯メールセンターを設定してください。")}},
        {4, QString(), QString(),
         {QStringLiteral("通報先1：電話番号を入力してください。"), QStringLiteral("通報先1：携帯メールセンターを設定してください。")}},
    };
    for (const Case& c : cases) {
        // All three fields are written for every case, so nothing from the previous case remains.
        record_.TelType[1] = c.kind;
        record_.TelNum[1] = c.number;
        record_.CenterCmd[1] = c.procedure;
        const SettingsCheckResult r = Check();
        EXPECT_EQ(r.lines, c.lines) << c.kind << ' ' << c.number.toStdString();
        // Only kinds 2 and 4 cause the messages to be examined; kinds 1 and 3 do not, even with a
        // valid number.
        EXPECT_EQ(r.messagesExamined, c.kind == 2 || c.kind == 4);
        if (!c.lines.isEmpty()) {
            EXPECT_EQ(r.firstTab, 1);
            EXPECT_EQ(r.firstIndex, 1);
            // The condition groups as (empty number or kind other than 2). The centre is therefore
            // the first place only for kind 2 with a number; kind 4 without number and centre has
            // two lines, and the number comes first.
            EXPECT_EQ(r.firstPlace, c.number.isEmpty() || c.kind != 2 ? CheckPlace::TelNum : CheckPlace::CenterCmd);
        }
    }
    // The last 8 characters decide: a longer number ending in a non-registrable one.
    record_.TelType[1] = 3;
    // Nine characters, of which the last eight are ",,184110". The leading 0 falls outside and the
    // number is still refused.
    record_.TelNum[1] = QStringLiteral("0,,184110");
    EXPECT_EQ(Check().lines, QStringList{QStringLiteral("通報先1：この電話番号は登録できません。")});
}

// Destinations come first in ascending order, each with its number before its centre, then the
// identification code, then the messages. Unusable characters are listed before excess lengths:
// the line for Message[3] stands ahead of the one for Message[1].
TEST_F(CheckSettingsTest, OrderOfLinesAndBoxText) {
    record_.TelType[2] = 1;                               // voice, no number
    record_.TelType[4] = 2;                               // mail, no centre
    record_.TelNum[4] = QStringLiteral("09012345678");
    record_.TelType[6] = 4;                               // tone modem, no number, no centre
    record_.IdCode = QStringLiteral("ID") + kUncodable;
    record_.Message[3] = QStringLiteral("火事") + kUncodable;
    record_.Message[1] = QString(60, QChar(u'火'));
    const SettingsCheckResult r = Check();
    const QStringList expected{
        QStringLiteral("通報先2：電話番号を入力してください。"),
        QStringLiteral("通報先4：携帯メールセンターを設定してください。"),
        QStringLiteral("通報先6：電話番号を入力してください。"),
        QStringLiteral("通報先6：携帯メールセンターを設定してください。"),
        QStringLiteral("識別コード：使用できない文字「I」(1文字目) があります。"),
        QStringLiteral("入力２ ON：使用できない文字「☃」(3文字目) があります。"),
        QStringLiteral("入力１ ON：文字数が設定数を超えています。"),
    };
    EXPECT_EQ(r.lines, expected);
    EXPECT_EQ(r.firstPlace, CheckPlace::TelNum);
    EXPECT_EQ(r.firstIndex, 2);
    EXPECT_EQ(r.firstTab, 1);
    EXPECT_EQ(r.BoxText(), QStringLiteral("以下の内容に誤りがあります\r\n\r\n") + expected.join(QStringLiteral("\r\n")) +
                               QStringLiteral("\r\n\r\n[OK]ボタンを選択して、設定内容を修正して下さい。"));
}

// Works at the exact limit of 50. The code has 10 characters and its separator adds 1, so 39
// characters give 50 and pass, 40 give 51 and fail, and an empty message still counts 11.
TEST_F(CheckSettingsTest, LengthsCountTheIdentificationCodeAndItsSeparator) {
    record_.TelType[1] = 2;
    record_.TelNum[1] = QStringLiteral("09012345678");
    record_.CenterCmd[1] = QStringLiteral("D9D8");
    record_.MaxFullChars = 50;
    record_.MaxHalfChars = 50;
    record_.IdCode = QStringLiteral("ｶｻｲｹｲﾎｳ0123").left(10);
    record_.FreeMessage = true;
    for (int n = 1; n <= kMessages; ++n) record_.Message[n] = QString();
    record_.Message[1] = QString(39, QLatin1Char('1'));
    record_.Message[2] = QString(40, QLatin1Char('1'));
    SettingsCheckResult r = Check();
    // Message[2] is named as the OFF text of input 1: odd indexes are the ON texts and even ones
    // the OFF texts, so 3 and 5 belong to the ON texts of inputs 2 and 3.
    EXPECT_EQ(r.lines, QStringList{QStringLiteral("入力１ OFF：文字数が設定数を超えています。")});
    EXPECT_EQ(r.totals[1], 50);
    EXPECT_EQ(r.totals[2], 51);
    EXPECT_EQ(r.totals[3], 11);
    EXPECT_EQ(r.firstTab, 3);
    EXPECT_EQ(r.firstPlace, CheckPlace::Message);
    EXPECT_EQ(r.firstIndex, 2);

    // An empty code adds nothing, not even the separator.
    record_.IdCode.clear();
    r = Check();
    EXPECT_FALSE(r.HasErrors());
    EXPECT_EQ(r.totals[2], 40);
    EXPECT_EQ(r.totals[3], 0);

    // Different limits: full-width characters count two; a huge message neither wraps nor passes.
    record_.MaxFullChars = 25;
    // Two full-width characters count 4 and the 46 digits bring the total to 50, which still
    // passes with limits of 25 full-width or 50 half-width characters.
    record_.Message[4] = QStringLiteral("火事") + QString(46, QLatin1Char('1'));
    record_.Message[5] = QString(40000, QLatin1Char('1'));
    r = Check();
    EXPECT_EQ(r.totals[4], 50);
    // The total stops at the largest 16-bit value. Had 40000 wrapped in 16 bits, it would be
    // -25536 and would slip under the limit.
    EXPECT_EQ(r.totals[5], 32767);
    // Far beyond the device's memory as well.
    EXPECT_EQ(r.lines, (QStringList{QStringLiteral("入力３ ON：文字数が設定数を超えています。"),
                                    QStringLiteral("設定データ：本体に書き込めるのは4096バイトまでです（") +
                                        QString::number(DeviceImageEnd(record_, TheProgramData().Codec())) +
                                        QStringLiteral("バイト）。メッセージを短くしてください。")}));
}

TEST_F(CheckSettingsTest, IdentificationCodeErrorComesFirstOnTheMessagesTab) {
    record_.TelType[5] = 4;
    record_.TelNum[5] = QStringLiteral("0312345678");
    record_.CenterCmd[5] = QStringLiteral("D9D5D1D8##D1D7");
    record_.IdCode = kUncodable;
    // The message begins with a carriage return, which is found before the other character and
    // shown by its hexadecimal code, as it has no visible form.
    record_.Message[12] = QStringLiteral("\r\n") + kUncodable;
    const SettingsCheckResult r = Check();
    EXPECT_EQ(r.lines, (QStringList{QStringLiteral("識別コード：使用できない文字「☃」(1文字目) があります。"),
                                    QStringLiteral("定期通報：使用できない文字「<0D>」(1文字目) があります。")}));
    EXPECT_EQ(r.firstPlace, CheckPlace::IdCode);
    EXPECT_EQ(r.firstTab, 3);
}

// The first character that cannot be sent, by its position in characters (a character beyond
// the basic plane counts one).
TEST_F(CheckSettingsTest, UnusableCharacterIsNamedWithItsPosition) {
    record_.TelType[1] = 2;
    record_.TelNum[1] = QStringLiteral("09012345678");
    record_.CenterCmd[1] = QStringLiteral("D9D8");
    record_.IdCode = QStringLiteral("北工場");
    struct Case {
        QString message;
        QString line;
    };
    const Case cases[] = {
        {QStringLiteral("入力ｱ"), QStringLiteral("入力３ ON：使用できない文字「ｱ」(3文字目) があります。")},
        {QString::fromUcs4(U"\U0001F525火事ｱ"), QStringLiteral("入力３ ON：使用できない文字「\U0001F525」(1文字目) があります。")},
        {QString::fromUcs4(U"火\U0001F525事ｱ"), QStringLiteral("入力３ ON：使用できない文字「\U0001F525」(2文字目) があります。")},
        {QStringLiteral("火事\tだ"), QStringLiteral("入力３ ON：使用できない文字「<09>」(3文字目) があります。")},
        {QStringLiteral("火事です"), QString()},
    };
    for (const Case& c : cases) {
        record_.Message[5] = c.message;
        const SettingsCheckResult r = Check();
        EXPECT_EQ(r.lines, c.line.isEmpty() ? QStringList{} : QStringList{c.line}) << c.message.toStdString();
    }
    EXPECT_EQ(FirstUnusableCharacter(QStringLiteral("火事"), false, false, true, TheProgramData().Codec()), std::nullopt);
}

// Warnings apart from the errors: valid settings that would surprise a customer. They never
// make an error and never stop the check's errors.
TEST_F(CheckSettingsTest, Warnings) {
    const QString none = QStringLiteral("通報先が1件も設定されていません。本体は通報しません。");
    const QString code = QStringLiteral("識別コードが初期値の「テスト」のままです。メッセージの前に「テスト」と送られます。");
    const QString empty = QStringLiteral("メッセージがすべて空です。携帯メール・トーンモデムの通報先には通報の内容が送られません。");
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*edit)(SettingsRecord&);
        QStringList warnings;
        bool errors;
    };
    const Case cases[] = {
        {"defaults", [](SettingsRecord&) {}, {none}, false},
        {"voice only: the code is never sent", [](SettingsRecord& r) { r.TelType[1] = 1; r.TelNum[1] = QStringLiteral("0312345678"); }, {}, false},
        {"mail with the default code", [](SettingsRecord& r) { r.TelType[3] = 2; r.TelNum[3] = QStringLiteral("09012345678"); r.CenterCmd[3] = QStringLiteral("D9D8"); },
         {code}, false},
        {"mail with a code of its own",
         [](SettingsRecord& r) {
             r.TelType[3] = 2; r.TelNum[3] = QStringLiteral("09012345678"); r.CenterCmd[3] = QStringLiteral("D9D8");
             r.IdCode = QStringLiteral("北工場");
         },
         {}, false},
        {"a code the limit does not allow is not sent",
         [](SettingsRecord& r) {
             r.TelType[3] = 2; r.TelNum[3] = QStringLiteral("09012345678"); r.CenterCmd[3] = QStringLiteral("D9D8");
             r.IdCodeUsable = false;
         },
         {}, false},
        {"tone modem, every message empty",
         [](SettingsRecord& r) {
             r.TelType[2] = 4; r.TelNum[2] = QStringLiteral("0312345678"); r.CenterCmd[2] = QStringLiteral("D9D5");
             r.IdCode = QStringLiteral("北工場");
             for (int n = 1; n <= kMessages; ++n) r.Message[n].clear();
         },
         {empty}, false},
        {"one message is enough",
         [](SettingsRecord& r) {
             r.TelType[2] = 4; r.TelNum[2] = QStringLiteral("0312345678"); r.CenterCmd[2] = QStringLiteral("D9D5");
             r.IdCode = QStringLiteral("北工場");
             for (int n = 1; n <= kMessages; ++n) r.Message[n].clear();
             r.Message[10] = QStringLiteral("停電");
         },
         {}, false},
        {"voice only, every message empty",
         [](SettingsRecord& r) {
             r.TelType[1] = 1; r.TelNum[1] = QStringLiteral("0312345678");
             for (int n = 1; n <= kMessages; ++n) r.Message[n].clear();
         },
         {}, false},
        {"errors and warnings both",
         [](SettingsRecord& r) {
             r.TelType[3] = 2; r.TelNum[3] = QString(); r.CenterCmd[3] = QStringLiteral("D9D8");
             for (int n = 1; n <= kMessages; ++n) r.Message[n].clear();
         },
         {code, empty}, true},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh default record of its own and leaves the fixture's record_
        // alone.
        SettingsRecord r = DefaultSetting(DEVICE_TYPE_A);
        c.edit(r);
        const SettingsCheckResult result = CheckSettingsRecord(r, TheProgramData().NoEntry(), TheProgramData().Codec());
        EXPECT_EQ(result.warnings, c.warnings) << c.name;
        EXPECT_EQ(result.HasErrors(), c.errors) << c.name;
        // No warnings must give an empty box text, without heading or question. The last case
        // shows that warnings are still collected when the record has errors.
        if (c.warnings.isEmpty()) {
            EXPECT_TRUE(result.WarningBoxText().isEmpty()) << c.name;
        } else {
            EXPECT_EQ(result.WarningBoxText(), QStringLiteral("以下の設定を確認してください\r\n\r\n") + c.warnings.join(QStringLiteral("\r\n")) +
                                                   QStringLiteral("\r\n\r\nこのまま転送しますか？"))
                << c.name;
        }
    }
}

}  // namespace

// Every value the device image cannot hold is named before the port is opened, at its bounds.
TEST_F(CheckSettingsTest, ValuesOutsideWhatTheImageHolds) {
    using Set = void (*)(SettingsRecord&, int64_t);
    struct Case {
        const char* field;
        Set set;
        std::vector<int64_t> good;
        std::vector<int64_t> bad;
        QString line;
        CheckPlace place;
        int index;
        int tab;
    };
    const Case cases[] = {
        {"定期通報時間", [](SettingsRecord& r, int64_t v) { r.RegularMail = true; r.RegularTime = int16_t(v); },
         {1, 24, 255}, {0, 256, 300, -1}, QStringLiteral("定期通報時間：1～255の範囲で設定してください。"), CheckPlace::RegularTime,
         0, 2},
        {"定期通報時間 (off)", [](SettingsRecord& r, int64_t v) { r.RegularMail = false; r.RegularTime = int16_t(v); },
         {0, 255}, {256, -1}, QStringLiteral("定期通報時間：1～255の範囲で設定してください。"), CheckPlace::RegularTime, 0, 2},
        {"リダイヤル回数", [](SettingsRecord& r, int64_t v) { r.RedialCount = int16_t(v); }, {0, 9, 255}, {10, 254, 256, -1},
         QStringLiteral("リダイヤル回数：制限無し、０回～９回から選択してください。"), CheckPlace::RedialCount, 0, 2},
        {"停電判定時間", [](SettingsRecord& r, int64_t v) { r.BlackOutTime = int32_t(v); }, {0, 1000, 600000, 1310700},
         {1310701, -1, 2000000}, QStringLiteral("停電・復電の判定時間：1秒、10秒、1分、10分から選択してください。"),
         CheckPlace::BlackOutTime, 0, 2},
        {"入力判定時間3", [](SettingsRecord& r, int64_t v) { r.ChatterTime[3] = int32_t(v); }, {0, 1310700},
         {1310701, 1310720, -20}, QStringLiteral("入力３の判定時間：0～1310700の範囲で設定してください。"), CheckPlace::ChatterTime,
         3, 2},
        {"文字送信待ち時間", [](SettingsRecord& r, int64_t v) { r.CharWaitTime = int16_t(v); }, {0, 255}, {256, -1},
         QStringLiteral("文字送信待ち時間（設定ファイル）：0～255の範囲で設定してください。"), CheckPlace::None, 0, 0},
        {"アボートタイマー", [](SettingsRecord& r, int64_t v) { r.AbortTimer = int16_t(v); }, {0, 255}, {256},
         QStringLiteral("アボートタイマー（設定ファイル）：0～255の範囲で設定してください。"), CheckPlace::None, 0, 0},
        {"呼出タイマー", [](SettingsRecord& r, int64_t v) { r.CallTimer = int16_t(v); }, {0, 255}, {-1},
         QStringLiteral("呼出タイマー（設定ファイル）：0～255の範囲で設定してください。"), CheckPlace::None, 0, 0},
        {"通報種別5", [](SettingsRecord& r, int64_t v) { r.TelType[5] = int16_t(v); r.TelNum[5] = QStringLiteral("0312345678"); },
         {0, 1, 3}, {5, 15, 16, -1}, QStringLiteral("通報先5：通報先の種類を選択してください。"), CheckPlace::TelType, 5, 1},
    };
    const SettingsRecord defaults = record_;
    for (const Case& c : cases) {
        for (const int64_t v : c.good) {
            record_ = defaults;
            c.set(record_, v);
            EXPECT_FALSE(Check().HasErrors()) << c.field << ' ' << v << ' ' << Check().lines.join(u'|').toStdString();
            QByteArray image;
            EXPECT_FALSE(BuildDeviceImage(record_, TheProgramData().Codec(), image).error) << c.field << ' ' << v;
        }
        for (const int64_t v : c.bad) {
            // Restored before each value, so exactly one field is out of range and exactly one
            // line can be expected.
            record_ = defaults;
            c.set(record_, v);
            const SettingsCheckResult r = Check();
            EXPECT_EQ(r.lines, QStringList{c.line}) << c.field << ' ' << v;
            EXPECT_EQ(r.firstPlace, c.place) << c.field;
            EXPECT_EQ(r.firstIndex, c.index) << c.field;
            EXPECT_EQ(r.firstTab, c.tab) << c.field;
        }
    }
}

// The range lines follow the editor's lines; a value without a control leaves the focus to the
// first error that has one.
TEST_F(CheckSettingsTest, RangeLinesComeLastAndTheFirstControlGetsTheFocus) {
    record_.AbortTimer = 300;
    record_.RegularMail = true;
    record_.RegularTime = 300;
    record_.TelType[2] = 1;
    const SettingsCheckResult r = Check();
    EXPECT_EQ(r.lines, (QStringList{QStringLiteral("通報先2：電話番号を入力してください。"),
                                    QStringLiteral("定期通報時間：1～255の範囲で設定してください。"),
                                    QStringLiteral("アボートタイマー（設定ファイル）：0～255の範囲で設定してください。")}));
    EXPECT_EQ(r.firstPlace, CheckPlace::TelNum);
    EXPECT_EQ(r.firstTab, 1);

    record_ = DefaultSetting(DEVICE_TYPE_A);
    record_.CallTimer = -5;
    record_.ChatterTime[1] = 2000000;
    const SettingsCheckResult later = Check();
    // Both values are reported, but the call timer has no control to go to. The focus therefore
    // goes to the first input's time, on tab 2, even though it is not the only error.
    EXPECT_EQ(later.lines.size(), 2);
    EXPECT_EQ(later.firstPlace, CheckPlace::ChatterTime);
    EXPECT_EQ(later.firstIndex, 1);
    EXPECT_EQ(later.firstTab, 2);
}

// Settings too large for the device's memory are named by the check; the builder refuses them too.
TEST_F(CheckSettingsTest, SettingsTooLargeForTheDevice) {
    record_.FreeMessage = true;
    for (int n = 1; n <= kMessages; ++n) record_.Message[n] = QString(400, QLatin1Char('1'));
    const int end = DeviceImageEnd(record_, TheProgramData().Codec());
    // The rest of the test means something only if the record really is too large, so it stops
    // here when kMessages or the limit changes enough to make it fit.
    ASSERT_GT(end, kImageMaxLength);
    const SettingsCheckResult r = Check();
    EXPECT_EQ(r.lines, QStringList{QStringLiteral("設定データ：本体に書き込めるのは4096バイトまでです（") + QString::number(end) +
                                   QStringLiteral("バイト）。メッセージを短くしてください。")});
    // No destination is set, so the 400 characters of each message draw no length line. The size
    // line stands alone and points to no tab.
    EXPECT_EQ(r.firstTab, 0);
    QByteArray image;
    EXPECT_TRUE(BuildDeviceImage(record_, TheProgramData().Codec(), image).error);

    // Leaves only Message[1] with its 400 characters, which brings the image back within the limit
    // and clears the error, so the refusal came from the total size and not from a single message.
    for (int n = 2; n <= kMessages; ++n) record_.Message[n].clear();
    EXPECT_LE(DeviceImageEnd(record_, TheProgramData().Codec()), kImageMaxLength);
    EXPECT_FALSE(Check().HasErrors());
}
