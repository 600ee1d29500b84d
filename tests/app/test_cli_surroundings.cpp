// kv500cli among odd files: pipes and links where its logs and state files go, dangling links
// as outputs, paths that are no settings file or no terminal, a missing output folder.
#include "app/ProgramDataOfRun.h"
#include "encoding/CodeTables.h"
#include "serial/PortMap.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "app/Cli.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class CliSurroundings : public ::testing::Test {
protected:
    void SetUp() override {
        SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
        LoadProgramData();
    }
    void TearDown() override { SetSerialDeviceProvider({}); }
    static CliRun Run(const QStringList& args) { return RunCliCaptured(args); }
    QString File(const char* name) const { return folder_.file(QString::fromUtf8(name)); }
    void Fifo(const QString& path) const { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0666), 0); }
    static bool IsFifo(const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
    }

    TempProgramFolder folder_;
};

}  // namespace

// Pipes named SYSTEM.LOG, 転送LOG.TXT, kv500.CFG and backup.ini: every command returns at once
// with a message naming the file, and the pipes stay as they were.
TEST_F(CliSurroundings, PipesWhereLogsAndStateFilesGoAreRefusedNamingTheFile) {
    const QString ini = File("row.ini");
    ASSERT_EQ(Run({QStringLiteral("new"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("-o"), ini}).rc, kCliOk);
    const QString sysLog = File("SYSTEM.LOG"), transferLog = File("転送LOG.TXT"), pref = PrefFilePath(),
                  backup = BackupFilePath();
    for (const QString& p : {sysLog, transferLog, pref, backup}) Fifo(p);

    // A write to a port without a device: its trace and its error go to the logs.
    CliRun r = Run({QStringLiteral("write"), ini, QStringLiteral("--port"), QStringLiteral("COM3")});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(transferLog + QStringLiteral(" に記録できません（通常のファイルではありません）。記録せずに続けます。")))
        << r.err.toStdString();
    EXPECT_EQ(r.err.count(transferLog), 1) << r.err.toStdString();   // once, not once a line
    EXPECT_TRUE(r.err.contains(sysLog + QStringLiteral(" に記録できません（通常のファイルではありません）"))) << r.err.toStdString();
    EXPECT_EQ(r.err.count(sysLog), 1) << r.err.toStdString();

    r = Run({QStringLiteral("set-port"), QStringLiteral("COM1"), QStringLiteral("-")});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(pref + QStringLiteral(" は通常のファイルではありません"))) << r.err.toStdString();

    // Saving over a file copies it to backup.ini first.
    r = Run({QStringLiteral("new"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("-o"), ini, QStringLiteral("--force")});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(backup)) << r.err.toStdString();

    for (const QString& p : {sysLog, transferLog, pref, backup}) EXPECT_TRUE(IsFifo(p)) << p.toStdString();
}

// A link planted as SYSTEM.LOG or kv500.CFG: nothing reaches the file it names.
TEST_F(CliSurroundings, LinksWhereLogsAndStateFilesGoAreNotFollowed) {
    const QString theirs = File("theirs.txt");
    WriteBytes(theirs, "theirs\r\n");
    ASSERT_TRUE(QFile::link(theirs, File("SYSTEM.LOG")));
    ASSERT_TRUE(QFile::link(theirs, PrefFilePath()));
    CliRun r = Run({QStringLiteral("write"), File("none.ini"), QStringLiteral("--port"), QStringLiteral("COM3")});
    EXPECT_EQ(r.rc, kCliError);
    r = Run({QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("--port"), QStringLiteral("COM3"),
             QStringLiteral("-o"), File("out.ini")});
    EXPECT_TRUE(r.err.contains(QStringLiteral("SYSTEM.LOG に記録できません（シンボリックリンクには書き込みません）"))) << r.err.toStdString();
    r = Run({QStringLiteral("set-port"), QStringLiteral("COM1"), QStringLiteral("/dev/ttyS0"), QStringLiteral("--force")});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_EQ(ReadBytes(theirs), QByteArray("theirs\r\n"));
}

// An output that is a link to nothing counts as existing: refused without --force (nothing is
// made where it points), and with --force the link itself is replaced.
TEST_F(CliSurroundings, DanglingLinkOutputsNeedForceAndReplaceTheLink) {
    const QString ini = File("row.ini");
    ASSERT_EQ(Run({QStringLiteral("new"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("-o"), ini}).rc, kCliOk);
    const QString image = File("row.bin");
    ASSERT_EQ(Run({QStringLiteral("image"), ini, QStringLiteral("-o"), image}).rc, kCliOk);
    const QString target = File("target");
    const QString link = File("out");
    const QStringList typeA{QStringLiteral("--type"), QStringLiteral("A")};
    const QList<QStringList> commands = {
        QStringList{QStringLiteral("new")} + typeA,
        {QStringLiteral("image"), ini},
        QStringList{QStringLiteral("decode"), image} + typeA,
        QStringList{QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("COM3")} + typeA,
    };
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.first().toStdString());
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(target, link));
        const CliRun r = Run(command + QStringList{QStringLiteral("-o"), link});
        EXPECT_EQ(r.rc, kCliError);
        EXPECT_TRUE(r.err.contains(QStringLiteral("は既に存在します。上書きするには --force を指定してください。"))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());   // the read never touched the device
        EXPECT_FALSE(QFile::exists(target));
        if (command.first() == QStringLiteral("read")) continue;
        const CliRun forced = Run(command + QStringList{QStringLiteral("-o"), link, QStringLiteral("--force")});
        EXPECT_EQ(forced.rc, kCliOk) << forced.err.toStdString();
        EXPECT_FALSE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(QFileInfo(link).isFile());
        EXPECT_FALSE(QFile::exists(target));
    }
}

// read -o into a folder that is not there fails before the device is touched, with the reason.
TEST_F(CliSurroundings, ReadChecksTheOutputFolderFirst) {
    const CliRun r = Run({QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("--port"),
                          QStringLiteral("COM3"), QStringLiteral("-o"), File("missing/out.ini")});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("に保存できません（ファイルまたはフォルダがありません"))) << r.err.toStdString();
}

// Each message says what is really wrong.
TEST_F(CliSurroundings, TextsSayWhatIsWrong) {
    struct Case { QStringList args; const char* says; } cases[] = {
        {{QStringLiteral("image"), QStringLiteral("/")}, "指定されたパスはフォルダです。"},
        {{QStringLiteral("image"), QStringLiteral("/dev/null")}, "指定されたパスは通常のファイルではありません。"},
        {{QStringLiteral("check"), QStringLiteral("/dev/null")}, "指定されたパスは通常のファイルではありません。"},
        {{QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("--port"), QStringLiteral("/dev/null"),
          QStringLiteral("-o"), File("x.ini")},
         "/dev/null は端末（シリアル装置）ではありません。"},
        {{QStringLiteral("set-port"), QStringLiteral("COM2"), QStringLiteral("/dev/tty\u00e9"), QStringLiteral("--force")},
         "には環境設定ファイル (kv500.CFG、CP932) に書けない文字があるため、割り当てられません。"},
    };
    for (const Case& c : cases) {
        const CliRun r = Run(c.args);
        EXPECT_EQ(r.rc, kCliError) << c.says;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("見つかりません"))) << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(PrefFilePath()));   // set-port stored nothing
}

// A device whose length field is 4096 or more is not called erased.
TEST_F(CliSurroundings, ReadOfALengthFieldOutOfRangeSaysSo) {
    QByteArray memory(4096, '\xFF');
    memory[0x20] = 0x00;
    memory[0x21] = 0x10;   // 0x1000
    WriteBytes(File("memory.bin"), memory);
    QProcess sim;
    sim.start(QStringLiteral(KV_BIN_DIR "/kv500-devsim"), {QStringLiteral("--instant"), QStringLiteral("--power-on-delay"),
                                                          QStringLiteral("50"), QStringLiteral("--memory"), File("memory.bin")});
    ASSERT_TRUE(sim.waitForStarted(5000));
    for (int i = 0; i < 50 && !sim.canReadLine(); ++i) sim.waitForReadyRead(100);
    const QString path = QString::fromUtf8(sim.readLine()).trimmed();
    const CliRun r = Run({QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("--port"), path,
                          QStringLiteral("-o"), File("out.ini")});
    EXPECT_EQ(r.rc, kCliError);
    EXPECT_TRUE(r.err.contains(QStringLiteral("設定の長さ (4096 バイト) が正しくありません"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("消去"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(File("out.ini")));
    sim.terminate();
    sim.waitForFinished(5000);
}

// kv500-devsim --memory with a pipe ends at once with a message.
TEST_F(CliSurroundings, SimulatorRefusesAPipeAsMemory) {
    Fifo(File("memory.fifo"));
    QProcess sim;
    sim.start(QStringLiteral(KV_BIN_DIR "/kv500-devsim"), {QStringLiteral("--memory"), File("memory.fifo")});
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(sim.readAllStandardError()).contains(QStringLiteral("通常のファイルではありません")));
}
