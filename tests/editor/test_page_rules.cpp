// Rules of the messages and operation pages, without widgets.
#include "app/ProgramDataOfRun.h"
#include "editor/MessageRules.h"
#include "editor/OperationRules.h"
#include "encoding/CodeTables.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Gives each test a loaded program data set, its table of character limits and a record whose
// messages are all valid under row 0. Tests pick a row first, since the limits copied into the
// record decide how characters are counted.
class MessageRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to run before a test asks TheProgramData for its codec. folder_ is a member, so it
        // already exists at this point.
        LoadProgramData();
        table_ = ReadProgramData().MojiLimits();
        // Tests index rows 0 to 3 directly. A fatal failure in SetUp makes the test framework skip
        // the test body, so a shorter table cannot be read past its end.
        ASSERT_GE(table_.size(), 4u);
        record_.IdCodeUsable = true;
        // One plain letter in every message means that, under row 0, a red label can only come
        // from the identification code.
        for (int n = 1; n <= kMessages; ++n) record_.Message[n] = QStringLiteral("A");
    }
    // Shipped rows: 0 free only 32/32, 2 kuten only 50/50, 3 free + kuten 25/50.
    void Choose(int row) { ChooseMojiLimit(record_, row, table_, table_); }

    TempProgramFolder folder_;
    std::vector<MojiLimitRow> table_;
    SettingsRecord record_;
};

// The count covers the text as sent: code, separator, message. With limits 25/50 a full-width
// character weighs 2, so "ABC", ")" and "あ" give 3 + 1 + 2 = 6. With equal limits every character
// weighs 1. Without a code there is no separator either.
TEST_F(MessageRulesTest, CounterCountsCodeSeparatorAndMessage) {
    struct Case {
        int row;
        const char16_t* code;
        const char16_t* message;
        int count;
        bool labelRed;
    };
    const Case cases[] = {
        {0, u"", u"X", 1, false},
        {0, u"ABC", u"X", 5, false},          // "ABC" ")" "X"
        {2, u"", u"あ", 1, false},            // equal limits: a full-width character is 1
        {2, u"テスト", u"あ", 5, false},      // "テスト" "）" "あ"
        {3, u"", u"あ", 2, false},            // different limits: 2
        {3, u"ABC", u"あ", 6, false},         // with free codes on the separator is ")"
        {2, u"", u"ABC", 3, true},            // half-width letters have no kuten code
        {2, u"ABC", u"あ", 5, true},          // a bad code makes every message red
    };
    for (const Case& c : cases) {
        Choose(c.row);
        record_.IdCode = QString::fromUtf16(c.code);
        record_.Message[7] = QString::fromUtf16(c.message);
        const MessagesLook look = MessagesPageLook(record_, 0, TheProgramData().Codec());
        const std::string what = "row " + std::to_string(c.row) + " code " + record_.IdCode.toStdString() +
                                 " message " + record_.Message[7].toStdString();
        EXPECT_EQ(look.rows[7].count, c.count) << what;
        EXPECT_EQ(look.rows[7].labelRed, c.labelRed) << what;
        // The page must show the same number as counting the sent text directly, or the display
        // and the text would drift apart.
        EXPECT_EQ(look.rows[7].count, CountedLength(SentMessageText(record_, 7), record_.MaxFullChars,
                                                    record_.MaxHalfChars))
            << what;
    }
}

// The limit itself still fits: 32 characters are fine and 33 turn red. The second argument of
// MessagesPageLook is the message shown in bold; messages start at 1, so the 0 passed elsewhere
// marks none.
TEST_F(MessageRulesTest, CounterRedOnlyAboveTheLimit) {
    Choose(0);
    record_.IdCode.clear();
    record_.Message[1] = QString(32, u'A');
    record_.Message[2] = QString(33, u'A');
    const MessagesLook look = MessagesPageLook(record_, 5, TheProgramData().Codec());
    EXPECT_FALSE(look.rows[1].countRed);
    EXPECT_TRUE(look.rows[2].countRed);
    for (int n = 1; n <= kMessages; ++n) EXPECT_EQ(look.rows[n].bold, n == 5) << n;
}

// Row 0 allows free codes only and the kanji has none. As the code is sent with each message, one
// bad character spoils them all.
TEST_F(MessageRulesTest, BadCodeMarksCodeLabelAndEveryMessage) {
    Choose(0);
    record_.IdCode = QStringLiteral("漢");
    const MessagesLook look = MessagesPageLook(record_, 0, TheProgramData().Codec());
    EXPECT_TRUE(look.idRed);
    for (int n = 1; n <= kMessages; ++n) EXPECT_TRUE(look.rows[n].labelRed) << n;
}

TEST_F(MessageRulesTest, LongTextsAreCountedInFull) {
    Choose(3);
    record_.IdCode.clear();
    record_.Message[1] = QString(40000, u'あ');
    // The emoji takes two QChars, at indexes 8191 and 8192, so a cut after 8192 would split it. It
    // must count once: 8191 + 1 + 9000 = 17192.
    record_.Message[2] = QString(8191, u'A') + QChar(0xD83D) + QChar(0xDE00) + QString(9000, u'A');
    const MessagesLook look = MessagesPageLook(record_, 0, TheProgramData().Codec());
    EXPECT_EQ(look.rows[1].count, 80000);
    EXPECT_EQ(look.rows[2].count, 17192);  // the emoji is one character wherever the text is cut
    EXPECT_TRUE(look.rows[2].labelRed);
}

TEST_F(MessageRulesTest, ChoiceWithoutCodeEmptiesItForGood) {
    std::vector<MojiLimitRow> table = table_;
    // Changes a copy of the table so that row 1 forbids the code. Choosing it empties the code in
    // the record, and going back to row 0 makes the field usable again without bringing the old
    // text back.
    table[1].idCodeUsable = false;
    record_.IdCode = QStringLiteral("テスト");
    ChooseMojiLimit(record_, 1, table, table);
    EXPECT_TRUE(record_.IdCode.isEmpty());
    EXPECT_FALSE(record_.IdCodeUsable);
    EXPECT_EQ(record_.MojiLimit, 1);
    ChooseMojiLimit(record_, 0, table, table);
    EXPECT_TRUE(record_.IdCode.isEmpty());
    EXPECT_TRUE(record_.IdCodeUsable);
    EXPECT_TRUE(MessagesPageLook(record_, 0, TheProgramData().Codec()).idEnabled);
}

// The fresh table holds only row 0, with an altered limit of 99. Row 0 is therefore taken from it,
// while row 2 has to come from the shown table.
TEST_F(MessageRulesTest, ChoiceTakesTheFreshRowElseTheShownOne) {
    std::vector<MojiLimitRow> fresh = {table_[0]};
    fresh[0].maxHalfChars = 99;
    ChooseMojiLimit(record_, 0, fresh, table_);
    EXPECT_EQ(record_.MaxHalfChars, 99);
    ChooseMojiLimit(record_, 2, fresh, table_);  // gone from the file meanwhile
    EXPECT_EQ(record_.MojiLimit, 2);
    EXPECT_EQ(record_.MaxHalfChars, table_[2].maxHalfChars);
    const SettingsRecord before = record_;
    // Row 9 is in neither table, so the choice must leave the whole record as it was.
    ChooseMojiLimit(record_, 9, fresh, table_);
    EXPECT_EQ(record_, before);
}

// The text ends at the first NUL, then loses its trailing half-width spaces. Leading spaces and
// the full-width space U+3000 belong to the message and stay.
TEST(MessageRules, ShownText) {
    EXPECT_EQ(ShownMessageText(QStringLiteral("停電  ")), QStringLiteral("停電"));
    EXPECT_EQ(ShownMessageText(QStringLiteral("停電") + QChar(u'\0') + QStringLiteral("xx ")), QStringLiteral("停電"));
    EXPECT_EQ(ShownMessageText(QStringLiteral(" 停電\u3000")), QStringLiteral(" 停電\u3000"));
    EXPECT_EQ(ShownMessageText(QString(3, QChar(u'\0'))), QString());
}

// A record opened or read gets its identification code and messages in the shown form once;
// every other field stays.
TEST(MessageRules, TextsPutInShownFormOnce) {
    SettingsRecord record = DefaultSetting(DEVICE_TYPE_A);
    record.IdCode = QStringLiteral("ABC") + QChar(u'\0') + QStringLiteral("x");
    record.Message[1] = QStringLiteral("入力１  ");
    record.Message[12] = QStringLiteral(" 定期");
    record.TelNum[1] = QStringLiteral("0312345678  ");
    // Copied before the call and changed in two fields only, so the comparison also catches an
    // unwanted change elsewhere, such as to the spaces after TelNum[1].
    SettingsRecord expected = record;
    expected.IdCode = QStringLiteral("ABC");
    expected.Message[1] = QStringLiteral("入力１");
    PutTextsInShownForm(record);
    EXPECT_EQ(record, expected);
    // A second pass must find nothing left to do.
    PutTextsInShownForm(record);
    EXPECT_EQ(record, expected);
}

// Only the number at the start of the text counts, after optional spaces and a sign; no number
// gives 0. An exponent, a comma or a second point ends it, so "1e3" and "1,500" are both 1. Halves
// round away from zero: 12.5 becomes 13 and -2.5 becomes -3.
TEST(OperationRules, NumericValueOfText) {
    struct Case {
        const char* text;
        double value;
        // No value means that the rounded number does not fit the type, as with 32768 for 16 bits,
        // while -32768 still fits.
        std::optional<int16_t> i16;
        std::optional<int32_t> i32;
    };
    const Case cases[] = {
        {"1500ms", 1500, 1500, 1500},
        {"ms", 0, 0, 0},
        {"", 0, 0, 0},
        {"  24", 24, 24, 24},
        {"12.5h", 12.5, 13, 13},
        {"-2.5", -2.5, -3, -3},
        {"+.5", 0.5, 1, 1},
        {"1.2.3", 1.2, 1, 1},
        {"1e3", 1, 1, 1},
        {"1,500", 1, 1, 1},
        {"-", 0, 0, 0},
        {"32767", 32767, 32767, 32767},
        {"32768", 32768, std::nullopt, 32768},
        {"-32768", -32768, -32768, -32768},
        {"2147483648", 2147483648.0, std::nullopt, std::nullopt},
        {"99999999999999999999999999999999", 1e32, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_DOUBLE_EQ(NumericValueOfText(text), c.value) << c.text;
        EXPECT_EQ(Int16FromText(text), c.i16) << c.text;
        EXPECT_EQ(Int32FromText(text), c.i32) << c.text;
    }
    // 400 nines are beyond the range of a double, so the range check has to cope with a value that
    // is not finite or cannot be represented.
    const QString huge = QString(400, u'9');
    EXPECT_FALSE(Int32FromText(huge).has_value());
    EXPECT_FALSE(Int32FromText(QStringLiteral("-") + huge).has_value());
}

// Position 0 stands for the stored value 255, and positions 1 to 10 for the counts 0 to 9. A
// stored count outside these, such as 10 or -1, is shown at position 0.
TEST(OperationRules, RedialMapping) {
    const std::pair<int16_t, int> toPosition[] = {{255, 0}, {0, 1}, {9, 10}, {10, 0}, {100, 0}, {-1, 0}};
    for (auto [count, position] : toPosition) EXPECT_EQ(RedialPosition(count), position) << count;
    const std::pair<int, int16_t> toCount[] = {{0, 255}, {1, 0}, {5, 4}, {10, 9}};
    for (auto [position, count] : toCount) EXPECT_EQ(RedialCountOf(position), count) << position;
}

TEST(OperationRules, PowerFailureAndLineMapping) {
    // Button 3 also catches times that have no button of their own, such as 0 or 5000, so reading
    // a position back from such a record gives 600000.
    const std::pair<int32_t, int> toButton[] = {{1000, 0}, {10000, 1}, {60000, 2}, {600000, 3}, {0, 3}, {5000, 3}};
    for (auto [ms, button] : toButton) EXPECT_EQ(BlackOutButton(ms), button) << ms;
    for (int b = 0; b < 4; ++b) EXPECT_EQ(BlackOutButton(BlackOutTimeOf(b)), b);
    EXPECT_EQ(BlackOutTimeOf(3), 600000);
    // Values other than 0 and 1 all select the last button.
    const std::pair<int16_t, int> circuit[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {-1, 2}};
    for (auto [value, button] : circuit) EXPECT_EQ(CircuitButton(value), button) << value;
}

TEST(OperationRules, ReceiveButtons) {
    SettingsRecord r;
    EXPECT_EQ(ReceiveButton(r), 0);
    r.ReceiveAfter1Min = true;
    EXPECT_EQ(ReceiveButton(r), 2);
    r.NumberAuth = true;  // both set: the registered numbers win
    EXPECT_EQ(ReceiveButton(r), 1);
    // Button 0 has no flag of its own; it is the state with both flags cleared.
    SetReceiveButton(r, 0);
    EXPECT_FALSE(r.NumberAuth || r.ReceiveAfter1Min);
}

TEST(OperationRules, SpinnerAcceleration) {
    SpinnerAcceleration a;
    a.Press();
    // The step each change k (1-based) of one long press is made with.
    auto stepOf = [](int k) { return k <= 20 ? 100 : k <= 40 ? 500 : k <= 60 ? 1000 : k <= 80 ? 5000 : k <= 100 ? 10000 : 50000; };
    for (int k = 1; k <= 130; ++k) {
        // Step is read before Changed is called, because it gives the size of the change about to
        // be made.
        ASSERT_EQ(a.Step(), stepOf(k)) << "change " << k;
        a.Changed();
    }
    // A new press starts again from the smallest step, however long the last one lasted.
    a.Press();
    EXPECT_EQ(a.Step(), 100);
    EXPECT_EQ(a.Count(), 0);
}

// An entry needs at least one digit, and hyphens are dropped before it is stored. Numbers fill the
// slots from RecNumber[1] upwards, so row 0 of the list is slot 1.
TEST(OperationRules, PermittedNumbers) {
    SettingsRecord r;
    EXPECT_FALSE(AddPermittedNumber(r, std::nullopt));
    EXPECT_FALSE(AddPermittedNumber(r, QStringLiteral("abc")));
    EXPECT_FALSE(AddPermittedNumber(r, QString()));
    EXPECT_TRUE(AddPermittedNumber(r, QStringLiteral("03-1234-5678")));
    EXPECT_EQ(r.RecNumber[1], QStringLiteral("0312345678"));
    for (int i = 2; i <= kRecNumbers; ++i) EXPECT_TRUE(AddPermittedNumber(r, QString::number(i)));
    EXPECT_FALSE(AddPermittedNumber(r, QStringLiteral("7")));  // the seventh
    EXPECT_EQ(PermittedNumberRows(r).size(), kRecNumbers);
    EXPECT_TRUE(DeletePermittedNumber(r, 0));
    // Five rows remain after the deletion, numbered 0 to 4, so row 5 does not exist.
    EXPECT_FALSE(DeletePermittedNumber(r, 5));
    // Deleting moves the later numbers up by one, which puts "2" in slot 1 and leaves slot 6
    // empty.
    EXPECT_EQ(r.RecNumber[1], QStringLiteral("2"));
    EXPECT_TRUE(r.RecNumber[6].isEmpty());
    // A gap ends the list.
    r.RecNumber[2].clear();
    // Slots 3 to 5 still hold "4", "5" and "6", but the list stops at the empty slot 2.
    EXPECT_EQ(PermittedNumberRows(r), QStringList{QStringLiteral("2")});
    EXPECT_EQ(PermittedNumberPromptTitle(DEVICE_TYPE_D), QStringLiteral("非常通報装置 Kavrin 500Dの設定(携帯電話タイプ)"));
    EXPECT_EQ(PermittedNumberPromptTitle(DEVICE_TYPE_A), QStringLiteral("非常通報装置 Kavrin 500Aの設定(アナログ回線タイプ)"));
}

// On type A the receive settings have no effect and the line choice is enabled instead. On type D
// the options need Receive, and the number list also needs button 1. Adding stops at six rows, and
// removing needs a selected row.
TEST(OperationRules, Enabling) {
    struct Case {
        int16_t type;
        bool receive;
        int button;
        int rows;
        bool selected;
        OperationEnabling expected;  // circuit, regular, blackOut, frame, options, list, add, remove
    };
    const Case cases[] = {
        {DEVICE_TYPE_A, true, 1, 2, true, {true, false, false, false, false, false, false, false}},
        {DEVICE_TYPE_D, false, 1, 2, true, {false, false, false, true, false, false, false, false}},
        {DEVICE_TYPE_D, true, 0, 2, true, {false, false, false, true, true, false, false, false}},
        {DEVICE_TYPE_D, true, 2, 2, true, {false, false, false, true, true, false, false, false}},
        {DEVICE_TYPE_D, true, 1, 5, false, {false, false, false, true, true, true, true, false}},
        {DEVICE_TYPE_D, true, 1, 6, true, {false, false, false, true, true, true, false, true}},
    };
    for (const Case& c : cases) {
        SettingsRecord r;
        r.Receive = c.receive;
        SetReceiveButton(r, c.button);
        EXPECT_EQ(OperationPageEnabling(r, c.type, c.rows, c.selected), c.expected)
            << c.type << " " << c.receive << " " << c.button << " " << c.rows;
    }
    // The two time fields on type A follow their own switches, which the type A row above leaves
    // off.
    SettingsRecord r;
    r.RegularMail = true;
    r.BlackOut = true;
    const OperationEnabling e = OperationPageEnabling(r, DEVICE_TYPE_A, 0, false);
    EXPECT_TRUE(e.regularTime && e.blackOutTime);
}

}  // namespace
