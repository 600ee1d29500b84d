// Settings files as editors leave them: CP932 or UTF-8, CR LF, CR or LF, a Ctrl-Z at the end;
// and files that hold no settings, refused with the reason.
#include "app/Cli.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsFileProbe.h"

#include "tests/support/TestSupport.h"
#include "util/Cp932.h"

#include <QFile>
#include <QStringDecoder>

#include <gtest/gtest.h>

namespace {

// Texts in kanji, kana and half-width kana, and a destination the check refuses.
SettingsRecord JapaneseRecord() {
    // Starts from the type D defaults although the tests load over type A, so a field the load
    // failed to take from the file shows up wherever the two defaults differ.
    SettingsRecord r = DefaultSetting(DEVICE_TYPE_D);
    r.TelType[1] = 1;
    // The hyphens are what the check command refuses: the first is the third character of
    // 03-1234-5678, and the expected message names that position.
    r.TelNum[1] = QStringLiteral("03-1234-5678");
    r.TelType[2] = 2;
    r.TelNum[2] = QStringLiteral("09012345678");
    r.CenterCmd[2] = QStringLiteral("D1*2#E");
    r.IdCode = QStringLiteral("ﾋﾞﾙ1");
    r.Message[1] = QStringLiteral("火事です　ｶｼﾞ");
    // The semicolon and the brackets sit inside a value. They must come back as text and must not
    // be read as a comment or a section.
    r.Message[2] = QStringLiteral("停電＝復旧;[x]");
    return r;
}

class SettingsEncodings : public ::testing::Test {
protected:
    QString Put(const QString& name, const QByteArray& bytes) const {
        const QString path = folder_.file(name);
        WriteBytes(path, bytes);
        return path;
    }
    // The reference bytes come from the program's own save, not from a typed copy. Any file of an
    // earlier call is removed first, so the save meets a new name. The outcome is checked with
    // EXPECT because GoogleTest's ASSERT macros cannot be used in a function that returns a value.
    QByteArray Cp932Bytes(const SettingsRecord& record) const {
        const QString path = folder_.file(QStringLiteral("written.INI"));
        QFile::remove(path);
        EXPECT_EQ(SaveSettings(path, record, SaveMode::Overwrite).outcome, SettingsSave::Written);
        return ReadBytes(path);
    }

    TempProgramFolder folder_;
};

TEST_F(SettingsEncodings, SameSettingsWhateverTheEncodingAndLineEnds) {
    const SettingsRecord record = JapaneseRecord();
    const QByteArray crlf = Cp932Bytes(record);
    const QString text = cp932::Decode(crlf);
    // QString::replace changes the string it is called on, so both lambdas take their text by
    // value. That leaves text with CR LF for the cases that still need it.
    const auto lf = [](QString t) { return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); };
    const auto cr = [](QString t) { return t.replace(QStringLiteral("\r\n"), QStringLiteral("\r")); };
    const struct { const char* name; QByteArray bytes; IniEncoding encoding; } cases[] = {
        {"cp932-crlf.INI", crlf, IniEncoding::Cp932},
        {"cp932-lf.INI", cp932::Encode(lf(text)), IniEncoding::Cp932},
        {"cp932-cr.INI", cp932::Encode(cr(text)), IniEncoding::Cp932},
        {"utf8.INI", lf(text).toUtf8(), IniEncoding::Utf8},
        {"utf8-bom.INI", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), IniEncoding::Utf8},
        {"cp932-ctrlz.INI", crlf + '\x1A', IniEncoding::Cp932},
        // A comment takes no part: a byte CP932 cannot read there is no loss.
        {"cp932-comment.INI", QByteArray("; \x81\x20\r\n") + crlf, IniEncoding::Cp932},
        {"utf8-lf-ctrlz.INI", lf(text).toUtf8() + '\x1A', IniEncoding::Utf8},
    };
    // These two runs on the plain CP932 file are the yardstick for each case below. The image run
    // must succeed, while the check run must fail on the hyphen, so its Japanese message is
    // compared across encodings as well.
    const CliRun image = RunCliCaptured({QStringLiteral("image"), Put(QStringLiteral("base.INI"), crlf)});
    const CliRun check = RunCliCaptured({QStringLiteral("check"), Put(QStringLiteral("base.INI"), crlf)});
    ASSERT_EQ(image.rc, kCliOk) << image.err.toStdString();
    ASSERT_TRUE(image.out.startsWith(QStringLiteral("END ")));
    ASSERT_EQ(check.rc, kCliError);
    ASSERT_TRUE(check.out.contains(QStringLiteral("通報先1：電話番号に使用できない文字「-」(3文字目) があります。"))) << check.out.toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Put(QString::fromUtf8(c.name), c.bytes);
        // The type A defaults differ from the record, so equality afterwards cannot come from a
        // load that left the argument alone.
        SettingsRecord loaded = DefaultSetting(DEVICE_TYPE_A);
        SettingsLoadDetail detail;
        // The text after << is evaluated only when the assertion fails, so the second load in it
        // costs nothing in a passing run.
        ASSERT_EQ(LoadSettings(path, DEVICE_TYPE_A, loaded, &detail), SettingsLoad::Loaded) << SettingsLoadReason(LoadSettings(path, DEVICE_TYPE_A, loaded, &detail), detail).toStdString();
        EXPECT_TRUE(loaded == record);
        EXPECT_EQ(detail.encoding, c.encoding);
        EXPECT_TRUE(detail.missing.isEmpty());
        const CliRun i = RunCliCaptured({QStringLiteral("image"), path});
        EXPECT_EQ(i.rc, image.rc);
        EXPECT_EQ(i.out, image.out);
        const CliRun k = RunCliCaptured({QStringLiteral("check"), path});
        EXPECT_EQ(k.rc, check.rc);
        EXPECT_EQ(k.out, check.out);
        EXPECT_EQ(k.err, check.err);
    }
}

// Saved again, a UTF-8 file is CP932 with CR LF as the program always writes, and backup.ini
// holds the UTF-8 original.
TEST_F(SettingsEncodings, SavedUtf8FileComesBackAsCp932WithTheOriginalInTheBackup) {
    const SettingsRecord record = JapaneseRecord();
    // This array has the same name as the namespace. cp932::Decode still works in the next line
    // because a name before :: is looked up among namespaces and types, not variables.
    const QByteArray cp932 = Cp932Bytes(record);
    const QByteArray utf8 = cp932::Decode(cp932).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8();
    const QString path = Put(QStringLiteral("utf8.INI"), utf8);
    SettingsRecord loaded;
    // The input differs from the program's own form in encoding and in line ends, so the byte
    // comparison after the save proves that both were changed back.
    ASSERT_EQ(LoadSettings(path, DEVICE_TYPE_A, loaded), SettingsLoad::Loaded);
    ASSERT_EQ(SaveSettings(path, loaded, SaveMode::Overwrite).outcome, SettingsSave::Written);
    EXPECT_EQ(ReadBytes(path), cp932);
    EXPECT_EQ(ReadBytes(BackupFilePath()), utf8);
    EXPECT_TRUE(SavedAsCp932Note(path, path).contains(BackupFilePath()));
}

// A character CP932 cannot hold, or holds only as another one, stops the save before the file
// or the backup changes, naming the key and the character.
TEST_F(SettingsEncodings, UnsavableCharacterStopsTheSaveBeforeAnythingIsWritten) {
    const QString path = Put(QStringLiteral("site.INI"), Cp932Bytes(JapaneseRecord()));
    const QByteArray before = ReadBytes(path);
    // A short marker takes the place of a backup. A save that got as far as replacing the backup
    // before failing would overwrite it and be caught.
    WriteBytes(BackupFilePath(), "earlier");
    // The first case puts two good characters before the bad one, and U+1F525 takes two UTF-16
    // units in a QString yet must be named as one character. In the third case the tilde passes,
    // and the yen sign is refused because it would come back as a backslash.
    const struct { QString text; const char* says; } cases[] = {
        {QStringLiteral("火事\U0001F525"), "接点メッセージ3 の「\U0001F525」(U+1F525) は Shift_JIS (CP932) で保存できない文字です。"},
        {QStringLiteral("Ünter"), "接点メッセージ3 の「Ü」(U+00DC) は Shift_JIS (CP932) で保存できない文字です。"},
        {QStringLiteral("~¥"), "接点メッセージ3 の「¥」(U+00A5) は Shift_JIS (CP932) で保存すると「\\」(U+005C) に変わります。"},
    };
    for (const auto& c : cases) {
        SettingsRecord record = JapaneseRecord();
        record.Message[3] = c.text;
        const SettingsSave saved = SaveSettings(path, record, SaveMode::Overwrite);
        EXPECT_EQ(saved.outcome, SettingsSave::Failed);
        EXPECT_TRUE(saved.reason.startsWith(QString::fromUtf8(c.says))) << saved.reason.toStdString();
        // All cases save to the same path, so each one also relies on the case before it having
        // left the file as it was.
        EXPECT_EQ(ReadBytes(path), before);
        EXPECT_EQ(ReadBytes(BackupFilePath()), QByteArray("earlier"));
    }
}

// Bad input is refused with the reason, after reading at most a few megabytes.
TEST_F(SettingsEncodings, FilesWithoutSettingsTextAreRefusedWithTheReason) {
    const QByteArray section = cp932::Encode(QStringLiteral("[設定]\r\n"));
    const QByteArray key = cp932::Encode(QStringLiteral("電話番号1=0312345678\r\n"));
    const QByteArray utf8Key = QStringLiteral("電話番号2=0312345678\r\n").toUtf8();
    const QString huge = folder_.file(QStringLiteral("huge.INI"));
    // The huge file begins with a good section and key, so nothing but its size can be the reason
    // for refusing it.
    WriteBytes(huge, section + key);
    {
        // The inner block closes the file before the load opens it.
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.resize(qint64{100} * 1024 * 1024));
    }
    const struct { const char* name; QByteArray bytes; const char* reason; } cases[] = {
        {"empty.INI", "", "ファイルが空です（[設定] セクションがありません）。"},
        {"ctrlz.INI", "\x1A", "ファイルが空です（[設定] セクションがありません）。"},
        {"bom-bad.INI", QByteArray("\xEF\xBB\xBF") + QStringLiteral("[設定]\n").toUtf8() + key,
         "UTF-8 の BOM がありますが、2 行目に UTF-8 として正しくないバイトがあります。"},
        {"cp932-then-utf8.INI", section + key + utf8Key, "Shift_JIS (CP932) と UTF-8 が混ざっています（3 行目が UTF-8 です）。"},
        {"utf8-then-cp932.INI", QStringLiteral("[設定]\r\n").toUtf8() + utf8Key + key,
         "3 行目に UTF-8 として正しくないバイトがあります（Shift_JIS (CP932) と UTF-8 が混ざっている可能性があります）。"},
        {"unreadable-cp932.INI", section + cp932::Encode(QStringLiteral("; メモ\r\n識別コード=")) + QByteArray("\x81\x20\r\n"),
         "3 行目に Shift_JIS (CP932) として読めないバイトがあります。"},
        {"binary.INI", QByteArray("\x7F" "ELF\x02\x01\x01\0\0\0", 10), "テキストファイルではありません（8 バイト目に NUL 文字があります）。"},
        {"utf16.INI", QByteArray("\xFF\xFE[\0", 4) + QStringLiteral("設定]").toUtf8(), "文字コードが UTF-16 です。"},
        {"euc.INI", QByteArray("[\xC0\xDF\xC4\xEA]\n"), "[設定] セクションがありません。文字コードが Shift_JIS (CP932) でも UTF-8 でもない可能性があります。"},
        {"ascii.INI", QByteArray("[Settings]\nTel1=0312345678\n"), "[設定] セクションがありません。"},
        {"no-keys.INI", section + cp932::Encode(QStringLiteral("電話番号 1=0312345678\r\n")),
         "[設定] セクションに設定の項目がひとつもありません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Put(QString::fromUtf8(c.name), c.bytes);
        // A filled record goes in, so the last check of the loop shows that a refused load writes
        // none of its fields.
        SettingsRecord record = JapaneseRecord();
        SettingsLoadDetail detail;
        EXPECT_EQ(LoadSettings(path, DEVICE_TYPE_A, record, &detail), SettingsLoad::NoSettings);
        EXPECT_TRUE(SettingsLoadReason(SettingsLoad::NoSettings, detail).startsWith(QString::fromUtf8(c.reason)))
            << SettingsLoadReason(SettingsLoad::NoSettings, detail).toStdString();
        EXPECT_TRUE(record == JapaneseRecord());
    }
    SettingsRecord record;
    SettingsLoadDetail detail;
    // Checked outside the table because the size gives the outcome Unreadable, where the other
    // files give NoSettings.
    EXPECT_EQ(LoadSettings(huge, DEVICE_TYPE_A, record, &detail), SettingsLoad::Unreadable);
    EXPECT_TRUE(SettingsLoadReason(SettingsLoad::Unreadable, detail).contains(QStringLiteral("ファイルが大きすぎます")));
}

// The rule that finds a UTF-8 line in a CP932 file rests on this: no key the program writes,
// followed by anything, is valid UTF-8.
TEST_F(SettingsEncodings, NoCp932KeyLineIsValidUtf8) {
    for (const SettingsFileKey& k : SettingsFileKeys()) {
        const QByteArray line = cp932::Encode(k.key + QLatin1Char('='));
        // The tails are UTF-8 continuation bytes, the ones that could complete a sequence left
        // open before them. A new key made of ASCII alone would fail here, since its bytes are
        // valid UTF-8.
        for (const QByteArray& tail : {QByteArray(), QByteArray("\x80"), QByteArray("\xA0\x80"), QByteArray("\xBF\xBF\xBF")}) {
            // Stateless makes a sequence cut off at the end count as an error instead of being
            // kept for a next call. A new decoder for each line starts with no error set.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            // decode() returns an object that does its work when converted to QString. Without
            // this variable nothing would be decoded and hasError() would stay false.
            const QString ignored = decoder.decode(line + tail);
            EXPECT_TRUE(decoder.hasError()) << k.key.toStdString();
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString ignored = decoder.decode(cp932::Encode(QStringLiteral("[設定]")));
    EXPECT_TRUE(decoder.hasError());
}

}  // namespace
