/*
 * Checks the trace window, which is loaded hidden and collects trace lines, log lines and a
 * settings dump, and the bar view of the voice lengths. The first test follows one window from
 * loading through showing, clearing and closing to unloading, so its steps depend on each other.
 * Trace lines reach the window as they are reported, the log box changes on a refresh, and the
 * dump comes from a callback. The second test feeds the bar view a short and then a full device
 * image.
 */
#include "app/ProgramDataOfRun.h"
#include "tests/support/ScriptedUi.h"
#include "platform/ui/Accessibility.h"
#include "serial/SystemLog.h"
#include "tests/support/TestSupport.h"
#include "settings/ProgramData.h"
#include "transfer/TransferTrace.h"
#include "transfer/SettingsDump.h"
#include "settings/DeviceImage.h"
#include "transfer/ui/VoiceBars.h"
#include "transfer/ui/TraceWindow.h"
#include "tests/support/ui/TestApp.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(TraceWindow, ShowsTraceLogLinesAndDump) {
    App();
    TempProgramFolder folder;
    ScriptedUi ui;
    ScopedUi scoped(ui);
    RecordLogLine(QStringLiteral("0:テスト(2026/01/01 00:00)frmKV500.(12)"));
    TraceWindow* w = LoadTraceWindow();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("非表示用フォーム"));
    EXPECT_FALSE(w->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(w->txtSendValue()->toPlainText().isEmpty());   // no settings shown it yet
    EXPECT_TRUE(w->txtLog()->toPlainText().endsWith(QStringLiteral("frmKV500.(12)\n")));
    EXPECT_TRUE(UnnamedControls(w).isEmpty()) << UnnamedControls(w).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(w->txtComuniStatus()->accessibleName(), QStringLiteral("通信プロセス"));

    // The trace reaches the hidden window; RefreshLogBox refreshes the log box.
    ShowTraceLine(QStringLiteral("受信"), QString());
    // A detail is joined to its label with a full-width colon; the empty detail above leaves the
    // label alone on its line.
    ShowTraceLine(QStringLiteral("送信"), QStringLiteral("V"));
    EXPECT_EQ(w->txtComuniStatus()->toPlainText(), QStringLiteral("受信\n送信：V\n"));
    RecordLogLine(QStringLiteral("新しい行"));
    RefreshLogBox();
    EXPECT_TRUE(w->txtLog()->toPlainText().endsWith(QStringLiteral("新しい行\n")));

    // Shown for some settings: the dump is theirs, asked for again at every activation.
    SettingsRecord shown = DefaultSetting(DEVICE_TYPE_A);
    shown.IdCode = QStringLiteral("現場Ａ");
    int dumps = 0;
    // The callback holds shown and dumps by reference. The later change of IdCode is therefore
    // seen at the next refresh, and both must live until the window is unloaded.
    ShowTraceWindow([&] {
        ++dumps;
        return SettingsDumpOf(shown, TheProgramData().Codec());
    });
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->txtSendValue()->toPlainText().contains(QStringLiteral("現場Ａ")));
    shown.IdCode = QStringLiteral("現場Ｂ");
    w->RefreshSettingsDump();
    EXPECT_TRUE(w->txtSendValue()->toPlainText().contains(QStringLiteral("現場Ｂ")));
    w->findChild<QPushButton*>(QStringLiteral("cmdDelComuniMemo"))->click();
    EXPECT_TRUE(w->txtComuniStatus()->toPlainText().isEmpty());
    EXPECT_TRUE(ReadBytes(TransferLogPath()).isEmpty());   // emptied in place: its lock stays
    w->findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(TraceWindowIfLoaded(), w);  // hidden, still loaded

    UnloadTraceWindow();
    ShowTraceLine(QStringLiteral("後"), QString());  // no window: file only
    EXPECT_TRUE(QFile::exists(TransferLogPath()));
    // One call for showing and one for the explicit refresh; activations may add more, so this is
    // a lower bound.
    EXPECT_GE(dumps, 2);
    // Deferred deletes wait for an event loop, which does not run here, so they are delivered
    // while the scripted UI and the folder still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

// A read that did not reach the lengths shows an empty view with "—", not 16 full bars.
TEST(TraceWindow, VoiceViewIsEmptyUntilTheLengthsAreRead) {
    App();
    VoiceBars bars;
    bars.resize(160, 38);
    QByteArray image(kImageBufferSize, '\xFF');
    // 0x40 is 64 bytes, which ends before the length bytes at 224 and 240.
    bars.SetImage(image.left(0x40));
    EXPECT_FALSE(bars.HasLengths());
    EXPECT_EQ(bars.Lengths(), VoiceLengthArray{});
    EXPECT_FALSE(bars.accessibleDescription().isEmpty());
    QImage shot(bars.size(), QImage::Format_RGB32);
    bars.render(&shot);
    int black = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) black += shot.pixelColor(x, y) == Qt::black;
    // For 160 x 38 pixels the limit is 6080 / 20 = 304 black ones.
    EXPECT_LT(black, shot.width() * shot.height() / 20);   // no bar; only the dash
    // The first length is split over two bytes, the high one at 224 and the low one at 240: 0x01 *
    // 256 + 0x30 = 304.
    image[224] = 0x01;
    image[240] = 0x30;
    bars.SetImage(image);
    EXPECT_TRUE(bars.HasLengths());
    EXPECT_EQ(bars.Lengths()[0], 304);
    EXPECT_TRUE(bars.accessibleDescription().isEmpty());
}
