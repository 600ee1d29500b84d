// kv500cli write with several --port options, as its own process, against kv500-devsim
// processes on pseudo-terminals.
#include "app/ProgramDataOfRun.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "support/TransferRig.h"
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

// kv500-devsim switching on when its port is opened; its memory is saved to memory when it ends.
class DevSim {
public:
    DevSim(const QString& memory, const QStringList& options) : memory_(memory) {
        path = StartDevSim(process_, QStringList{QStringLiteral("--power-on-delay"), QStringLiteral("50"),
                                                 QStringLiteral("--save"), memory} + options);
    }
    ~DevSim() { Memory(); }
    // Ends the simulator; the memory it held.
    QByteArray Memory() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(5000);
        }
        return ReadBytes(memory_);
    }
    QString path;

private:
    QString memory_;
    QProcess process_;
};

struct CliResult {
    int rc = -1;
    QString out;
    QString err;
};

CliResult RunCli(const CliFolder& cli, const QStringList& args, int ms = 25000) {
    QProcess p;
    p.start(cli.exe(), args);
    EXPECT_TRUE(p.waitForFinished(ms));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The summary row of port: model, version, blocks written, result.
QStringList SummaryOf(const CliResult& r, const QString& port) {
    for (const QString& line : r.out.split(QLatin1Char('\n')))
        if (line.startsWith(port + QLatin1Char('\t'))) return line.split(QLatin1Char('\t')).mid(1);
    return {};
}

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

// Three devices written at once: each holds the image, each trace line names its port, the
// transfer log holds them all, a summary row a device. Written again one at a time (--jobs 1):
// nothing left to write, and the traces follow one another.
TEST_F(CliParallel, EveryDeviceWrittenAtOnceThenOneAtATime) {
    std::vector<std::unique_ptr<DevSim>> sims;
    for (int n = 0; n < 3; ++n) sims.push_back(std::make_unique<DevSim>(Memory(n), QStringList{QStringLiteral("--instant")}));

    const CliResult r = RunCli(cli_, PortArgs(sims));
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const qsizetype header = lines.indexOf(QStringLiteral("ポート\t機種\tバージョン\t書き込んだブロック\t結果"));
    ASSERT_EQ(header, lines.size() - 4) << r.out.toStdString();
    for (qsizetype i = 0; i < header; ++i) {
        const QString port = lines.at(i).section(QStringLiteral(": "), 0, 0);
        EXPECT_TRUE(sims[0]->path == port || sims[1]->path == port || sims[2]->path == port) << lines.at(i).toStdString();
    }
    const QByteArray log = ReadBytes(cli_.file(QStringLiteral("転送LOG.TXT")));
    for (const auto& s : sims) {
        SCOPED_TRACE(s->path.toStdString());
        EXPECT_EQ(SummaryOf(r, s->path),
                  (QStringList{QStringLiteral("Kavrin 500A"), QStringLiteral("1.23"), QString::number(blocks_), QStringLiteral("成功")}));
        EXPECT_TRUE(r.out.contains(s->path + QStringLiteral(": 照合：正常\n")));
        EXPECT_TRUE(log.contains(cp932::Encode(s->path + QStringLiteral(": 送信：WO0020\r\n"))));
    }

    const CliResult again = RunCli(cli_, PortArgs(sims) << QStringLiteral("--jobs") << QStringLiteral("1"));
    ASSERT_EQ(again.rc, 0) << again.err.toStdString();
    EXPECT_FALSE(again.out.contains(QStringLiteral("送信：WO")));
    for (const auto& s : sims) {
        EXPECT_EQ(SummaryOf(again, s->path).value(2), QStringLiteral("0"));
        EXPECT_EQ(SummaryOf(again, s->path).value(3), QStringLiteral("成功"));
    }
    // One at a time: each device's lines stand together, in the order of the options.
    for (int n = 0; n + 1 < 3; ++n)
        EXPECT_LT(again.out.lastIndexOf(sims[n]->path + QStringLiteral(": ")), again.out.indexOf(sims[n + 1]->path + QStringLiteral(": ")));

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
    const CliResult r = RunCli(cli_, PortArgs(sims) << QStringLiteral("--port") << gone);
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
    ASSERT_EQ(RunCli(cli_, {QStringLiteral("set-port"), QStringLiteral("COM4"), sim.path}).rc, 0);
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
        const CliResult r = RunCli(cli_, args);
        EXPECT_EQ(r.rc, 2);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(r.err.contains(QStringLiteral("は同じポート"))) << r.err.toStdString();
    }
    const CliResult jobs = RunCli(cli_, {QStringLiteral("write"), ini_, QStringLiteral("--port"), sim.path, QStringLiteral("--port"),
                                   other.path, QStringLiteral("--jobs"), QStringLiteral("0")});
    EXPECT_EQ(jobs.rc, 2);
    EXPECT_TRUE(jobs.err.contains(QStringLiteral("--jobs には 1 以上の整数")));
    EXPECT_EQ(RunCli(cli_, {QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("--port"),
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
    cli.start(cli_.exe(), PortArgs(sims));
    ASSERT_TRUE(cli.waitForStarted(5000));
    QByteArray out;
    const auto bothWriting = [&] { return out.count("送信：WO0040") == 2; };
    for (int i = 0; i < 300 && !bothWriting() && cli.state() != QProcess::NotRunning; ++i) {
        cli.waitForReadyRead(50);
        out += cli.readAllStandardOutput();
    }
    ASSERT_TRUE(bothWriting()) << out.toStdString();
    ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
    ASSERT_TRUE(cli.waitForFinished(15000));
    out += cli.readAllStandardOutput();
    EXPECT_EQ(cli.exitCode(), 130) << cli.readAllStandardError().toStdString();
    const QString text = QString::fromUtf8(out);
    for (const auto& s : sims) {
        SCOPED_TRACE(s->path.toStdString());
        EXPECT_EQ(SummaryOf({0, text, {}}, s->path).value(3), QStringLiteral("中断"));
        // Its own lines end with a whole exchange (the last block written verified), then the port closes.
        QString own;
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (line.startsWith(s->path + QStringLiteral(": "))) own += line.mid(s->path.size() + 2) + QLatin1Char('\n');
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

// A device that stops answering after its power-on ends after the reply limit; the healthy one
// is written, and the summary names the silent port.
TEST_F(CliParallel, SilentDeviceIsSummarisedAsNotAnswering) {
    std::vector<std::unique_ptr<DevSim>> sims;
    sims.push_back(std::make_unique<DevSim>(Memory(0), QStringList{QStringLiteral("--instant")}));
    sims.push_back(std::make_unique<DevSim>(Memory(1), QStringList{QStringLiteral("--instant"), QStringLiteral("--fault"),
                                                                   QStringLiteral("silent")}));
    const CliResult r = RunCli(cli_, PortArgs(sims) << QStringLiteral("--reply-timeout") << QStringLiteral("1"));
    EXPECT_EQ(r.rc, 1) << r.err.toStdString();
    EXPECT_EQ(SummaryOf(r, sims[0]->path).value(3), QStringLiteral("成功"));
    EXPECT_EQ(SummaryOf(r, sims[1]->path).value(3), QStringLiteral("失敗（応答なし）")) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("2 台のうち 1 台の本体に転送しました。転送できなかったポート: %1\n").arg(sims[1]->path)))
        << r.err.toStdString();
    EXPECT_TRUE(HoldsImage(sims[0]->Memory()));
}
