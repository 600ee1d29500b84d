/*
 * Checks how message text is turned into dial digits and back through three codings: kuten codes,
 * the free code table and the extended one. Fixture tests write a small DEFAULT.CFG to a temporary
 * folder and call LoadProgramData, which fills the tables behind the shared TheProgramData();
 * lookups, encoding and decoding then read from there. A load therefore has to come before any
 * test that needs the tables, while kuten codes work without them. Fixed cases pin single rules,
 * and seeded random input covers what the cases don't list.
 */
#include "app/ProgramDataOfRun.h"
#include "encoding/CodeTables.h"
#include "encoding/MessageCoding.h"
#include "settings/ProgramData.h"
#include "tests/support/TestSupport.h"
#include "util/Cp932.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// A small data file: free codes 11 ｱ (ｱ ア あ), 12 ｲ (ｲ イ), 13 A (A Ａ), 14 and 15 both for ｳ,
// 16 ～, 20 blank (full-width and half-width blank), 99 with no characters; extended codes
// 01 漢, 02 ①, 11 ア.
QStringList FixtureLines() {
    // The first 11= line stands under another heading, so it must not reach the free codes; the
    // count of 8 in the table test depends on that. Code 11 is also used in both code sections,
    // with different characters, to show that the two tables stay apart.
    return {
        QStringLiteral("; code tables"),
        QStringLiteral("[センター情報Ａ]"),
        QStringLiteral("11=not a code"),
        QStringLiteral("[フリーメッセージコード]"),
        QStringLiteral("11=ｱ ｱアあ"),
        QStringLiteral("12=\"ｲ ｲイ\""),
        QStringLiteral("13=\"A AＡ"),
        QStringLiteral("14=ｳ ｳ"),
        QStringLiteral("15=ｳ ｳ"),
        QStringLiteral("16=～ ～"),
        QStringLiteral("20=\"  　 \""),
        QStringLiteral("99=AB"),
        QStringLiteral("[拡張フリーメッセージコード]"),
        QStringLiteral("01=漢 漢"),
        QStringLiteral("02=① ①"),
        QStringLiteral("11=ア ア"),
    };
}

// The folder is a local object, so the file must be written and loaded before this function
// returns. Tests afterwards see only the tables held in the program data, which stay until the
// next load.
void LoadFixture(const QStringList& lines) {
    TempProgramFolder folder(false);
    WriteBytes(folder.file(QStringLiteral("DEFAULT.CFG")), Cp932Lines(lines));
    LoadProgramData();
}

// Takes a CP932 code as lead byte times 256 plus trail byte. Callers test the result for U+FFFD,
// which stands for a code without a character.
QChar Sjis(int code) { return QChar(cp932::CharOf(code)); }

// Reloads the fixture before each TEST_F, because the tables are shared by the whole process and
// another test may have replaced or emptied them.
class MessageCoding : public ::testing::Test {
protected:
    void SetUp() override { LoadFixture(FixtureLines()); }
};

}  // namespace

TEST(Kuten, CodesOfFullWidthCharacters) {
    // A kuten code is the row and the cell as two decimal digits each. An empty string marks a
    // character that is full-width but has no code, because its CP932 code lies in an excluded
    // area.
    struct Case { int sjis; const char* kuten; } cases[] = {
        {0x82A0, "0402"},  // あ
        {0x8ABF, "2033"},  // 漢
        {0x8260, "0333"},  // Ａ
        {0x8145, "0106"},  // ・
        {0x8140, "0101"},  // full-width blank
        {0x9F40, "6101"},
        {0x9F9F, "6201"},
        {0x889F, "1601"},  // 亜, first character after the excluded rows
        {0xEAA4, "8406"},  // 熙, last row before the excluded rows
        {0x8740, ""},      // ① row 13
        {0x8754, ""},      // Ⅰ row 13
        {0xED40, ""},      // NEC-selected IBM extension
        {0xFA40, ""},      // IBM extension
        {0xF040, ""},      // user-defined area
    };
    for (const Case& c : cases) {
        const QChar ch = Sjis(c.sjis);
        // Without this check a code that has no character could match an empty kuten and pass for
        // the wrong reason.
        ASSERT_NE(ch.unicode(), 0xFFFD) << std::hex << c.sjis;
        EXPECT_TRUE(IsFullWidth(ch)) << std::hex << c.sjis;
        EXPECT_EQ(KutenOf(ch), QLatin1String(c.kuten)) << std::hex << c.sjis;
    }
    // Half-width characters, the katakana ｱ included, take one byte in CP932 and so have neither
    // full width nor a kuten code.
    for (QChar ch : QStringLiteral("aｱ ~\\")) {
        EXPECT_FALSE(IsFullWidth(ch));
        EXPECT_TRUE(KutenOf(ch).isEmpty());
    }
    // No CP932 form: not full-width, no code.
    for (char16_t u : {char16_t(0x20AC), char16_t(0xD83D), char16_t(0xDE00), char16_t(0xFFFD), char16_t(0x0100)}) {
        EXPECT_FALSE(IsFullWidth(QChar(u))) << int(u);
        EXPECT_TRUE(KutenOf(QChar(u)).isEmpty()) << int(u);
    }
    // Each byte of the JIS code less 0x20 gives one pair of digits: 0x24 is row 04 and 0x22 is
    // cell 02, hence 0402. The last cell, 9494, is 0x7E7E in the same way.
    EXPECT_EQ(SjisToJis(0x82A0), 0x2422);
    EXPECT_EQ(JisToSjis(0x2422), 0x82A0);
    EXPECT_EQ(JisToKutenText(0x2422), QStringLiteral("0402"));
    EXPECT_EQ(KutenTextToJis(QStringLiteral("0402")), 0x2422);
    EXPECT_EQ(KutenTextToJis(QStringLiteral("9494")), 0x7E7E);
}

TEST(Kuten, ExcludedRangesAreInclusive) {
    struct Case { int sjis; bool excluded; } cases[] = {
        {0x853F, false}, {0x8540, true}, {0x889E, true}, {0x889F, false},
        {0xEAFC, false}, {0xEB40, true}, {0xEFFC, true}, {0xF040, true}, {0xFCFC, true},
        {0xFCFD, false},
    };
    // The cases sit on the edges: 0x8540 and 0x889E are excluded, their neighbours 0x853F and
    // 0x889F are not. An edge moved by one would take away the code of 亜, which is 0x889F.
    for (const Case& c : cases) EXPECT_EQ(IsExcludedDbcs(c.sjis), c.excluded) << std::hex << c.sjis;
}

// Every full-width CP932 character with a kuten code decodes back to itself, and the two
// conversions are inverse over the whole double-byte range.
TEST(Kuten, EveryCodeRoundTrips) {
    int checked = 0;
    // Lead bytes 81 to 9F and E0 to EF make 47, with 188 trail bytes each: 8836 codes, exactly the
    // 94 by 94 cells a kuten code can name. Leads from F0 up would fall outside that square.
    for (int lead = 0x81; lead <= 0xEF; ++lead) {
        // In CP932 the bytes between the two lead ranges don't start a double-byte character; A1
        // to DF are half-width katakana.
        if (lead >= 0xA0 && lead <= 0xDF) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            // 7F is never a trail byte, so the conversion has to step over this gap.
            if (trail == 0x7F) continue;
            const int code = lead * 256 + trail;
            // Comes before any skipping, since the arithmetic must also hold for codes to which no
            // character is assigned.
            ASSERT_EQ(JisToSjis(SjisToJis(code)), code) << std::hex << code;
            const QChar ch = Sjis(code);
            // CP932 holds some characters under two codes. Only the one that CodeOf gives can come
            // back from a character, so the other is passed over.
            if (ch.unicode() == 0xFFFD || cp932::CodeOf(ch.unicode()) != code) continue;
            const QString kuten = KutenOf(ch);
            if (IsExcludedDbcs(code)) {
                EXPECT_TRUE(kuten.isEmpty()) << std::hex << code;
                continue;
            }
            ASSERT_EQ(kuten.size(), 4) << std::hex << code;
            EXPECT_EQ(TheProgramData().Codec().DecodeMessage(QLatin1Char('#') + kuten), QString(ch)) << std::hex << code;
            EXPECT_EQ(TheProgramData().Codec().EncodeMessage(QString(ch), false, false, true), QLatin1Char('#') + kuten);
            ++checked;
        }
    }
    // Guards the loop itself: if a broken table made it skip nearly everything, the comparisons
    // above would pass without having compared much.
    EXPECT_GT(checked, 6800);
}

TEST_F(MessageCoding, TablesAreLoadedSortedAndCaseSensitive) {
    for (const StringList* list : {&TheProgramData().FreeCodes().codeByChar, &TheProgramData().FreeCodes().textByCode, &TheProgramData().ExtCodes().codeByChar, &TheProgramData().ExtCodes().textByCode}) {
        EXPECT_TRUE(list->Sorted());
        EXPECT_TRUE(list->CaseSensitive());
        EXPECT_EQ(list->Duplicates(), 2);
    }
    // The codes are 11 to 16, 20 and 99. Code 99 counts here although no character leads to it.
    EXPECT_EQ(TheProgramData().FreeCodes().textByCode.Count(), 8);
    // One term per code in file order, 11 to 16 and then 20, which makes 12. ｳ counts twice, once
    // under 14 and once under 15.
    EXPECT_EQ(TheProgramData().FreeCodes().codeByChar.Count(), 3 + 2 + 2 + 1 + 1 + 1 + 2);
    EXPECT_EQ(TheProgramData().ExtCodes().textByCode.Count(), 3);
    EXPECT_EQ(TheProgramData().ExtCodes().codeByChar.Count(), 3);

    // The display form belongs to the code and not to the character looked up, so ア and あ both
    // show ｱ. A character that isn't listed gives an empty code and an empty display form.
    struct Case { QChar ch; const char* code; QString display; } cases[] = {
        {u'ｱ', "11", QStringLiteral("ｱ")},
        {u'ア', "11", QStringLiteral("ｱ")},
        {u'あ', "11", QStringLiteral("ｱ")},
        {u'イ', "12", QStringLiteral("ｲ")},     // quotes are not characters of the table
        {u'Ａ', "13", QStringLiteral("A")},     // only a leading quote
        {u'A', "13", QStringLiteral("A")},
        {u'a', "", QString()},                   // case-sensitive
        {u'ｴ', "", QString()},
        {u'"', "", QString()},
        {u'　', "20", QStringLiteral(" ")},      // blank display form
        {u' ', "20", QStringLiteral(" ")},
        {u'\u301C', "16", QStringLiteral("～")},  // wave dash: the same CP932 code as ～
        {QChar(0xD83D), "", QString()},
        {u'\uFFFD', "", QString()},
    };
    for (const Case& c : cases) {
        // Starts with a wrong value so that a lookup which finds nothing must be seen to clear it.
        QString display = QStringLiteral("stale");
        EXPECT_EQ(TheProgramData().Codec().FreeCodeOf(c.ch, &display), QLatin1String(c.code)) << int(c.ch.unicode());
        EXPECT_EQ(display, c.display) << int(c.ch.unicode());
    }
    // Listed under two codes: both stay in the table, the search finds one of them.
    const QString u = TheProgramData().Codec().FreeCodeOf(u'ｳ');
    EXPECT_TRUE(u == QLatin1String("14") || u == QLatin1String("15")) << u.toStdString();
    EXPECT_EQ(CodeDisplayText(TheProgramData().FreeCodes().textByCode, QStringLiteral("99")), QStringLiteral("AB"));

    QString display;
    EXPECT_EQ(TheProgramData().Codec().ExtCodeOf(u'①', &display), QStringLiteral("02"));
    EXPECT_EQ(display, QStringLiteral("①"));
    // ｱ has code 11 in the free table, and the extended table has a code 11 too, but for ア. The
    // lookup must not fall through from one table to the other.
    EXPECT_EQ(TheProgramData().Codec().ExtCodeOf(u'ｱ'), QString());
}

TEST_F(MessageCoding, EncodeSwitchesRuns) {
    // A free run opens with *2*2 and an extended run with *3*3; two digits per character follow,
    // so *2*21112 is the opening, 11 and 12. A kuten code is # and four digits and stands alone.
    // For each character kuten is tried first, then extended, then free: あ between ｱ and ｲ becomes
    // #0402 when kuten is allowed, and plain 11 inside the run when it isn't.
    struct Case { QString text; bool free, ext, kuten; const char* digits; bool ok; } cases[] = {
        {QString(), true, true, true, "", true},
        {QString(), false, false, false, "", true},
        {QStringLiteral("ｱｲ"), true, false, false, "*2*21112", true},
        {QStringLiteral("ｱあｲ"), true, false, true, "*2*211#0402*2*212", true},
        {QStringLiteral("ｱあｲ"), true, false, false, "*2*2111112", true},
        // Extended before free, every change of table opens a new run.
        {QStringLiteral("漢ｱ①ｲア"), true, true, false, "*3*301*2*211*3*302*2*212*3*311", true},
        {QStringLiteral("漢漢ｱｱ"), true, true, false, "*3*30101*2*21111", true},
        // Kuten before both tables; after a kuten code the run opens again.
        {QStringLiteral("ア漢ア"), true, true, true, "#0502#2033#0502", true},
        {QStringLiteral("①ア"), true, true, true, "*3*302#0502", true},
        {QStringLiteral("あ漢Ａ・"), false, false, true, "#0402#2033#0333#0106", true},
        // A character without an allowed coding is left out and the run goes on.
        {QStringLiteral("あ①"), false, false, true, "#0402", false},
        {QStringLiteral("ｱｴｲ"), true, false, false, "*2*21112", false},
        {QStringLiteral("ｱ€ｲ"), true, false, false, "*2*21112", false},
        {QStringLiteral("ｱ😀ｲ"), true, false, false, "*2*21112", false},
        {QStringLiteral("ｱ") + QChar(0xD83D) + QStringLiteral("ｲ") + QChar(0xDE00), true, false, false, "*2*21112", false},
        {QStringLiteral("ｱ"), false, true, true, "", false},
        {QStringLiteral("a"), true, true, true, "", false},
    };
    for (const Case& c : cases) {
        // EncodeMessage returns digits even if it had to leave characters out, so its result alone
        // doesn't show a loss.
        EXPECT_EQ(TheProgramData().Codec().EncodeMessage(c.text, c.free, c.ext, c.kuten), QLatin1String(c.digits))
            << c.text.toStdString();
        // This is how a caller learns of the loss: あ① with kuten only still gives #0402, but the
        // answer here is false. Empty text can be encoded even with no coding allowed.
        EXPECT_EQ(TheProgramData().Codec().CanEncodeMessage(c.text, c.free, c.ext, c.kuten), c.ok) << c.text.toStdString();
    }
}

TEST_F(MessageCoding, DecodeRules) {
    // Inside a run the digits are read in pairs and replaced by the display form of the code. An
    // odd last digit stays as it is, so *2*2119 gives ｱ9. A run needs at least one whole pair
    // after its opening: *2*21 falls back to two single *2 marks and a 1, giving --1. A # without
    // four digits behind it, or with a number that names no character, stays in the text. ## ends
    // the message and drops what follows.
    struct Case { const char* digits; QString text; } cases[] = {
        {"", QString()},
        {"*2*21112", QStringLiteral("ｱｲ")},
        {"*2*2119", QStringLiteral("ｱ9")},
        {"*2*211*3*301", QStringLiteral("ｱ漢")},
        {"*3*30102", QStringLiteral("漢①")},
        {"*2*22098", QStringLiteral(" 98")},       // a code missing from the table stays
        {"*3*312", QStringLiteral("12")},
        {"#0402", QStringLiteral("あ")},
        {"#04021", QStringLiteral("あ1")},
        {"#1301", QStringLiteral("①")},            // decoding does not exclude
        {"#040", QStringLiteral("#040")},
        {"#0000", QStringLiteral("#0000")},        // names no character
        {"#9999", QStringLiteral("#9999")},
        {"#0195", QStringLiteral("#0195")},
        {"*2", QStringLiteral("-")},
        {"*4", QStringLiteral("(")},
        {"*6", QStringLiteral(")")},
        {"*8", QStringLiteral(" ")},
        {"*2*2", QStringLiteral("--")},
        {"*2*21", QStringLiteral("--1")},
        {"*4*4123", QStringLiteral("*4*4123")},
        {"*4*41", QStringLiteral("((1")},
        {"*0512", QStringLiteral("*0512")},
        {"*051", QStringLiteral("*051")},
        {"*0", QStringLiteral("*0")},
        {"*1*3", QStringLiteral("*1*3")},
        {"123", QStringLiteral("123")},
        {"12##34", QStringLiteral("12")},
        {"##", QString()},
        {"*2*211##12", QStringLiteral("ｱ")},
        {"*", QStringLiteral("*")},
        {"12#3", QStringLiteral("12#3")},
        // A "#" at the very end joins the end mark.
        {"12#", QStringLiteral("12")},
        {"#", QString()},
        {"*2#", QStringLiteral("-")},
        {"*2*211#", QStringLiteral("ｱ")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TheProgramData().Codec().DecodeMessage(QLatin1String(c.digits)), c.text) << c.digits;
}

TEST_F(MessageCoding, MessageLength) {
    // The two numbers decide the measure. With 20 and 40 a full-width character counts two, so ｱあ
    // is 1 + 2 = 3; with 20 and 20 each character counts one.
    EXPECT_EQ(MessageLength(QStringLiteral("ｱあ"), 20, 40), 3);
    EXPECT_EQ(MessageLength(QStringLiteral("ｱあ"), 20, 20), 2);
    EXPECT_EQ(MessageLength(QString(), 20, 40), 0);
    // 漢, 字 and ① count two each, A, b and the blank one each: 6 + 3 = 9.
    EXPECT_EQ(MessageLength(QStringLiteral("漢字Ab ①"), 10, 20), 9);
    // Without a CP932 form a character counts once, as the "?" it becomes.
    EXPECT_EQ(MessageLength(QStringLiteral("😀€"), 10, 20), 2);
    // 😀 is a surrogate pair, two UTF-16 units, yet counts as one character here too.
    EXPECT_EQ(MessageLength(QStringLiteral("😀€"), 20, 20), 2);
    // 40000 characters of two would be 80000; the result stops at 32767, the largest signed 16-bit
    // value, instead of wrapping round.
    EXPECT_EQ(MessageLength(QString(40000, u'あ'), 20, 40), 32767);
}

TEST(CodeTables, MissingFileOrSectionGivesEmptyTables) {
    LoadFixture(FixtureLines());
    // The tables must be filled beforehand, or finding them empty later would not prove that a
    // load discards the old contents.
    ASSERT_GT(TheProgramData().FreeCodes().codeByChar.Count(), 0);
    {
        // The inner block ends this folder's life before LoadFixture below sets up its own.
        TempProgramFolder folder(false);  // no DEFAULT.CFG at all
        LoadProgramData();
    }
    for (const StringList* list : {&TheProgramData().FreeCodes().codeByChar, &TheProgramData().FreeCodes().textByCode, &TheProgramData().ExtCodes().codeByChar, &TheProgramData().ExtCodes().textByCode})
        EXPECT_EQ(list->Count(), 0);
    EXPECT_FALSE(TheProgramData().Codec().CanEncodeMessage(QStringLiteral("ｱ"), true, true, false));
    // Passes with empty tables because あ has a kuten code, which is calculated and not looked up
    // in them.
    EXPECT_TRUE(TheProgramData().Codec().CanEncodeMessage(QStringLiteral("あ"), true, true, true));

    // The sections stand in reverse order and the free one has a heading only: order must not
    // matter, and an empty section gives an empty table.
    LoadFixture({QStringLiteral("[拡張フリーメッセージコード]"), QStringLiteral("01=漢 漢"),
                 QStringLiteral("[フリーメッセージコード]")});
    EXPECT_EQ(TheProgramData().FreeCodes().codeByChar.Count(), 0);
    EXPECT_EQ(TheProgramData().ExtCodes().codeByChar.Count(), 1);
    EXPECT_EQ(TheProgramData().Codec().EncodeMessage(QStringLiteral("漢ｱ"), true, true, false), QStringLiteral("*3*301"));
    EXPECT_FALSE(TheProgramData().Codec().CanEncodeMessage(QStringLiteral("漢ｱ"), true, true, false));

    // Odd values: empty, a lone quote, a display form only.
    LoadFixture({QStringLiteral("[フリーメッセージコード]"), QStringLiteral("01="),
                 QStringLiteral("02=\""), QStringLiteral("03=\"\"\""), QStringLiteral("=ｱ ｱ")});
    // A line is kept whatever its value, and so is the one with an empty key.
    EXPECT_EQ(TheProgramData().FreeCodes().textByCode.Count(), 4);
    // An empty value is shown as one blank and not as an empty string.
    EXPECT_EQ(CodeDisplayText(TheProgramData().FreeCodes().textByCode, QStringLiteral("01")), QStringLiteral(" "));
    EXPECT_EQ(CodeDisplayText(TheProgramData().FreeCodes().textByCode, QStringLiteral("03")), QStringLiteral("\""));
    // The one character is the ｱ of the line without a key; the other three lines list none.
    EXPECT_EQ(TheProgramData().FreeCodes().codeByChar.Count(), 1);
    EXPECT_EQ(TheProgramData().Codec().FreeCodeOf(u'ｱ'), QString());  // an empty key is no code
}

// Random texts of any UTF-16 units encode without a crash into dial characters only, and any
// dial string decodes.
TEST_F(MessageCoding, AnyInputIsSafe) {
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator rng(500);
    // Mixes characters of the fixture tables with ones that have no CP932 form, lone surrogate
    // halves, U+FFFF and the null character.
    const QString pool = QStringLiteral("ｱｲｳアイあ漢①ＡA a～\u301C€😀") + QChar(0xD800) + QChar(0xDFFF) +
                         QChar(0xFFFF) + QChar(0) + QChar(0xE000);
    for (int n = 0; n < 3000; ++n) {
        QString text;
        const int len = rng.bounded(0, 30);
        for (int i = 0; i < len; ++i) {
            // About one unit in four comes from the whole 16-bit range. The rest come from the
            // pool, as purely random units would rarely form a run.
            text += rng.bounded(4) == 0 ? QChar(static_cast<char16_t>(rng.bounded(0x10000)))
                                        : pool.at(rng.bounded(pool.size()));
        }
        const bool f = rng.bounded(2), e = rng.bounded(2), k = rng.bounded(2);
        const QString digits = TheProgramData().Codec().EncodeMessage(text, f, e, k);
        for (QChar c : digits) ASSERT_TRUE(QStringLiteral("0123456789*#").contains(c));
        // The results of this call and the three after it are dropped on purpose: they only have
        // to return, also when the text decoded isn't a dial string.
        TheProgramData().Codec().CanEncodeMessage(text, f, e, k);
        MessageLength(text, 20, 40);
        TheProgramData().Codec().DecodeMessage(digits);
        TheProgramData().Codec().DecodeMessage(text);
    }
    // * and # are repeated to make run openings, single marks and end marks frequent; x is no dial
    // character at all.
    const QString alphabet = QStringLiteral("0123456789*#*#*2468x");
    for (int n = 0; n < 3000; ++n) {
        QString s;
        const int len = rng.bounded(0, 40);
        for (int i = 0; i < len; ++i) s += alphabet.at(rng.bounded(alphabet.size()));
        // Every step but the end mark "##" (with "##" appended to the input) gives some text.
        const bool endsAtOnce = (s + QStringLiteral("##")).startsWith(QStringLiteral("##"));
        // Only an empty string, a lone # or a string starting with ## may decode to nothing. With
        // the end mark added, # becomes ###, which already starts with it.
        ASSERT_EQ(TheProgramData().Codec().DecodeMessage(s).isEmpty(), endsAtOnce) << s.toStdString();
    }
}

// Texts of full-width characters with kuten codes come back as their CP932 form.
TEST(Kuten, RandomKutenTextsRoundTrip) {
    QRandomGenerator rng(932);
    for (int n = 0; n < 500; ++n) {
        QString text;
        while (text.size() < 20) {
            // The upper bound is exclusive, so this draws from U+3000 to U+9FFF, where kana and
            // the common kanji lie.
            const QChar ch(static_cast<char16_t>(rng.bounded(0x3000, 0xA000)));
            // Keeps only characters with a kuten code, as the encoding below allows no other
            // coding.
            if (!KutenOf(ch).isEmpty()) text += ch;
        }
        ASSERT_TRUE(TheProgramData().Codec().CanEncodeMessage(text, false, false, true));
        // Compared with the CP932 form and not with the text itself, because characters can share
        // a code: the wave dash U+301C comes back as ～.
        EXPECT_EQ(TheProgramData().Codec().DecodeMessage(TheProgramData().Codec().EncodeMessage(text, false, false, true)), cp932::Decode(cp932::Encode(text)));
    }
}

TEST(CodeTables, ShippedDataLoads) {
    // Checked first, so that a missing file isn't mistaken for a fault in loading the tables.
    ASSERT_TRUE(QFile::exists(QStringLiteral(KV_DATA_DIR "/DEFAULT.CFG")));
    {
        TempProgramFolder folder(true);
        LoadProgramData();
    }
    EXPECT_EQ(TheProgramData().FreeCodes().textByCode.Count(), 100);
    EXPECT_EQ(TheProgramData().ExtCodes().textByCode.Count(), 100);
    EXPECT_EQ(TheProgramData().Codec().FreeCodeOf(u'ｱ'), QStringLiteral("11"));
    EXPECT_EQ(TheProgramData().Codec().FreeCodeOf(u'あ'), QStringLiteral("11"));
    EXPECT_EQ(TheProgramData().Codec().ExtCodeOf(u'ガ'), QStringLiteral("11"));
    const QString kana = QStringLiteral("ｱｲｳｴｵ");
    ASSERT_TRUE(TheProgramData().Codec().CanEncodeMessage(kana, true, false, false));
    const QString digits = TheProgramData().Codec().EncodeMessage(kana, true, false, false);
    EXPECT_TRUE(digits.startsWith(QStringLiteral("*2*2")));
    // Four characters open the run and each kana takes two digits: 4 + 2 * 5 = 14. A second
    // opening within the run would make it longer.
    EXPECT_EQ(digits.size(), 4 + 2 * kana.size());
    EXPECT_EQ(TheProgramData().Codec().DecodeMessage(digits).size(), kana.size());
}
