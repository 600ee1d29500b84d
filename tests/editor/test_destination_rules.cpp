/*
 * Checks the rules that turn a destination's kind, number and procedure into stored fields and
 * into the look of its page, without creating widgets. The fixture supplies a type A record and
 * the lists of that type; tests change the record, call one rule and compare the outcome.
 * Procedures are strings that mix dial characters with two-character codes such as D9, and a named
 * list entry carries its procedure as its value. Entry 0 of the centre and answer lists stands for
 * a procedure the user wrote.
 */
#include "editor/DestinationLists.h"
#include "editor/DestinationRules.h"
#include "editor/ProcedureEditing.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

const QString kUserSetting = QStringLiteral("(ユーザー設定)");

class DestinationRulesTest : public ::testing::Test {
protected:
    void SetUp() override { record_ = DefaultSetting(DEVICE_TYPE_A); }
    const QString& FreeRingProcedure() const { return lists_.Type().fixed.freeRing; }
    const QString& ToneModemProcedure() const { return lists_.Type().fixed.toneModem; }
    const StringList& Centres() const { return lists_.Type().centers; }
    // The order of these members matters: C++ initialises them as declared, so the folder exists
    // before data_ is read, and data_ before lists_ is built from it.
    TempProgramFolder folder_;
    const ProgramData data_ = ReadProgramData();
    DestinationLists lists_{data_, DEVICE_TYPE_A};
    SettingsRecord record_;
};

// The rows run in order on one record, so every choice starts from the kind the row before it
// left. That is why each call reports a change, and why the last row still finds the tone modem
// procedure.
TEST_F(DestinationRulesTest, KindChoiceSetsTheKindsProcedure) {
    struct Case {
        int16_t kind;
        QString procedure;
    };
    const Case cases[] = {
        {kKindVoice, QStringLiteral("D9")},
        {kKindMail, QString()},
        {kKindFreeRing, FreeRingProcedure()},
        {kKindToneModem, ToneModemProcedure()},
        {kKindNone, ToneModemProcedure()},  // none keeps what the last kind set
    };
    // Set before the loop to show that five changes of kind leave the number and the must-call
    // flag alone.
    record_.TelNum[3] = QStringLiteral("0312345678");
    record_.MustCall[3] = true;
    for (const Case& c : cases) {
        EXPECT_TRUE(ApplyKindChoice(record_, 3, c.kind, FreeRingProcedure(), ToneModemProcedure()));
        EXPECT_EQ(record_.TelType[3], c.kind);
        EXPECT_EQ(record_.CenterCmd[3], c.procedure) << c.kind;
    }
    EXPECT_EQ(record_.TelNum[3], QStringLiteral("0312345678"));
    EXPECT_TRUE(record_.MustCall[3]);
    // The list set to the record's own kind changes nothing.
    record_.CenterCmd[3] = QStringLiteral("123");
    EXPECT_FALSE(ApplyKindChoice(record_, 3, kKindNone, FreeRingProcedure(), ToneModemProcedure()));
    EXPECT_EQ(record_.CenterCmd[3], QStringLiteral("123"));

    const TypeLookupLists& t = lists_.Type();
    // The label is the name of the entry whose value equals the procedure. D9 has a name in the
    // answer list, while D9D8 falls back to the user setting.
    EXPECT_EQ(CentreLabelText(kKindVoice, QStringLiteral("D9"), t), QStringLiteral("留守番電話に対応しない"));
    EXPECT_EQ(CentreLabelText(kKindVoice, QStringLiteral("D9D8"), t), kUserSetting);
    // The empty procedure also reads as user setting, in line with entry 0 starting out with an
    // empty value.
    EXPECT_EQ(CentreLabelText(kKindMail, QString(), t), kUserSetting);
    EXPECT_EQ(CentreLabelText(kKindMail, t.centers.GetObject(2)->toText(), t), t.centers.Strings(2));
    // This kind has no centre label, so the result holds no value, which differs from an empty
    // text.
    EXPECT_FALSE(CentreLabelText(kKindFreeRing, QString(), t).has_value());
}

TEST_F(DestinationRulesTest, HelpOnlyOnTheLowestUnusedDestination) {
    // Destinations 2 and 5 are unused and the others are voice. Only 2 may show the help, and once
    // 1 is freed below, the help moves there.
    for (int n = 1; n <= kDestinations; ++n) record_.TelType[n] = n == 2 || n == 5 ? kKindNone : kKindVoice;
    for (int n = 1; n <= kDestinations; ++n)
        EXPECT_EQ(DestinationViewOf(record_, n, DEVICE_TYPE_A).helpVisible, n == 2) << n;
    record_.TelType[1] = kKindNone;
    EXPECT_TRUE(DestinationViewOf(record_, 1, DEVICE_TYPE_A).helpVisible);
    EXPECT_FALSE(DestinationViewOf(record_, 2, DEVICE_TYPE_A).helpVisible);
}

// A valid number has 1 to 24 characters. Digits, comma, star and hash pass; hyphens, full-width
// digits and line breaks do not.
TEST_F(DestinationRulesTest, NumberLabelIsRedForInvalidNumbers) {
    const RuleColour normal = RuleColour::System(RuleColour::ButtonText);
    const struct {
        QString number;
        bool red;
    } cases[] = {
        {QString(24, QLatin1Char('9')), false},
        {QStringLiteral("0,,03*#1234"), false},
        {QString(25, QLatin1Char('9')), true},
        {QStringLiteral("03-1234-5678"), true},
        {QString(), true},
        {QStringLiteral("０３"), true},
        {QStringLiteral("03\n1234"), true},
        {QString(10000, QLatin1Char('1')), true},
    };
    // The number and its label are shown only for a destination in use, so a kind has to be set
    // first.
    record_.TelType[1] = kKindMail;
    for (const auto& c : cases) {
        record_.TelNum[1] = c.number;
        const DestinationView v = DestinationViewOf(record_, 1, DEVICE_TYPE_A);
        EXPECT_TRUE(v.telNumVisible);
        // The text is cut to 30 characters to keep the failure message readable for the row with
        // 10000 digits.
        EXPECT_EQ(v.telNumLabelColour, c.red ? RuleColour::Red() : normal) << c.number.left(30).toStdString();
    }
}

TEST_F(DestinationRulesTest, ViewByKindAndDeviceType) {
    // With the must-call flag set, the frame is bold for the four real kinds but not for none or
    // the unknown kind 7. The end of the test clears the flag and expects the bold to go.
    record_.MustCall[1] = true;
    record_.TelNum[1] = QStringLiteral("0312345678");
    struct Case {
        int16_t kind;
        QString procedure;
        int16_t type;
        RuleColour frame;
        // centreRed goes with an empty procedure where one is required. outerEnabled is false in
        // every type D row; on type A a mail destination also depends on its procedure, true for
        // D9D5D1D8 but false for 0990512001D5D2D9 and for an empty one.
        bool centre, centreRed, outerVisible, outerEnabled, options, bold;
        QString caption;
    };
    const RuleColour grey = RuleColour::System(RuleColour::GrayText);
    const Case cases[] = {
        {kKindNone, QString(), DEVICE_TYPE_A, grey, false, false, false, false, false, false, QString()},
        {kKindVoice, QStringLiteral("D9"), DEVICE_TYPE_A, RuleColour::Rgb(64, 64, 128), true, false, true, true, true, true,
         QStringLiteral("留守電対応...")},
        {kKindVoice, QString(), DEVICE_TYPE_D, RuleColour::Rgb(64, 64, 128), true, true, true, false, true, true,
         QStringLiteral("留守電対応...")},
        {kKindMail, QString(), DEVICE_TYPE_A, RuleColour::Rgb(128, 64, 64), true, true, true, false, true, true,
         QStringLiteral("携帯ﾒｰﾙｾﾝﾀｰ...")},
        {kKindMail, QStringLiteral("0990512001D5D2D9"), DEVICE_TYPE_A, RuleColour::Rgb(128, 64, 64), true, false, true,
         false, true, true, QStringLiteral("携帯ﾒｰﾙｾﾝﾀｰ...")},
        {kKindMail, QStringLiteral("D9D5D1D8"), DEVICE_TYPE_A, RuleColour::Rgb(128, 64, 64), true, false, true, true, true,
         true, QStringLiteral("携帯ﾒｰﾙｾﾝﾀｰ...")},
        {kKindMail, QStringLiteral("D9D5D1D8"), DEVICE_TYPE_D, RuleColour::Rgb(128, 64, 64), true, false, true, false, true,
         true, QStringLiteral("携帯ﾒｰﾙｾﾝﾀｰ...")},
        {kKindFreeRing, QString(), DEVICE_TYPE_A, RuleColour::Rgb(64, 128, 64), false, false, true, true, true, true,
         QString()},
        {kKindToneModem, QString(), DEVICE_TYPE_D, RuleColour::Rgb(128, 128, 64), false, false, true, false, true, true,
         QString()},
        {7, QString(), DEVICE_TYPE_A, grey, false, false, false, false, false, false, QString()},
    };
    for (const Case& c : cases) {
        record_.TelType[1] = c.kind;
        record_.CenterCmd[1] = c.procedure;
        const DestinationView v = DestinationViewOf(record_, 1, c.type);
        const std::string what = std::to_string(c.kind) + " " + c.procedure.toStdString() + " " + std::to_string(c.type);
        EXPECT_EQ(v.frameColour, c.frame) << what;
        // The unknown kind 7 differs from none here: its number stays visible although the rest of
        // its page looks unused.
        EXPECT_EQ(v.telNumVisible, c.kind != kKindNone) << what;
        EXPECT_EQ(v.centreLabelVisible, c.centre) << what;
        EXPECT_EQ(v.centreButtonVisible, c.centre) << what;
        // The label colour counts only while the label is shown, and a colour other than red is
        // not pinned to a particular value.
        if (c.centre) {
            EXPECT_EQ(v.centreLabelColour == RuleColour::Red(), c.centreRed) << what;
        }
        EXPECT_EQ(v.centreButtonCaption, c.caption) << what;
        EXPECT_EQ(v.outerVisible, c.outerVisible) << what;
        EXPECT_EQ(v.outerEnabled, c.outerEnabled) << what;
        EXPECT_EQ(v.optionsVisible, c.options) << what;
        EXPECT_EQ(v.frameBold, c.bold) << what;
    }
    record_.TelType[1] = kKindVoice;
    record_.MustCall[1] = false;
    EXPECT_FALSE(DestinationViewOf(record_, 1, DEVICE_TYPE_A).frameBold);
}

// The outside-line prefix is one digit and two commas. Clicking 9 on "0,,0312345678" first drops
// "0,," and then puts "9,," in front, so prefixes never pile up. 15 only removes the prefix, and
// "0," stays because a single comma does not make one.
TEST(DestinationRules, OuterDigit) {
    const struct {
        QString before;
        int16_t clicked;
        // No value means that the click is to be ignored (-1), as opposed to a click that yields
        // the same text again.
        std::optional<QString> after;
    } cases[] = {
        {QStringLiteral("0312345678"), 0, QStringLiteral("0,,0312345678")},
        {QStringLiteral("0,,0312345678"), 9, QStringLiteral("9,,0312345678")},
        {QStringLiteral("9,,0312345678"), 15, QStringLiteral("0312345678")},
        {QStringLiteral("0312345678"), 15, QStringLiteral("0312345678")},
        {QStringLiteral("9,,0312345678"), -1, std::nullopt},
        {QString(), 5, QStringLiteral("5,,")},
        {QStringLiteral("0,"), 15, QStringLiteral("0,")},
        {QStringLiteral("0990512001D5D2D9"), 0, QStringLiteral("0,,0990512001D5D2D9")},
    };
    for (const auto& c : cases) EXPECT_EQ(ApplyOuterDigit(c.before, c.clicked), c.after) << c.before.toStdString();
}

TEST_F(DestinationRulesTest, MailCentreGuessTakesTheLongestPrefix) {
    // Positions are looked up by name, so the test does not depend on the order of the entries. A
    // name that is not found gives a negative position, which the loop below reports.
    auto centre = [this](const char* name) { return static_cast<int16_t>(Centres().IndexOf(QString::fromUtf8(name))); };
    const struct {
        QString number;
        int16_t position;
    } cases[] = {
        {QStringLiteral("09012345678"), centre("そらいろメールセンター")},    // 090
        {QStringLiteral("09031234567"), centre("北斗ショートメール")},        // 0903 over 090
        {QStringLiteral("09080123456"), centre("あおばメッセージセンター")},  // 09080 over 090
        {QStringLiteral("090-8012-3456"), centre("あおばメッセージセンター")},
        {QStringLiteral("0,,09080123456"), centre("あおばメッセージセンター")},  // outside-line digit ignored
        {QStringLiteral("0312345678"), 0},
        {QString(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_GT(c.position, -1);
        // The guess goes through three tables: number to prefix, prefix to company, company to
        // centre name, whose position in the centre list is the result. A break anywhere in the
        // chain gives 0.
        EXPECT_EQ(GuessCenterIndex(c.number, lists_.Prefixes(), lists_.Companies(), Centres()), c.position) << c.number.toStdString();
    }

    // A company without an entry, or a centre name not in the list, gives the user entry.
    StringList prefixes, companies, centres;
    // 甲社 gets no row in companies, so 090 stops at the second step. 乙社 has a row, but its centre
    // is missing from the list until it is added further down; then 080 leads to position 1.
    EXPECT_TRUE(prefixes.AddObject(QStringLiteral("090"), ListValue::Text(QStringLiteral("甲社"))));
    EXPECT_TRUE(prefixes.AddObject(QStringLiteral("080"), ListValue::Text(QStringLiteral("乙社"))));
    EXPECT_TRUE(companies.AddObject(QStringLiteral("乙社"), ListValue::Text(QStringLiteral("乙センター"))));
    EXPECT_TRUE(centres.AddObject(kUserSetting, ListValue::Text(QString())));
    EXPECT_EQ(GuessCenterIndex(QStringLiteral("09012345678"), prefixes, companies, centres), 0);
    EXPECT_EQ(GuessCenterIndex(QStringLiteral("08012345678"), prefixes, companies, centres), 0);
    EXPECT_TRUE(centres.AddObject(QStringLiteral("乙センター"), ListValue::Text(QStringLiteral("D9"))));
    EXPECT_EQ(GuessCenterIndex(QStringLiteral("08012345678"), prefixes, companies, centres), 1);
}

TEST_F(DestinationRulesTest, EditorStartPositions) {
    record_.TelType[1] = kKindMail;
    record_.TelNum[1] = QStringLiteral("09031234567");
    // A text left in entry 0 by an earlier edit must be cleared when the editor opens on a record
    // without a procedure.
    EXPECT_TRUE(lists_.Type().centers.PutObject(0, ListValue::Text(QStringLiteral("left over"))));
    EXPECT_EQ(PrepareCenterEditor(record_, 1, lists_), lists_.Type().centers.IndexOf(QStringLiteral("北斗ショートメール")));
    EXPECT_EQ(lists_.Type().centers.GetObject(0)->toText(), QString());

    record_.TelNum[1] = QStringLiteral("090-3123-4567");  // not a dial string: no guess
    // GuessCenterIndex itself copes with hyphens, as the test above shows, so it is
    // PrepareCenterEditor that holds back the guess for such a number.
    EXPECT_EQ(PrepareCenterEditor(record_, 1, lists_), 0);

    // Once a procedure is stored it decides the position, and the number no longer matters.
    record_.CenterCmd[1] = lists_.Type().centers.GetObject(3)->toText();
    EXPECT_EQ(PrepareCenterEditor(record_, 1, lists_), 3);
    record_.CenterCmd[1] = QStringLiteral("0123D9D8");
    EXPECT_EQ(PrepareCenterEditor(record_, 1, lists_), 0);
    // A procedure without a named entry is kept by placing it in entry 0, which is then the
    // selected one.
    EXPECT_EQ(lists_.Type().centers.GetObject(0)->toText(), QStringLiteral("0123D9D8"));

    record_.CenterCmd[2] = QStringLiteral("D9D5D2D8D7");
    EXPECT_EQ(PrepareAnswerEditor(record_, 2, lists_), lists_.Type().answers.IndexOf(QStringLiteral("留守番電話に録音(応答後10秒待つ)")));
    // Entry 0 receives the stored procedure even though a named answer matches it and is selected.
    EXPECT_EQ(lists_.Type().answers.GetObject(0)->toText(), QStringLiteral("D9D5D2D8D7"));
}

TEST(ProcedureEditing, ExplanationAndAcceptance) {
    EXPECT_EQ(ProcedureCommandHelp().size(), 11);
    EXPECT_EQ(ExplanationLines(QStringLiteral("D8")), QStringList{QStringLiteral("メッセージ送信")});
    // The dial characters before the first code are gathered into one line, commas included.
    EXPECT_EQ(ExplanationLines(QStringLiteral("0,,123D0D1D4D5D6D7D9")),
              (QStringList{QStringLiteral("0,,123をダイヤル"), QStringLiteral("6秒待つ"), QStringLiteral("ONLINEにする"),
                           QStringLiteral("ONLINEを待つ"), QStringLiteral("RINGを待つ"), QStringLiteral("強制切断"),
                           QStringLiteral("通報先電話番号送信")}));
    // Accepted are up to 50 half-width characters, with the codes in capitals; an empty text is
    // fine too. Lower case, line breaks, full-width letters and the letter F are refused.
    const struct {
        QString text;
        bool ok;
    } cases[] = {
        {QString(), true},
        {QStringLiteral("0123456789*#,DE"), true},
        {QString(50, QLatin1Char('1')), true},
        {QString(51, QLatin1Char('1')), false},
        {QStringLiteral("d8"), false},
        {QStringLiteral("D8\r\n"), false},
        {QStringLiteral("Ｄ８"), false},
        {QStringLiteral("D8F"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsAcceptableProcedure(c.text), c.ok) << c.text.toStdString();
    // This switch looks at the procedure, not at the telephone number: on type A it is on for one
    // that begins by dialling and off for one that begins with a code. On type D it is off even
    // when the procedure dials.
    EXPECT_TRUE(CenterOuterEnabled(DEVICE_TYPE_A, QStringLiteral("0990D9")));
    EXPECT_FALSE(CenterOuterEnabled(DEVICE_TYPE_A, QStringLiteral("D9D5")));
    EXPECT_FALSE(CenterOuterEnabled(DEVICE_TYPE_D, QStringLiteral("0990D9")));
}

}  // namespace
