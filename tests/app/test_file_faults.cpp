// Writing the program's files where the system refuses: a read-only folder, a folder in place
// of the file, a full disk, a folder that takes no new file. The tests make small file systems
// of their own (tmpfs, in a mount namespace private to this test program, so nothing outlives
// it); as root, permissions alone would not refuse anything.
#include "app/Cli.h"
#include "platform/AppPaths.h"
#include "util/Cp932.h"
#include "tests/support/ScriptedUi.h"
#include "serial/SystemLog.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "tests/support/CliProcess.h"
#include "tests/support/TestSupport.h"
#include "transfer/TransferTrace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

namespace {

// Mounts of this process only; false when the system does not allow them (not root).
bool PrivateMounts() {
    static const bool ok = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ok;
}

// A tmpfs of a few kilobytes at a fresh folder.
class SmallFs {
public:
    explicit SmallFs(int kilobytes = 64, int inodes = 0) {
        if (!PrivateMounts() || !dir_.isValid()) return;
        QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0777";
        if (inodes > 0) options += ",nr_inodes=" + QByteArray::number(inodes);
        ok_ = mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallFs() {
        if (ok_) umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    bool ok() const { return ok_; }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
    // Fills what is left of the space (and of the inodes, when all is true).
    void Fill(bool all = false) {
        QFile filler(file(QStringLiteral("filler")));
        if (filler.open(QIODevice::WriteOnly | QIODevice::Append)) {
            const QByteArray block(1024, 'f');
            while (filler.write(block) == block.size() && filler.flush()) {}
            const QByteArray byte(1, 'f');
            while (filler.write(byte) == 1 && filler.flush()) {}
        }
        for (int n = 0; all; ++n) {
            QFile f(file(QStringLiteral("inode%1").arg(n)));
            if (!f.open(QIODevice::WriteOnly)) break;
        }
    }
    // Gives the space back (the inodes stay taken).
    void Free() { QFile(file(QStringLiteral("filler"))).resize(0); }
    bool SetReadOnly(bool readOnly) {
        return mount(nullptr, QFile::encodeName(dir_.path()).constData(), nullptr,
                     MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
    }
    QStringList Entries() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }

private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

#define NEED_FS(fs) \
    if (!(fs).ok()) GTEST_SKIP() << "no tmpfs of our own (needs root or CAP_SYS_ADMIN)"

class FileFaults : public ::testing::Test {
protected:
    void SetUp() override { record_.Message[1] = QStringLiteral("新しい内容"); }
    void TearDown() override { SetTransferLogReporter({}); }
    // record_ saved to path without a question, the backup copied through the scripted UI: 0
    // when written.
    int16_t Save(const QString& path) {
        const FileCopy copy = [this](const QString& from, const QString& to, const QString& title) {
            return ui_.CopyFileWithProgress(from, to, title);
        };
        return SaveSettings(path, record_, SaveMode::Overwrite, copy).outcome == SettingsSave::Written ? 0 : -1;
    }

    SettingsRecord record_ = DefaultSetting(DEVICE_TYPE_A);

    static QByteArray OldSettings() {
        return Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=5"), QStringLiteral("接点メッセージ1=古い")});
    }
    std::vector<ScriptedUi::Call> Boxes() const { return ui_.messageBoxes(); }

    TempProgramFolder program_{false};
    ScriptedUi ui_;
    ScopedUi scoped_{ui_};
};

}  // namespace

TEST_F(FileFaults, SettingsFileNeverHalfWritten) {
    // Read-only folder.
    {
        SmallFs fs;
        NEED_FS(fs);
        QString path = fs.file(QStringLiteral("a.INI"));
        WriteBytes(path, OldSettings());
        ASSERT_TRUE(fs.SetReadOnly(true));
        EXPECT_EQ(Save(path), -1);
        EXPECT_EQ(ReadBytes(path), OldSettings());
        EXPECT_EQ(ReadBytes(BackupFilePath()), OldSettings());
    }
    // A folder in place of the file.
    {
        SmallFs fs;
        NEED_FS(fs);
        QString path = fs.file(QStringLiteral("dir.INI"));
        ASSERT_TRUE(QDir().mkdir(path));
        EXPECT_EQ(Save(path), -1);
        EXPECT_TRUE(QFileInfo(path).isDir());
    }
    // Full disk: the new content is written beside the old and never replaces it.
    {
        SmallFs fs;
        NEED_FS(fs);
        QString path = fs.file(QStringLiteral("full.INI"));
        WriteBytes(path, OldSettings());
        fs.Fill();
        EXPECT_EQ(Save(path), -1);
        EXPECT_EQ(ReadBytes(path), OldSettings());
        EXPECT_EQ(fs.Entries(), (QStringList{QStringLiteral("filler"), QStringLiteral("full.INI")}));  // no temporary left
        fs.Free();
        EXPECT_EQ(Save(path), 0);  // and usable again
        EXPECT_TRUE(ReadBytes(path).contains(Cp932Lines({QStringLiteral("接点メッセージ1=新しい内容")})));
    }
}

TEST_F(FileFaults, InPlaceOnlyWhenTheFolderTakesNoFileAndNeverShort) {
    // No inode left for a temporary file, room enough: the file is rewritten in place, whole.
    {
        SmallFs fs(256, 4);
        NEED_FS(fs);
        QString path = fs.file(QStringLiteral("a.INI"));
        WriteBytes(path, OldSettings());
        fs.Fill(true);
        fs.Free();  // space back, inodes still gone
        QFile probe(fs.file(QStringLiteral("probe")));
        ASSERT_FALSE(probe.open(QIODevice::WriteOnly));
        EXPECT_EQ(Save(path), 0);
        record_ = DefaultSetting(DEVICE_TYPE_A);
        ASSERT_EQ(LoadSettings(path, DEVICE_TYPE_A, record_), SettingsLoad::Loaded);
        EXPECT_EQ(record_.Message[1], QStringLiteral("新しい内容"));
    }
    // No inode and no room: the short write is undone and the save fails.
    {
        SmallFs fs(64, 4);
        NEED_FS(fs);
        for (int n = 1; n <= kMessages; ++n) record_.Message[n] = QString(QStringLiteral("長い内容")).repeated(80);
        QString path = fs.file(QStringLiteral("a.INI"));
        WriteBytes(path, OldSettings());
        fs.Fill(true);
        EXPECT_EQ(Save(path), -1);
        EXPECT_EQ(ReadBytes(path), OldSettings());
    }
}

TEST_F(FileFaults, BackupKeepsThePreviousOneWhenTheCopyFails) {
    SmallFs fs;
    NEED_FS(fs);
    SetProgramFolder(fs.path());  // backup.ini on the small disk, the settings file elsewhere
    QTemporaryDir other;
    QString path = other.path() + QStringLiteral("/a.INI");
    WriteBytes(path, OldSettings() + QByteArray(8 * 1024, ';'));
    WriteBytes(BackupFilePath(), "earlier backup");
    fs.Fill();
    EXPECT_EQ(Save(path), -1);
    EXPECT_EQ(ReadBytes(path), OldSettings() + QByteArray(8 * 1024, ';'));  // untouched
    EXPECT_EQ(ReadBytes(BackupFilePath()), QByteArray("earlier backup"));
    EXPECT_FALSE(QFile::exists(BackupFilePath() + QStringLiteral(".old")));
    // backup.ini a folder: refused, nothing written.
    fs.Free();
    QFile::remove(BackupFilePath());
    ASSERT_TRUE(QDir().mkdir(BackupFilePath()));
    EXPECT_EQ(Save(path), -1);
    EXPECT_EQ(ReadBytes(path), OldSettings() + QByteArray(8 * 1024, ';'));
}

TEST_F(FileFaults, PreferencesKeepTheirContent) {
    SmallFs fs;
    NEED_FS(fs);
    SetProgramFolder(fs.path());
    ASSERT_TRUE(SetComPort(3));
    const QByteArray before = ReadBytes(PrefFilePath());
    ASSERT_FALSE(before.isEmpty());

    fs.Fill();
    EXPECT_FALSE(SetComAuto(false));
    EXPECT_EQ(ReadBytes(PrefFilePath()), before);
    fs.Free();

    ASSERT_TRUE(fs.SetReadOnly(true));
    EXPECT_FALSE(SetComPort(4));
    EXPECT_EQ(ReadBytes(PrefFilePath()), before);
    EXPECT_EQ(GetComPort(), 3);
    ASSERT_TRUE(fs.SetReadOnly(false));

    ASSERT_TRUE(QFile::remove(PrefFilePath()));
    ASSERT_TRUE(QDir().mkdir(PrefFilePath()));
    EXPECT_FALSE(SetComPort(5));
    EXPECT_EQ(GetComPort(), 1);  // reads as the default, no crash
}

TEST_F(FileFaults, LogsReportTheFailureAndKeepWholeLines) {
    SmallFs fs;
    NEED_FS(fs);
    SetProgramFolder(fs.path());
    SetTransferLogReporter(ReportError);  // as the program's start installs it
    // Lines longer than a page: a full disk cannot take them in the last page of the file.
    WriteSysLogMsg(QStringLiteral("最初の行"));
    AddLogMessage(QStringLiteral("転送の行"));
    QByteArray sysBefore = ReadBytes(SysLogPath());
    const QByteArray transferBefore = ReadBytes(TransferLogPath());
    ASSERT_TRUE(sysBefore.endsWith("\r\n"));
    ASSERT_EQ(transferBefore, cp932::Encode(QStringLiteral("転送の行")) + "\r\n");
    ASSERT_TRUE(Boxes().empty());

    struct Case { const char* name; std::function<void()> fault, undo; const char* number; } cases[] = {
        {"full", [&] { fs.Fill(); }, [&] { fs.Free(); }, "61:"},
        {"read-only", [&] { ASSERT_TRUE(fs.SetReadOnly(true)); }, [&] { ASSERT_TRUE(fs.SetReadOnly(false)); }, "70:"},
    };
    for (const Case& c : cases) {
        sysBefore = ReadBytes(SysLogPath());  // the short entries of earlier failures fit
        CloseLogFiles();  // the logs stay open between lines: a remount is refused while they are
        c.fault();
        ui_.clear();
        WriteSysLogMsg(QString(QStringLiteral("長い行")).repeated(3000));
        ASSERT_EQ(Boxes().size(), 1u) << c.name;
        EXPECT_EQ(Boxes()[0].title, QStringLiteral("ｴﾗｰ"));
        EXPECT_TRUE(Boxes()[0].text.startsWith(QLatin1String(c.number))) << Boxes()[0].text.toStdString();
        EXPECT_EQ(ReadBytes(SysLogPath()), sysBefore) << c.name;  // no half line

        ui_.clear();
        AddLogMessage(QString(QStringLiteral("転送")).repeated(4000));
        // The transfer log's own failure comes as a warning (the system log cannot take it either).
        bool warned = false;
        for (const auto& box : Boxes())
            if (box.title == QStringLiteral("KV52N設定") && box.text.startsWith(QLatin1String(c.number)) &&
                box.text.contains(QStringLiteral("frmDontShow.")))
                warned = true;
        EXPECT_TRUE(warned) << c.name;
        EXPECT_EQ(ReadBytes(TransferLogPath()), transferBefore) << c.name;
        c.undo();
    }
    // A folder in place of the log.
    ASSERT_TRUE(QFile::remove(SysLogPath()));
    ASSERT_TRUE(QDir().mkdir(SysLogPath()));
    ui_.clear();
    WriteSysLogMsg(QStringLiteral("x"));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Boxes()[0].text.startsWith(QStringLiteral("75:"))) << Boxes()[0].text.toStdString();
    // And everything works again once the disk is back.
    ui_.clear();
    AddLogMessage(QStringLiteral("再開"));
    EXPECT_TRUE(ReadBytes(TransferLogPath()).endsWith(cp932::Encode(QStringLiteral("再開")) + "\r\n"));
}

// kv500cli decode --force into a folder that takes no temporary file and has no room: the old
// file stays whole and the command fails.
TEST_F(FileFaults, DecodeForceNeverLeavesHalfAFile) {
    SmallFs fs(64, 4);
    NEED_FS(fs);
    WriteBytes(program_.file(QStringLiteral("DEFAULT.CFG")), ReadBytes(QStringLiteral(KV_DATA_DIR "/DEFAULT.CFG")));
    for (int n = 1; n <= kMessages; ++n) record_.Message[n] = QString(QStringLiteral("長い内容")).repeated(30);  // a file of more than a page
    QByteArray image(kImageBufferSize, '\0');
    const int end = BuildReported(record_, image);
    ASSERT_GT(end, 0);
    WriteBytes(program_.file(QStringLiteral("dev.bin")), image.left(end));
    const QString path = fs.file(QStringLiteral("out.INI"));
    WriteBytes(path, OldSettings());
    fs.Fill(true);
    QString out, err;
    QTextStream o(&out), e(&err);
    EXPECT_EQ(RunCli({QStringLiteral("decode"), program_.file(QStringLiteral("dev.bin")), QStringLiteral("--type"),
                      QStringLiteral("A"), QStringLiteral("-o"), path, QStringLiteral("--force")},
                     o, e),
              kCliError);
    e.flush();
    EXPECT_TRUE(err.contains(QStringLiteral("ディスクの空き容量が不足しています"))) << err.toStdString();
    EXPECT_EQ(ReadBytes(path), OldSettings());
    EXPECT_EQ(ReadBytes(BackupFilePath()), OldSettings());
}

// A log whose folder cannot be made is told with the real reason, not "missing folder": the
// nearest folder that exists is on a read-only file system.
TEST_F(FileFaults, MissingFolderOnAReadOnlyFileSystemIsToldAsSuch) {
    SmallFs fs;
    NEED_FS(fs);
    const QString log = fs.path() + QStringLiteral("/state/kv500/SYSTEM.LOG");
    EXPECT_EQ(WhyNotMade(log, ENOENT), ENOENT);
    ASSERT_TRUE(fs.SetReadOnly(true));
    EXPECT_EQ(WhyNotMade(log, ENOENT), EROFS);
    EXPECT_EQ(WriteFailureReason(EROFS), QStringLiteral("読み取り専用のファイルシステムです"));
    ASSERT_TRUE(fs.SetReadOnly(false));
}

// kv500cli installed on a file system that has become read-only, its state folder there too: a
// write says once that SYSTEM.LOG and the transfer log cannot be written and why, and goes on.
TEST_F(FileFaults, ReadOnlyStateFolderIsToldOnceAndTheWriteGoesOn) {
    // Room for the program as built (a sanitizer build is several times larger) and a little more.
    qint64 bytes = 0;
    for (const char* name : {"kv500cli", "DEFAULT.CFG"}) bytes += QFileInfo(QStringLiteral(KV_BIN_DIR "/") + QString::fromUtf8(name)).size();
    SmallFs fs(int(bytes / 1024) + 4 * 1024);
    NEED_FS(fs);
    for (const char* name : {"kv500cli", "DEFAULT.CFG"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(KV_BIN_DIR "/") + QString::fromUtf8(name), fs.file(QString::fromUtf8(name))));
    QTemporaryDir work;
    const QString ini = work.filePath(QStringLiteral("a.INI"));
    WriteBytes(ini, Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=5"), QStringLiteral("電話番号1=0312345678")}));
    ASSERT_TRUE(fs.SetReadOnly(true));
    DevSim sim(work.filePath(QStringLiteral("saved.bin")), {QStringLiteral("--instant")});
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), fs.file(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), fs.file(QStringLiteral("config")));
    p.setProcessEnvironment(env);
    p.start(fs.file(QStringLiteral("kv500cli")), {QStringLiteral("write"), ini, QStringLiteral("--port"), sim.path, QStringLiteral("--ignore-errors")});
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    const QString state = fs.file(QStringLiteral("state/kv500/"));
    for (const QString& log : {state + QStringLiteral("SYSTEM.LOG"), state + QStringLiteral("転送LOG.TXT")}) {
        EXPECT_EQ(err.count(log), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(log + QStringLiteral(" に記録できません（読み取り専用のファイルシステムです）"))) << err.toStdString();
    }
    EXPECT_FALSE(err.contains(QStringLiteral("パスが見つかりません"))) << err.toStdString();
    EXPECT_EQ(err.count(QStringLiteral("記録できません")), 2) << err.toStdString();
    ASSERT_TRUE(fs.SetReadOnly(false));
}

// kv500cli set-port on a full disk names the preferences file and the reason.
TEST_F(FileFaults, SetPortOnAFullDiskSaysWhy) {
    SmallFs fs;
    NEED_FS(fs);
    SetProgramFolder(fs.path());
    fs.Fill();
    QString out, err;
    QTextStream o(&out), e(&err);
    EXPECT_EQ(RunCli({QStringLiteral("set-port"), QStringLiteral("COM2"), QStringLiteral("/dev/ttyS1"), QStringLiteral("--force")}, o, e),
              kCliError);
    e.flush();
    EXPECT_TRUE(err.contains(PrefFilePath())) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("ディスクの空き容量が不足しています"))) << err.toStdString();
}
