/*
 * Checks how a procedure string is split into explanation items and how a procedure is found in a
 * list. Plain dial characters are gathered into an A item, and D with a digit is a step of its
 * own, either a wait or one of the letters N, O, R, F, M and S. ParseProcedure replaces the
 * contents of the list it is given, while the lookup works on lists whose entry 0 is reserved.
 */
#include "encoding/ProcedureString.h"
#include "util/StringList.h"

#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Uses EXPECT and not ASSERT, because a fatal gtest check needs a function that returns void. Each
// item must carry the number 1 as its object.
QStringList Items(const QString& procedure) {
    StringList list;
    ParseProcedure(list, procedure);
    QStringList items;
    for (int32_t i = 0; i < list.Count(); ++i) {
        items << *list.Strings(i);
        EXPECT_EQ(list.GetObject(i), ListValue::Int(1));
    }
    return items;
}

// Entry 0 gets an empty procedure, so the given ones start at index 1 and the expected results of
// the lookup can be counted from 1.
void Fill(StringList& list, const QStringList& procedures) {
    list.Clear();
    EXPECT_TRUE(list.AddObject(QStringLiteral("(ユーザー設定)"), ListValue::Text(QString())));
    for (int i = 0; i < procedures.size(); ++i)
        EXPECT_TRUE(list.AddObject(QStringLiteral("entry%1").arg(i + 1), ListValue::Text(procedures.at(i))));
}

}  // namespace

TEST(Procedure, ParseGivesExplanationItems) {
    // D0, D1 and D2 are waits of 1, 5 and 10, and waits in a row are added up: D0D1D2 gives T16.
    // Another item between them starts a new sum, as in D1D8D1. F ends the procedure, so 12F34
    // keeps only A12, and a D with nothing after it is dropped.
    struct Case { const char* text; QStringList items; } cases[] = {
        {"123,,D8D7", {"A123,,", "M", "F"}},
        {"D0D1D2", {"T16"}},
        {"1D02", {"A1", "T1", "A2"}},
        {"D9D5D8", {"S", "O", "M"}},
        {"D4D5D6D7D8D9", {"N", "O", "R", "F", "M", "S"}},
        {"D3", {}},
        {"E", {}},
        {"", {}},
        {"12F34", {"A12"}},
        {"FD8", {}},
        {"12D", {"A12"}},
        {"D1D", {"T5"}},
        {"D2D3D2", {"T20"}},                  // D3 means nothing and does not end the wait
        {"*#,0E9", {"A*#,09"}},               // E is stored only
        {"1Dx2", {"A12"}},
        {"D0D4", {"T1", "N"}},
        {"D1D8D1", {"T5", "M", "T5"}},
        {"0,,D5D1D1031234#D8D7", {"A0,,", "O", "T10", "A031234#", "M", "F"}},
        {"d9x-１2", {"A92"}},                 // lower case d, other letters and full-width digits
        {"DD8", {"A8"}},                      // "DD" is one element; the 8 is dialled
    };
    for (const Case& c : cases) EXPECT_EQ(Items(QLatin1String(c.text)), c.items) << c.text;
}

TEST(Procedure, ParseClearsTheListAndSurvivesAnyText) {
    StringList list;
    EXPECT_TRUE(list.Add(QStringLiteral("old")));
    ParseProcedure(list, QStringLiteral("D8"));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Strings(0), QStringLiteral("M"));

    // Far beyond the editor's 50 characters the wait still adds up.
    EXPECT_EQ(Items(QString(QStringLiteral("D2")).repeated(10000)), QStringList{QStringLiteral("T100000")});

    QRandomGenerator rng(32);
    const QString alphabet = QStringLiteral("0123456789*#,DDDEFx");
    for (int n = 0; n < 3000; ++n) {
        QString s;
        const int len = rng.bounded(0, 60);
        for (int i = 0; i < len; ++i)
            s += rng.bounded(10) == 0 ? QChar(static_cast<char16_t>(rng.bounded(0x10000)))
                                      : alphabet.at(rng.bounded(alphabet.size()));
        // Reading the first character relies on no item being empty.
        for (const QString& item : Items(s)) ASSERT_TRUE(QStringLiteral("ATNORFMS").contains(item.at(0)));
    }
}

TEST(Procedure, IsD9Procedure) {
    // Only the first two characters count, and case matters: D8D9 and d9 both fail.
    struct Case { const char* text; bool d9; } cases[] = {
        {"D9", true}, {"D9D8", true}, {"D", false}, {"", false}, {"d9", false}, {"0,,D9", false},
        {"D8D9", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsD9Procedure(QLatin1String(c.text)), c.d9) << c.text;
}

TEST(Procedure, LookupSkipsEntryZeroAndMatchesExactly) {
    StringList centres, answers;
    Fill(centres, {QStringLiteral("0570D5D8"), QStringLiteral("D9D8"), QStringLiteral("D9D8"), QString()});
    Fill(answers, {QStringLiteral("1410D5D8E")});
    // A result of 0 means not found, which is unambiguous because entry 0 can't be a match.
    EXPECT_EQ(ProcedureIndexOf(centres, QStringLiteral("D9D8")), 2);  // the first of two equal entries
    EXPECT_EQ(ProcedureIndexOf(centres, QStringLiteral("0570D5D8")), 1);
    EXPECT_EQ(ProcedureIndexOf(centres, QString()), 4);               // entry 0 is never compared
    EXPECT_EQ(ProcedureIndexOf(centres, QStringLiteral("d9D8")), 0);
    EXPECT_EQ(ProcedureIndexOf(centres, QStringLiteral("D9D8 ")), 0);
    EXPECT_EQ(ProcedureIndexOf(answers, QStringLiteral("1410D5D8E")), 1);
    EXPECT_EQ(ProcedureIndexOf(answers, QStringLiteral("D9D8")), 0);

    Fill(centres, {QStringLiteral("D9D8")});
    // Entry 0 holds an empty text as well, yet searching for one must give 0 as not found when no
    // later entry is empty.
    EXPECT_EQ(ProcedureIndexOf(centres, QString()), 0);
    centres.Clear();
    answers.Clear();
    EXPECT_EQ(ProcedureIndexOf(centres, QStringLiteral("D9D8")), 0);
    EXPECT_EQ(ProcedureIndexOf(answers, QString()), 0);
}
