/*
 * Checks what the program reads from and writes to its two CFG files: preferences and recent files
 * in kv500.CFG, and the character-limit table, service lists and fixed procedures in DEFAULT.CFG.
 * A test writes the lines it needs into a temporary program folder and then calls the readers, or
 * calls a setter and compares the whole file byte for byte. The preference functions take no path
 * and look the file up themselves, so they see a change on the next call. ReadProgramData instead
 * returns a ProgramData object, which the tests read anew after changing DEFAULT.CFG.
 */
#include "settings/ProgramData.h"
#include "settings/RecentFiles.h"

#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class ProgramDataTest : public ::testing::Test {
protected:
    // Has to stay the first member, because the two paths below are formed from it during
    // construction.
    TempProgramFolder folder_{false};
    QString pref_ = folder_.file(QStringLiteral("kv500.CFG"));
    QString cfg_ = folder_.file(QStringLiteral("DEFAULT.CFG"));
};

// The other tests rely on this: they write to pref_ and cfg_, while the functions under test find
// the files through their own paths.
TEST_F(ProgramDataTest, PathsLieInTheProgramFolder) {
    EXPECT_EQ(DefaultCfgPath(), cfg_);
    EXPECT_EQ(PrefFilePath(), pref_);
}

TEST_F(ProgramDataTest, PreferenceDefaults) {
    struct Case {
        const char* name;
        // A null array means no file at all, which differs from an empty file; the loop tells them
        // apart with isNull.
        QByteArray bytes;  // null: no file
    };
    const Case cases[] = {
        {"no file", QByteArray()},
        {"other keys only", Cp932Lines({QStringLiteral("[KV500設定]"), QStringLiteral("x=1")})},
        {"bad values", Cp932Lines({QStringLiteral("[KV500設定]"), QStringLiteral("COM自動=?"),
                                   QStringLiteral("COMポート="), QStringLiteral("IgnoreErrors=abc")})},
    };
    for (const Case& c : cases) {
        // Removes the file of the previous case, which would otherwise still be there in a case
        // that writes none.
        QFile::remove(pref_);
        if (!c.bytes.isNull()) WriteBytes(pref_, c.bytes);
        // A missing file, a missing key and a value that does not convert all lead to the same
        // defaults: true, 1 and false.
        EXPECT_TRUE(GetComAuto()) << c.name;
        EXPECT_EQ(GetComPort(), 1) << c.name;
        EXPECT_FALSE(GetIgnoreErrors()) << c.name;
    }
    // Each value here is the opposite of its default or differs from it, so a getter that ignored
    // the file would fail. "false" in lower case is accepted too.
    WriteBytes(pref_, Cp932Lines({QStringLiteral("[KV500設定]"), QStringLiteral("COM自動=false"),
                                  QStringLiteral("COMポート=7"), QStringLiteral("IgnoreErrors=True")}));
    EXPECT_FALSE(GetComAuto());
    EXPECT_EQ(GetComPort(), 7);
    EXPECT_TRUE(GetIgnoreErrors());
}

TEST_F(ProgramDataTest, SettersCreateTheFileAndKeepEverythingElse) {
    ASSERT_TRUE(SetComPort(4));
    // With no file yet, the setter writes the section and its own key only. The other preferences
    // are not filled in with defaults.
    EXPECT_EQ(ReadBytes(pref_), Cp932Lines({QStringLiteral("[KV500設定]"), QStringLiteral("COMポート=4")}));

    // A comment, another section and a blank line surround the keys, to show that a setter
    // replaces one value and leaves order and all other lines alone.
    const QStringList before{QStringLiteral("; 設定ソフト"), QStringLiteral("[履歴]"),
                             QStringLiteral("FILE0=/home/u/a.INI"), QStringLiteral(""),
                             QStringLiteral("[KV500設定]"), QStringLiteral("COM自動=True"),
                             QStringLiteral("COMポート=2"), QStringLiteral("IgnoreErrors=False")};
    WriteBytes(pref_, Cp932Lines(before));
    ASSERT_TRUE(SetComPort(3));
    ASSERT_TRUE(SetComAuto(false));
    QStringList after = before;
    after[5] = QStringLiteral("COM自動=False");
    after[6] = QStringLiteral("COMポート=3");
    EXPECT_EQ(ReadBytes(pref_), Cp932Lines(after));
    EXPECT_EQ(LoadRecentFiles(), QStringList{QStringLiteral("/home/u/a.INI")});
}

TEST_F(ProgramDataTest, CharacterLimitTableEndsAtFirstEmptyItem) {
    // Keys carry the row number as a suffix. Row 1 has only a name and a 全角 value that is not a
    // number. ITEM2 is empty and ends the table, so ITEM3 is never reached.
    WriteBytes(cfg_, Cp932Lines({
                         QStringLiteral("[文字数制限]"), QStringLiteral("ITEM0=ｉモード"),
                         QStringLiteral("HELP0=全角５０文字"), QStringLiteral("全角0=50"),
                         QStringLiteral("半角0=100"), QStringLiteral("フリ0=False"),
                         QStringLiteral("拡張0=True"), QStringLiteral("区点0=True"),
                         QStringLiteral("識別0=False"), QStringLiteral("ITEM1=ポケベル"),
                         QStringLiteral("全角1=x"), QStringLiteral("ITEM2="), QStringLiteral("ITEM3=使われない"),
                     }));
    const auto rows = ReadProgramData().MojiLimits();
    ASSERT_EQ(rows.size(), 2u);
    // The fields after the two texts follow the order of the keys above: 全角, 半角, フリ, 拡張, 区点, 識別.
    EXPECT_EQ(rows[0], (MojiLimitRow{QStringLiteral("ｉモード"), QStringLiteral("全角５０文字"), 50, 100, false,
                                     true, true, false}));
    // Missing keys and a value that does not convert take the defaults.
    EXPECT_EQ(rows[1], (MojiLimitRow{QStringLiteral("ポケベル"), QString(), 0, 0, true, false, false, true}));

    SettingsRecord r;
    // The row number is passed beside the row, because it becomes the record's MojiLimit and the
    // row itself does not know it.
    ApplyMojiLimitRow(r, 0, rows[0]);
    EXPECT_EQ(r.MojiLimit, 0);
    EXPECT_EQ(r.MaxFullChars, 50);
    EXPECT_EQ(r.MaxHalfChars, 100);
    EXPECT_FALSE(r.FreeMessage);
    EXPECT_TRUE(r.ExtFreeMessage && r.KutenCode);
    EXPECT_FALSE(r.IdCodeUsable);

    QFile::remove(cfg_);
    // A missing file gives an empty table, not an error.
    EXPECT_TRUE(ReadProgramData().MojiLimits().empty());
}

TEST_F(ProgramDataTest, SectionsInFileOrderAndTypedSections) {
    WriteBytes(cfg_, Cp932Lines({
                         QStringLiteral("[センター情報Ｄ]"), QStringLiteral("ｚ社=D1"), QStringLiteral("あ社=D2=3"),
                         QStringLiteral("; 注記"), QStringLiteral("空="), QStringLiteral("[手順文字列Ａ]"),
                         QStringLiteral("タダ電通報=D9"), QStringLiteral("[手順文字列Ｄ]"),
                         QStringLiteral("トーンモデム=D8,E"),
                     }));
    const ProgramData data = ReadProgramData();
    auto entries = [](const StringList& list) {
        std::vector<std::pair<QString, QString>> out;
        // Each list entry has its value in an object beside the name. The object is dereferenced
        // without a check, so every entry must have one, the user entry with its empty text
        // included.
        for (int32_t i = 0; i < list.Count(); ++i) out.emplace_back(*list.Strings(i), list.GetObject(i)->toText());
        return out;
    };
    using Entries = std::vector<std::pair<QString, QString>>;
    const QString user = QStringLiteral("(ユーザー設定)");
    EXPECT_EQ(entries(data.TypeLists(DEVICE_TYPE_D).centers),
              (Entries{{user, QString()}, {QStringLiteral("ｚ社"), QStringLiteral("D1")},
                       {QStringLiteral("あ社"), QStringLiteral("D2=3")}, {QStringLiteral("空"), QString()}}));
    // Notes follow the list; a file without the notes section gives empty texts.
    EXPECT_EQ(entries(data.TypeLists(DEVICE_TYPE_D).centerNotes),
              (Entries{{user, QString()}, {QStringLiteral("ｚ社"), QString()}, {QStringLiteral("あ社"), QString()},
                       {QStringLiteral("空"), QString()}}));
    // No section: only the user entry (answering services likewise).
    EXPECT_EQ(entries(data.TypeLists(DEVICE_TYPE_A).centers), (Entries{{user, QString()}}));
    EXPECT_EQ(entries(data.TypeLists(DEVICE_TYPE_A).answers), (Entries{{user, QString()}}));
    EXPECT_TRUE(data.HasSection(QStringLiteral("センター情報Ｄ")));
    EXPECT_FALSE(data.HasSection(QStringLiteral("センター情報Ａ")));

    // Each section gives just one of the two procedures. The other stays empty, and the value of
    // one type does not slip into the other.
    EXPECT_EQ(data.TypeLists(DEVICE_TYPE_A).fixed, (FixedProcedures{QStringLiteral("D9"), QString()}));
    EXPECT_EQ(data.TypeLists(DEVICE_TYPE_D).fixed, (FixedProcedures{QString(), QStringLiteral("D8,E")}));
}

// A new record takes the default choice's row of the table, as choosing it would (an entry
// without identification code empties it); a table without that row leaves the built-in limits.
TEST_F(ProgramDataTest, NewRecordTakesTheDefaultChoicesRow) {
    const SettingsRecord builtIn = DefaultSetting(DEVICE_TYPE_D);
    // The keys written below end in 2, so the test makes sense only while 2 is the default choice.
    ASSERT_EQ(builtIn.MojiLimit, 2);
    QStringList lines{QStringLiteral("[文字数制限]")};
    // Rows 0 and 1 need names although nothing reads their values, because the table would end at
    // the first empty item and never reach row 2.
    for (int n = 0; n < 3; ++n) lines << QStringLiteral("ITEM%1=選択%1").arg(n);
    lines << QStringLiteral("全角2=3") << QStringLiteral("半角2=5") << QStringLiteral("フリ2=True")
          << QStringLiteral("拡張2=True") << QStringLiteral("区点2=False") << QStringLiteral("識別2=False");
    WriteBytes(cfg_, Cp932Lines(lines));

    const SettingsRecord r = NewSettingsRecord(DEVICE_TYPE_D, ReadProgramData());
    SettingsRecord expected = builtIn;
    expected.MaxFullChars = 3;
    expected.MaxHalfChars = 5;
    expected.FreeMessage = true;
    expected.ExtFreeMessage = true;
    expected.KutenCode = false;
    expected.IdCodeUsable = false;
    // IdCodeUsable alone is not enough: the default text has to go as well, or the new record
    // would hold a code that its choice does not allow.
    expected.IdCode.clear();  // the choice allows no identification code
    EXPECT_EQ(r, expected);
    EXPECT_EQ(r.Model, DEVICE_TYPE_D);

    // The only row is 0, which is not the default choice. Its 半角 value of 5 must therefore not
    // show up in the new record.
    WriteBytes(cfg_, Cp932Lines({QStringLiteral("[文字数制限]"), QStringLiteral("ITEM0=一つだけ"), QStringLiteral("半角0=5")}));
    EXPECT_EQ(NewSettingsRecord(DEVICE_TYPE_A, ReadProgramData()), DefaultSetting(DEVICE_TYPE_A));
}

TEST_F(ProgramDataTest, RecentFilesStopAtFirstGapAndSaveWithoutLeftovers) {
    WriteBytes(pref_, Cp932Lines({QStringLiteral("[KV500設定]"), QStringLiteral("COMポート=2"),
                                  QStringLiteral("[履歴]"), QStringLiteral("FILE0=/d/一.INI"),
                                  QStringLiteral("FILE1=/d/二.INI"), QStringLiteral("FILE3=/d/四.INI")}));
    QStringList files = LoadRecentFiles();
    // FILE2 is missing, so reading ends there and FILE3 is not taken.
    EXPECT_EQ(files, (QStringList{QStringLiteral("/d/一.INI"), QStringLiteral("/d/二.INI")}));

    // Adding a file that is already listed moves it to the front, which gives 二, 一. The new file
    // then goes before both.
    AddRecentFile(files, QStringLiteral("/d/二.INI"));
    AddRecentFile(files, QStringLiteral("/d/三.INI"));
    EXPECT_EQ(files, (QStringList{QStringLiteral("/d/三.INI"), QStringLiteral("/d/二.INI"), QStringLiteral("/d/一.INI")}));
    ASSERT_TRUE(SaveRecentFiles(files));
    // The section is written again as a whole with numbers from 0, so the old FILE3 line is gone.
    // Left in place, it would rejoin the list once a third and fourth file filled the gap before
    // it.
    EXPECT_EQ(ReadBytes(pref_), Cp932Lines({QStringLiteral("[KV500設定]"), QStringLiteral("COMポート=2"),
                                            QStringLiteral(""), QStringLiteral("[履歴]"),
                                            QStringLiteral("FILE0=/d/三.INI"), QStringLiteral("FILE1=/d/二.INI"),
                                            QStringLiteral("FILE2=/d/一.INI")}));
    EXPECT_EQ(LoadRecentFiles(), files);
}

TEST_F(ProgramDataTest, RecentFilesSaveInPlace) {
    const QStringList before{QStringLiteral("[履歴]"), QStringLiteral("FILE0=/d/a.INI"), QStringLiteral(""),
                             QStringLiteral("[KV500設定]"), QStringLiteral("COMポート=2")};
    WriteBytes(pref_, Cp932Lines(before));
    // The list grows from one entry to two while its section comes first in the file. The new line
    // must go in before the blank line, and the following section must stay where it is.
    ASSERT_TRUE(SaveRecentFiles({QStringLiteral("/d/b.INI"), QStringLiteral("/d/a.INI")}));
    EXPECT_EQ(ReadBytes(pref_), Cp932Lines({QStringLiteral("[履歴]"), QStringLiteral("FILE0=/d/b.INI"),
                                            QStringLiteral("FILE1=/d/a.INI"), QStringLiteral(""),
                                            QStringLiteral("[KV500設定]"), QStringLiteral("COMポート=2")}));
}

TEST(RecentFilesTest, AddKeepsTenMostRecent) {
    QStringList files;
    // Eleven files go in, /f0 to /f10, and the newest is put first. The list holds ten, so /f0
    // drops off the end and /f1 becomes the last.
    for (int i = 0; i < 11; ++i) AddRecentFile(files, QStringLiteral("/f%1").arg(i));
    ASSERT_EQ(files.size(), kMaxRecentFiles);
    EXPECT_EQ(files.first(), QStringLiteral("/f10"));
    EXPECT_EQ(files.last(), QStringLiteral("/f1"));
    // An entry from the middle moves to the front instead of being doubled, so the list stays at
    // ten and none is pushed out.
    AddRecentFile(files, QStringLiteral("/f5"));
    EXPECT_EQ(files.size(), kMaxRecentFiles);
    EXPECT_EQ(files[0], QStringLiteral("/f5"));
    EXPECT_EQ(files.count(QStringLiteral("/f5")), 1);
    AddRecentFile(files, QStringLiteral("/F5"));  // a different text is a different entry
    EXPECT_EQ(files[1], QStringLiteral("/f5"));
    // An empty path is ignored, so /F5 stays in front.
    AddRecentFile(files, QString());
    EXPECT_EQ(files[0], QStringLiteral("/F5"));
}

}  // namespace
