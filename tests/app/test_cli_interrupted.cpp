// A device that holds part of a write: the real kv500cli against kv500-devsim. A write stopped
// after its first block is told as such; a read or compare of the half-written device reports
// it damaged instead of decoding garbled settings.
#include "app/ProgramDataOfRun.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "tests/support/CliProcess.h"
#include "tests/support/TransferRig.h"
#include "tests/support/TestSupport.h"
#include "transfer/TransferProtocol.h"
#include "util/Cp932.h"

#include <QFile>
#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

namespace {

const QString kFixtures = QStringLiteral(KV_SOURCE_DIR "/tests/fixtures/");

QByteArray ImageOf(const SettingsRecord& record) {
    QByteArray image(kImageBufferSize, '\0');
    const ImageBuild built = BuildDeviceImage(record, TheProgramData().Codec(), image);
    EXPECT_FALSE(built.error);
    return image;
}

// The device memory holding image's meaningful bytes, erased after them.
QByteArray MemoryOf(const QByteArray& image) {
    const int end = uint8_t(image.at(0x20)) + 256 * uint8_t(image.at(0x21));
    QByteArray memory(4096, '\xFF');
    memory.replace(0, end, image.left(end));
    return memory;
}

class CliInterrupted : public ::testing::Test {
protected:
    void SetUp() override { LoadProgramData(); }
    QString File(const QString& name) const { return cli_.file(name); }
    SettingsRecord Fixture(const char* name) const {
        SettingsRecord record;
        EXPECT_EQ(LoadSettings(kFixtures + QString::fromUtf8(name), DEVICE_TYPE_A, record), SettingsLoad::Loaded);
        return record;
    }
    QString SystemLogText() const { return cp932::Decode(ReadBytes(File(QStringLiteral("SYSTEM.LOG")))); }

    TempProgramFolder program_{false};
    CliFolder cli_;
};

}  // namespace

// Old settings with the first block of new ones over them, either way round: read exits 1 and
// writes no file, compare exits 2, both with the damage in words; the error number, module and
// line go to SYSTEM.LOG (and with --verbose to stderr), never the run-time error to the user.
TEST_F(CliInterrupted, HalfWrittenDeviceIsReportedDamaged) {
    const QByteArray filled = ImageOf(Fixture("site-a.INI"));
    const QByteArray plain = ImageOf(DefaultSetting(DEVICE_TYPE_A));
    const QString file = kFixtures + QStringLiteral("site-a.INI");
    for (const auto& [oldImage, newImage] : {std::pair{plain, filled}, std::pair{filled, plain}}) {
        QByteArray memory = MemoryOf(oldImage);
        memory.replace(0x20, 32, newImage.mid(0x20, 32));
        WriteBytes(File(QStringLiteral("half.bin")), memory);
        DevSim sim(File(QStringLiteral("saved.bin")), {QStringLiteral("--instant"), QStringLiteral("--memory"), File(QStringLiteral("half.bin"))});

        const QString out = File(QStringLiteral("read.INI"));
        const CliRun read = cli_.Run({QStringLiteral("read"), QStringLiteral("--type"), QStringLiteral("A"),
                                             QStringLiteral("--port"), sim.path, QStringLiteral("-o"), out});
        EXPECT_EQ(read.rc, 1) << read.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
        EXPECT_TRUE(read.err.contains(DamagedDeviceText())) << read.err.toStdString();
        EXPECT_FALSE(read.err.contains(QStringLiteral("終了しました"))) << read.err.toStdString();

        const CliRun compare = cli_.Run({QStringLiteral("compare"), file, QStringLiteral("--port"), sim.path});
        EXPECT_EQ(compare.rc, 2) << compare.err.toStdString();
        EXPECT_TRUE(compare.err.contains(DamagedDeviceText())) << compare.err.toStdString();

        const CliRun verbose = cli_.Run({QStringLiteral("read"), QStringLiteral("--verbose"), QStringLiteral("--type"),
                                                QStringLiteral("A"), QStringLiteral("--port"), sim.path, QStringLiteral("-o"), out});
        EXPECT_EQ(verbose.rc, 1);
        EXPECT_TRUE(verbose.err.contains(QStringLiteral(")mdlKV400FileIO.("))) << verbose.err.toStdString();
        for (const CliRun* r : {&read, &compare}) {
            EXPECT_FALSE(r->err.contains(QStringLiteral("mdlKV400FileIO"))) << r->err.toStdString();
            EXPECT_FALSE(r->err.contains(QStringLiteral("インデックス"))) << r->err.toStdString();
            EXPECT_FALSE(r->err.contains(QStringLiteral("不整合"))) << r->err.toStdString();
        }
        EXPECT_EQ(SystemLogText().count(QStringLiteral(")mdlKV400FileIO.(")), 3) << SystemLogText().toStdString();
        QFile::remove(File(QStringLiteral("SYSTEM.LOG")));
    }
}

// Every image the program writes reads back whole: the defaults of both types and the fixtures,
// written by kv500cli and read again.
TEST_F(CliInterrupted, EveryWrittenImageReadsBack) {
    ASSERT_EQ(cli_.Run({QStringLiteral("new"), QStringLiteral("--type"), QStringLiteral("A"), QStringLiteral("-o"), File(QStringLiteral("a.INI"))}).rc, 0);
    ASSERT_EQ(cli_.Run({QStringLiteral("new"), QStringLiteral("--type"), QStringLiteral("D"), QStringLiteral("-o"), File(QStringLiteral("d.INI"))}).rc, 0);
    const std::pair<QString, const char*> files[] = {
        {File(QStringLiteral("a.INI")), "A"}, {File(QStringLiteral("d.INI")), "D"}, {kFixtures + QStringLiteral("site-a.INI"), "A"},
        {kFixtures + QStringLiteral("site-b.INI"), "A"}, {kFixtures + QStringLiteral("site-d.INI"), "D"},
    };
    for (const auto& [file, type] : files) {
        SCOPED_TRACE(file.toStdString());
        DevSim sim(File(QStringLiteral("saved.bin")), {QStringLiteral("--instant"), QStringLiteral("--model"), QString::fromUtf8(type)});
        const CliRun write = cli_.Run({QStringLiteral("write"), file, QStringLiteral("--port"), sim.path, QStringLiteral("--ignore-errors")});
        ASSERT_EQ(write.rc, 0) << write.err.toStdString();
        const CliRun compare = cli_.Run({QStringLiteral("compare"), file, QStringLiteral("--port"), sim.path});
        EXPECT_EQ(compare.rc, 0) << compare.err.toStdString() << compare.out.toStdString();
        const QString out = File(QStringLiteral("back.INI"));
        const CliRun read = cli_.Run({QStringLiteral("read"), QStringLiteral("--type"), QString::fromUtf8(type),
                                             QStringLiteral("--port"), sim.path, QStringLiteral("-o"), out, QStringLiteral("--force")});
        EXPECT_EQ(read.rc, 0) << read.err.toStdString();
        EXPECT_TRUE(QFile::exists(out));
    }
}

// A write stopped after its first block (a pulled cable, a verify mismatch, Ctrl+C) says that the
// device holds part of the settings, with the blocks written, on stderr and in SYSTEM.LOG; the
// device then compares as damaged.
TEST_F(CliInterrupted, WriteStoppedAfterItsFirstBlockSaysSo) {
    const QString ini = File(QStringLiteral("row.INI"));
    ASSERT_EQ(SaveSettings(ini, TransferRig::FilledSettings(), SaveMode::Overwrite).outcome, SettingsSave::Written);
    const QByteArray image = TransferRig::SettingsImage();
    const int end = uint8_t(image.at(0x20)) + 256 * uint8_t(image.at(0x21));
    const QString blocks = QStringLiteral("/ %1）").arg((end - 32 + 31) / 32);
    const QString partly = QStringLiteral("本体には設定の一部だけが書き込まれています。もう一度書き込んでください。");
    struct Case { const char* name; QStringList device; int rc; QString said; } cases[] = {
        // V, RO0020, WO0020, data, RO0020, RO0040, WO0040: the cable goes at the second write.
        {"cable pulled", {QStringLiteral("--instant"), QStringLiteral("--fault"), QStringLiteral("cable-after=7")}, 1,
         QStringLiteral("（書き込んだブロック 1 ") + blocks},
        {"verify mismatch", {QStringLiteral("--instant"), QStringLiteral("--fault"), QStringLiteral("flip-verify=2")}, 1,
         VerifyFailureText(0x0040)},
        {"Ctrl+C", {}, 130, QStringLiteral("中断しました。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(File(QStringLiteral("SYSTEM.LOG")));
        const QString saved = File(QStringLiteral("saved.bin"));
        CliRun r;
        {
            DevSim sim(saved, c.device);
            if (c.rc == 130) {   // paced: stopped once the first block is verified
                QProcess p;
                p.setProcessChannelMode(QProcess::MergedChannels);
                p.start(cli_.exe(), {QStringLiteral("write"), ini, QStringLiteral("--port"), sim.path, QStringLiteral("--trace")});
                QByteArray seen;
                for (int i = 0; i < 300 && !seen.contains("照合：正常") && p.state() != QProcess::NotRunning; ++i) {
                    p.waitForReadyRead(50);
                    seen += p.readAll();
                }
                ASSERT_TRUE(seen.contains("照合：正常")) << seen.toStdString();
                ::kill(static_cast<pid_t>(p.processId()), SIGINT);
                EXPECT_TRUE(p.waitForFinished(15000));
                r = {p.exitCode(), QString(), QString::fromUtf8(seen + p.readAll())};
            } else {
                r = cli_.Run({QStringLiteral("write"), ini, QStringLiteral("--port"), sim.path});
            }
            EXPECT_EQ(r.rc, c.rc) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(c.said)) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(partly)) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(blocks)) << r.err.toStdString();
            EXPECT_FALSE(r.err.contains(QStringLiteral("[OK]"))) << r.err.toStdString();
            const QString log = SystemLogText();
            EXPECT_TRUE(log.contains(sim.path + QStringLiteral("): ") + partly)) << log.toStdString();
        }
        DevSim again(File(QStringLiteral("again.bin")), {QStringLiteral("--instant"), QStringLiteral("--memory"), saved});
        const CliRun compare = cli_.Run({QStringLiteral("compare"), ini, QStringLiteral("--port"), again.path});
        EXPECT_EQ(compare.rc, 2) << compare.err.toStdString();
        EXPECT_TRUE(compare.err.contains(DamagedDeviceText())) << compare.err.toStdString();
    }
}

// The register remembers a write that did not finish: a read or compare that then finds the
// device damaged names that write, through the same device path (a link here, as a persistent
// name would be).
TEST_F(CliInterrupted, DamagedDeviceNamesTheUnfinishedWriteOfTheRegister) {
    const QString ini = File(QStringLiteral("row.INI"));
    ASSERT_EQ(SaveSettings(ini, TransferRig::FilledSettings(), SaveMode::Overwrite).outcome, SettingsSave::Written);
    const QString link = File(QStringLiteral("adapter"));
    const QString saved = File(QStringLiteral("saved.bin"));
    {
        DevSim sim(saved, {QStringLiteral("--instant"), QStringLiteral("--fault"), QStringLiteral("cable-after=7")});
        ASSERT_TRUE(QFile::link(sim.path, link));
        ASSERT_EQ(cli_.Run({QStringLiteral("write"), ini, QStringLiteral("--port"), link}).rc, 1);
    }
    DevSim again(File(QStringLiteral("again.bin")), {QStringLiteral("--instant"), QStringLiteral("--memory"), saved});
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(again.path, link));
    const QString note = QStringLiteral("記録簿によると、この装置への最後の書き込み（");
    const CliRun compare = cli_.Run({QStringLiteral("compare"), ini, QStringLiteral("--port"), link});
    EXPECT_EQ(compare.rc, 2) << compare.err.toStdString();
    EXPECT_TRUE(compare.err.contains(DamagedDeviceText())) << compare.err.toStdString();
    EXPECT_TRUE(compare.err.contains(note)) << compare.err.toStdString();
    EXPECT_TRUE(compare.err.contains(QStringLiteral("row.INI）は途中で終わっています（書き込んだブロック 1）。")))
        << compare.err.toStdString();

    // Through another device nothing is said of it.
    DevSim other(File(QStringLiteral("other.bin")), {QStringLiteral("--instant"), QStringLiteral("--memory"), saved});
    const CliRun elsewhere = cli_.Run({QStringLiteral("compare"), ini, QStringLiteral("--port"), other.path});
    EXPECT_EQ(elsewhere.rc, 2);
    EXPECT_FALSE(elsewhere.err.contains(note)) << elsewhere.err.toStdString();
}
