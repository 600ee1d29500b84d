/*
 * Runs the check, image and write commands in this process and compares exit code, output and
 * error text with the expected Japanese messages. The settings files come from the A type's
 * defaults with chosen lines replaced or cut out, so a finding can be traced to the line that was
 * changed. What check finds wrong in the values is expected on the output; files that cannot be
 * loaded, missing keys and the warnings of image and write are expected on the error stream. No
 * device is attached, so the error text has to tell whether write got as far as its port.
 */
#include "app/Cli.h"

#include "settings/SettingsFile.h"
#include "tests/support/TestSupport.h"
#include "util/Cp932.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using Result = CliRun;

class CliCheckTest : public ::testing::Test {
protected:
    static Result Run(const QStringList& args) { return RunCliCaptured(args); }
    // A complete settings file of the A type's defaults with keys set to other values.
    QString Write(const char* name, const QStringList& keys) const {
        const QString path = folder_.file(QString::fromUtf8(name));
        // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not
        // compile in a function returning QString.
        EXPECT_EQ(SaveSettings(path, DefaultSetting(DEVICE_TYPE_A), SaveMode::Overwrite).outcome, SettingsSave::Written);
        QStringList lines = cp932::Decode(ReadBytes(path)).split(QStringLiteral("\r\n"));
        // Text ending in CR LF splits into one element too many: "a\r\nb\r\n" gives a, b and an
        // empty string. The empty one goes; a file without the final line break would lose a real
        // line here.
        lines.removeLast();
        // A line is replaced when its whole key, the part before the first '=', is equal. A key
        // that the saved file does not have is not added and raises no failure, so keys must be
        // spelled exactly as SaveSettings writes them.
        for (const QString& k : keys)
            for (QString& line : lines)
                if (line.section(QLatin1Char('='), 0, 0) == k.section(QLatin1Char('='), 0, 0)) line = k;
        WriteBytes(path, Cp932Lines(lines));
        return path;
    }

    TempProgramFolder folder_;
};

// No button to press on a command line.
const QString kExpected = QStringLiteral(
    "以下の内容に誤りがあります\n\n"
    "通報先1：電話番号に使用できない文字「-」(3文字目) があります。\n"
    "通報先3：携帯メールセンターを設定してください。\n"
    "入力１ ON：使用できない文字「ｶ」(3文字目) があります。\n");
const QString kDefaultCodeWarning =
    QStringLiteral("警告: 識別コードが初期値の「テスト」のままです。メッセージの前に「テスト」と送られます。\n");

// Three faults, in the order kExpected lists them: '-' is the third character of 03-1234-5678,
// recipient 3 has type 2 but no centre number, and ｶ is the third character of 火事ｶｼﾞ. Recipient 1
// gets its centre D9 so that only its telephone number is at fault.
QStringList FaultyKeys() {
    return {QStringLiteral("通報種別1=1"), QStringLiteral("電話番号1=03-1234-5678"), QStringLiteral("センター番号1=D9"),
            QStringLiteral("通報種別3=2"), QStringLiteral("電話番号3=09012345678"), QStringLiteral("接点メッセージ1=火事ｶｼﾞ")};
}

TEST_F(CliCheckTest, CheckPrintsTheBoxTextAndFails) {
    const Result r = Run({QStringLiteral("check"), Write("bad.INI", FaultyKeys())});
    EXPECT_EQ(r.rc, kCliError);
    // The whole output is compared: the faults, a blank line, then the warning. A change in
    // wording or order fails here.
    EXPECT_EQ(r.out, kExpected + QStringLiteral("\n") + kDefaultCodeWarning);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

TEST_F(CliCheckTest, CheckOfSoundSettingsPrintsNothing) {
    // A recipient has to be set, or the warning about having none would be printed. It has type 1:
    // the default identification code, still in this file, is warned about in the tests that have
    // a type 2 recipient. The commas in the number are accepted.
    const Result r = Run({QStringLiteral("check"),
                          Write("good.INI", {QStringLiteral("通報種別1=1"), QStringLiteral("電話番号1=0,,0312345678"),
                                             QStringLiteral("センター番号1=D9")})});
    EXPECT_EQ(r.rc, kCliOk);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.isEmpty());
}

// Values the device image cannot hold fail the check before any port is opened.
TEST_F(CliCheckTest, CheckNamesValuesTheDeviceCannotHold) {
    // 300, 2000000 and 256 lie above the upper limits 255, 1310700 and 255, the last by just one.
    // No recipient is set, so that warning follows the faults after a blank line.
    const Result r = Run({QStringLiteral("check"),
                          Write("range.INI", {QStringLiteral("定期通報=True"), QStringLiteral("定期通報時間=300"),
                                              QStringLiteral("入力判定時間2=2000000"), QStringLiteral("呼出タイマー=256")})});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_EQ(r.out, QStringLiteral("以下の内容に誤りがあります\n\n"
                                    "定期通報時間：1～255の範囲で設定してください。\n"
                                    "入力２の判定時間：0～1310700の範囲で設定してください。\n"
                                    "呼出タイマー（設定ファイル）：0～255の範囲で設定してください。\n"
                                    "\n警告: 通報先が1件も設定されていません。本体は通報しません。\n"));
}

TEST_F(CliCheckTest, UnloadableFileFails) {
    const Result r = Run({QStringLiteral("check"), folder_.file(QStringLiteral("missing.INI"))});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.out.isEmpty());
    // Unlike faults in the values, a file that cannot be loaded is told on the error stream and
    // leaves the output empty.
    EXPECT_TRUE(r.err.contains(QStringLiteral("missing.INI が見つかりません。")));
}

TEST_F(CliCheckTest, ImageWarnsButStillPrintsTheImage) {
    const Result r = Run({QStringLiteral("image"), Write("bad.INI", FaultyKeys())});
    // The same faults that make check fail are only a warning here. They go to the error stream,
    // so the output still begins with the image itself.
    EXPECT_EQ(r.rc, kCliOk);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("END ")));
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("kv500cli: 警告: ")));
    EXPECT_TRUE(r.err.contains(kExpected)) << r.err.toStdString();
}

// Warnings alone: check passes (exit 0) and says them; write says them and goes on to the port,
// with --strict it stops before any port is touched.
TEST_F(CliCheckTest, WarningsDoNotFailTheCheckUnlessStrict) {
    // Recipient 2 has type 2 and its centre number, so there is no fault; the default
    // identification code is the one thing left to warn about.
    const QString path = Write("mail.INI", {QStringLiteral("通報種別2=2"), QStringLiteral("電話番号2=09012345678"),
                                            QStringLiteral("センター番号2=D9D8")});
    Result r = Run({QStringLiteral("check"), path});
    EXPECT_EQ(r.rc, kCliOk);
    EXPECT_EQ(r.out, kDefaultCodeWarning);
    EXPECT_FALSE(r.out.contains(QStringLiteral("[OK]")));

    // Opening COM9 is expected to fail. That failure is the proof that the warnings did not stop
    // write.
    r = Run({QStringLiteral("write"), path, QStringLiteral("--port"), QStringLiteral("COM9")});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.startsWith(kDefaultCodeWarning)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("ポートオープンエラー"))) << r.err.toStdString();  // went on to the port

    r = Run({QStringLiteral("write"), path, QStringLiteral("--port"), QStringLiteral("COM9"), QStringLiteral("--strict")});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(QStringLiteral("警告があるため転送しません（--strict）。"))) << r.err.toStdString();
    // The exit code is kCliError with and without --strict, so only the missing port message shows
    // that write stopped earlier.
    EXPECT_FALSE(r.err.contains(QStringLiteral("ポート"))) << r.err.toStdString();

    // Several devices: said once, before any of them.
    r = Run({QStringLiteral("write"), path, QStringLiteral("--port"), QStringLiteral("COM8"), QStringLiteral("--port"),
             QStringLiteral("COM9"), QStringLiteral("--strict")});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_EQ(r.err.count(QStringLiteral("識別コードが初期値")), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("--strict"))) << r.err.toStdString();
}

}  // namespace

// A file without section "設定" holds no settings: check and write refuse it, naming the file
// and the reason, before any port is touched.
TEST_F(CliCheckTest, FileWithoutSettingsIsNamedAndNotWritten) {
    const QString path = folder_.file(QStringLiteral("passwd.INI"));
    WriteBytes(path, "root:x:0:0:root:/root:/bin/bash\n");
    // Only the start of the reason is compared; the message goes on after this sentence.
    const QString refusal = path + QStringLiteral("は開けませんでした（[設定] セクションがありません。");
    Result r = Run({QStringLiteral("check"), path});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains(refusal)) << r.err.toStdString();

    // --ignore-errors does not help a file that holds no settings. COM9 missing from the error
    // text shows that the port was not reached.
    r = Run({QStringLiteral("write"), path, QStringLiteral("--port"), QStringLiteral("COM9"), QStringLiteral("--ignore-errors")});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(refusal)) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("COM9"))) << r.err.toStdString();
}

// Keys the file lacks took their defaults: check lists them once, as a warning.
TEST_F(CliCheckTest, CheckListsTheMissingKeysOnce) {
    SettingsRecord record = DefaultSetting(DEVICE_TYPE_A);
    const QString full = folder_.file(QStringLiteral("full.INI"));
    ASSERT_EQ(SaveSettings(full, record, SaveMode::Overwrite).outcome, SettingsSave::Written);
    QString text = cp932::Decode(ReadBytes(full));
    // The pattern takes the line break before the key along with the line, so no blank line stays
    // behind, and the key matches only at the start of a line. [^\r]* stops before the next line
    // break. A key on the first line of the file would not be found.
    for (const char* key : {"停電通報", "電話番号3", "センター番号6"})
        text.remove(QRegularExpression(QStringLiteral("\r\n") + QString::fromUtf8(key) + QStringLiteral("=[^\r]*")));
    const QString path = folder_.file(QStringLiteral("three.INI"));
    WriteBytes(path, cp932::Encode(text));
    const Result r = Run({QStringLiteral("check"), path});
    EXPECT_EQ(r.rc, kCliOk);
    EXPECT_EQ(r.out, QStringLiteral("警告: 通報先が1件も設定されていません。本体は通報しません。\n"));  // the check's own
    EXPECT_EQ(r.err, QStringLiteral("kv500cli: 警告: ") + path +
                         QStringLiteral(" には次の 3 項目がないため、既定値を使います: 停電通報、電話番号3、センター番号6\n"));
    // The untouched file gives no such warning, so the one above comes from the three removed
    // lines.
    EXPECT_TRUE(Run({QStringLiteral("check"), full}).err.isEmpty());
}
