#include "util/StringList.h"

#include "util/FileRoutines.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

StringList ListOf(std::initializer_list<const char16_t*> items, bool sorted = false, int32_t dup = 0) {
    StringList l;
    l.SetDuplicates(dup);
    for (const char16_t* s : items) EXPECT_TRUE(l.Add(QString::fromUtf16(s)));
    l.SetSorted(sorted);
    return l;
}

QStringList StringsOf(const StringList& l) {
    QStringList out;
    for (int32_t i = 0; i < l.Count(); ++i) out << *l.Strings(i);
    return out;
}

}  // namespace

// The failure r carries, or nullopt when it succeeded.
template <class R>
std::optional<Failure> FailureOf(const R& r) {
    if (r.ok()) return std::nullopt;
    return r.failure();
}

TEST(StringList, MisuseFailsWithItsErrorAndChangesNothing) {
    struct Case {
        const char* source;
        const char* description;
        bool sorted;
        std::function<std::optional<Failure>(StringList&)> op;
    };
    const Case cases[] = {
        {"CStringList.AddObject", "duplicates error", true, [](StringList& l) { return FailureOf(l.AddObject(QStringLiteral("B"), 5)); }},
        {"CStringList.Delete", "Index Error", false, [](StringList& l) { return FailureOf(l.Delete(3)); }},
        {"CStringList.Delete", "Index Error", false, [](StringList& l) { return FailureOf(l.Delete(-1)); }},
        {"CStringList.Exchange", "Index1 Error", false, [](StringList& l) { return FailureOf(l.Exchange(3, 0)); }},
        {"CStringList.Exchange", "Index2 Error", false, [](StringList& l) { return FailureOf(l.Exchange(0, -1)); }},
        {"CStringList.Get", "Index Error", false, [](StringList& l) { return FailureOf(l.Strings(3)); }},
        {"CStringList.GetObject", "Index Error", false, [](StringList& l) { return FailureOf(l.GetObject(-1)); }},
        {"CStringList.InsertObject", "Can't Insert Object In Sorted List", true,
         [](StringList& l) { return FailureOf(l.Insert(0, QStringLiteral("x"))); }},
        {"CStringList.InsertObject", "Index Error", false, [](StringList& l) { return FailureOf(l.Insert(4, QStringLiteral("x"))); }},
        {"CStringList.InsertObject", "Index Error", false,
         [](StringList& l) { return FailureOf(l.InsertObject(-1, QStringLiteral("x"), 2)); }},
        {"CStringList.Put", "Can't Put In Sorted List", true, [](StringList& l) { return FailureOf(l.SetStrings(0, QStringLiteral("x"))); }},
        {"CStringList.Put", "Index Error", false, [](StringList& l) { return FailureOf(l.SetStrings(3, QStringLiteral("x"))); }},
        {"CStringList.PutObject", "Index Error", false, [](StringList& l) { return FailureOf(l.PutObject(3, 2)); }},
    };
    for (const Case& c : cases) {
        StringList l = ListOf({u"a", u"b", u"c"}, c.sorted, StringList::kDupError);
        const std::optional<Failure> failure = c.op(l);
        if (!failure) {
            ADD_FAILURE() << "no error: " << c.source << " " << c.description;
        } else {
            EXPECT_EQ(failure->number, kClassErrorNumber);
            EXPECT_EQ(failure->source, QLatin1String(c.source));
            EXPECT_EQ(failure->text, QLatin1String(c.description));
        }
        EXPECT_EQ(StringsOf(l), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}))
            << c.source;
        EXPECT_EQ(l.GetObject(0), ListValue::Int(1));
    }
}

TEST(StringList, OrderedListOperations) {
    StringList l;
    EXPECT_EQ(l.Add(QStringLiteral("one")), 0);
    EXPECT_EQ(l.AddObject(QStringLiteral("two"), ListValue::Text(QStringLiteral("値"))), 1);
    EXPECT_TRUE(l.AddObject(QStringLiteral("nothing"), ListValue()));
    EXPECT_TRUE(l.Insert(3, QStringLiteral("end")));  // index Count appends
    EXPECT_TRUE(l.InsertObject(0, QStringLiteral("first"), -7));
    EXPECT_EQ(StringsOf(l), (QStringList{QStringLiteral("first"), QStringLiteral("one"), QStringLiteral("two"),
                                         QStringLiteral("nothing"), QStringLiteral("end")}));
    EXPECT_TRUE(l.GetObject(1)->isInt());
    EXPECT_EQ(l.GetObject(1)->toInt(), 1);  // Add attaches the integer 1
    EXPECT_EQ(l.GetObject(2)->toText(), QStringLiteral("値"));
    EXPECT_TRUE(l.GetObject(3)->isNothing());
    EXPECT_EQ(l.GetObject(0)->toInt(), -7);

    EXPECT_EQ(l.IndexOf(QStringLiteral("TWO")), 2);  // case-insensitive by default
    EXPECT_EQ(l.IndexOf(QStringLiteral("three")), -1);
    EXPECT_TRUE(l.Exchange(0, 4));
    EXPECT_EQ(l.Strings(0), QStringLiteral("end"));
    EXPECT_EQ(l.GetObject(4)->toInt(), -7);
    EXPECT_TRUE(l.Delete(1));
    EXPECT_EQ(StringsOf(l), (QStringList{QStringLiteral("end"), QStringLiteral("two"), QStringLiteral("nothing"),
                                         QStringLiteral("first")}));
    EXPECT_TRUE(l.SetStrings(1, QStringLiteral("zwei")));
    EXPECT_TRUE(l.PutObject(1, 2));
    EXPECT_EQ(l.Strings(1), QStringLiteral("zwei"));
    EXPECT_EQ(l.GetObject(1), ListValue::Int(2));
}

TEST(StringList, CapacityGrowsClearsAndIsNeverBelowCount) {
    StringList l;
    std::vector<int32_t> seen;
    for (int n = 0; n < 120; ++n) {
        EXPECT_TRUE(l.Add(QString::number(n)));
        if (seen.empty() || seen.back() != l.Capacity()) seen.push_back(l.Capacity());
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95, 119, 149}));

    EXPECT_TRUE(l.Delete(0));
    EXPECT_EQ(l.Capacity(), 149);  // a removed item keeps its slot
    l.SetCapacity(10);
    EXPECT_EQ(l.Capacity(), l.Count());
    EXPECT_EQ(l.Strings(118), QStringLiteral("119"));
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.Capacity(), 0);

    l.SetCapacity(30);
    l.Clear();  // empty: keeps its capacity
    EXPECT_EQ(l.Capacity(), 30);
    EXPECT_TRUE(l.Add(QStringLiteral("x")));
    EXPECT_EQ(l.Capacity(), 30);
}

TEST(StringList, SortedListDuplicatePolicies) {
    // Duplicates accepted: Find gives the leftmost equal item or the insertion point.
    StringList accept = ListOf({u"c", u"b", u"a", u"b"}, true, StringList::kDupAccept);
    EXPECT_EQ(StringsOf(accept), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b"),
                                              QStringLiteral("c")}));
    EXPECT_EQ(accept.IndexOf(QStringLiteral("b")), 1);
    EXPECT_EQ(accept.IndexOf(QStringLiteral("bb")), -1);
    int32_t pos = -1;
    EXPECT_FALSE(accept.Find(QStringLiteral("bb"), pos));
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(accept.AddObject(QStringLiteral("b"), 9), 1);  // before the two present
    EXPECT_EQ(accept.GetObject(1)->toInt(), 9);
    EXPECT_EQ(accept.Add(QStringLiteral("0")), 0);
    EXPECT_EQ(accept.Add(QStringLiteral("d")), 6);
    EXPECT_EQ(accept.Count(), 7);

    // Ignored: the position of the equal item the probes hit comes back, nothing is inserted.
    StringList ignore = ListOf({u"a", u"b", u"b", u"c"}, true, StringList::kDupIgnore);
    EXPECT_EQ(ignore.AddObject(QStringLiteral("b"), 9), 2);
    EXPECT_EQ(ignore.AddObject(QStringLiteral("C"), 9), 3);  // case-insensitive match
    EXPECT_EQ(ignore.Count(), 4);
    EXPECT_EQ(ignore.Add(QStringLiteral("bb")), 3);
    EXPECT_EQ(ignore.Count(), 5);

    // Sorted list: values may change, strings may not; switching off keeps the order.
    EXPECT_TRUE(ignore.PutObject(0, ListValue::Text(QStringLiteral("t"))));
    EXPECT_EQ(ignore.GetObject(0)->toText(), QStringLiteral("t"));
    ignore.SetSorted(false);
    EXPECT_TRUE(ignore.SetStrings(0, QStringLiteral("z")));
    ignore.SetSorted(true);
    EXPECT_EQ(ignore.Strings(4), QStringLiteral("z"));
}

TEST(StringList, SortMatchesAFullSortAndKeepsDuplicates) {
    const QString alphabet = QStringLiteral("aAbBｱアあｶﾞガが ・ｰー1１");
    for (bool caseSensitive : {false, true}) {
        QRandomGenerator rng(7);
        StringList l;
        l.SetCaseSensitive(caseSensitive);
        QStringList input;
        for (int n = 0; n < 3000; ++n) {
            QString s;
            const int len = static_cast<int>(rng.bounded(4));
            for (int k = 0; k < len; ++k) s += alphabet[static_cast<qsizetype>(rng.bounded(alphabet.size()))];
            input << s;
            EXPECT_TRUE(l.AddObject(s, n));
        }
        l.SetSorted(true);
        ASSERT_EQ(l.Count(), input.size());

        QStringList expected = input;
        std::sort(expected.begin(), expected.end(),
                  [&](const QString& a, const QString& b) { return l.CompareStrings(a, b) < 0; });
        for (int32_t i = 0; i < l.Count(); ++i) {
            ASSERT_EQ(l.CompareStrings(*l.Strings(i), expected[i]), 0) << i;
            ASSERT_EQ(l.Strings(i), input[l.GetObject(i)->toInt()]) << i;  // values travel with strings
        }
        QStringList sortedStrings = StringsOf(l), sortedInput = input;
        std::sort(sortedStrings.begin(), sortedStrings.end());
        std::sort(sortedInput.begin(), sortedInput.end());
        EXPECT_EQ(sortedStrings, sortedInput);  // every duplicate kept
        if (caseSensitive) {
            EXPECT_EQ(StringsOf(l), expected);
        }

        for (const QString& s : input) {
            int32_t pos = -1;
            ASSERT_TRUE(l.Find(s, pos));
            EXPECT_EQ(l.CompareStrings(*l.Strings(pos), s), 0);
            EXPECT_TRUE(pos == 0 || l.CompareStrings(*l.Strings(pos - 1), s) < 0);
        }
    }
}

// A character listed under two codes: which code a look-up finds depends on the exact order the
// quicksort leaves equal strings in and on the half-to-even probes of the search.
TEST(StringList, EqualStringsEndInTheQuicksortOrder) {
    StringList table;
    table.SetDuplicates(StringList::kDupError);
    table.SetCaseSensitive(true);
    for (const char16_t* s : {u"b", u"a", u"b", u"a"}) EXPECT_TRUE(table.AddObject(QString::fromUtf16(s), table.Count()));
    table.SetSorted(true);
    std::vector<int32_t> values;
    for (int32_t i = 0; i < table.Count(); ++i) values.push_back(table.GetObject(i)->toInt());
    EXPECT_EQ(values, (std::vector<int32_t>{1, 3, 2, 0}));
    EXPECT_EQ(table.IndexOf(QStringLiteral("a")), 0);
    EXPECT_EQ(table.IndexOf(QStringLiteral("b")), 2);
}

TEST(StringList, CaseInsensitiveComparisonFoldsCaseKanaAndWidth) {
    StringList l;
    const char16_t* equal[][3] = {
        {u"ｱ", u"ア", u"あ"},       {u"ｶﾞ", u"ガ", u"が"},      {u"ﾊﾟﾋﾟ", u"パピ", u"ぱぴ"},
        {u"ｳﾞ", u"ヴ", u"ゔ"},      {u"ｯｰ", u"ッー", u"っー"},   {u"ABC", u"abc", u"ＡｂＣ"},
        {u"１２", u"12", u"1２"},   {u"　", u" ", u" "},          {u"ｽｰﾊﾟｰ", u"スーパー", u"すーぱー"},
    };
    for (const auto& row : equal) {
        for (const char16_t* a : row) {
            for (const char16_t* b : row) {
                EXPECT_EQ(l.CompareStrings(QString::fromUtf16(a), QString::fromUtf16(b)), 0)
                    << QString::fromUtf16(a).toStdString() << " / " << QString::fromUtf16(b).toStdString();
            }
        }
    }
    const char16_t* ordered[] = {u"", u"a", u"ab", u"b", u"ｱ", u"ｲ", u"ｶ", u"ｶﾞ", u"ｷ", u"ﾝ"};
    for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
        const QString a = QString::fromUtf16(ordered[i]), b = QString::fromUtf16(ordered[i + 1]);
        EXPECT_EQ(l.CompareStrings(a, b), -1) << a.toStdString() << " < " << b.toStdString();
        EXPECT_EQ(l.CompareStrings(b, a), 1) << b.toStdString() << " > " << a.toStdString();
    }
    EXPECT_NE(l.CompareStrings(QStringLiteral("ｶﾞ"), QStringLiteral("カ")), 0);

    l.SetCaseSensitive(true);
    EXPECT_NE(l.CompareStrings(QStringLiteral("ｱ"), QStringLiteral("ア")), 0);
    EXPECT_NE(l.CompareStrings(QStringLiteral("ア"), QStringLiteral("あ")), 0);
    EXPECT_EQ(l.CompareStrings(QStringLiteral("B"), QStringLiteral("a")), -1);  // ordinal
    EXPECT_EQ(l.CompareStrings(QStringLiteral("a"), QStringLiteral("a")), 0);
}

TEST(StringList, CaseSensitiveTableKeepsKanaApart) {
    StringList table;
    table.SetDuplicates(StringList::kDupError);
    table.SetCaseSensitive(true);
    EXPECT_TRUE(table.AddObject(QStringLiteral("ア"), 1));
    EXPECT_TRUE(table.AddObject(QStringLiteral("ｱ"), 2));
    EXPECT_TRUE(table.AddObject(QStringLiteral("あ"), 3));
    table.SetSorted(true);
    EXPECT_EQ(table.GetObject(table.IndexOf(QStringLiteral("ｱ")))->toInt(), 2);
    EXPECT_EQ(table.GetObject(table.IndexOf(QStringLiteral("あ")))->toInt(), 3);
    EXPECT_EQ(table.IndexOf(QStringLiteral("い")), -1);

    // Changing the mode never reorders the items.
    StringList l = ListOf({u"b", u"A", u"a"});
    l.SetCaseSensitive(true);
    EXPECT_EQ(StringsOf(l), (QStringList{QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("a")}));
}

TEST(FileRoutines, StampsAndDigits) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f.txt");
    EXPECT_EQ(FileStamp(path), -1);
    EXPECT_FALSE(FileIsPresent(path));
    EXPECT_FALSE(FileIsPresent(dir.path()));  // a folder counts as missing
    EXPECT_FALSE(FileIsPresent(QString()));
    EXPECT_FALSE(FileIsPresent(dir.path() + QStringLiteral("/*")));  // no wildcard matching

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    EXPECT_GE(FileStamp(path), 0);
    EXPECT_TRUE(FileIsPresent(path));

    // The stamp follows the last-write time; outside the DOS years it is -1.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QDateTime t1(QDate(2000, 1, 1), QTime(12, 0, 0));
    const QDateTime t2(QDate(2107, 12, 31), QTime(23, 59, 58));
    ASSERT_TRUE(f.setFileTime(t1, QFileDevice::FileModificationTime));
    const int32_t s1 = FileStamp(path);
    ASSERT_TRUE(f.setFileTime(t2, QFileDevice::FileModificationTime));
    const int32_t s2 = FileStamp(path);
    EXPECT_GT(s2, s1);
    EXPECT_GE(s1, 0);
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(1979, 12, 31), QTime(12, 0)), QFileDevice::FileModificationTime));
    EXPECT_EQ(FileStamp(path), -1);
    f.close();

    for (char c = '0'; c <= '9'; ++c) EXPECT_TRUE(IsDigitText(QString(QLatin1Char(c))));
    for (const char16_t* s : {u"", u"12", u"a", u"１", u" 1", u"-", u"/", u":"})
        EXPECT_FALSE(IsDigitText(QString::fromUtf16(s))) << QString::fromUtf16(s).toStdString();
}
