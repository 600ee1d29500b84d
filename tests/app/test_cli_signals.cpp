// kv500cli as its own process against kv500-devsim on a pseudo-terminal: signals in the middle
// of a transfer or the monitor, a closed output.
#include "app/ProgramDataOfRun.h"
#include "encoding/CodeTables.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TransferRig.h"
#include "tests/support/CliProcess.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// Reads the process's output until it holds text (or 10 s pass).
QByteArray ErrorsUntil(QProcess& p, const QByteArray& text) {
    QByteArray err;
    for (int i = 0; i < 200 && !err.contains(text) && p.state() != QProcess::NotRunning; ++i) {
        p.waitForReadyRead(50);
        err += p.readAllStandardError();
    }
    return err;
}

class CliSignals : public ::testing::Test {
protected:
    void SetUp() override {
        LoadProgramData();
        ini_ = cli_.file(QStringLiteral("row.ini"));
        ASSERT_EQ(SaveSettings(ini_, TransferRig::FilledSettings(), SaveMode::Overwrite).outcome, SettingsSave::Written);
    }

    TempProgramFolder program_{false};
    CliFolder cli_;
    QString ini_;
};

}  // namespace

// SIGHUP (the terminal closed) and SIGTERM stop a write or read as Ctrl+C does: the block being
// written is finished and verified, the port is closed, exit 130; every block of the device is
// either as it was or new.
TEST_F(CliSignals, HangUpAndTermFinishTheBlockThenStop) {
    struct Case { const char* name; int signal; bool read; } cases[] = {
        {"write SIGHUP", SIGHUP, false}, {"write SIGTERM", SIGTERM, false}, {"read SIGHUP", SIGHUP, true}};
    // A device holding the settings, for the read.
    const QString full = cli_.file(QStringLiteral("full.bin"));
    WriteBytes(full, TransferRig::SettingsImage().left(4096));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString memory = cli_.file(QStringLiteral("memory.bin"));
        QFile::remove(memory);
        DevSim sim(c.read ? QStringList{QStringLiteral("--memory"), full} : QStringList{QStringLiteral("--save"), memory});
        ASSERT_TRUE(sim.path.startsWith(QStringLiteral("/dev/")));
        const QString back = cli_.file(QStringLiteral("back.ini"));
        QFile::remove(back);
        const QStringList args =
            (c.read ? QStringList{QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("-o"), back}
                    : QStringList{QStringLiteral("write"), ini_}) +
            QStringList{QStringLiteral("--port"), sim.path, QStringLiteral("--trace")};
        const QByteArray started = c.read ? QByteArray("送信：RO0040") : QByteArray("送信：WO");
        QProcess cli;
        cli.setReadChannel(QProcess::StandardError);   // the trace (--trace)
        cli.start(cli_.exe(), args);
        ASSERT_TRUE(cli.waitForStarted(5000));
        QByteArray out = ErrorsUntil(cli, started);
        ASSERT_TRUE(out.contains(started)) << out.toStdString();
        ::kill(static_cast<pid_t>(cli.processId()), c.signal);
        ASSERT_TRUE(cli.waitForFinished(10000));
        out += cli.readAllStandardError();
        EXPECT_TRUE(cli.readAllStandardOutput().isEmpty());
        // The trace lines among the messages.
        QString text;
        for (const QString& line : QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (line.contains(QStringLiteral("："))) text += line + QLatin1Char('\n');
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), 130) << out.toStdString();
        // The trace ends with a whole exchange (for a write: the block verified), then the port
        // is closed.
        EXPECT_TRUE(text.contains(QRegularExpression(
            QStringLiteral("\n(受信：[0-9A-F]{64}|送信：RO[0-9A-F]{4}|照合：正常)\nポートクローズ：[1-9]\nポートクローズ：成功\n$"))))
            << text.toStdString();
        if (!c.read) {
            EXPECT_TRUE(text.mid(text.lastIndexOf(QStringLiteral("送信：WO"))).contains(QStringLiteral("\n照合：正常\n")));
        }
        EXPECT_FALSE(QFile::exists(back));
        if (c.read) continue;
        sim.Finish();
        const QByteArray saved = ReadBytes(memory);
        const QByteArray image = TransferRig::SettingsImage();
        ASSERT_EQ(saved.size(), 4096);
        for (int a = 0x20; a < 0x200; a += 32)
            EXPECT_TRUE(saved.mid(a, 32) == QByteArray(32, '\xFF') || saved.mid(a, 32) == image.mid(a, 32)) << a;
    }
}

// A closed pipe (kv500cli write --trace 2>&1 | head) does not end the program mid-frame: the
// transfer runs to its end and the device holds the whole image.
TEST_F(CliSignals, ClosedPipeDoesNotEndTheTransfer) {
    const QString memory = cli_.file(QStringLiteral("memory.bin"));
    DevSim sim({QStringLiteral("--save"), memory});
    QProcess cli;
    // The exit status of kv500cli itself; 128 + 13 had SIGPIPE ended it.
    cli.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" 2>&1 | head -n 12 >/dev/null; exit ${PIPESTATUS[0]}"),
                                           cli_.exe(), QStringLiteral("write"), ini_, QStringLiteral("--port"), sim.path,
                                           QStringLiteral("--trace")});
    ASSERT_TRUE(cli.waitForFinished(20000));
    EXPECT_EQ(cli.exitCode(), 0);

    sim.Finish();
    const QByteArray saved = ReadBytes(memory);
    const QByteArray image = TransferRig::SettingsImage();
    const int end = uint8_t(image.at(0x20)) + 256 * uint8_t(image.at(0x21));
    ASSERT_EQ(saved.size(), 4096);
    EXPECT_EQ(saved.mid(32, end - 32), image.mid(32, end - 32));
}

// kv500cli monitor ends on SIGHUP as on Ctrl+C.
TEST_F(CliSignals, MonitorEndsOnHangUp) {
    QProcess sim;
    sim.start(QStringLiteral(KV_BIN_DIR "/kv500-devsim"), {QStringLiteral("--instant")});
    ASSERT_TRUE(sim.waitForStarted(5000));
    for (int i = 0; i < 50 && !sim.canReadLine(); ++i) sim.waitForReadyRead(100);
    const QString path = QString::fromUtf8(sim.readLine()).trimmed();
    QProcess setPort;
    setPort.start(cli_.exe(), {QStringLiteral("set-port"), QStringLiteral("COM4"), path});
    ASSERT_TRUE(setPort.waitForFinished(5000));
    ASSERT_EQ(setPort.exitCode(), 0) << setPort.readAllStandardError().toStdString();

    QProcess monitor;
    monitor.start(cli_.exe(), {QStringLiteral("monitor"), QStringLiteral("--port"), QStringLiteral("COM4")});
    ASSERT_TRUE(monitor.waitForStarted(5000));
    QByteArray err;
    for (int i = 0; i < 100 && !err.contains("Ctrl+C"); ++i) {
        monitor.waitForReadyRead(50);
        err += monitor.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("Ctrl+C")) << err.toStdString();
    ::kill(static_cast<pid_t>(monitor.processId()), SIGHUP);
    ASSERT_TRUE(monitor.waitForFinished(5000));
    EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(err + monitor.readAllStandardError()).contains(QStringLiteral("監視を終了しました")));
    sim.terminate();
    sim.waitForFinished(5000);
}
