// Outputs of kv500cli as its own process: run as root in a sticky, world-writable folder where
// another user has planted links, nothing is written where a link points; an output that is one
// of the command's inputs, or a folder, is refused at once.
#include "app/Cli.h"
#include "settings/SettingsFile.h"
#include "tests/support/TestSupport.h"
#include "util/FsPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

// The commands that take -o: each with its inputs, without -o.
QList<QStringList> OutputCommands(const QString& ini, const QString& image, const QString& port) {
    const QStringList typeA{QStringLiteral("--type"), QStringLiteral("A")};
    return {
        {QStringLiteral("sheet"), ini},
        QStringList{QStringLiteral("new")} + typeA,
        {QStringLiteral("image"), ini},
        QStringList{QStringLiteral("decode"), image} + typeA,
        QStringList{QStringLiteral("read"), QStringLiteral("--port"), port} + typeA,
        {QStringLiteral("calls"), ini},  // any file reads as a session, if one without calls
    };
}

class CliOutputLinks : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, to plant another user's link";
        ASSERT_EQ(::chmod(QFile::encodeName(sticky_.path()).constData(), 01777), 0);
        secret_ = own_.filePath(QStringLiteral("secret"));
        WriteBytes(secret_, "root only\n");
        ASSERT_EQ(::chmod(QFile::encodeName(secret_).constData(), 0600), 0);
        ini_ = own_.filePath(QStringLiteral("row.INI"));
        ASSERT_EQ(Cli({QStringLiteral("new"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("-o"), ini_}).rc, kCliOk);
        image_ = own_.filePath(QStringLiteral("row.bin"));
        ASSERT_EQ(Cli({QStringLiteral("image"), ini_, QStringLiteral("-o"), image_}).rc, kCliOk);
    }
    CliRun Cli(const QStringList& args) const { return cli_.Run(args); }
    // A link at path to the secret file, owned by owner.
    void Plant(const QString& path, uid_t owner) const {
        QFile::remove(path);
        ASSERT_EQ(::symlink(QFile::encodeName(secret_).constData(), QFile::encodeName(path).constData()), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), owner, owner), 0);
    }
    bool SecretUntouched() const {
        struct stat st {};
        return ReadBytes(secret_) == QByteArray("root only\n") && ::stat(QFile::encodeName(secret_).constData(), &st) == 0 &&
               (st.st_mode & 07777) == 0600;
    }

    CliFolder cli_;
    QTemporaryDir sticky_;
    QTemporaryDir own_;
    QString secret_, ini_, image_;
};

}  // namespace

// sheet, new, image, decode and read with -o PATH --force: another user's link there is refused
// with its name; a link of root's own is replaced itself. Neither reaches the file it names.
TEST_F(CliOutputLinks, AnotherUsersLinkIsRefusedAndOwnLinkReplacedItself) {
    QProcess simProcess;
    const QString sim = StartDevSim(simProcess, {QStringLiteral("--instant"), QStringLiteral("--power-on-delay"),
                                                 QStringLiteral("50"), QStringLiteral("--memory"), image_});
    ASSERT_TRUE(sim.startsWith(QStringLiteral("/dev/"))) << sim.toStdString();
    const QString out = sticky_.filePath(QStringLiteral("out"));
    for (const QStringList& command : OutputCommands(ini_, image_, sim)) {
        SCOPED_TRACE(command.first().toStdString());
        const QStringList args = command + QStringList{QStringLiteral("-o"), out, QStringLiteral("--force")};
        Plant(out, kOtherUser);
        const CliRun refused = Cli(args);
        EXPECT_EQ(refused.rc, kCliError);
        EXPECT_TRUE(refused.err.contains(out + QStringLiteral(" は他のユーザーのシンボリックリンクです。"))) << refused.err.toStdString();
        EXPECT_FALSE(refused.out.contains(QStringLiteral("送信："))) << "the device was read";
        EXPECT_TRUE(fspath::IsForeignLink(out));
        EXPECT_TRUE(SecretUntouched());

        Plant(out, 0);
        const CliRun done = Cli(args);
        EXPECT_EQ(done.rc, kCliOk) << done.err.toStdString();
        EXPECT_TRUE(S_ISREG(fspath::LinkStat(out)->st_mode));
        EXPECT_TRUE(SecretUntouched());
    }
    simProcess.terminate();
    simProcess.waitForFinished(5000);
}

// backup.ini and the settings file itself as another user's link: the save is refused before
// anything is written; backup.ini as root's own link is replaced, not written through.
TEST_F(CliOutputLinks, BackupAndSettingsFileLinksFollowTheSameRule) {
    TempProgramFolder program(false);
    ASSERT_EQ(::chmod(QFile::encodeName(program.path()).constData(), 01777), 0);
    const QString site = program.file(QStringLiteral("site.INI"));
    ASSERT_TRUE(QFile::copy(ini_, site));
    const QString backup = BackupFilePath();
    ASSERT_TRUE(backup.startsWith(program.path()));
    Plant(backup, kOtherUser);
    SettingsSave saved = SaveSettings(site, DefaultSetting(DEVICE_TYPE_D), SaveMode::Overwrite);
    EXPECT_EQ(saved.outcome, SettingsSave::Failed);
    EXPECT_EQ(saved.reason, backup + QStringLiteral(" は他のユーザーのシンボリックリンクです。"));
    EXPECT_EQ(ReadBytes(site), ReadBytes(ini_));

    Plant(backup, 0);
    saved = SaveSettings(site, DefaultSetting(DEVICE_TYPE_D), SaveMode::Overwrite);
    EXPECT_EQ(saved.outcome, SettingsSave::Written) << saved.reason.toStdString();
    EXPECT_TRUE(S_ISREG(fspath::LinkStat(backup)->st_mode));
    EXPECT_EQ(ReadBytes(backup), ReadBytes(ini_));
    EXPECT_TRUE(SecretUntouched());

    const QString planted = program.file(QStringLiteral("planted.INI"));
    Plant(planted, kOtherUser);
    saved = SaveSettings(planted, DefaultSetting(DEVICE_TYPE_A), SaveMode::Overwrite);
    EXPECT_EQ(saved.outcome, SettingsSave::Failed);
    EXPECT_EQ(saved.reason, planted + QStringLiteral(" は他のユーザーのシンボリックリンクです。"));
    EXPECT_TRUE(SecretUntouched());
}

namespace {

class CliOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        ini_ = cli_.file(QStringLiteral("site.INI"));
        ASSERT_EQ(cli_.Run({QStringLiteral("new"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("-o"), ini_}).rc, kCliOk);
        image_ = cli_.file(QStringLiteral("site.bin"));
        ASSERT_EQ(cli_.Run({QStringLiteral("image"), ini_, QStringLiteral("-o"), image_}).rc, kCliOk);
    }
    CliFolder cli_;
    QString ini_, image_;
};

}  // namespace

// An output naming an input, by its own path, another path to it, a link or a hard link: refused
// with both named, before anything is written (no backup either).
TEST_F(CliOutputs, AnOutputIsNeverOneOfItsInputs) {
    const QString viaLink = cli_.file(QStringLiteral("link.INI"));
    ASSERT_TRUE(QFile::link(ini_, viaLink));
    const QString hard = cli_.file(QStringLiteral("hard.INI"));
    ASSERT_EQ(::link(QFile::encodeName(ini_).constData(), QFile::encodeName(hard).constData()), 0);
    const QString dotted = cli_.file(QStringLiteral("sub/../site.INI"));
    ASSERT_TRUE(QDir().mkpath(cli_.file(QStringLiteral("sub"))));
    const QString data = cli_.file(QStringLiteral("DEFAULT.CFG"));
    const QByteArray iniBytes = ReadBytes(ini_), imageBytes = ReadBytes(image_), dataBytes = ReadBytes(data);
    const QStringList typeA{QStringLiteral("--type"), QStringLiteral("A")};
    const struct { QStringList command; QString output; QString input; } cases[] = {
        {{QStringLiteral("sheet"), ini_}, ini_, ini_},
        {{QStringLiteral("sheet"), ini_}, viaLink, ini_},
        {{QStringLiteral("sheet"), ini_}, hard, ini_},
        {{QStringLiteral("image"), ini_}, dotted, ini_},
        {{QStringLiteral("image"), ini_}, data, data},
        {QStringList{QStringLiteral("decode"), image_} + typeA, image_, image_},
        {QStringList{QStringLiteral("decode"), image_} + typeA, data, data},
        {{QStringLiteral("calls"), ini_}, viaLink, ini_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.command.first() + QLatin1Char(' ') + c.output).toStdString());
        const CliRun r = cli_.Run(c.command + QStringList{QStringLiteral("-o"), c.output, QStringLiteral("--force")});
        EXPECT_EQ(r.rc, kCliError);
        EXPECT_TRUE(r.err.contains(QStringLiteral("出力先 %1 は入力の %2 と同じファイルです。").arg(c.output, c.input)))
            << r.err.toStdString();
        EXPECT_EQ(ReadBytes(ini_), iniBytes);
        EXPECT_EQ(ReadBytes(image_), imageBytes);
        EXPECT_EQ(ReadBytes(data), dataBytes);
        EXPECT_FALSE(QFile::exists(cli_.file(QStringLiteral("backup.ini"))));
    }
    EXPECT_TRUE(QFileInfo(viaLink).isSymLink());
}

// A folder as target is said to be one at once, with or without --force.
TEST_F(CliOutputs, AFolderAsTargetIsSaidToBeAFolder) {
    const QString folder = cli_.file(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkdir(folder));
    for (const QStringList& command : OutputCommands(ini_, image_, QStringLiteral("COM3"))) {
        for (const QStringList& force : {QStringList{}, QStringList{QStringLiteral("--force")}}) {
            SCOPED_TRACE((command.first() + force.join(QString())).toStdString());
            const CliRun r = cli_.Run(command + QStringList{QStringLiteral("-o"), folder} + force);
            EXPECT_EQ(r.rc, kCliError);
            EXPECT_TRUE(r.err.contains(QStringLiteral("kv500cli: ") + folder + QStringLiteral(" はフォルダです。\n"))) << r.err.toStdString();
            EXPECT_FALSE(r.err.contains(QStringLiteral("既に存在します"))) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        }
    }
    EXPECT_TRUE(QDir(folder).isEmpty());
}
