// kv500cli and the INI object against bad input: damaged data files, files that hold no
// settings, output that cannot be written, line breaks in values, duplicated sections.
#include "app/Cli.h"

#include "platform/AppPaths.h"
#include "settings/ProgramDataCheck.h"
#include "tests/support/TestSupport.h"
#include "util/IniFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using Result = CliRun;
// A pointer to the function, callable like it; default arguments do not carry over to calls
// through a pointer.
constexpr auto Cli = &RunCliCaptured;

// gtest builds a new fixture for each test, so a test may overwrite or delete DEFAULT.CFG in its
// folder_ without spoiling the next one.
class CliFaults : public ::testing::Test {
protected:
    QString File(const char* name) const { return folder_.file(QString::fromUtf8(name)); }
    TempProgramFolder folder_;  // with the shipped DEFAULT.CFG
};

}  // namespace

TEST_F(CliFaults, DamagedDataFileIsRefusedWithItsReason) {
    // The shipped file has to be there and pass the check first; otherwise the refusals of its
    // damaged copies would prove nothing.
    const QByteArray shipped = ReadBytes(File("DEFAULT.CFG"));
    ASSERT_FALSE(shipped.isEmpty());
    EXPECT_EQ(ProgramDataProblem(), QString());
    QByteArray lfOnly = shipped;
    lfOnly.replace("\r\n", "\n");
    QByteArray noExt = shipped;
    // Renaming the header hides the table while its lines stay in the file, now under [x]. If the
    // header were not found, replace would change nothing and the case below would fail for want
    // of its reason.
    noExt.replace(Cp932Lines({QStringLiteral("[拡張フリーメッセージコード]")}), Cp932Lines({QStringLiteral("[x]")}));
    QByteArray noCenters = shipped;
    noCenters.replace(Cp932Lines({QStringLiteral("[センター情報Ｄ]")}), Cp932Lines({QStringLiteral("[x]")}));
    QByteArray noLimits = shipped;
    noLimits.replace(Cp932Lines({QStringLiteral("[文字数制限]")}), Cp932Lines({QStringLiteral("[x]")}));
    // windowRefuses: the window cannot work with it (else it starts with a warning).
    struct Case { const char* name; QByteArray bytes; const char* reason; bool cliRefuses; bool windowRefuses; } cases[] = {
        {"empty", QByteArray(), "は空です", true, true},
        {"LF only", lfOnly, "CR LF", true, true},
        {"garbage", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "[フリーメッセージコード] がないか", true, true},
        {"no extended table", noExt, "[拡張フリーメッセージコード] がないか", true, true},
        {"no character-limit table", noLimits, "[文字数制限] がないか", false, true},
        {"no D centres", noCenters, "[センター情報Ｄ] がないか", false, false},
    };
    // DEFAULT.CFG is rewritten for each case, and both the loader and the command line must notice
    // the new content. The two refusals are independent: without the character-limit table the
    // window refuses, but decode-message still works.
    for (const Case& c : cases) {
        WriteBytes(File("DEFAULT.CFG"), c.bytes);
        const ProgramDataLoad load = LoadCheckedProgramData();
        // The reason is in problem when the window refuses and in warning when it can still start.
        const QString everything = c.windowRefuses ? load.problem : load.warning;
        EXPECT_EQ(load.problem.isEmpty(), !c.windowRefuses) << c.name << ": " << load.problem.toStdString();
        EXPECT_TRUE(everything.contains(QString::fromUtf8(c.reason))) << c.name << ": " << everything.toStdString();
        EXPECT_TRUE(everything.startsWith(DefaultCfgPath())) << c.name;
        const Result r = Cli({QStringLiteral("decode-message"), QStringLiteral("*2*21112")});
        if (c.cliRefuses) {
            EXPECT_EQ(r.rc, kCliError) << c.name;
            EXPECT_TRUE(r.out.isEmpty()) << c.name << ": " << r.out.toStdString();
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.reason))) << c.name << ": " << r.err.toStdString();
        } else {
            EXPECT_EQ(r.rc, kCliOk) << c.name << ": " << r.err.toStdString();
            EXPECT_EQ(r.out, QStringLiteral("ｱｲ\n")) << c.name;
        }
    }
    // Unreadable: a folder in its place reads as missing.
    QFile::remove(File("DEFAULT.CFG"));
    // The file has to be removed first, since mkdir fails on a name that exists.
    ASSERT_TRUE(QDir().mkdir(File("DEFAULT.CFG")));
    EXPECT_TRUE(ProgramDataProblem().contains(QStringLiteral("が見つかりません"))) << ProgramDataProblem().toStdString();
}

// A file that holds no settings is refused by every command that reads one, naming the file
// and the reason; a UTF-8 copy of a settings file is one.
TEST_F(CliFaults, FileWithoutSettingsIsRefusedByEveryCommand) {
    // The same two lines in UTF-8 and in CP932. Both must load, as the end of this test checks.
    WriteBytes(File("utf8.INI"), QStringLiteral("[設定]\r\nKavrin の機種=5\r\n").toUtf8());
    WriteBytes(File("real.INI"), Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=5")}));
    // The length 16 is needed because the bytes contain NULs, at which a plain string constructor
    // would stop. Eight bytes come before the first NUL, hence "9 バイト目" in the expected reason.
    WriteBytes(File("picture.INI"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    // Here the section is wrong although the key is known; nokeys.INI has the right section but no
    // known key. The two get different reasons.
    WriteBytes(File("other.INI"), Cp932Lines({QStringLiteral("[他]"), QStringLiteral("Kavrin の機種=5")}));
    WriteBytes(File("nokeys.INI"), Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("色=赤")}));
    const QString pdf = File("sheet.pdf");
    const struct { const char* name; const char* reason; } refused[] = {
        {"picture.INI", "テキストファイルではありません（9 バイト目に NUL 文字があります）"},
        {"other.INI", "[設定] セクションがありません。文字コードが Shift_JIS (CP932) でも UTF-8 でもない可能性があります"},
        {"nokeys.INI", "[設定] セクションに設定の項目がひとつもありません"},
    };
    for (const auto& c : refused) {
        const QString path = File(c.name);
        const QString expected = path + QStringLiteral("は開けませんでした（") + QString::fromUtf8(c.reason) + QStringLiteral("。）");
        // compare and diff refuse with kCliUsage, the others with kCliError. For compare,
        // kCliError already means that differences were found. diff gets a good file first, so the
        // refusal must name its second one.
        const struct { QStringList args; int rc; } commands[] = {
            {{QStringLiteral("check"), path}, kCliError},
            {{QStringLiteral("image"), path}, kCliError},
            {{QStringLiteral("write"), path, QStringLiteral("--port"), QStringLiteral("COM1")}, kCliError},
            {{QStringLiteral("compare"), path, QStringLiteral("--port"), QStringLiteral("COM1")}, kCliUsage},
            {{QStringLiteral("diff"), File("real.INI"), path}, kCliUsage},
            {{QStringLiteral("sheet"), path, QStringLiteral("-o"), pdf}, kCliError},
        };
        for (const auto& command : commands) {
            const Result r = Cli(command.args);
            EXPECT_EQ(r.rc, command.rc) << c.name << " " << command.args.first().toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            EXPECT_TRUE(r.err.contains(expected)) << r.err.toStdString();
        }
    }
    // The refused sheet commands must not leave a PDF behind, not even an empty one.
    EXPECT_FALSE(QFile::exists(pdf));
    for (const char* name : {"utf8.INI", "real.INI"}) {
        const Result r = Cli({QStringLiteral("image"), File(name)});
        EXPECT_EQ(r.rc, kCliOk) << name;
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
}

TEST_F(CliFaults, OutputThatCannotBeWrittenFails) {
    // On Linux /dev/full opens normally but writes to it fail as on a full disk. Because the text
    // is buffered, the failure may show only at the flush, so a command that does not check after
    // flushing would report success.
    QFile full(QStringLiteral("/dev/full"));
    ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    QTextStream out(&full);
    QString errText;
    QTextStream err(&errText);
    WriteBytes(File("a.INI"), Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=5")}));
    EXPECT_EQ(RunCli({QStringLiteral("image"), File("a.INI")}, out, err), kCliError);
    EXPECT_TRUE(errText.contains(QStringLiteral("出力できませんでした"))) << errText.toStdString();

    // The program itself, its standard output on a full device.
    QProcess p;
    // Only the standard output goes to the full device; the error stream stays a pipe, so the
    // message can be read back.
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start(QStringLiteral(KV_BIN_DIR "/kv500cli"), {QStringLiteral("image"), File("a.INI")});
    // exitCode means something only once the process has finished, so a run longer than 20 seconds
    // ends the test here.
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), kCliError);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("出力できませんでした")));
}

TEST_F(CliFaults, LineBreaksNeverReachAnIniFile) {
    const QString pref = ProgramFile(QStringLiteral("kv500.CFG"));
    // A valid assignment first, so that the file exists and there are bytes to compare after the
    // refused ones.
    ASSERT_EQ(Cli({QStringLiteral("set-port"), QStringLiteral("COM3"), QStringLiteral("/dev/ttyS0")}).rc, kCliOk);
    const QByteArray before = ReadBytes(pref);
    // Written as they stand, the first path would start a section with COM自動=False and the second
    // would add a COM4 line. Both CR LF and a lone LF are tried.
    for (const QString& path : {QStringLiteral("/dev/x\r\n[設定]\r\nCOM自動=False"), QStringLiteral("/dev/x\nCOM4=/dev/y")}) {
        const Result r = Cli({QStringLiteral("set-port"), QStringLiteral("COM3"), path});
        EXPECT_EQ(r.rc, kCliError);
        EXPECT_TRUE(r.err.contains(QStringLiteral("改行"))) << r.err.toStdString();
        EXPECT_EQ(ReadBytes(pref), before);
    }
    IniFile ini;
    ini.SetPath(pref);
    ASSERT_TRUE(ini.Read());
    // One break in each position: CR in the section, LF in the key, CR LF in the value. The first
    // entry spells out std::tuple because the element type is deduced from it.
    for (const auto& [section, key, value] : {std::tuple{"A\r", "k", "v"}, {"A", "k\n", "v"}, {"A", "k", "v\r\n[B]"}}) {
        const Expected<void> set = ini.SetValue(QString::fromUtf8(section), QString::fromUtf8(key), QString::fromUtf8(value));
        if (set) ADD_FAILURE() << "accepted " << key << value;
        else EXPECT_EQ(set.failure().number, kInvalidCallError);
    }
    EXPECT_TRUE(ini.Save());
    // Saving after the refusals gives the same bytes, so the refused values left nothing in the
    // object, and reading and saving changes nothing else.
    EXPECT_EQ(ReadBytes(pref), before);
}

TEST_F(CliFaults, RemovingAPortReachesADuplicatedSection) {
    const QString pref = ProgramFile(QStringLiteral("kv500.CFG"));
    // The first of the two equal sections is empty and COM2 is in the second. A removal that
    // looked only at the first would find nothing to remove.
    WriteBytes(pref, Cp932Lines({QStringLiteral("[COMポート割当]"), QStringLiteral("[COMポート割当]"),
                                 QStringLiteral("COM2=/dev/ttyS1"), QStringLiteral("[KV500設定]"),
                                 QStringLiteral("COM自動=True")}));
    ASSERT_TRUE(Cli({QStringLiteral("ports")}).out.contains(QStringLiteral("COM2 /dev/ttyS1")));
    // "-" in place of a device path removes the assignment.
    ASSERT_EQ(Cli({QStringLiteral("set-port"), QStringLiteral("COM2"), QStringLiteral("-")}).rc, kCliOk);
    EXPECT_FALSE(Cli({QStringLiteral("ports")}).out.contains(QStringLiteral("/dev/ttyS1")));
    // The raw bytes are checked too, since ports could merely fail to list a line that is still in
    // the file. The line of the other section must survive.
    EXPECT_FALSE(ReadBytes(pref).contains("COM2="));
    EXPECT_TRUE(ReadBytes(pref).contains(Cp932Lines({QStringLiteral("COM自動=True")})));
}
