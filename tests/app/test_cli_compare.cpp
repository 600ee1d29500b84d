// kv500cli compare against the in-process simulated device on COM6.
#include "app/Cli.h"

#include "app/ProgramDataOfRun.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TransferRig.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <unistd.h>

namespace {

// The lines of the list: those with a tab (the trace has none).
QStringList Lines(const CliRun& r) {
    QStringList lines;
    for (const QString& line : r.out.split(QLatin1Char('\n')))
        if (line.contains(QLatin1Char('\t'))) lines << line;
    return lines;
}

CliRun Cli(const QStringList& args) { return RunCliCaptured(args); }

class CliCompare : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SetComAuto(false));
        ini_ = rig_.folder.file(QStringLiteral("site.ini"));
        ASSERT_EQ(SaveSettings(ini_, TransferRig::FilledSettings(), SaveMode::Overwrite).outcome, SettingsSave::Written);
    }
    CliRun Compare(const QString& path, bool fixedPort = true) {
        QStringList args{QStringLiteral("compare"), path};
        if (fixedPort) args << QStringLiteral("--port") << QStringLiteral("COM6");
        return Cli(args);
    }

    TransferRig rig_;
    QString ini_;
};

}  // namespace

TEST_F(CliCompare, DeviceWrittenWithTheFileIsEqualAndTwoEditsGiveExactlyTwoLines) {
    auto device = rig_.Attach(TransferRig::Instant(), false);
    const CliRun written = Cli({QStringLiteral("write"), ini_, QStringLiteral("--port"), QStringLiteral("COM6")});
    ASSERT_EQ(written.rc, kCliOk) << written.err.toStdString();
    device->ClearFrames();

    // Equal: nothing on the output (only differences go there); the verdict on the error stream.
    const CliRun same = Cli({QStringLiteral("compare"), ini_, QStringLiteral("--port"), QStringLiteral("COM6"), QStringLiteral("--trace")});
    EXPECT_EQ(same.rc, kCliOk) << same.err.toStdString();
    EXPECT_TRUE(same.out.isEmpty()) << same.out.toStdString();
    EXPECT_TRUE(same.err.contains(QStringLiteral("送信：RO0000\n")));   // the read's trace (--trace)
    EXPECT_TRUE(same.err.endsWith(QStringLiteral("ポートクローズ：成功\n本体の電源スイッチ(POWER)をOFFにして下さい。\n"
                                                "本体の設定はファイルと一致しています。\n")))
        << same.err.toStdString();
    EXPECT_TRUE(same.err.contains(QStringLiteral("本体の電源スイッチ(POWER)をONにして下さい。")));

    SettingsRecord changed = TransferRig::FilledSettings();
    changed.TelNum[2] = QStringLiteral("09099998888");
    changed.Message[1] = QStringLiteral("火災です");
    const QString other = rig_.folder.file(QStringLiteral("changed.ini"));
    ASSERT_EQ(SaveSettings(other, changed, SaveMode::Overwrite).outcome, SettingsSave::Written);
    const CliRun differ = Compare(other);
    EXPECT_EQ(differ.rc, kCliError) << differ.err.toStdString();
    EXPECT_EQ(Lines(differ), (QStringList{QStringLiteral("通報先２ 電話番号\t09099998888\t03123456782"),
                                           QStringLiteral("入力１ ON メッセージ\t火災です\t入力１　ＯＮ")}))
        << differ.out.toStdString();
    // The output is the lines alone (cut -f1 works); the count on the error stream; --header
    // puts the column names first.
    EXPECT_EQ(differ.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), Lines(differ));
    EXPECT_TRUE(differ.err.endsWith(QStringLiteral("違いは 2 項目です。\n"))) << differ.err.toStdString();
    const CliRun headed = Cli({QStringLiteral("compare"), other, QStringLiteral("--port"), QStringLiteral("COM6"), QStringLiteral("--header")});
    EXPECT_EQ(headed.rc, kCliError);
    EXPECT_EQ(headed.out, QStringLiteral("項目\tファイルの値\t本体の値\n") + differ.out);
    // Compared, never written.
    for (const QString& frame : device->FrameNames()) EXPECT_FALSE(frame.startsWith(QLatin1String("WO"))) << frame.toStdString();
}

TEST_F(CliCompare, DTypeDeviceForAnATypeFile) {
    SettingsRecord d = DefaultSetting(DEVICE_TYPE_D);
    d.TelNum[1] = QStringLiteral("0312345671");
    QByteArray image(kImageBufferSize, '\0');
    ASSERT_FALSE(BuildDeviceImage(d, TheProgramData().Codec(), image).error);
    kvsim::DeviceConfig config = TransferRig::Instant();
    config.model = 'D';

    // On a fixed port the read's own model check refuses the device, as read does.
    rig_.Attach(config, false)->LoadMemory(image);
    const CliRun fixed = Compare(ini_);
    EXPECT_EQ(fixed.rc, kCliUsage);
    EXPECT_TRUE(fixed.err.contains(QStringLiteral("Kavrin 500Dが接続されています。"))) << fixed.err.toStdString();
    EXPECT_TRUE(fixed.err.contains(QStringLiteral("本体 (COM6) の設定を読み込めなかったため、") + ini_ + QStringLiteral(" と比較できませんでした。")));
    EXPECT_TRUE(Lines(fixed).isEmpty());

    // Found by the port detection, the device is read as what it is and the type comes first.
    ASSERT_TRUE(SetComAuto(true));
    rig_.Attach(config, false)->LoadMemory(image);
    const CliRun found = Compare(ini_, false);
    EXPECT_EQ(found.rc, kCliError) << found.err.toStdString();
    ASSERT_FALSE(Lines(found).isEmpty()) << found.out.toStdString();
    EXPECT_EQ(Lines(found).first(),
              QStringLiteral("機種\tKavrin 500A（アナログ回線タイプ）\tKavrin 500D（携帯電話タイプ）"));
    EXPECT_TRUE(found.err.contains(QStringLiteral("接続された本体は Kavrin 500D でした。")));
}

TEST_F(CliCompare, WhatCannotBeComparedExitsWithTwo) {
    auto device = rig_.Attach(TransferRig::Instant(), false);
    // A file that does not load: named, and the device is not touched.
    const QString missing = rig_.folder.file(QStringLiteral("nothere.ini"));
    const CliRun noFile = Compare(missing);
    EXPECT_EQ(noFile.rc, kCliUsage);
    EXPECT_TRUE(noFile.err.contains(missing + QStringLiteral(" が見つかりません。"))) << noFile.err.toStdString();
    EXPECT_TRUE(device->FrameNames().isEmpty());
    EXPECT_EQ(Cli({QStringLiteral("compare")}).rc, kCliUsage);
    EXPECT_EQ(Cli({QStringLiteral("compare"), ini_, QStringLiteral("--port"), QStringLiteral("COM12")}).rc, kCliUsage);

    // An erased device holds nothing to compare with.
    device->LoadMemory(QByteArray(kvsim::kMemorySize, '\xFF'));
    const CliRun erased = Compare(ini_);
    EXPECT_EQ(erased.rc, kCliUsage);
    EXPECT_TRUE(erased.err.contains(QStringLiteral("本体 (COM6) のメモリに設定内容がありません"))) << erased.err.toStdString();
}

TEST_F(CliCompare, CtrlCEndsTheReadWith130) {
    kvsim::DeviceConfig never = TransferRig::Instant();
    never.powerOnDelayMs = 3600000;   // never switched on
    rig_.Attach(never, false);
    std::thread ctrlC([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(getpid(), SIGINT);
    });
    const CliRun r = Cli({QStringLiteral("compare"), ini_, QStringLiteral("--port"), QStringLiteral("COM6"), QStringLiteral("--trace")});
    ctrlC.join();
    EXPECT_EQ(r.rc, kCliInterrupted);
    EXPECT_TRUE(r.err.endsWith(QStringLiteral("ポートクローズ：6\nポートクローズ：成功\n中断しました。\n"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}
