#include "tests/support/TestSupport.h"

#include "app/Cli.h"
#include "app/ProgramDataOfRun.h"
#include "platform/AppPaths.h"
#include "settings/DeviceImage.h"
#include "settings/SettingsFile.h"
#include "serial/mdlLog.h"
#include "settings/ProgramData.h"
#include "util/Cp932.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTextStream>

#include <gtest/gtest.h>

TempProgramFolder::TempProgramFolder(bool withData) {
    EXPECT_TRUE(dir_.isValid());
    SetProgramFolder(dir_.path());
    SetProgramBaseName(QStringLiteral("kv500"));
    if (withData) {
        for (const char* name : {"DEFAULT.CFG", "Step1.bmp", "Step2.bmp", "Step3.bmp"}) {
            QString from = QStringLiteral(KV_DATA_DIR "/") + QLatin1String(name);
            if (QFile::exists(from)) QFile::copy(from, file(QLatin1String(name)));
        }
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
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray Cp932Lines(const QStringList& lines) {
    QByteArray out;
    for (const QString& l : lines) out += cp932::Encode(l) + "\r\n";
    return out;
}

int16_t BuildReported(const SettingsRecord& record, QByteArray& image) {
    const ImageBuild built = BuildDeviceImage(record, TheProgramData().Codec(), image);
    if (built.error) {
        ReportError(*built.error);
        G_showLogMsg();
    }
    return built.end;
}

int16_t DecodeReported(const QByteArray& image, SettingsRecord& record) {
    const std::optional<Failure> error = DecodeDeviceImage(image, TheProgramData().Codec(), record);
    if (!error) return 0;
    ReportError(*error);
    G_showLogMsg();
    return -1;
}

int16_t LoadReported(const QString& path, int16_t deviceType, SettingsRecord& record) {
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
    p.start(exe(), args);
    EXPECT_TRUE(p.waitForFinished(ms));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QString StartDevSim(QProcess& process, const QStringList& options) {
    process.start(QStringLiteral(KV_BIN_DIR "/kv500-devsim"), options);
    EXPECT_TRUE(process.waitForStarted(5000));
    for (int i = 0; i < 50 && !process.canReadLine(); ++i) process.waitForReadyRead(100);
    return QString::fromUtf8(process.readLine()).trimmed();
}
