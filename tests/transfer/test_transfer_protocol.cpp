#include "serial/SerialLink.h"
#include "settings/DeviceImage.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TransferRig.h"
#include "transfer/TransferProtocol.h"
#include "transfer/VoiceLengths.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray WithLength(QByteArray image, int length)
{
    image[0x20] = char(length & 0xFF);
    image[0x21] = char(length >> 8);
    return image;
}

}  // namespace

TEST(TransferProtocol, ProgressPercentRoundsHalvesToEven)
{
    const struct { int done, total, percent; } cases[] = {
        {32, 170, 19}, {64, 170, 38}, {1, 8, 12}, {3, 8, 38}, {5, 200, 2}, {7, 200, 4},
        {1, 200, 0}, {64, 32, 100}, {4096, 4095, 100}, {0, 0, 0}, {170, 170, 100},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST(TransferProtocol, TraceOfAWriteFromStartToTheFirstBlock)
{
    TransferRig rig;
    auto device = rig.Attach(TransferRig::Instant());
    device->LoadMemory(TransferRig::SettingsImage());
    ASSERT_EQ(rig.Run(false), TransferFailure::None);
    ASSERT_GT(rig.trace.lines.size(), 10);
    EXPECT_TRUE(rig.trace.lines[0].startsWith(QStringLiteral("日時：20")));
    EXPECT_EQ(rig.trace.lines.mid(1, 8),
              QStringList({"機種：Ａタイプ", "ポートオープン：6", "結果：成功", "受信：機種ｺｰﾄﾞ待ち", "受信：C1A",
                           "送信：V", "受信：123", "送信：RO0020"}));
    EXPECT_EQ(rig.window->bottomMessages,
              QStringList({"本体の電源スイッチ(POWER)をONにして下さい。", "設定内容を転送しています。",
                           "設定内容の転送が終了しました。"}));
    EXPECT_TRUE(rig.window->progressShown);
    EXPECT_TRUE(rig.window->ctsLamp);
}

// A read of memory whose length field ends the read early or late; the settings stay as they
// were unless the memory holds settings.
TEST(TransferProtocol, ReadStopsWhereTheLengthFieldSays)
{
    const QByteArray settings = TransferRig::SettingsImage();
    QByteArray erased = settings;
    erased[0x21] = '\xFF';
    const struct Case {
        const char* name;
        QByteArray memory;
        QString lastFrame;
        bool empty;
        TransferFailure failure = TransferFailure::None;
    } cases[] = {
        {"erased", QByteArray(), "RO0020", true},
        {"byte 0x21 is 0xFF", erased, "RO0020", true},
        {"length 0x1000", WithLength(settings, 0x1000), "RO0020", true},
        // Read to the end, but the items end elsewhere: damaged, the read fails.
        {"length 0x0FFF", WithLength(settings, 0x0FFF), "RO0FE0", false, TransferFailure::Decode},
        // Items past the end read stay erased: the image does not decode, the read fails.
        {"length 0x0041", WithLength(settings, 0x0041), "RO0040", false, TransferFailure::Decode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferRig rig;
        auto device = rig.Attach(TransferRig::Instant());
        device->LoadMemory(c.memory);
        rig.settings = DefaultSetting(rig.deviceType);
        rig.settings.IdCode = QStringLiteral("unchanged");
        const SettingsRecord before = rig.settings;
        ASSERT_EQ(rig.Run(true), c.failure);
        EXPECT_EQ(device->FrameNames().mid(0, 3), QStringList({"V", "RO0000", "RO0020"}));
        EXPECT_EQ(device->FrameNames().last(), c.lastFrame);
        EXPECT_EQ(rig.protocol->DeviceWasEmpty(), c.empty);
        if (c.empty || c.failure != TransferFailure::None) {
            EXPECT_EQ(rig.settings, before);
        } else {
            EXPECT_NE(rig.settings, before);
        }
        EXPECT_LE(rig.window->maxProgress, 100);
        EXPECT_TRUE(rig.ui.messageBoxes().empty());   // a damaged image is told by the failure page
        if (c.failure != TransferFailure::None) {
            EXPECT_EQ(rig.protocol->Outcome().failure, TransferFailure::Decode);
        }
    }
}

// The voice view is handed only bytes the device sent: the lengths when the read reached bytes
// 224 ... 255, else an image that stops before them (an empty view), never the erased buffer.
TEST(TransferProtocol, TheVoiceViewGetsOnlyWhatTheDeviceSent)
{
    QByteArray settings = TransferRig::SettingsImage();
    for (int i = 224; i < 256; ++i) settings[i] = char(i);   // lengths the device recorded
    const struct Case {
        const char* name;
        QByteArray memory;
        int shownBytes;
    } cases[] = {
        {"whole image", settings, 0x01E0},
        {"erased", QByteArray(), 0x0040},
        {"length below the lengths", WithLength(settings, 0x00C0), 0x00C0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferRig rig;
        auto device = rig.Attach(TransferRig::Instant());
        device->LoadMemory(c.memory);
        rig.Run(true);
        ASSERT_GE(rig.trace.voiceImages, 1);
        const QByteArray& shown = rig.trace.lastVoiceImage;
        EXPECT_EQ(shown.size(), c.shownBytes);
        EXPECT_EQ(shown, device->Memory().left(shown.size()));
        EXPECT_EQ(HoldsVoiceLengths(shown), c.shownBytes >= 256);
    }
}

// The header blocks count against the image of the settings on screen, the rest against the
// device's length; never above 100 even when the device holds more than the screen.
TEST(TransferProtocol, ReadProgressNeverExceeds100)
{
    TransferRig rig;
    auto device = rig.Attach(TransferRig::Instant());
    device->LoadMemory(TransferRig::SettingsImage());
    rig.settings = DefaultSetting(rig.deviceType);
    QByteArray small(kImageBufferSize, '\0');
    const int local = BuildReported(rig.settings, small);
    ASSERT_LT(local, 0x01D7);
    std::vector<int> seen;
    rig.DuringRun(0, [&] { rig.window->onProgress = [&](int p) { seen.push_back(p); }; });
    ASSERT_EQ(rig.Run(true), TransferFailure::None);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], ProgressPercent(32, local));
    EXPECT_EQ(seen[2], ProgressPercent(64, local));
    EXPECT_EQ(seen[3], ProgressPercent(96, 0x01D7));
    for (int p : seen) EXPECT_LE(p, 100);
    EXPECT_EQ(seen.back(), 100);
}

// 199 is the last version taken; a reply that fills the 33-byte buffer with its CR still fits.
TEST(TransferProtocol, Version199IsAcceptedAndShownAs199)
{
    const QByteArray tail(29, 'x');
    for (const QByteArray& reply : {QByteArray("199"), QByteArray("199") + tail}) {
        TransferRig rig;
        kvsim::DeviceConfig config = TransferRig::Instant();
        config.versionReply = reply;
        rig.Attach(config)->LoadMemory(TransferRig::SettingsImage());
        EXPECT_EQ(rig.Run(false), TransferFailure::None) << reply.size();
        EXPECT_EQ(rig.firmVersion, QStringLiteral("1.99") + QString::fromLatin1(reply.mid(3)));
    }
}

TEST(TransferProtocol, AutoDetectionAdoptsADTypeInARead)
{
    TransferRig rig;
    kvsim::DeviceConfig config = TransferRig::Instant();
    config.model = 'D';
    config.powerOnDelayMs = 100;   // after the noise on COM2
    auto device = rig.Attach(config);
    device->LoadMemory(TransferRig::SettingsImage());
    ASSERT_EQ(rig.deviceType, DEVICE_TYPE_A);
    ASSERT_EQ(rig.Run(true, true), TransferFailure::None);
    EXPECT_EQ(rig.deviceType, DEVICE_TYPE_D);
    EXPECT_EQ(rig.settings.Model, DEVICE_TYPE_D);
    EXPECT_EQ(rig.protocol->WatchedPort(), 6);
    const QStringList& lines = rig.trace.lines;
    const qsizetype found = lines.indexOf(QStringLiteral("受信：C1D"));
    ASSERT_GT(found, 0);
    EXPECT_FALSE(lines.mid(0, found).filter(QStringLiteral("受信：")).size() < 2);   // the noise was traced
    EXPECT_EQ(lines.at(found + 1), QStringLiteral("ポート自動検出：6"));
    EXPECT_NE(ProbeLink(2).access, PortAccess::Busy);
    EXPECT_TRUE(rig.ui.messageBoxes().empty());
}

TEST(TransferProtocol, CancelDuringTheModelCodeWaitClosesThePort)
{
    TransferRig rig;
    kvsim::DeviceConfig config = TransferRig::Instant();
    config.powerOnDelayMs = 600000;   // the user never switches it on
    rig.Attach(config);
    rig.CancelAfterMs(400);
    EXPECT_EQ(rig.Run(false), TransferFailure::Cancelled);
    EXPECT_TRUE(rig.protocol->Cancelled());
    EXPECT_NE(ProbeLink(6).access, PortAccess::Busy);
    EXPECT_TRUE(rig.ui.messageBoxes().empty());
    EXPECT_EQ(rig.trace.lines.mid(rig.trace.lines.size() - 3),
              QStringList({"受信：機種ｺｰﾄﾞ待ち", "ポートクローズ：6", "ポートクローズ：成功"}));
    // Nothing touches the window after the cancel.
    EXPECT_EQ(rig.window->bottomMessages, QStringList({"本体の電源スイッチ(POWER)をONにして下さい。"}));
}

TEST(TransferProtocol, AWriteWhoseImageCannotBeBuiltSendsNothing)
{
    TransferRig rig;
    auto device = rig.Attach(TransferRig::Instant());
    rig.DuringRun(0, [&] { rig.protocol->SetImageToWrite(WithLength(TransferRig::SettingsImage(), 0x1001)); });
    EXPECT_EQ(rig.Run(false), TransferFailure::ImageBuild);
    EXPECT_TRUE(device->FrameNames().isEmpty());
}

// The image carries no character-limit choice: after a read the choice fits the texts read, so
// that writing them back codes them again.
TEST(TransferProtocol, ReadChoosesLimitsThatCodeTheTextsRead)
{
    TransferRig rig;
    rig.settings.FreeMessage = true;
    rig.settings.KutenCode = true;
    rig.settings.Message[1] = QStringLiteral("ｱｲｳ");
    QByteArray memory(kImageBufferSize, '\0');
    ASSERT_GT(BuildReported(rig.settings, memory), 0);
    const QByteArray written = memory;

    auto device = rig.Attach(TransferRig::Instant());
    device->LoadMemory(memory);
    rig.settings = DefaultSetting(rig.deviceType);
    ASSERT_EQ(rig.Run(true), TransferFailure::None);
    EXPECT_EQ(rig.settings.Message[1], QStringLiteral("ｱｲｳ"));
    EXPECT_TRUE(rig.settings.FreeMessage);
    QByteArray again(kImageBufferSize, '\0');
    const int16_t end = BuildReported(rig.settings, again);
    ASSERT_GT(end, 0);
    EXPECT_EQ(again.left(end).mid(kImageHeaderSize), written.left(end).mid(kImageHeaderSize));
}

// A device that goes quiet: after the silence limit the bottom message says it does not answer
// and the trace says so; the wait goes on until Cancel.
TEST(TransferProtocol, SilentDeviceIsToldAndTheWaitGoesOn)
{
    TransferRig rig;
    kvsim::DeviceConfig config = TransferRig::Instant();
    config.faults.silent = true;
    rig.Attach(config);
    rig.silenceLimit = std::chrono::milliseconds(200);
    rig.CancelAfterMs(700);
    EXPECT_EQ(rig.Run(true), TransferFailure::Cancelled);
    EXPECT_TRUE(rig.protocol->Cancelled());
    EXPECT_EQ(rig.protocol->Outcome().failure, TransferFailure::Cancelled);
    EXPECT_TRUE(rig.window->bottomMessages.contains(SilentDeviceText())) << rig.window->bottomMessages.join('|').toStdString();
    EXPECT_TRUE(rig.trace.lines.contains(QStringLiteral("受信：応答なし（0.2秒）"))) << rig.trace.lines.join('|').toStdString();
    EXPECT_NE(ProbeLink(6).access, PortAccess::Busy);
}

// A stop asked while a block is written lets that block be verified, then ends as cancelled; a
// stop outside a written block (or a second one) ends at once.
TEST(TransferProtocol, StopAfterTheCurrentBlock)
{
    // Asks for the stop as the trace shows the n-th written block begin.
    class StopAtBlock : public TraceLines {
    public:
        TransferRig* rig = nullptr;
        int blocks = 0;
        int stopAt = 2;
        int requests = 1;
        void AppendTraceLine(const QString& line) override {
            TraceLines::AppendTraceLine(line);
            if (line.startsWith(QStringLiteral("送信：WO")) && ++blocks == stopAt)
                for (int i = 0; i < requests; ++i) rig->protocol->RequestStop();
        }
    };
    for (int requests : {1, 2}) {
        TransferRig rig;
        StopAtBlock trace;
        trace.rig = &rig;
        trace.requests = requests;
        SetTraceView(&trace);
        rig.Attach(TransferRig::Instant());
        EXPECT_EQ(rig.Run(false), TransferFailure::Cancelled);
        EXPECT_TRUE(rig.protocol->Cancelled());
        int lastWrite = -1;
        for (int i = 0; i < trace.lines.size(); ++i)
            if (trace.lines[i].startsWith(QStringLiteral("送信：WO"))) lastWrite = i;
        ASSERT_GE(lastWrite, 0) << trace.lines.join('|').toStdString();
        EXPECT_EQ(trace.blocks, 2) << requests;   // no block after the stop
        const bool verified = trace.lines.mid(lastWrite).contains(QStringLiteral("照合：正常"));
        EXPECT_EQ(verified, requests == 1) << requests;
        EXPECT_NE(ProbeLink(6).access, PortAccess::Busy);
        SetTraceView(&rig.trace);
    }
}

// Each failure names its cause for the failure page.
TEST(TransferProtocol, FailuresNameTheirCause)
{
    const struct {
        std::function<void(kvsim::DeviceConfig&)> fault;
        TransferFailure failure;
    } cases[] = {
        {[](kvsim::DeviceConfig& c) { c.model = 'D'; }, TransferFailure::WrongModel},
        {[](kvsim::DeviceConfig& c) { c.faults.garbageModel = true; }, TransferFailure::UnknownModel},
        {[](kvsim::DeviceConfig& c) { c.versionReply = "099"; }, TransferFailure::Version},
        {[](kvsim::DeviceConfig& c) { c.faults.cableAfterFrame = 2; }, TransferFailure::Link},
    };
    for (const auto& c : cases) {
        TransferRig rig;
        kvsim::DeviceConfig config = TransferRig::Instant();
        c.fault(config);
        rig.Attach(config, false);
        EXPECT_NE(rig.Run(false), TransferFailure::None);
        EXPECT_EQ(rig.protocol->Outcome().failure, c.failure) << int(c.failure);
        EXPECT_FALSE(rig.protocol->Cancelled());
    }
    EXPECT_EQ(FailureText(TransferFailure::Link, DEVICE_TYPE_A, 0, {}),
              QStringLiteral("通信ケーブル、通信ポート、ＡＣアダプターを確認して下さい。"));
    EXPECT_EQ(FailureText(TransferFailure::WrongModel, DEVICE_TYPE_A, DEVICE_TYPE_D, {}),
              QStringLiteral("Kavrin 500Dが接続されています。Kavrin 500Aを接続して下さい。"));
    EXPECT_TRUE(FailureText(TransferFailure::Version, DEVICE_TYPE_A, 0, QStringLiteral("0.99")).contains(QStringLiteral("（0.99）")));
}
