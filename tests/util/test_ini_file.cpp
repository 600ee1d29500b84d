/*
 * Checks IniFile against real files in a temporary folder. Lines go to disk as CP932 bytes, are
 * read into section and key records, changed in memory, and saved again, and the saved bytes are
 * compared with an exact expectation. The order of calls matters throughout: a path has to be set
 * before values can be stored, and a section has to be selected before the typed getters and
 * setters reach its keys. Unless mode 1 is set, changes stay in memory until Save. The later tests
 * cover failed reads and writes, random bytes, and the conversion between numbers or truth values
 * and their text.
 */
#include "util/IniFile.h"

#include "tests/support/TestSupport.h"
#include "util/Cp932.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <optional>

namespace {

// The fixture is built anew for each test, so every test starts with an empty folder and an
// IniFile that has no path, mode 0 and no sections. The folder and what is in it go when dir_ is
// destroyed.
class IniFileTest : public ::testing::Test {
protected:
    // Only builds the path and creates nothing, so a test can also use it to name a file that must
    // be missing.
    QString file(const QString& name = QStringLiteral("t.ini")) const {
        return dir_.path() + QLatin1Char('/') + name;
    }
    // Writes the lines as a CP932 file and reads it into ini.
    void load(const QStringList& lines) {
        WriteBytes(file(), Cp932Lines(lines));
        ini.SetPath(file());
        // In a helper, ASSERT_TRUE returns from the helper alone: after a failed read the test is
        // marked as failed but still runs on.
        ASSERT_TRUE(ini.Read());
    }
    // Saves to whatever path ini has at the moment but reads t.ini back, so it is only meaningful
    // while ini still points at file().
    QByteArray saved() {
        EXPECT_TRUE(ini.Save());
        return ReadBytes(file());
    }

    QTemporaryDir dir_;
    IniFile ini;
};

// Number of the failure f gives back, or nullopt when it succeeds.
template <typename F>
std::optional<int32_t> ErrorOf(F f, QString* source = nullptr) {
    // f has to return a result with ok() and failure(), as the typed getters do. On success source
    // is left untouched, so a caller should look at it only when a number came back.
    const auto result = f();
    if (result.ok()) return std::nullopt;
    if (source) *source = result.failure().source;
    return result.failure().number;
}

}  // namespace

TEST_F(IniFileTest, ClassifiesLinesOnTheirRawText) {
    // Section A ends up with four keys: "key ", "a", "k2" and one with an empty name from
    // "=nokey". The line ";x=1" is a comment despite its equals sign, "x" has no equals sign, and
    // "[A] " with its trailing blank neither starts a section nor holds a key.
    load({QStringLiteral("; head"), QStringLiteral("orphan=1"), QStringLiteral("[A]"),
          QStringLiteral("key = value"), QStringLiteral("a=b=c"), QStringLiteral(";x=1"),
          QStringLiteral("x"), QStringLiteral("[A] "), QStringLiteral("k2=v2"), QStringLiteral("=nokey"),
          QStringLiteral("[]"), QStringLiteral("e="), QStringLiteral("[設定]"), QStringLiteral("名前=ｱｲｳ")});
    ASSERT_EQ(ini.SectCount(), 3);
    EXPECT_EQ(ini.GetSect(0), QStringLiteral("A"));
    // "[]" is a real section with an empty name. GetSect gives the same empty string for an index
    // out of range, so only SectCount tells the two apart.
    EXPECT_EQ(ini.GetSect(1), QString());
    EXPECT_EQ(ini.GetSect(2), QStringLiteral("設定"));
    EXPECT_EQ(ini.GetSect(3), QString());
    EXPECT_EQ(ini.GetSect(-1), QString());

    const QString none = QStringLiteral("<none>");
    // A line is split at its first equals sign and the blanks on both sides stay: "key = value"
    // gives the key "key " and the value " value", and "a=b=c" gives "b=c".
    EXPECT_EQ(ini.GetValue(QStringLiteral("A"), QStringLiteral("key "), none), QStringLiteral(" value"));
    EXPECT_EQ(ini.GetValue(QStringLiteral("A"), QStringLiteral("key"), none), none);
    EXPECT_EQ(ini.GetValue(QStringLiteral("A"), QStringLiteral("a"), none), QStringLiteral("b=c"));
    EXPECT_EQ(ini.GetValue(QStringLiteral("A"), QStringLiteral(";x"), none), none);
    EXPECT_EQ(ini.GetValue(QStringLiteral("A"), QStringLiteral("k2"), none), QStringLiteral("v2"));  // "[A] " is no section
    EXPECT_EQ(ini.GetValue(QStringLiteral("A"), QString(), none), QStringLiteral("nokey"));
    EXPECT_EQ(ini.GetValue(QString(), QStringLiteral("e"), none), QString());
    EXPECT_EQ(ini.GetValue(QStringLiteral("設定"), QStringLiteral("名前"), none), QStringLiteral("ｱｲｳ"));
    EXPECT_EQ(ini.GetValue(QStringLiteral("a"), QStringLiteral("a"), none), none);  // case-sensitive

    EXPECT_EQ(ini.KeyCount(0, QString()), 4);
    // Index -1 with an empty name adds up all sections: 4 in A, 1 in the unnamed one and 1 in 設定
    // make 6. With a name, as in the next check, only that section is counted.
    EXPECT_EQ(ini.KeyCount(-1, QString()), 6);  // the key line before the first section counts nowhere
    EXPECT_EQ(ini.KeyCount(-1, QStringLiteral("設定")), 1);
    EXPECT_EQ(ini.KeyCount(3, QString()), 0);
    EXPECT_EQ(ini.GetKey(QStringLiteral("A"), 0), QStringLiteral("key "));
    // Index 3 is the key whose name is empty, while 4 is past the end. Both give an empty string,
    // so a loop over the keys must be bounded by KeyCount and not by an empty result.
    EXPECT_EQ(ini.GetKey(QStringLiteral("A"), 3), QString());
    EXPECT_EQ(ini.GetKey(QStringLiteral("A"), 4), QString());
    EXPECT_EQ(ini.GetKey(QStringLiteral("A"), -1), QString());
}

TEST_F(IniFileTest, LinesEndAtCrLfOrLoneCr) {
    // A line feed alone does not end a line, so it stays inside the value of k. The last line
    // counts although nothing ends it. Saving turns the lone CR into CR LF and ends the last line
    // too, but leaves the inner line feed as it is.
    WriteBytes(file(), QByteArray("[S]\rk=a\nb\r\nz=1"));
    ini.SetPath(file());
    ASSERT_TRUE(ini.Read());
    EXPECT_EQ(ini.GetValue(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("a\nb"));
    EXPECT_EQ(ini.GetValue(QStringLiteral("S"), QStringLiteral("z")), QStringLiteral("1"));
    EXPECT_EQ(saved(), QByteArray("[S]\r\nk=a\nb\r\nz=1\r\n"));
}

// Settings files are read with the tolerant syntax; every other file keeps the exact one.
TEST_F(IniFileTest, TolerantSyntaxTrimsKeysAndTruthValuesOnly) {
    // The keys in the text are " key\t", "flag " and "text " with their blanks, so the exact
    // syntax finds nothing under the trimmed names and gives empty strings. The tolerant syntax
    // trims the names but hands the values out with their blanks. It also drops the 0x1A at the
    // end, which the exact syntax keeps as part of the last value.
    const QByteArray bytes = cp932::Encode(QStringLiteral(
        "[A]\r\n key\t= 12 \r\nflag = true\t\r\ntext =  two  words \r\nplain=1\r\nlast=\t-3\x1A"));
    const struct { IniSyntax syntax; QString key, flag, text, plain, last; } cases[] = {
        {IniSyntax::Exact, {}, {}, {}, QStringLiteral("1"), QStringLiteral("\t-3\x1A")},
        {IniSyntax::Tolerant, QStringLiteral(" 12 "), QStringLiteral(" true\t"), QStringLiteral("  two  words "),
         QStringLiteral("1"), QStringLiteral("\t-3")},
    };
    for (const auto& c : cases) {
        IniFile t;
        t.SetSyntax(c.syntax);
        t.SetPath(file());
        // ReadFrom parses the bytes it is given; t.ini is never written in this test.
        ASSERT_TRUE(t.ReadFrom(bytes));
        t.SetSection(QStringLiteral("A"));
        EXPECT_EQ(t.GetValue(QStringLiteral("A"), QStringLiteral("key")), c.key);
        EXPECT_EQ(t.GetValue(QStringLiteral("A"), QStringLiteral("flag")), c.flag);
        EXPECT_EQ(t.GetValue(QStringLiteral("A"), QStringLiteral("text")), c.text);
        EXPECT_EQ(t.GetValue(QStringLiteral("A"), QStringLiteral("plain")), c.plain);
        EXPECT_EQ(t.GetValue(QStringLiteral("A"), QStringLiteral("last")), c.last);
        EXPECT_EQ(t.KeyCount(0, QString()), 5);
        if (c.syntax == IniSyntax::Tolerant) {
            // The blanks are still in the stored value " 12 "; they are passed over only when it
            // is converted.
            EXPECT_EQ(t.GetInt(QStringLiteral("key")), 12);
            EXPECT_EQ(t.GetBool(QStringLiteral("flag")), true);
            EXPECT_EQ(t.GetLong(QStringLiteral("last")), -3);
            EXPECT_EQ(t.GetKey(QStringLiteral("A"), 0), QStringLiteral("key"));
        }
    }
    // The exact syntax does not trim a truth value.
    IniFile exact;
    exact.SetPath(file());
    ASSERT_TRUE(exact.ReadFrom(cp932::Encode(QStringLiteral("[A]\r\nflag= true\r\n"))));
    exact.SetSection(QStringLiteral("A"));
    // Only the words are this strict. Numbers with blanks around them convert in the exact syntax
    // as well, as " 12 " and " 2.5 " show in TypedGettersConvertOrFail.
    EXPECT_EQ(ErrorOf([&] { return exact.GetBool(QStringLiteral("flag")); }), kTypeMismatchError);
}

TEST_F(IniFileTest, EveryReadSeesTheFileAsItIsNow) {
    // Same size, same second: only the bytes differ. Reads of other files come in between.
    for (const char* value : {"1", "2", "2", "3", "1"}) {
        // The value is one character each time, so the size never changes. The repeated 2 covers a
        // rewrite with equal bytes, and the final 1 covers content seen some reads earlier; a
        // result remembered by size or time would give a wrong value here.
        load({QStringLiteral("[設定]"), QStringLiteral("値=") + QLatin1String(value)});
        EXPECT_EQ(ini.GetValue(QStringLiteral("設定"), QStringLiteral("値")), QLatin1String(value));
        for (int other = 0; other < 6; ++other) {
            IniFile o;
            WriteBytes(file(QStringLiteral("o.ini")), Cp932Lines({QStringLiteral("[o]"), QStringLiteral("k=%1").arg(other)}));
            o.SetPath(file(QStringLiteral("o.ini")));
            ASSERT_TRUE(o.Read());
            EXPECT_EQ(o.GetValue(QStringLiteral("o"), QStringLiteral("k")), QString::number(other));
        }
    }
    // An object changed after its read does not change what the next read of the file gives.
    ASSERT_TRUE(ini.SetValue(QStringLiteral("設定"), QStringLiteral("値"), QStringLiteral("9")));
    IniFile again;
    again.SetPath(file());
    ASSERT_TRUE(again.Read());
    // Mode is still 0, so the 9 stayed in memory and the file holds the 1 from the last round of
    // the loop.
    EXPECT_EQ(again.GetValue(QStringLiteral("設定"), QStringLiteral("値")), QStringLiteral("1"));
    EXPECT_EQ(again.GetKey(QStringLiteral("設定"), 0), QStringLiteral("値"));
    EXPECT_EQ(again.GetSect(0), QStringLiteral("設定"));
}

TEST_F(IniFileTest, DuplicateSectionsAndKeys) {
    load({QStringLiteral("[A]"), QStringLiteral("[A]"), QStringLiteral("k=1"), QStringLiteral("k=2")});
    EXPECT_EQ(ini.SectCount(), 2);
    // Lookups by name differ when a name occurs twice: GetValue goes on past the first A, which
    // has no keys, and finds k=1 in the second, while GetKey and KeyCount look at the first A and
    // stop there.
    EXPECT_EQ(ini.GetValue(QStringLiteral("A"), QStringLiteral("k")), QStringLiteral("1"));
    EXPECT_EQ(ini.GetKey(QStringLiteral("A"), 0), QString());  // first A only
    EXPECT_EQ(ini.KeyCount(-1, QStringLiteral("A")), 0);
    // An index of 0 or more picks the section by itself, and the name is not looked at.
    EXPECT_EQ(ini.KeyCount(1, QStringLiteral("ignored")), 2);

    // SetValue passes over the empty A and replaces only the first k of the second.
    ASSERT_TRUE(ini.SetValue(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("9")));
    EXPECT_EQ(ini.SectCount(), 2);
    EXPECT_EQ(saved(), Cp932Lines({QStringLiteral("[A]"), QString(), QStringLiteral("[A]"), QStringLiteral("k=9"),
                                   QStringLiteral("k=2")}));
}

TEST_F(IniFileTest, SectionWithoutKeysGetsASecondSection) {
    load({QStringLiteral("[A]")});
    // A section that has no keys is not filled: SetValue appends another section of the same name.
    // The value is still found afterwards, because GetValue passes over the empty one.
    ASSERT_TRUE(ini.SetValue(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("1")));
    EXPECT_EQ(ini.SectCount(), 2);
    EXPECT_EQ(saved(), Cp932Lines({QStringLiteral("[A]"), QString(), QStringLiteral("[A]"), QStringLiteral("k=1")}));
}

TEST_F(IniFileTest, NewFileGetsSectionsSeparatedByOneEmptyLine) {
    ini.SetPath(file(QStringLiteral("new.ini")));
    // The failed read leaves the path in place, which is what lets the setters below work and Save
    // create the file. Each section comes into being with the first value set in it.
    EXPECT_FALSE(ini.Read());
    ini.SetSection(QStringLiteral("S1"));
    ASSERT_TRUE(ini.SetString(QStringLiteral("a"), QStringLiteral("1")));
    ini.SetSection(QStringLiteral("S2"));
    ASSERT_TRUE(ini.SetInt(QStringLiteral("b"), 2));
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadBytes(file(QStringLiteral("new.ini"))), QByteArray("[S1]\r\na=1\r\n\r\n[S2]\r\nb=2\r\n"));
}

TEST_F(IniFileTest, SaveKeepsOtherLinesUpToTheLastSection) {
    // This list hides the fixture's file() inside the test; load() and saved() still use the
    // function.
    const QStringList file = {QStringLiteral("; top"), QStringLiteral("lost=1"), QString(), QStringLiteral("[A]"),
                              QStringLiteral("; among keys"), QStringLiteral("a=1"), QStringLiteral("x"), QString(),
                              QStringLiteral("[B]"), QStringLiteral("b=2"), QStringLiteral("; after"),
                              QStringLiteral("y")};
    load(file);
    // Keys are written directly below their section line, so "; among keys" moves behind a=1. The
    // line lost=1 belongs to no section and disappears. "; after" and "y" are dropped because no
    // section is written after B.
    EXPECT_EQ(saved(), Cp932Lines({QStringLiteral("; top"), QString(), QStringLiteral("[A]"), QStringLiteral("a=1"),
                                   QStringLiteral("; among keys"), QStringLiteral("x"), QString(),
                                   QStringLiteral("[B]"), QStringLiteral("b=2")}));

    // A new section is written after the old lines still left, after one empty line.
    load(file);
    ASSERT_TRUE(ini.SetValue(QStringLiteral("A"), QStringLiteral("a2"), QStringLiteral("全角")));
    ASSERT_TRUE(ini.SetValue(QStringLiteral("C"), QStringLiteral("c"), QStringLiteral("3")));
    // a2 joins the keys of A, ahead of the comment line. "; after" and "y" survive this time,
    // since the new section C comes after them, but lost=1 still goes.
    const QByteArray expected =
        Cp932Lines({QStringLiteral("; top"), QString(), QStringLiteral("[A]"), QStringLiteral("a=1"),
                    QStringLiteral("a2=全角"), QStringLiteral("; among keys"), QStringLiteral("x"), QString(),
                    QStringLiteral("[B]"), QStringLiteral("b=2"), QStringLiteral("; after"), QStringLiteral("y"),
                    QString(), QStringLiteral("[C]"), QStringLiteral("c=3")});
    EXPECT_EQ(saved(), expected);
    EXPECT_EQ(saved(), expected);  // the rebuilt lines save to the same bytes
}

TEST_F(IniFileTest, DeleteKeysAndSections) {
    load({QStringLiteral("[A]"), QStringLiteral("k=1"), QStringLiteral("j=0"), QStringLiteral("k=1b"),
          QStringLiteral("[A]"), QStringLiteral("[A]"), QStringLiteral("k=2"), QStringLiteral("[B]"),
          QStringLiteral("b=1"), QStringLiteral("[C]"), QStringLiteral("c=1")});
    EXPECT_TRUE(ini.Delete(QStringLiteral("A"), QStringLiteral("k")));
    // Both k lines of the first A are gone, the duplicate included, and only j is left.
    EXPECT_EQ(ini.KeyCount(0, QString()), 1);
    // The walk goes past the empty second A: the third loses its k too.
    EXPECT_EQ(ini.GetValue(QStringLiteral("A"), QStringLiteral("k")), QString());
    EXPECT_FALSE(ini.Delete(QStringLiteral("A"), QStringLiteral("nothing")));

    // An empty key name deletes whole sections, and all those called A at once: only B and C
    // remain, and a second call finds nothing and returns false.
    EXPECT_TRUE(ini.Delete(QStringLiteral("A"), QString()));
    EXPECT_FALSE(ini.Delete(QStringLiteral("A"), QString()));
    ASSERT_EQ(ini.SectCount(), 2);
    // Records replace the old section lines by position; the old lines after the one the last
    // record replaced are dropped.
    EXPECT_EQ(saved(), Cp932Lines({QStringLiteral("[B]"), QStringLiteral("b=1"), QString(), QStringLiteral("[C]"),
                                   QStringLiteral("c=1")}));

    EXPECT_TRUE(ini.Delete(QStringLiteral("B"), QString()));
    EXPECT_TRUE(ini.Delete(QStringLiteral("C"), QString()));
    EXPECT_FALSE(ini.Delete(QStringLiteral("C"), QStringLiteral("c")));  // SectCount 0
    // With no sections left the file becomes a single line end and not a file of zero bytes.
    EXPECT_EQ(saved(), QByteArray("\r\n"));
}

TEST_F(IniFileTest, ReadFailuresLeaveTheObjectUnchanged) {
    load({QStringLiteral("[A]"), QStringLiteral("k=1")});
    WriteBytes(file(QStringLiteral("empty.ini")), QByteArray());
    QFile huge(file(QStringLiteral("huge.ini")));  // far beyond any settings file
    // resize sets the length without 40 MiB having to be written by the test.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(40 * 1024 * 1024));
    huge.close();
    ASSERT_TRUE(QFile::link(file(QStringLiteral("nowhere.ini")), file(QStringLiteral("dangling.ini"))));
    const struct { QString path; IniRead status; } cases[] = {
        {file(QStringLiteral("missing.ini")), IniRead::Missing},
        {QString(), IniRead::Missing},
        {file(QStringLiteral("empty.ini")), IniRead::Empty},
        {file(QStringLiteral("huge.ini")), IniRead::Unreadable},
        {dir_.path(), IniRead::Unreadable},
        {file(QStringLiteral("dangling.ini")), IniRead::Unreadable},  // saving would write through it
    };
    for (const auto& c : cases) {
        // The new path stays set even when the read fails. The object then holds the records of
        // t.ini under another file's name, and a Save at that point would write them there.
        ini.SetPath(c.path);
        const IniReadResult read = ini.Read();
        EXPECT_FALSE(read) << c.path.toStdString();
        EXPECT_EQ(read.status, c.status) << c.path.toStdString();
        EXPECT_EQ(ini.SectCount(), 1);
        EXPECT_EQ(ini.GetValue(QStringLiteral("A"), QStringLiteral("k")), QStringLiteral("1"));
    }
}

TEST_F(IniFileTest, SetValueNeedsAPathAndModeWritesThrough) {
    // Without a path nothing is stored at all, unlike the failed write further down, where the
    // value is kept.
    EXPECT_FALSE(ini.SetValue(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("1")));
    EXPECT_EQ(ini.SectCount(), 0);

    ini.SetPath(file());
    // In mode 1 each successful SetValue or Delete has already written the file when it returns,
    // so no Save is needed before the bytes are compared.
    ini.SetMode(1);
    ASSERT_TRUE(ini.SetValue(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("1")));
    EXPECT_EQ(ReadBytes(file()), QByteArray("[A]\r\nk=1\r\n"));
    ASSERT_TRUE(ini.Delete(QStringLiteral("A"), QStringLiteral("k")));
    EXPECT_EQ(ReadBytes(file()), QByteArray("[A]\r\n"));

    ini.SetPath(file(QStringLiteral("no/such/dir.ini")));
    // False here means that the write failed, not that the value was refused. A caller that sees
    // false cannot conclude that the object is unchanged.
    EXPECT_FALSE(ini.SetValue(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("2")));
    EXPECT_EQ(ini.GetValue(QStringLiteral("A"), QStringLiteral("k")), QStringLiteral("2"));  // kept in memory

    ini.Release();
    EXPECT_EQ(ini.Path(), QString());
    EXPECT_EQ(ini.Mode(), 0);
    EXPECT_EQ(ini.SectCount(), 0);
    EXPECT_EQ(ini.GetValue(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("d"));
}

TEST_F(IniFileTest, SaveReportsFailure) {
    load({QStringLiteral("[A]"), QStringLiteral("k=1")});
    // Two ways a save can fail: a folder stands where the file should go, or the parent folder
    // does not exist.
    ini.SetPath(dir_.path());  // a folder
    EXPECT_FALSE(ini.Save());
    ini.SetPath(file(QStringLiteral("no/such/dir.ini")));
    EXPECT_FALSE(ini.Save());
}

TEST_F(IniFileTest, FailedWriteReportsFalseAndKeepsTheOldFile) {
    load({QStringLiteral("[A]"), QStringLiteral("k=1")});
    const QByteArray old = ReadBytes(file());
    for (int n = 0; n < 300; ++n) (void)ini.SetLong(QStringLiteral("key") + QString::number(n), n);
    ini.SetSection(QStringLiteral("A"));
    // With A selected, key0=0 to key299=299 take 10 × 8 + 90 × 10 + 200 × 12 = 3380 bytes with
    // their line ends, well above the limit of 1024 set below.
    for (int n = 0; n < 300; ++n) (void)ini.SetLong(QStringLiteral("key") + QString::number(n), n);

    // Files may not grow beyond 1 KiB while saving: the write fails with EFBIG.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    // Only the soft limit is lowered; the hard one stays, so the process may raise it again
    // afterwards.
    small.rlim_cur = 1024;
    // By default SIGXFSZ ends the process. It has to be ignored before the limit applies, so that
    // the write returns an error which Save can report.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit is lifted, because a test report going
    // to a file would run into the same limit.
    const bool result = ini.Save();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(result);
    EXPECT_EQ(ReadBytes(file()), old);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("t.ini")});  // no temp file left
}

TEST_F(IniFileTest, GarbageFilesNeverCrash) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator rng(42);
    QByteArray bytes(70000, '\0');
    for (char& b : bytes) b = static_cast<char>(rng.bounded(256));
    bytes += QByteArray("\r\n[G]\r\nk=") + QByteArray(100000, '\x82') + QByteArray("\r\n\x81");
    WriteBytes(file(), bytes);
    ini.SetPath(file());
    ASSERT_TRUE(ini.Read());
    const QString value = ini.GetValue(QStringLiteral("G"), QStringLiteral("k"));
    EXPECT_EQ(value, QString(50000, QChar(0xFF42)));  // 0x82 0x82 is \uFF42
    ASSERT_TRUE(ini.Save());
    IniFile again;
    again.SetPath(file());
    ASSERT_TRUE(again.Read());
    // The random bytes may happen to contain section lines of their own, so the count is compared
    // with the first read and not with a fixed number.
    EXPECT_EQ(again.SectCount(), ini.SectCount());
}

TEST_F(IniFileTest, TypedSettersWriteTheirTextForms) {
    ini.SetPath(file());
    ini.SetSection(QStringLiteral("T"));
    struct Case {
        const char* key;
        std::function<Expected<void>()> set;
        const char* text;
    };
    // Doubles are written with up to 15 significant digits and singles with up to 7. An exponent
    // has a capital E, a sign and at least two digits, as in -2.5E-07, and negative zero loses its
    // sign.
    const Case cases[] = {
        {"i", [&] { return ini.SetInt(QStringLiteral("i"), -32768); }, "-32768"},
        {"l", [&] { return ini.SetLong(QStringLiteral("l"), 2147483647); }, "2147483647"},
        {"t", [&] { return ini.SetBool(QStringLiteral("t"), true); }, "True"},
        {"f", [&] { return ini.SetBool(QStringLiteral("f"), false); }, "False"},
        {"d1", [&] { return ini.SetDouble(QStringLiteral("d1"), 1e20); }, "1E+20"},
        {"d2", [&] { return ini.SetDouble(QStringLiteral("d2"), 0.1); }, "0.1"},
        {"d3", [&] { return ini.SetDouble(QStringLiteral("d3"), 1.0 / 3); }, "0.333333333333333"},
        {"d4", [&] { return ini.SetDouble(QStringLiteral("d4"), -2.5e-7); }, "-2.5E-07"},
        {"d5", [&] { return ini.SetDouble(QStringLiteral("d5"), -0.0); }, "0"},
        {"d6", [&] { return ini.SetDouble(QStringLiteral("d6"), 123456789012345.0); }, "123456789012345"},
        {"s1", [&] { return ini.SetSingle(QStringLiteral("s1"), 0.1f); }, "0.1"},
        {"s2", [&] { return ini.SetSingle(QStringLiteral("s2"), 1.0f / 3); }, "0.3333333"},
        {"s3", [&] { return ini.SetSingle(QStringLiteral("s3"), 3e38f); }, "3E+38"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.set().ok()) << c.key;
        EXPECT_EQ(ini.GetValue(QStringLiteral("T"), QLatin1String(c.key)), QLatin1String(c.text)) << c.key;
    }
    // Writing rounds: 1.0 / 3 comes back as the number its 15 digits spell, so the comparison is
    // with that literal and not with 1.0 / 3.
    EXPECT_EQ(ini.GetDouble(QStringLiteral("d3")), 0.333333333333333);
    EXPECT_EQ(ini.GetSingle(QStringLiteral("s2")), 0.3333333f);
}

TEST_F(IniFileTest, TypedGettersConvertOrFail) {
    load({QStringLiteral("[T]"), QStringLiteral("v=")});
    ini.SetSection(QStringLiteral("T"));
    // Replaces the one v line in memory, so each case sees only its own text. The load above also
    // supplied the path SetValue needs.
    auto put = [&](const char* text) { ASSERT_TRUE(ini.SetValue(QStringLiteral("T"), QStringLiteral("v"), QLatin1String(text))); };
    const QString v = QStringLiteral("v");

    struct IntCase {
        const char* text;
        int32_t value;         // when error is 0
        int32_t intError;      // for GetInt
        int32_t longError;     // for GetLong
    };
    // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. The range is
    // checked after rounding, so 32767.5 becomes 32768, which is too large for GetInt's 16 bits
    // but fine for GetLong. Text that is no number is a type mismatch, not an overflow.
    const IntCase ints[] = {
        {" 12 ", 12, 0, 0},     {"-7", -7, 0, 0},        {"2.5", 2, 0, 0},      {"3.5", 4, 0, 0},
        {"-2.5", -2, 0, 0},     {"0.4999", 0, 0, 0},     {"1E3", 1000, 0, 0},   {"+5", 5, 0, 0},
        {"32767", 32767, 0, 0}, {"-32768", -32768, 0, 0},
        {"32767.5", 32768, kOverflowError, 0},           {"40000", 40000, kOverflowError, 0},
        {"2147483648", 0, kOverflowError, kOverflowError},
        {"", 0, kTypeMismatchError, kTypeMismatchError}, {"abc", 0, kTypeMismatchError, kTypeMismatchError},
        {"1,000", 0, kTypeMismatchError, kTypeMismatchError}, {"0x10", 0, kTypeMismatchError, kTypeMismatchError},
        {"1 2", 0, kTypeMismatchError, kTypeMismatchError}, {"inf", 0, kTypeMismatchError, kTypeMismatchError},
        {"１２", 0, kTypeMismatchError, kTypeMismatchError}, {".", 0, kTypeMismatchError, kTypeMismatchError},
    };
    for (const IntCase& c : ints) {
        put(c.text);
        QString source;
        if (c.intError == 0) {
            // No case expects 99, so a getter that quietly fell back to its default would be
            // noticed. The default is for missing keys, not for text that does not convert.
            EXPECT_EQ(ini.GetInt(v, 99), c.value) << c.text;
        }
        EXPECT_EQ(ErrorOf([&] { return ini.GetInt(v, 99); }, &source),
                  c.intError ? std::optional<int32_t>(c.intError) : std::nullopt) << c.text;
        if (c.intError) {
            EXPECT_EQ(source, QStringLiteral("Cls_Ini.GetInt"));
        }
        if (c.longError == 0) {
            EXPECT_EQ(ini.GetLong(v, 99), c.value) << c.text;
        }
        EXPECT_EQ(ErrorOf([&] { return ini.GetLong(v, 99); }),
                  c.longError ? std::optional<int32_t>(c.longError) : std::nullopt) << c.text;
    }

    struct BoolCase {
        const char* text;
        int value;  // -1: conversion failure
    };
    // True and False are accepted in any letter case, and a number counts as true unless it is 0.
    // Blanks are passed over around a number, as in " 2.5 ", but not before a word, as in " True".
    const BoolCase bools[] = {{"True", 1}, {"FALSE", 0}, {"true", 1}, {"0", 0}, {"-1", 1}, {" 2.5 ", 1},
                              {"", -1},    {"yes", -1},  {" True", -1}};
    for (const BoolCase& c : bools) {
        put(c.text);
        if (c.value < 0) {
            EXPECT_EQ(ErrorOf([&] { return ini.GetBool(v, true); }), kTypeMismatchError) << c.text;
        } else {
            // The default passed in is the opposite of the expected value, so returning it would
            // fail the check.
            EXPECT_EQ(ini.GetBool(v, c.value == 0), c.value == 1) << c.text;
        }
    }

    put(" -1.5E-3 ");
    EXPECT_EQ(ini.GetDouble(v, 1.0), -0.0015);
    put("1E400");
    EXPECT_EQ(ErrorOf([&] { return ini.GetDouble(v); }), kOverflowError);
    // 1E39 fits a double but lies above the largest float, about 3.4E38, so only the narrowing to
    // single overflows.
    put("1E39");
    EXPECT_EQ(ErrorOf([&] { return ini.GetSingle(v); }), kOverflowError);
    put("x");
    EXPECT_EQ(ErrorOf([&] { return ini.GetDouble(v); }), kTypeMismatchError);
    // GetString converts nothing: the same x that just failed as a number comes back as it is, and
    // not the default.
    EXPECT_EQ(ini.GetString(v, QStringLiteral("d")), QStringLiteral("x"));

    // A missing key gives the default back through its text form.
    const QString missing = QStringLiteral("missing");
    EXPECT_EQ(ini.GetInt(missing, -3), -3);
    EXPECT_EQ(ini.GetLong(missing, 100000), 100000);
    EXPECT_EQ(ini.GetBool(missing, true), true);
    // 0.25 and 1.5 have short exact decimal forms, so the trip through text does not change them.
    EXPECT_EQ(ini.GetDouble(missing, 0.25), 0.25);
    EXPECT_EQ(ini.GetSingle(missing, 1.5f), 1.5f);
    EXPECT_EQ(ini.GetString(missing, QStringLiteral("既定")), QStringLiteral("既定"));
}
