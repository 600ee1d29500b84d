// kv500cli write with several --port options, as its own process, against kv500-devsim
// processes on pseudo-terminals.
#include "app/ProgramDataOfRun.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TransferRig.h"
#include "tests/support/CliProcess.h"
#include "tests/support/TestSupport.h"
#include "util/Cp932.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

class CliParallel : public ::testing::Test {
protected:
    void SetUp() override {
        LoadProgramData();
        ini_ = cli_.file(QStringLiteral("row.ini"));
        ASSERT_EQ(SaveSettings(ini_, TransferRig::FilledSettings(), SaveMode::Overwrite).outcome, SettingsSave::Written);
        image_ = TransferRig::SettingsImage();
        end_ = uint8_t(image_.at(0x20)) + 256 * uint8_t(image_.at(0x21));
        for (int a = 32; a < end_; a += 32) blocks_ += image_.mid(a, 32) != QByteArray(32, '\xFF');
    }
    QString Memory(int n) const { return cli_.file(QStringLiteral("memory%1.bin").arg(n)); }
    bool HoldsImage(const QByteArray& memory) const {
        return memory.size() == 4096 && memory.mid(32, end_ - 32) == image_.mid(32, end_ - 32);
    }
    QStringList PortArgs(const std::vector<std::unique_ptr<DevSim>>& sims) const {
        QStringList args{QStringLiteral("write"), ini_};
        for (const auto& s : sims) args << QStringLiteral("--port") << s->path;
        return args;
    }

    TempProgramFolder program_{false};
    CliFolder cli_;
    QString ini_;
    QByteArray image_;
    int end_ = 0;
    int blocks_ = 0;
};

}  // namespace

// Three devices written at once: each holds the image, each trace line (--trace: on stderr) names
// its port, the transfer log holds them all, the output is only a summary row a device. Written
// again one at a time (--jobs 1): nothing left to write, and the traces follow one another.
TEST_F(CliParallel, EveryDeviceWrittenAtOnceThenOneAtATime) {
    std::vector<std::unique_ptr<DevSim>> sims;
    for (int n = 0; n < 3; ++n) sims.push_back(std::make_unique<DevSim>(Memory(n), QStringList{QStringLiteral("--instant")}));

    const CliRun r = cli_.Run(PortArgs(sims) << QStringLiteral("--trace"));
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
    EXPECT_EQ(lines.at(0), QStringLiteral("ポート\t機種\tバージョン\t書き込んだブロック\t結果"));
    for (const QString& line : r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1Char('/'))) continue;   // the closing count and command
        const QString port = line.section(QStringLiteral(": "), 0, 0);
        EXPECT_TRUE(sims[0]->path == port || sims[1]->path == port || sims[2]->path == port) << line.toStdString();
    }
    const QByteArray log = ReadBytes(cli_.file(QStringLiteral("転送LOG.TXT")));
    for (const auto& s : sims) {
        SCOPED_TRACE(s->path.toStdString());
        EXPECT_EQ(SummaryOf(r, s->path),
                  (QStringList{QStringLiteral("Kavrin 500A"), QStringLiteral("1.23"), QString::number(blocks_), QStringLiteral("成功")}));
        EXPECT_TRUE(r.err.contains(s->path + QStringLiteral(": 照合：正常\n")));
        EXPECT_TRUE(log.contains(cp932::Encode(s->path + QStringLiteral(": 送信：WO0020\r\n"))));
    }

    const CliRun again = cli_.Run(PortArgs(sims) << QStringLiteral("--jobs") << QStringLiteral("1") << QStringLiteral("--trace"));
    ASSERT_EQ(again.rc, 0) << again.err.toStdString();
    EXPECT_FALSE(again.err.contains(QStringLiteral("送信：WO")));
    EXPECT_TRUE(again.err.contains(QStringLiteral("送信：RO0020")));
    for (const auto& s : sims) {
        EXPECT_EQ(SummaryOf(again, s->path).value(2), QStringLiteral("0"));
        EXPECT_EQ(SummaryOf(again, s->path).value(3), QStringLiteral("成功"));
    }
    // One at a time: each device's lines stand together, in the order of the options.
    for (int n = 0; n + 1 < 3; ++n)
        EXPECT_LT(again.err.lastIndexOf(sims[n]->path + QStringLiteral(": ")), again.err.indexOf(sims[n + 1]->path + QStringLiteral(": ")));

    for (const auto& s : sims) EXPECT_TRUE(HoldsImage(s->Memory()));
}

// A device unplugged in the middle, one of the other type and a port that is gone fail on their
// own: the first is written, the summary says which failed and why, exit 1.
TEST_F(CliParallel, UnpluggedAndWrongTypeDevicesFailAlone) {
    std::vector<std::unique_ptr<DevSim>> sims;
    sims.push_back(std::make_unique<DevSim>(Memory(0), QStringList{QStringLiteral("--instant")}));
    sims.push_back(std::make_unique<DevSim>(Memory(1), QStringList{QStringLiteral("--instant"), QStringLiteral("--fault"),
                                                                   QStringLiteral("cable-after=8")}));
    sims.push_back(std::make_unique<DevSim>(Memory(2), QStringList{QStringLiteral("--instant"), QStringLiteral("--model"),
                                                                   QStringLiteral("D")}));
    const QString gone = cli_.file(QStringLiteral("ttyGone"));
    const CliRun r = cli_.Run(PortArgs(sims) << QStringLiteral("--port") << gone);
    EXPECT_EQ(r.rc, 1) << r.err.toStdString();

    EXPECT_EQ(SummaryOf(r, sims[0]->path).value(3), QStringLiteral("成功"));
    const QStringList unplugged = SummaryOf(r, sims[1]->path);
    EXPECT_EQ(unplugged.value(0), QStringLiteral("Kavrin 500A"));
    EXPECT_GT(unplugged.value(2).toInt(), 0);
    EXPECT_LT(unplugged.value(2).toInt(), blocks_);
    EXPECT_TRUE(unplugged.value(3).startsWith(QStringLiteral("失敗（通信が途切れました"))) << unplugged.value(3).toStdString();
    EXPECT_EQ(SummaryOf(r, sims[2]->path),
              (QStringList{QStringLiteral("Kavrin 500D"), QStringLiteral("-"), QStringLiteral("0"), QStringLiteral("失敗（機種が違います）")}));
    EXPECT_TRUE(r.err.contains(sims[1]->path + QStringLiteral(": 設定内容の転送が失敗しました。\n")));
    EXPECT_TRUE(SummaryOf(r, gone).value(3).startsWith(QStringLiteral("失敗（%1 を使えません").arg(gone)));
    EXPECT_TRUE(r.err.contains(QStringLiteral("%1: kv500cli: %1 を使えません").arg(gone)));
    EXPECT_TRUE(r.err.contains(QStringLiteral("4 台のうち 1 台の本体に転送しました。転送できなかったポート: %1、%2、%3\n")
                                   .arg(sims[1]->path, sims[2]->path, gone)))
        << r.err.toStdString();
    // The last line writes again to the ports that failed.
    EXPECT_TRUE(r.err.endsWith(QStringLiteral("もう一度書き込むには: kv500cli write %1 --port %2 --port %3 --port %4\n")
                                   .arg(ini_, sims[1]->path, sims[2]->path, gone)))
        << r.err.toStdString();

    EXPECT_TRUE(HoldsImage(sims[0]->Memory()));
    const QByteArray cut = sims[1]->Memory();
    for (int a = 32; a < end_; a += 32)   // every block as it was or new
        EXPECT_TRUE(cut.mid(a, 32) == QByteArray(32, '\xFF') || cut.mid(a, 32) == image_.mid(a, 32)) << a;
    EXPECT_EQ(sims[2]->Memory(), QByteArray(4096, '\xFF'));
}

// Two options naming one port are refused before any device is touched: the same path, a link
// to it, a COM number and the device it stands for, a COM number in other case.
TEST_F(CliParallel, OnePortNamedTwiceIsRefused) {
    DevSim sim(Memory(0), {QStringLiteral("--instant")});
    DevSim other(Memory(1), {QStringLiteral("--instant")});
    const QString link = cli_.file(QStringLiteral("ttyKV"));
    ASSERT_TRUE(QFile::link(sim.path, link));
    ASSERT_EQ(cli_.Run({QStringLiteral("set-port"), QStringLiteral("COM4"), sim.path}).rc, 0);
    const QStringList cases[] = {
        {sim.path, other.path, sim.path},
        {link, other.path, sim.path},
        {QStringLiteral("COM4"), sim.path},
        {QStringLiteral("COM4"), other.path, QStringLiteral("com4")},
    };
    for (const QStringList& ports : cases) {
        SCOPED_TRACE(ports.join(QLatin1Char(' ')).toStdString());
        QStringList args{QStringLiteral("write"), ini_};
        for (const QString& p : ports) args << QStringLiteral("--port") << p;
        const CliRun r = cli_.Run(args);
        EXPECT_EQ(r.rc, 2);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(QStringLiteral("は同じポート"))) << r.err.toStdString();
    }
    const CliRun jobs = cli_.Run({QStringLiteral("write"), ini_, QStringLiteral("--port"), sim.path, QStringLiteral("--port"),
                                   other.path, QStringLiteral("--jobs"), QStringLiteral("0")});
    EXPECT_EQ(jobs.rc, 2);
    EXPECT_TRUE(jobs.err.contains(QStringLiteral("--jobs には 1 以上の整数")));
    EXPECT_EQ(cli_.Run({QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("--port"),
                            sim.path, QStringLiteral("--port"), other.path, QStringLiteral("-o"), cli_.file(QStringLiteral("x.ini"))})
                  .rc,
              2);
    EXPECT_EQ(sim.Memory(), QByteArray(4096, '\xFF'));
    EXPECT_EQ(other.Memory(), QByteArray(4096, '\xFF'));
}

// SIGTERM (or Ctrl+C, or a closed terminal) during the writes goes on to every device's process:
// each finishes its block and stops, exit 130.
TEST_F(CliParallel, StopSignalReachesEveryDevice) {
    std::vector<std::unique_ptr<DevSim>> sims;
    for (int n = 0; n < 2; ++n) sims.push_back(std::make_unique<DevSim>(Memory(n), QStringList{}));   // paced at 9600 baud
    QProcess cli;
    cli.start(cli_.exe(), PortArgs(sims) << QStringLiteral("--trace"));
    ASSERT_TRUE(cli.waitForStarted(5000));
    QByteArray err;
    const auto bothWriting = [&] { return err.count("送信：WO0040") == 2; };
    for (int i = 0; i < 300 && !bothWriting() && cli.state() != QProcess::NotRunning; ++i) {
        cli.waitForReadyRead(50);
        err += cli.readAllStandardError();
    }
    ASSERT_TRUE(bothWriting()) << err.toStdString();
    ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
    ASSERT_TRUE(cli.waitForFinished(15000));
    err += cli.readAllStandardError();
    EXPECT_EQ(cli.exitCode(), 130) << err.toStdString();
    const QString text = QString::fromUtf8(cli.readAllStandardOutput());
    const QString traced = QString::fromUtf8(err);
    for (const auto& s : sims) {
        SCOPED_TRACE(s->path.toStdString());
        EXPECT_EQ(SummaryOf({0, text, {}}, s->path).value(3), QStringLiteral("中断"));
        // Its own trace ends with a whole exchange (the last block written verified), then the port closes.
        QString own;
        for (const QString& line : traced.split(QLatin1Char('\n')))
            if (line.startsWith(s->path + QStringLiteral(": ")) && line.contains(QStringLiteral("：")))
                own += line.mid(s->path.size() + 2) + QLatin1Char('\n');
        EXPECT_TRUE(own.contains(QRegularExpression(
            QStringLiteral("\n(受信：[0-9A-F]{64}|送信：RO[0-9A-F]{4}|照合：正常)\nポートクローズ：[1-9]\nポートクローズ：成功\n$"))))
            << own.toStdString();
        EXPECT_TRUE(own.mid(own.lastIndexOf(QStringLiteral("送信：WO"))).contains(QStringLiteral("\n照合：正常\n")));
        const QByteArray memory = s->Memory();
        ASSERT_EQ(memory.size(), 4096);
        EXPECT_NE(memory.mid(32, end_ - 32), image_.mid(32, end_ - 32));   // stopped before the end
        for (int a = 32; a < end_; a += 32)
            EXPECT_TRUE(memory.mid(a, 32) == QByteArray(32, '\xFF') || memory.mid(a, 32) == image_.mid(a, 32)) << a;
    }
}

// The settings are read once: a file replaced during a one-at-a-time run changes nothing for the
// next device. A child killed in the middle is summarised with the blocks it had written, and the
// command to write again names its port.
TEST_F(CliParallel, EveryDeviceGetsTheSameBytesAndAKilledChildKeepsItsCount) {
    std::vector<std::unique_ptr<DevSim>> sims;
    for (int n = 0; n < 2; ++n) sims.push_back(std::make_unique<DevSim>(Memory(n), QStringList{}));   // paced
    QProcess cli;
    cli.start(cli_.exe(), PortArgs(sims) << QStringLiteral("--jobs") << QStringLiteral("1") << QStringLiteral("--trace"));
    ASSERT_TRUE(cli.waitForStarted(5000));
    QByteArray traced;
    const QByteArray verified = (sims[0]->path + QStringLiteral(": 照合：正常")).toUtf8();
    for (int i = 0; i < 300 && traced.count(verified) < 2 && cli.state() != QProcess::NotRunning; ++i) {
        cli.waitForReadyRead(50);
        traced += cli.readAllStandardError();
    }
    ASSERT_EQ(traced.count(verified), 2) << traced.toStdString();
    // The file becomes the defaults; the first device's process dies.
    ASSERT_EQ(SaveSettings(ini_, DefaultSetting(DEVICE_TYPE_A), SaveMode::Overwrite).outcome, SettingsSave::Written);
    const QByteArray children = ReadBytes(QStringLiteral("/proc/%1/task/%1/children").arg(cli.processId())).trimmed();
    ASSERT_FALSE(children.isEmpty());
    ASSERT_EQ(::kill(static_cast<pid_t>(children.split(' ').first().toInt()), SIGKILL), 0);
    ASSERT_TRUE(cli.waitForFinished(20000));
    const QString err = QString::fromUtf8(traced + cli.readAllStandardError());
    const CliRun r{cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()), err};
    EXPECT_EQ(r.rc, 1) << err.toStdString();

    const QStringList killed = SummaryOf(r, sims[0]->path);
    EXPECT_GE(killed.value(2).toInt(), 2) << r.out.toStdString();
    EXPECT_TRUE(killed.value(3).startsWith(QStringLiteral("失敗"))) << killed.value(3).toStdString();
    EXPECT_EQ(SummaryOf(r, sims[1]->path).value(3), QStringLiteral("成功"));
    EXPECT_TRUE(HoldsImage(sims[1]->Memory()));
    EXPECT_TRUE(err.endsWith(QStringLiteral("もう一度書き込むには: kv500cli write %1 --port %2\n").arg(ini_, sims[0]->path)))
        << err.toStdString();
}

// Two writes sharing one state folder: the first keeps 転送LOG.TXT (not deleted by the second,
// never interleaved); the second finds it held, says so once and writes its own log beside it.
TEST_F(CliParallel, ConcurrentTransfersKeepTheirOwnLogs) {
    DevSim slow(Memory(0), {});   // paced: still writing when the second starts
    DevSim quick(Memory(1), {QStringLiteral("--instant")});
    QProcess first;
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(cli_.exe(), {QStringLiteral("write"), ini_, QStringLiteral("--port"), slow.path, QStringLiteral("--trace")});
    ASSERT_TRUE(first.waitForStarted(5000));
    QByteArray seen;
    for (int i = 0; i < 300 && !seen.contains("照合：正常") && first.state() != QProcess::NotRunning; ++i) {
        first.waitForReadyRead(50);
        seen += first.readAll();
    }
    ASSERT_TRUE(seen.contains("照合：正常")) << seen.toStdString();
    const CliRun second = cli_.Run({QStringLiteral("write"), ini_, QStringLiteral("--port"), quick.path});
    EXPECT_EQ(second.rc, 0) << second.err.toStdString();
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0);

    const QString main = cli_.file(QStringLiteral("転送LOG.TXT"));
    const QRegularExpression told(QStringLiteral("%1 は他の転送が使用中です。この転送の記録は (.*転送LOG-COM[0-9]\\.TXT) に書きます。")
                                      .arg(QRegularExpression::escape(main)));
    const QRegularExpressionMatch m = told.match(second.err);
    ASSERT_TRUE(m.hasMatch()) << second.err.toStdString();
    EXPECT_EQ(second.err.count(QStringLiteral("使用中です")), 1);
    const QString firstLog = cp932::Decode(ReadBytes(main));
    const QString secondLog = cp932::Decode(ReadBytes(m.captured(1)));
    EXPECT_EQ(firstLog.count(QStringLiteral("日時：")), 1) << firstLog.toStdString();
    EXPECT_EQ(secondLog.count(QStringLiteral("日時：")), 1) << secondLog.toStdString();
    EXPECT_EQ(firstLog.count(QStringLiteral("照合：正常")), blocks_);
    EXPECT_EQ(secondLog.count(QStringLiteral("照合：正常")), blocks_);
    EXPECT_TRUE(firstLog.endsWith(QStringLiteral("ポートクローズ：成功\r\n")));
}

// A device that stops answering after its power-on ends after the reply limit; the healthy one
// is written, and the summary names the silent port.
TEST_F(CliParallel, SilentDeviceIsSummarisedAsNotAnswering) {
    std::vector<std::unique_ptr<DevSim>> sims;
    sims.push_back(std::make_unique<DevSim>(Memory(0), QStringList{QStringLiteral("--instant")}));
    sims.push_back(std::make_unique<DevSim>(Memory(1), QStringList{QStringLiteral("--instant"), QStringLiteral("--fault"),
                                                                   QStringLiteral("silent")}));
    const CliRun r = cli_.Run(PortArgs(sims) << QStringLiteral("--reply-timeout") << QStringLiteral("1"));
    EXPECT_EQ(r.rc, 1) << r.err.toStdString();
    EXPECT_EQ(SummaryOf(r, sims[0]->path).value(3), QStringLiteral("成功"));
    EXPECT_EQ(SummaryOf(r, sims[1]->path).value(3), QStringLiteral("失敗（応答なし）")) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("2 台のうち 1 台の本体に転送しました。転送できなかったポート: %1\n").arg(sims[1]->path)))
        << r.err.toStdString();
    EXPECT_TRUE(HoldsImage(sims[0]->Memory()));
}
