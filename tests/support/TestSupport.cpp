/*
 * Gives tests a throwaway program folder, whole-file access and two ways to run the command line:
 * inside the test process with text streams, or as a child process from a copied folder. The
 * settings helpers turn the results of the build, decode and load calls into plain numbers, and
 * the first two pass a failure to the error reporter. Child runs start from binaries copied
 * beforehand and collect the exit code and both output streams.
 */
#include "tests/support/TestSupport.h"

#include "app/Cli.h"
#include "app/ProgramDataOfRun.h"
#include "platform/AppPaths.h"
#include "settings/DeviceImage.h"
#include "settings/SettingsFile.h"
#include "serial/SystemLog.h"
#include "settings/ProgramData.h"
#include "util/Cp932.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTextStream>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

TempProgramFolder::TempProgramFolder(bool withData) {
    EXPECT_TRUE(dir_.isValid());
    SetProgramFolder(dir_.path());
    SetProgramBaseName(QStringLiteral("kv500"));
    if (withData) {
        for (const char* name : {"DEFAULT.CFG", "Step1.bmp", "Step2.bmp", "Step3.bmp"}) {
            QString from = QStringLiteral(KV_DATA_DIR "/") + QLatin1String(name);
            // A data file that was not built or shipped is skipped here without failing the test.
            if (QFile::exists(from)) QFile::copy(from, file(QLatin1String(name)));
        }
        // Comes last because the folder must be set and DEFAULT.CFG copied before the program data
        // is read.
        LoadProgramData();  // as a started program has it
    }
}

TempProgramFolder::~TempProgramFolder() {
    SetProgramFolder(QString());
    SetProgramBaseName(QString());
}

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // ASSERT_TRUE returns from this function alone, so after a failed open the calling test is
    // marked failed but goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray Cp932Lines(const QStringList& lines) {
    QByteArray out;
    // Each line brings its own CR LF, so an empty list gives no bytes and one empty line gives
    // two.
    for (const QString& l : lines) out += cp932::Encode(l) + "\r\n";
    return out;
}

int16_t BuildReported(const SettingsRecord& record, QByteArray& image) {
    const ImageBuild built = BuildDeviceImage(record, TheProgramData().Codec(), image);
    if (built.error) {
        ReportError(*built.error);
        RefreshLogBox();
    }
    // The end offset is returned after a reported failure too, so callers can check both the
    // number and the report.
    return built.end;
}

int16_t DecodeReported(const QByteArray& image, SettingsRecord& record) {
    const std::optional<Failure> error = DecodeDeviceImage(image, TheProgramData().Codec(), record);
    if (!error) return 0;
    ReportError(*error);
    RefreshLogBox();
    return -1;
}

int16_t LoadReported(const QString& path, int16_t deviceType, SettingsRecord& record) {
    // Every outcome other than Loaded becomes -1; nothing is reported here.
    return LoadSettings(path, deviceType, record) == SettingsLoad::Loaded ? 0 : -1;
}

CliRun RunCliCaptured(const QStringList& args) {
    CliRun r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.rc = RunCli(args, out, err);
    return r;
}

CliFolder::CliFolder() {
    EXPECT_TRUE(QFile::copy(QStringLiteral(KV_BIN_DIR "/kv500cli"), file(QStringLiteral("kv500cli"))));
    EXPECT_TRUE(QFile::copy(QStringLiteral(KV_BIN_DIR "/DEFAULT.CFG"), file(QStringLiteral("DEFAULT.CFG"))));
}

CliRun CliFolder::Run(const QStringList& args, int ms) const {
    QProcess p;
    // With the null device as input, a prompt meets end of file at once instead of waiting for the
    // terminal of the test.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(exe(), args);
    EXPECT_TRUE(p.waitForFinished(ms));
    // A crashed process has no meaningful exit code, so -1 stands in for it.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QString NobodyCliFolder::SkipReason() {
    // Root is needed because setpriv has to change the user and group ids.
    if (::geteuid() != 0) return QStringLiteral("needs root to run kv500cli as another user");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) return QStringLiteral("no setpriv");
    if (!::getpwnam("nobody") || !::getgrnam("dialout")) return QStringLiteral("no user nobody or group dialout");
    return QString();
}

// SkipReason must have come back empty first: ids that cannot be looked up stay 0, which is
// root's.
NobodyCliFolder::NobodyCliFolder() {
    if (const passwd* nobody = ::getpwnam("nobody")) {
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    if (const group* g = ::getgrnam("dialout")) dialout = g->gr_gid;
    EXPECT_TRUE(dir_.isValid());
    // QTemporaryDir creates its folder for the owner alone, so it is opened here for the other
    // user.
    EXPECT_EQ(::chmod(dir_.path().toLocal8Bit().constData(), 0777), 0);
    for (const char* name : {"kv500cli", "DEFAULT.CFG", "Step1.bmp", "Step2.bmp", "Step3.bmp"}) {
        const QString to = file(QString::fromLatin1(name));
        EXPECT_TRUE(QFile::copy(QStringLiteral(KV_BIN_DIR "/") + QString::fromLatin1(name), to)) << name;
        // The copies belong to the user running the test, so nobody reaches them through the
        // permissions for others.
        QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }
}

CliRun NobodyCliFolder::Run(const QStringList& args, int ms) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir_.path());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir_.path());
    // Clearing the supplementary groups keeps the run from inheriting a group that may use the
    // serial devices. The double dash ends setpriv's own options, so those in args reach kv500cli.
    p.start(QStandardPaths::findExecutable(QStringLiteral("setpriv")),
            QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                        QStringLiteral("--clear-groups"), QStringLiteral("--"), file(QStringLiteral("kv500cli"))} +
                args);
    if (!p.waitForFinished(ms)) return {-1, {}, {}};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QString StartDevSim(QProcess& process, const QStringList& options) {
    process.start(QStringLiteral(KV_BIN_DIR "/kv500-devsim"), options);
    EXPECT_TRUE(process.waitForStarted(5000));
    // Waits up to 50 times 100 ms, about 5 s, for a complete line; a partial one does not end the
    // loop.
    for (int i = 0; i < 50 && !process.canReadLine(); ++i) process.waitForReadyRead(100);
    return QString::fromUtf8(process.readLine()).trimmed();
}
