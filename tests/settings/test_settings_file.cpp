/*
 * Checks loading and saving of settings files against one filled record and the exact lines it is
 * stored as, RichRecord() and RichLines(), which must be changed together. The fixture's Load and
 * Save wrap LoadSettings, OverwriteQuestion and SaveSettings as the main window does, working on
 * the shared record_ and type_. Message boxes and progress copies go to a scripted interface,
 * which answers from a queue and keeps a list of calls until it is cleared. The save tests add an
 * existing target and an earlier backup, so each outcome can be judged by the bytes left in both
 * files.
 */
#include "settings/SettingsFile.h"

#include "tests/support/ScriptedUi.h"
#include "tests/support/TestSupport.h"
#include "util/Cp932.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// A record with every field away from its default: Japanese texts, half-width kana, an empty text.
SettingsRecord RichRecord() {
    // The record starts as type A and has its model set to D, so a load for type A has to take the
    // model from the file.
    SettingsRecord r = DefaultSetting(DEVICE_TYPE_A);
    r.Model = DEVICE_TYPE_D;
    r.AllOffCall = r.EachOffCall = r.BlackOut = r.RegularMail = true;
    r.Circuit = 2;
    // The arrays are used from index 1, matching the numbers in the key names. The input types
    // become 1, 0, 1, 0.
    for (int n = 1; n <= kInputs; ++n) {
        r.InputType[n] = static_cast<int16_t>(n % 2);
        // Gives 100020 to 100080, beyond what 16 bits hold, so a value cut to a short integer
        // would be noticed.
        r.ChatterTime[n] = 20 * n + 100000;
    }
    for (int n = 1; n <= kDestinations; ++n) {
        r.MustCall[n] = n != 3;
        r.TelNum[n] = QStringLiteral("0,090123456%1#").arg(n);
        r.TelType[n] = static_cast<int16_t>(n % 5);
        r.RecNumber[n] = QStringLiteral("0312%1").arg(n);
        r.CenterCmd[n] = QStringLiteral("D1*2#%1E").arg(n);
    }
    // An empty text still has its line in the file: the key and the equals sign with nothing after
    // them.
    r.RecNumber[6].clear();
    r.MaxFullChars = 15;
    r.MaxHalfChars = 32;
    r.FreeMessage = r.ExtFreeMessage = true;
    r.KutenCode = r.IdCodeUsable = false;
    r.MojiLimit = 0;
    r.Receive = r.WakeUpIgnore = r.NumberAuth = true;
    r.CharWaitTime = 255;
    r.AbortTimer = 0;
    r.CallTimer = 1;
    r.BlackOutTime = 600000;
    r.RedialCount = 9;
    r.RegularTime = 168;
    r.IdCode.clear();
    // The value holds a full-width and an ASCII equals sign, so a reader must split the line at
    // its first ASCII one and keep the rest.
    for (int n = 1; n <= kMessages; ++n) r.Message[n] = QStringLiteral("ﾃｽﾄ%1　漢字＝=;[x]").arg(n);
    return r;
}

// The file RichRecord() is stored as, written line by line in key order.
QStringList RichLines() {
    // The section line is followed by 74 keys: 6 here, then 4, 6, 6, 6, 5, 15, 4, 4, 12 and 6. The
    // order matters, since the key table and the saved bytes are compared with it.
    QStringList l{QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=6"), QStringLiteral("全解除呼出=True"),
                  QStringLiteral("個別解除呼出=True"), QStringLiteral("停電通報=True"), QStringLiteral("定期通報=True"),
                  QStringLiteral("ダイヤル種別=2")};
    for (int n = 1; n <= 4; ++n) l << QStringLiteral("接点入力タイプ%1=%2").arg(n).arg(n % 2);
    for (int n = 1; n <= 6; ++n) l << QStringLiteral("必ず通報する%1=%2").arg(n).arg(n != 3 ? "True" : "False");
    for (int n = 1; n <= 6; ++n) l << QStringLiteral("電話番号%1=0,090123456%1#").arg(n);
    for (int n = 1; n <= 6; ++n) l << QStringLiteral("通報種別%1=%2").arg(n).arg(n % 5);
    // One arg() call fills both %1 marks, so n = 2 gives 認証用電話番号2=03122. The sixth number is empty
    // and is added by hand after the loop.
    for (int n = 1; n <= 5; ++n) l << QStringLiteral("認証用電話番号%1=0312%1").arg(n);
    l << QStringLiteral("認証用電話番号6=") << QStringLiteral("送信最大全角文字数=15")
      << QStringLiteral("送信最大半角文字数=32") << QStringLiteral("フリーメッセージ=True")
      << QStringLiteral("拡張フリーメッセージ=True") << QStringLiteral("区点コード=False")
      << QStringLiteral("識別子使用可能=False") << QStringLiteral("文字制限番号=0")
      << QStringLiteral("電源ON時入力無視=True") << QStringLiteral("着信許可=True")
      << QStringLiteral("着信時１分で許可=False") << QStringLiteral("番号認証=True")
      << QStringLiteral("文字送信待ち時間=255") << QStringLiteral("アボートタイマー=0")
      << QStringLiteral("呼出タイマー=1");
    for (int n = 1; n <= 4; ++n) l << QStringLiteral("入力判定時間%1=%2").arg(n).arg(20 * n + 100000);
    l << QStringLiteral("停電判定時間=600000") << QStringLiteral("リダイヤル回数=9")
      << QStringLiteral("定期通報時間=168") << QStringLiteral("識別コード=");
    for (int n = 1; n <= 12; ++n) l << QStringLiteral("接点メッセージ%1=ﾃｽﾄ%1　漢字＝=;[x]").arg(n);
    for (int n = 1; n <= 6; ++n) l << QStringLiteral("センター番号%1=D1*2#%1E").arg(n);
    return l;
}

class SettingsFileTest : public ::testing::Test {
protected:
    // Opens path into record_ for type_ as the main window does: 0, or -1 with the box a
    // failure shows.
    int16_t Load(const QString& path) {
        // A failure leads to -1 with or without a box. In these tests a wrong model and an unknown
        // type show one, while missing files, bad values and files without settings do not.
        const SettingsLoad loaded = LoadSettings(path, type_, record_);
        if (SettingsLoadHasBox(loaded))
            ui_.MessageBox(SettingsLoadBoxTitle(), SettingsLoadText(loaded), MsgIcon::Information, MsgButtons::Ok);
        return loaded == SettingsLoad::Loaded ? 0 : -1;
    }
    // Saves record_ to path as the main window does: the question first (unless
    // withoutAsking), whose No empties path. 0 when written.
    int16_t Save(QString& path, bool withoutAsking) {
        // Overwrite stays the mode when no question was asked, either on request or because
        // OverwriteQuestion had none to give. Confirmed is passed only after a Yes, and the title
        // of the progress copy differs between the two.
        SaveMode mode = SaveMode::Overwrite;
        if (!withoutAsking) {
            if (const std::optional<SaveQuestion> q = OverwriteQuestion(path)) {
                if (ui_.MessageBox(q->title, q->text, MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes) {
                    // Both a No and a failed save return -1; the emptied path is how the caller
                    // tells them apart.
                    path.clear();
                    return -1;
                }
                mode = SaveMode::Confirmed;
            }
        }
        return SaveSettings(path, record_, mode, copy_).outcome == SettingsSave::Written ? 0 : -1;
    }

    TempProgramFolder folder_{false};
    ScriptedUi ui_;
    // Declared after ui_, so it is destroyed first and never outlives the object it refers to.
    ScopedUi scoped_{ui_};
    int16_t type_ = DEVICE_TYPE_A;
    SettingsRecord record_ = DefaultSetting(DEVICE_TYPE_A);
    // Routes the save's copying through the scripted interface, where a test can count the copies,
    // read their titles or make them fail.
    const FileCopy copy_ = [this](const QString& from, const QString& to, const QString& title) {
        return ui_.CopyFileWithProgress(from, to, title);
    };
};

TEST_F(SettingsFileTest, KeyTableHas74DistinctKeysInFileOrder) {
    const auto& keys = SettingsFileKeys();
    ASSERT_EQ(keys.size(), size_t{kSettingsFileKeyCount});
    // A set drops duplicates, so two equal keys would make its size fall below the key count.
    QSet<QString> names;
    for (const auto& k : keys) names.insert(k.key);
    EXPECT_EQ(names.size(), kSettingsFileKeyCount);
    const QStringList lines = RichLines();
    ASSERT_EQ(lines.size(), kSettingsFileKeyCount + 1);
    for (int i = 0; i < kSettingsFileKeyCount; ++i)
        EXPECT_EQ(lines[i + 1].section(QLatin1Char('='), 0, 0), keys[static_cast<size_t>(i)].key) << i;
}

TEST_F(SettingsFileTest, FixtureLoadsAndSavesByteForByte) {
    const QByteArray fixture = Cp932Lines(RichLines());
    // The bytes themselves: "[設定]" CR LF in CP932, half-width kana as single bytes.
    ASSERT_TRUE(fixture.startsWith(QByteArray("\x5B\x90\xDD\x92\xE8\x5D\r\n")));
    // The literal is split before the digit 1 because the hex escape would otherwise take it in as
    // a further digit.
    ASSERT_TRUE(fixture.contains(QByteArray("=\xC3\xBD\xC4" "1\x81\x40")));
    const QString path = folder_.file(QStringLiteral("rich.INI"));
    WriteBytes(path, fixture);

    ASSERT_EQ(Load(path), 0);
    EXPECT_TRUE(record_ == RichRecord());
    EXPECT_EQ(type_, DEVICE_TYPE_A);  // the caller switches the type

    QString out = folder_.file(QStringLiteral("out.INI"));
    ASSERT_EQ(Save(out, false), 0);
    // Passes only if the save keeps the key order, the number and boolean spellings and the line
    // ends of the fixture. The new file name means no question and no copy, which the next check
    // confirms.
    EXPECT_EQ(ReadBytes(out), fixture);
    EXPECT_TRUE(ui_.calls().empty());
}

TEST_F(SettingsFileTest, DefaultsSaveAndReadBackEqual) {
    type_ = DEVICE_TYPE_D;
    record_ = DefaultSetting(type_);
    const SettingsRecord saved = record_;
    QString path = folder_.file(QStringLiteral("d.INI"));
    ASSERT_EQ(Save(path, true), 0);
    const QByteArray bytes = ReadBytes(path);
    // The line break in front ties the match to a whole line, so a longer key with the same ending
    // cannot satisfy it.
    EXPECT_TRUE(bytes.contains(cp932::Encode(QStringLiteral("\r\n電話番号1=\r\n"))));
    EXPECT_TRUE(bytes.contains(cp932::Encode(QStringLiteral("\r\n識別コード=テスト\r\n"))));
    EXPECT_TRUE(bytes.endsWith(cp932::Encode(QStringLiteral("\r\nセンター番号6=\r\n"))));
    // One line break for the section and one for each key, 75 in all, so there are no blank lines
    // or extra ones.
    EXPECT_EQ(bytes.count("\r\n"), kSettingsFileKeyCount + 1);
    // Fills the record with other values first; otherwise a load that did nothing would pass.
    record_ = RichRecord();
    ASSERT_EQ(Load(path), 0);
    EXPECT_TRUE(record_ == saved);
}

TEST_F(SettingsFileTest, LoadResultsAndMessages) {
    const QString notKavrin = QStringLiteral("指定されたファイルは、Kavrin 500 の設定ファイルではありません。");
    struct Case {
        const char* name;
        QStringList lines;  // empty list: a 0-byte file
        int16_t result;
        QString message;
        int16_t model;      // after success
    };
    // A missing key falls back to the default, but a key whose value cannot be read fails the
    // whole load: an empty number is an error, although an empty text is allowed. 40000 is refused
    // because it exceeds 32767, the largest 16-bit signed value. A model key outside the [設定]
    // section does not count. Model 7 is the one case here that shows a box.
    const Case cases[] = {
        {"empty file", {}, -1, {}, 0},
        {"no settings section", {QStringLiteral("[他]"), QStringLiteral("Kavrin の機種=6")}, -1, {}, 0},
        {"no settings key", {QStringLiteral("[設定]"), QStringLiteral("色=赤")}, -1, {}, 0},
        {"no model key", {QStringLiteral("[設定]"), QStringLiteral("定期通報時間=12")}, 0, {}, DEVICE_TYPE_A},
        {"D type file", {QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=6")}, 0, {}, DEVICE_TYPE_D},
        {"model 7", {QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=7")}, -1, notKavrin, 0},
        {"bad boolean", {QStringLiteral("[設定]"), QStringLiteral("停電通報=Yes")}, -1, {}, 0},
        {"bad integer", {QStringLiteral("[設定]"), QStringLiteral("ダイヤル種別=abc")}, -1, {}, 0},
        {"empty long", {QStringLiteral("[設定]"), QStringLiteral("停電判定時間=")}, -1, {}, 0},
        {"integer out of range", {QStringLiteral("[設定]"), QStringLiteral("リダイヤル回数=40000")}, -1, {}, 0},
    };
    const QString path = folder_.file(QStringLiteral("case.INI"));
    for (const Case& c : cases) {
        ui_.clear();
        // Reset for each case, so that a failed load can be shown to have left every field as it
        // was.
        record_ = RichRecord();
        WriteBytes(path, c.lines.isEmpty() ? QByteArray() : Cp932Lines(c.lines));
        EXPECT_EQ(Load(path), c.result) << c.name;
        const auto boxes = ui_.messageBoxes();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(boxes.empty()) << c.name;
        } else {
            ASSERT_EQ(boxes.size(), 1u) << c.name;
            EXPECT_EQ(boxes[0].title, QStringLiteral("設定ファイル読み込みエラー"));
            EXPECT_EQ(boxes[0].text, c.message);
            EXPECT_EQ(boxes[0].icon, MsgIcon::Information);
            EXPECT_EQ(boxes[0].buttons, MsgButtons::Ok);
        }
        if (c.result == 0) {
            // The expected record is the defaults of the type asked for, changed only by what the
            // case's lines set.
            SettingsRecord expected;
            expected = DefaultSetting(type_);
            expected.Model = c.model;
            // Tied to the case by its name text, so renaming that case means changing this line
            // too.
            if (QString(c.name) == QLatin1String("no model key")) expected.RegularTime = 12;
            EXPECT_TRUE(record_ == expected) << c.name;
        } else {
            EXPECT_TRUE(record_ == RichRecord()) << c.name;
        }
    }
}

TEST_F(SettingsFileTest, LoadRefusesMissingPathsAndUnknownType) {
    record_ = RichRecord();
    EXPECT_EQ(Load(folder_.file(QStringLiteral("none.INI"))), -1);
    EXPECT_EQ(Load(folder_.path()), -1);
    EXPECT_EQ(Load(QString()), -1);
    // A file too large to be read whole is not taken for one without keys.
    const QString huge = folder_.file(QStringLiteral("huge.INI"));
    // The file starts with a valid model key, so accepting its beginning would return success and
    // give the size limit away.
    WriteBytes(huge, Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=6")}));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(qint64{33} * 1024 * 1024));
    }
    EXPECT_EQ(Load(huge), -1);
    EXPECT_TRUE(record_ == RichRecord());
    EXPECT_TRUE(ui_.calls().empty());

    const QString path = folder_.file(QStringLiteral("a.INI"));
    WriteBytes(path, Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=5")}));
    // The file is a good one; the load fails because 0 is not a type it has defaults for, and that
    // failure has its own box text.
    type_ = 0;
    EXPECT_EQ(Load(path), -1);
    const auto boxes = ui_.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("設定ファイル読み込みエラー"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("指定されたファイルは、本ソフトウェアの設定ファイルではありません。"));
    EXPECT_TRUE(record_ == RichRecord());
}

// The load says what went wrong and shows nothing; the record given is changed only by a load
// that succeeds.
TEST_F(SettingsFileTest, ExplicitLoadSaysWhatWentWrong) {
    const QString huge = folder_.file(QStringLiteral("huge.INI"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(qint64{33} * 1024 * 1024));
    }
    // d.INI serves three cases: a good load, a path that wrongly uses it as a folder, and a load
    // with type 0.
    WriteBytes(folder_.file(QStringLiteral("d.INI")), Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=6")}));
    WriteBytes(folder_.file(QStringLiteral("7.INI")), Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=7")}));
    WriteBytes(folder_.file(QStringLiteral("bad.INI")), Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("停電通報=Yes")}));
    // The reason's start: the system's own text follows in the locale's language.
    const struct { QString path; int16_t type; SettingsLoad result; QString reason; } cases[] = {
        {folder_.file(QStringLiteral("d.INI")), DEVICE_TYPE_A, SettingsLoad::Loaded, QString()},
        {folder_.file(QStringLiteral("none.INI")), DEVICE_TYPE_A, SettingsLoad::NoFile,
         QStringLiteral("指定されたファイルが見つかりません（ファイルまたはフォルダがありません: ")},
        {folder_.file(QStringLiteral("d.INI/x.INI")), DEVICE_TYPE_A, SettingsLoad::NoFile,
         QStringLiteral("指定されたファイルが見つかりません（パスの途中にフォルダでないものがあります: ")},
        {folder_.path(), DEVICE_TYPE_A, SettingsLoad::NoFile, QStringLiteral("指定されたパスはフォルダです。")},
        {QStringLiteral("/dev/null"), DEVICE_TYPE_A, SettingsLoad::NoFile,
         QStringLiteral("指定されたパスは通常のファイルではありません。")},
        {folder_.file(QStringLiteral("d.INI")), 0, SettingsLoad::NoType,
         QStringLiteral("指定されたファイルは、本ソフトウェアの設定ファイルではありません。")},
        {huge, DEVICE_TYPE_A, SettingsLoad::Unreadable,
         QStringLiteral("指定されたファイルを読み込めません（ファイルが大きすぎます: ")},
        {folder_.file(QStringLiteral("bad.INI")), DEVICE_TYPE_D, SettingsLoad::BadValue,
         QStringLiteral("指定されたファイルに、読み込めない値があります（停電通報=Yes）。")},
        {folder_.file(QStringLiteral("7.INI")), DEVICE_TYPE_A, SettingsLoad::NotKv500,
         QStringLiteral("指定されたファイルは、Kavrin 500 の設定ファイルではありません（Kavrin の機種=7）。")},
    };
    for (const auto& c : cases) {
        SettingsRecord record = RichRecord();
        SettingsLoadDetail detail;
        EXPECT_EQ(LoadSettings(c.path, c.type, record, &detail), c.result) << c.path.toStdString();
        EXPECT_EQ(SettingsLoadText(c.result).isEmpty(), c.result == SettingsLoad::Loaded);
        const QString reason = SettingsLoadReason(c.result, detail);
        // A failure's reason must be a complete sentence that ends in a full stop. For Loaded both
        // compared parts are empty, which any text satisfies.
        EXPECT_TRUE(reason.startsWith(c.reason) && reason.endsWith(c.reason.isEmpty() ? QString() : QStringLiteral("。")))
            << reason.toStdString();
        if (c.result == SettingsLoad::Loaded) {
            SettingsRecord expected = DefaultSetting(c.type);
            expected.Model = DEVICE_TYPE_D;
            EXPECT_TRUE(record == expected);
        } else {
            EXPECT_TRUE(record == RichRecord()) << c.path.toStdString();
        }
    }
    EXPECT_TRUE(ui_.calls().empty());
}

class SettingsSaveTest : public SettingsFileTest {
protected:
    // Runs after the const members below are built, so the paths and bytes are ready to use. Each
    // test starts with a target and a backup whose contents differ, which shows which file was
    // copied where.
    void SetUp() override {
        SettingsFileTest::SetUp();
        record_ = RichRecord();
        WriteBytes(target_, old_);
        WriteBytes(backup_, earlier_);
    }
    // Picks the copies out of all recorded calls, in order. The list is a copy and stays usable
    // after ui_ is cleared.
    std::vector<ScriptedUi::Call> copies() const {
        std::vector<ScriptedUi::Call> out;
        for (const auto& c : ui_.calls())
            if (c.kind == ScriptedUi::Kind::CopyFile) out.push_back(c);
        return out;
    }

    const QString target_ = folder_.file(QStringLiteral("設定.INI"));
    const QString backup_ = folder_.file(QStringLiteral("backup.ini"));
    // Holds a key and a section the program does not write. As the saved file must equal
    // RichLines() exactly, they are dropped on saving and survive only in the backup.
    const QByteArray old_ = Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("識別コード=古い"),
                                        QStringLiteral("古いキー=1"), QStringLiteral("[他]"), QStringLiteral("x=1")});
    const QByteArray earlier_ = QByteArray("earlier backup\r\n");
};

TEST_F(SettingsSaveTest, OverwriteKeepsOldContentsInBackup) {
    // On Unix Qt reports the current user's rights besides the owner's, so both sets are listed
    // for the comparison after the save to match.
    const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                       QFileDevice::WriteUser | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(target_, perms));
    QString path = target_;
    ASSERT_EQ(Save(path, true), 0);
    EXPECT_EQ(QFile::permissions(target_), perms);
    EXPECT_EQ(path, target_);
    EXPECT_EQ(ReadBytes(target_), Cp932Lines(RichLines()));
    EXPECT_EQ(ReadBytes(backup_), old_);
    EXPECT_TRUE(ui_.messageBoxes().empty());
    const auto c = copies();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].title, QStringLiteral("設定ファイルのバックアップ"));
    EXPECT_EQ(c[0].text, target_);
    EXPECT_TRUE(c[0].extra.startsWith(backup_ + QLatin1Char('.'))) << c[0].extra.toStdString();  // then put in its place
    // Hidden files are listed too, so a temporary file left behind by the save or the backup would
    // be found.
    QStringList left = QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("backup.ini"), QStringLiteral("設定.INI")}));
}

TEST_F(SettingsSaveTest, AskedOverwriteYesAndNo) {
    const QString question = QStringLiteral("既に ") + target_ + QStringLiteral(" は存在します。\r\n上書きしますか？");

    QString path = target_;
    // The answer has to be queued before Save, which asks for it during the call.
    ui_.QueueAnswer(MsgAnswer::No);
    EXPECT_EQ(Save(path, false), -1);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(ReadBytes(target_), old_);
    EXPECT_EQ(ReadBytes(backup_), earlier_);
    EXPECT_TRUE(copies().empty());

    // Drops the question recorded for the No, so that exactly one box is expected below. The path
    // is set again because the No emptied it.
    ui_.clear();
    path = target_;
    ui_.QueueAnswer(MsgAnswer::Yes);
    ASSERT_EQ(Save(path, false), 0);
    const auto boxes = ui_.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("設定ファイルの保存"));
    EXPECT_EQ(boxes[0].text, question);
    EXPECT_EQ(boxes[0].icon, MsgIcon::Question);
    EXPECT_EQ(boxes[0].buttons, MsgButtons::YesNo);
    ASSERT_EQ(copies().size(), 1u);
    EXPECT_EQ(copies()[0].title, QStringLiteral("設定ファイルの書き込み"));
    EXPECT_EQ(ReadBytes(backup_), old_);
    EXPECT_EQ(ReadBytes(target_), Cp932Lines(RichLines()));
}

// A save's outcome is a value; the save asks nothing. The question to ask first is there only
// for an existing regular file.
TEST_F(SettingsSaveTest, ExplicitSaveSaysWrittenOrFailed) {
    SettingsRecord record = DefaultSetting(DEVICE_TYPE_A);
    const std::optional<SaveQuestion> question = OverwriteQuestion(target_);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->title, QStringLiteral("設定ファイルの保存"));
    EXPECT_EQ(question->text, QStringLiteral("既に ") + target_ + QStringLiteral(" は存在します。\r\n上書きしますか？"));

    SettingsSave saved = SaveSettings(target_, record, SaveMode::Overwrite, copy_);
    EXPECT_EQ(saved.outcome, SettingsSave::Written);
    SettingsRecord back;
    // Loaded for type D although a type A record was saved, so equality depends on the file and
    // not on the defaults of the type given.
    ASSERT_EQ(LoadSettings(target_, DEVICE_TYPE_D, back), SettingsLoad::Loaded);
    EXPECT_TRUE(back == record);
    EXPECT_TRUE(record_ == RichRecord());  // the record given was written
    EXPECT_TRUE(ui_.messageBoxes().empty());

    const QString dir = folder_.file(QStringLiteral("dir.INI"));
    ASSERT_TRUE(QDir().mkdir(dir));
    // An empty path, a folder and a file in a missing folder give no question to ask, and even
    // Confirmed does not force the save through.
    for (const QString& path : {QString(), dir, folder_.file(QStringLiteral("none/x.INI"))}) {
        EXPECT_FALSE(OverwriteQuestion(path)) << path.toStdString();
        saved = SaveSettings(path, record, SaveMode::Confirmed, copy_);
        EXPECT_EQ(saved.outcome, SettingsSave::Failed) << path.toStdString();
        EXPECT_FALSE(saved.reason.isEmpty()) << path.toStdString();
    }
    ui_.SetCopyFails(true);
    saved = SaveSettings(target_, record, SaveMode::Overwrite, copy_);
    EXPECT_EQ(saved.outcome, SettingsSave::Failed);
    EXPECT_TRUE(saved.reason.contains(BackupFilePath()));
    // Without a copy of its own the save copies plainly.
    ui_.clear();
    // The failed save just before must not have altered the target, so these are still the bytes
    // of the first save.
    const QByteArray before = ReadBytes(target_);
    EXPECT_EQ(SaveSettings(target_, RichRecord(), SaveMode::Overwrite).outcome, SettingsSave::Written);
    EXPECT_EQ(ReadBytes(backup_), before);
    EXPECT_TRUE(ui_.calls().empty());
}

TEST_F(SettingsSaveTest, NewNameLeavesBackupAlone) {
    QString path = folder_.file(QStringLiteral("新規.INI"));
    // Asking is allowed here, but with no file under that name there is nothing to ask about and
    // nothing to back up.
    ASSERT_EQ(Save(path, false), 0);
    EXPECT_EQ(ReadBytes(path), Cp932Lines(RichLines()));
    EXPECT_TRUE(QFile::permissions(path).testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(ReadBytes(backup_), earlier_);
    EXPECT_TRUE(ui_.calls().empty());
}

TEST_F(SettingsSaveTest, FailuresNeverLoseTheOldContents) {
    // Backup copy refused: the original stays.
    ui_.SetCopyFails(true);
    // The target has to stay when its backup cannot be made, as it is then the sole copy of the
    // old settings.
    QString path = target_;
    EXPECT_EQ(Save(path, true), -1);
    EXPECT_EQ(ReadBytes(target_), old_);
    ui_.SetCopyFails(false);

    // A directory is neither asked about nor touched.
    const QString dir = folder_.file(QStringLiteral("dir.INI"));
    ASSERT_TRUE(QDir().mkdir(dir));
    // Asking is left on for the folder and the missing path, so a wrongly raised question would
    // appear in the check for message boxes below.
    path = dir;
    EXPECT_EQ(Save(path, false), -1);
    EXPECT_TRUE(QFileInfo(dir).isDir());

    // A folder that does not exist: the write fails and is reported as a failure.
    path = folder_.file(QStringLiteral("none/x.INI"));
    EXPECT_EQ(Save(path, false), -1);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(ui_.messageBoxes().empty());

    // backup.ini itself as the settings file: replaced whole, never deleted first.
    path = backup_;
    // Target and backup are the same file here. The new settings must be what remains, so no
    // backup step may put the earlier text back over them.
    ASSERT_EQ(Save(path, true), 0);
    EXPECT_EQ(ReadBytes(backup_), Cp932Lines(RichLines()));
}

}  // namespace
