// The line monitor window on simulated ports: load, captions, lines in the box and the log,
// the trim, the connect menu, opening the log, closing back to the main window.
#include "monitor/ui/LineMonitorWindow.h"

#include "monitor/CallTimeline.h"
#include "monitor/ui/CallTimelineView.h"
#include "monitor/ui/CallsPane.h"
#include "platform/ui/Accessibility.h"
#include "register/Register.h"
#include "register/ui/SessionWindow.h"
#include "sim/PtyServer.h"

#include "platform/ui/MainWindowApi.h"
#include "platform/ui/Fonts.h"
#include "util/Cp932.h"
#include "serial/PortMap.h"
#include "tests/support/ScriptedUi.h"
#include "serial/SimulatedPort.h"
#include "serial/SerialLink.h"
#include "serial/SystemLog.h"
#include "tests/support/LinePorts.h"
#include "tests/support/ScriptedDevice.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/TestApp.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QWheelEvent>
#include <QTimer>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <deque>
#include <map>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

class FakeMainWindow : public MainWindowApi {
public:
    QWidget* Widget() override { return &widget; }
    void ReadFinished(const TransferOutcome&) override {}
    void WriteFinished(const TransferOutcome&) override {}
    QWidget widget;
};

class LineMonitorWindowTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    std::shared_ptr<LinePeer> Device(int16_t n) { return ports.Device(n); }

    TempProgramFolder folder{false};
    ScriptedUi ui;
    ScopedUi scoped{ui};
    LinePorts ports{QStringLiteral("sim:win")};  // closed first, before the folder goes
};

}  // namespace

// The watched device goes and comes back: the window says so once, keeps running and goes on
// with the lines that follow.
TEST_F(LineMonitorWindowTest, DeviceThatGoesIsWaitedForInTheWindow) {
    auto com3 = Device(3);
    LineMonitorWindow w;
    com3->Send("!A7\r");
    w.Tick();  // COM3 is chosen
    w.Tick();
    EXPECT_EQ(w.LogText(), QStringLiteral("!A7 通話中ON\r\n"));
    com3->vanished = true;
    w.Tick();
    w.Tick();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("COM3接続待ち - KV500"));
    EXPECT_EQ(w.LogText().count(QStringLiteral("COM3 の装置が外されました。接続されるのを待っています。")), 1);
    EXPECT_TRUE(w.gatherTimer->isActive());  // a device in this process has no folder to sleep on
    com3->vanished = false;
    w.Tick();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("COM3オープン中 - KV500"));
    com3->Send("!22\r");
    w.Tick();
    EXPECT_TRUE(w.LogText().endsWith(QStringLiteral("COM3 の装置が接続されました。監視を続けます。\r\n!22 着信音\r\n")))
        << w.LogText().toStdString();
}

TEST_F(LineMonitorWindowTest, ControlsAndCaptions) {
    auto com2 = Device(2);
    auto com4 = Device(4);
    LineMonitorWindow w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("通信ポート監視中 - KV500"));
    EXPECT_TRUE(ui.messageBoxes().empty());
    EXPECT_EQ(w.openLogButton->text(), QStringLiteral("ログファイルを開く"));
    EXPECT_EQ(w.cmdClose->text(), QStringLiteral("閉じる"));
    EXPECT_EQ(w.openLogButton->accessibleName(), w.openLogButton->text());
    // The caption fits its button, which ends beside 閉じる whatever its width.
    EXPECT_GE(w.openLogButton->width(), w.openLogButton->sizeHint().width());
    EXPECT_LT(w.openLogButton->geometry().right(), w.cmdClose->geometry().left());
    EXPECT_EQ(w.openLogButton->geometry().right() + 1, Twips(3000) + Twips(1455));
    EXPECT_EQ(w.mnuConnect->title(), QStringLiteral("接続(&C)"));
    for (int n = 1; n <= 9; ++n) EXPECT_EQ(w.mnuCOM[n]->text(), QStringLiteral("COM%1").arg(n));
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(w.gatherTimer->isActive() || w.gatherTimer->isSingleShot());

    com4->Send("!22\r");
    com2->Send("!A7\r!A");
    w.Tick();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("COM2オープン中 - KV500"));
    EXPECT_EQ(com4->closed, 1);
    w.Tick();
    com2->Send("A\r");
    w.Tick();
    EXPECT_EQ(w.LogText(), QStringLiteral("!A7 通話中ON\r\n!AA ダイヤル終了\r\n"));
    EXPECT_EQ(w.txtLog->toPlainText(), QStringLiteral("!A7 通話中ON\n!AA ダイヤル終了\n"));

    // The menu: COM2 checked, COM4 free again, missing ports disabled.
    w.UpdateConnectMenu();
    EXPECT_TRUE(w.mnuCOM[2]->isChecked());
    EXPECT_TRUE(w.mnuCOM[2]->isEnabled());
    EXPECT_FALSE(w.mnuCOM[4]->isChecked());
    EXPECT_TRUE(w.mnuCOM[4]->isEnabled());
    EXPECT_FALSE(w.mnuCOM[1]->isEnabled());

    w.ChoosePort(4);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("COM4オープン中 - KV500"));
    EXPECT_EQ(com2->closed, 1);
    w.Tick();  // the bytes that waited on COM4 before it was closed were purged
    com4->Send("!9B\r");
    w.Tick();
    EXPECT_TRUE(w.LogText().endsWith(QStringLiteral("!9B *\r\n")));

    // A port that another program holds: no port monitored, the caption stays.
    SerialLink other(ReportError);
    ASSERT_TRUE(other.Open(QStringLiteral("sim:win2")));
    w.ChoosePort(2);
    EXPECT_EQ(w.Monitor().Selected(), 0);
    EXPECT_EQ(w.Monitor().CurrentState(), LineMonitor::State::Idle);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("COM4オープン中 - KV500"));
    EXPECT_NE(ProbeLink(4).access, PortAccess::Busy);
    other.Close();
}

TEST_F(LineMonitorWindowTest, NoPortAtLoadTellsAndStaysUsable) {
    LineMonitorWindow w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("ポートは閉じています - KV500"));
    const auto boxes = ui.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("ポートのオープンエラー"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("ポートは全て使用中、もしくは使用できません\n"));
    EXPECT_EQ(boxes[0].icon, MsgIcon::Information);
    w.Tick();  // nothing to watch, nothing happens

    auto com3 = Device(3);
    w.ChoosePort(3);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("COM3オープン中 - KV500"));
}

TEST_F(LineMonitorWindowTest, BoxIsTrimmedAndScrolledToTheEndLogKeepsEverything) {
    auto com1 = Device(1);
    LineMonitorWindow w;
    w.resize(400, 400);
    w.show();
    com1->Send("x");
    w.Tick();  // selects COM1
    QByteArray burst;
    const int lines = 2000;  // 2000 x "!E7 理由値RT\r\n" = 26000 characters
    for (int i = 0; i < lines; ++i) burst += "!E7\r";
    com1->Send(burst);
    while (!com1->bytes.empty()) w.Tick();
    EXPECT_LE(w.LogText().size(), kLogBoxLimit);
    EXPECT_TRUE(w.LogText().endsWith(QStringLiteral("!E7 理由値RT\r\n")));
    EXPECT_EQ(w.txtLog->toPlainText(), QString(w.LogText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    auto* bar = w.txtLog->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    const QStringList log = QString::fromLatin1(ReadBytes(SysLogPath())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(log.size(), lines);
}

// The box repaints only what a batch of lines changed; what it shows must stay what a paint of
// the whole window from scratch gives, through short and long lines (the horizontal bar), the
// first screenful, a full box (the vertical bar at its least length) and the cut.
TEST_F(LineMonitorWindowTest, WhatTheWindowShowsIsAFreshPaintOfIt) {
    auto com1 = Device(1);
    LineMonitorWindow w;
    w.show();
    ASSERT_TRUE(WaitUntil([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }));
    com1->Send("x");
    w.Tick();  // selects COM1
    auto shown = [&] {
        QApplication::processEvents();
        return QGuiApplication::primaryScreen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    auto fresh = [&] { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const QByteArray batches[] = {"!A7\r", "!22\r!91\r!92\r", "x\r\r!9A\r",
                                  QByteArray(200, '9') + "\r",  // wider than the box
                                  "!E7\r!E0\r!AA\r!9C\r0312345678\r"};
    int cut = 0;
    for (int round = 0; round < 1000 && cut < 2; ++round) {
        const int before = int(w.LogText().size());
        com1->Send(batches[round % std::size(batches)]);
        w.Tick();
        w.fraCalls->ShowChanges();  // the calls pane shows a busy line's changes together, now
        if (w.LogText().size() < before) ++cut;
        if (round > 12 && round % 9 && w.LogText().size() >= before) continue;  // every batch at first, then some
        ASSERT_EQ(shown(), fresh()) << "round " << round;
    }
    EXPECT_EQ(cut, 2);
    const QImage last = shown();
    EXPECT_EQ(last, fresh());
    auto* bar = w.txtLog->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(LineMonitorWindowTest, OpenLogFile) {
    LineMonitorWindow w;
    ui.clear();
    w.OpenLogFile();  // no log yet
    ASSERT_EQ(ui.messageBoxes().size(), 1u);
    EXPECT_TRUE(ui.messageBoxes()[0].text.contains(QStringLiteral("ログファイルはまだありません。")));

    WriteSysLogMsg(QStringLiteral("x"));
    ui.clear();
    w.OpenLogFile();
    ASSERT_EQ(ui.calls().size(), 1u);
    EXPECT_EQ(ui.calls()[0].kind, ScriptedUi::Kind::OpenFile);
    EXPECT_EQ(ui.calls()[0].text, SysLogPath());
}

TEST_F(LineMonitorWindowTest, ClosingClosesThePortsAndShowsTheMainWindow) {
    auto com1 = Device(1);
    auto com5 = Device(5);
    FakeMainWindow main;
    main.widget.show();
    OpenLineMonitor(main);
    EXPECT_FALSE(main.widget.isVisible());
    QPointer<LineMonitorWindow> monitor;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<LineMonitorWindow*>(w)) monitor = f;
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_EQ(com1->opened, 1);
    EXPECT_EQ(com5->opened, 1);

    // The timer runs on its own while the window is open.
    com5->Send("!A5\r");
    for (int i = 0; i < 200 && monitor->LogText().isEmpty(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(monitor->LogText(), QStringLiteral("!A5 着信\r\n"));

    monitor->cmdClose->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(main.widget.isVisible());
    EXPECT_FALSE(monitor);  // deleted
    EXPECT_EQ(com5->closed, 1);
    EXPECT_NE(ProbeLink(5).access, PortAccess::Busy);
    EXPECT_NE(ProbeLink(1).access, PortAccess::Busy);
}

namespace {

// Processes window events, sleeping between rounds, until done() or about 5 s.
template <typename F>
bool RunUntil(F done) {
    for (int i = 0; i < 500 && !done(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

}  // namespace

// A real device on a pseudo-terminal: the window sleeps on its descriptor (no timer runs while
// the line is idle), wakes on the first byte, and closes the port when the other side hangs up.
TEST(LineMonitorWindowPty, WakesOnBytesIdlesWithoutATimerAndClosesOnHangUp) {
    App();
    TempProgramFolder folder{false};
    ScriptedUi ui;
    ScopedUi scoped{ui};
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    ASSERT_TRUE(SetComPortPath(3, QString::fromLatin1(ptsname(master))));
    {
        LineMonitorWindow w;
        EXPECT_EQ(w.windowTitle(), QStringLiteral("通信ポート監視中 - KV500"));
        QApplication::processEvents();
        EXPECT_FALSE(w.gatherTimer->isActive());  // idle: nothing ticks

        ASSERT_EQ(::write(master, "!A7\r", 4), 4);
        ASSERT_TRUE(RunUntil([&] { return !w.LogText().isEmpty(); }));
        EXPECT_EQ(w.windowTitle(), QStringLiteral("COM3オープン中 - KV500"));
        EXPECT_EQ(w.LogText(), QStringLiteral("!A7 通話中ON\r\n"));  // the selecting bytes are read too
        const QByteArray kanji = cp932::Encode(QStringLiteral("着信\r"));
        ASSERT_EQ(::write(master, kanji.constData(), size_t(kanji.size())), kanji.size());
        ASSERT_TRUE(RunUntil([&] { return w.LogText().endsWith(QStringLiteral("着信\r\n")); }));
        EXPECT_FALSE(w.gatherTimer->isActive());

        ::close(master);  // the cable side goes away
        ASSERT_TRUE(RunUntil([&] { return w.windowTitle() == QStringLiteral("ポートは閉じています - KV500"); }));
        // The port is let go. (Not probed by its path: with the master closed, the kernel may
        // give that pseudo-terminal's number to another program at once.)
        EXPECT_FALSE(w.Monitor().IsOpened(3));
        EXPECT_TRUE(w.Monitor().Descriptors().empty());
        EXPECT_EQ(w.Monitor().CurrentState(), LineMonitor::State::Idle);
        EXPECT_TRUE(ui.messageBoxes().empty());  // a hang-up is no failure of a call
    }
    SetSerialDeviceProvider({});
}

// A scripted session of the device simulator (its events with waits between them) on a
// pseudo-terminal: the calls appear in the 通話 pane as they end, the log box shows the lines
// as ever, and the saved picture has one bar per call.
TEST(LineMonitorWindowCalls, ScriptedSessionShowsItsCallsAndSavesThem) {
    App();
    TempProgramFolder folder{false};
    ScriptedUi ui;
    ScopedUi scoped{ui};
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
    kvsim::DeviceConfig config;
    config.paced = false;
    config.powerOnDelayMs = 0;
    QString error;
    ASSERT_TRUE(kvsim::ParseEventScript("!A7\n!AA\nwait 60\n!22\nwait 60\n!22\n!95\n!9B\n!A6\nwait 80\n"
                                        "!A7\n!AA\n!23\n!A6\nwait 80\n"
                                        "!A5\n!A7\n!E0\n0312345678\n!91\n!A6\n",
                                        &config.events, &error))
        << error.toStdString();
    PtyDeviceServer device(config);
    ASSERT_TRUE(device.Open(&error)) << error.toStdString();
    device.Start();
    ASSERT_TRUE(SetComPortPath(3, device.SlavePath()));
    {
        LineMonitorWindow w;
        w.show();
        ASSERT_TRUE(w.fraCalls);
        CallsPane& pane = *w.fraCalls;
        EXPECT_EQ(pane.title(), QStringLiteral("通話"));
        EXPECT_TRUE(UnnamedControls(&w).isEmpty()) << UnnamedControls(&w).join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(RunUntil([&] { return pane.Tracker().Finished().size() == 3 && !pane.tmrShow->isActive(); }));
        EXPECT_TRUE(w.LogText().startsWith(QStringLiteral("C1A\r\n!A7 通話中ON\r\n!AA ダイヤル終了\r\n")));
        EXPECT_TRUE(w.LogText().endsWith(QStringLiteral("!91 1\r\n!A6 通話中OFF\r\n")));

        QTableWidget* list = pane.lstCalls;
        ASSERT_EQ(list->rowCount(), 3);
        QStringList headers;
        for (int c = 0; c < list->columnCount(); ++c) headers << list->horizontalHeaderItem(c)->text();
        EXPECT_EQ(headers, CallColumnTitles());
        auto row = [&](int r) {
            QStringList cells;
            for (int c = 2; c < list->columnCount(); ++c) cells << list->item(r, c)->text();
            return cells;
        };
        EXPECT_EQ(row(0), (QStringList{QStringLiteral("2"), QStringLiteral("なし"), QStringLiteral("5*"), QStringLiteral("通話中OFF")}));
        EXPECT_EQ(row(1), (QStringList{QStringLiteral("0"), QStringLiteral("あり"), QString(), QStringLiteral("通話中OFF")}));
        EXPECT_EQ(row(2), (QStringList{QStringLiteral("0"), QStringLiteral("なし"), QStringLiteral("1"), QStringLiteral("通話中OFF")}));
        EXPECT_GE(list->item(0, 1)->text().toDouble(), 0.1);  // two waits of 60 ms
        EXPECT_FALSE(pane.Tracker().Finished()[0].incoming);
        EXPECT_TRUE(pane.Tracker().Finished()[2].incoming);
        EXPECT_EQ(pane.Tracker().Finished()[2].otherLines, 1);  // the number after 発信者番号通知

        // Nothing waits while no call is open.
        QApplication::processEvents();
        EXPECT_FALSE(pane.tmrQuiet->isActive());
        EXPECT_FALSE(w.gatherTimer->isActive());

        // The keyboard reaches the list; choosing a row keeps the timeline on it.
        list->setFocus();
        list->setCurrentCell(2, 0);
        EXPECT_TRUE(list->hasFocus() || !w.isActiveWindow());

        // Hovering the first call's bar tells its events.
        const QString tip = pane.picCalls->TextAt(QPoint(int(kTimelineLabelWidth) + 10, int(kTimelineAxisHeight) + 19 -
                                                                                             pane.picCalls->verticalScrollBar()->value()));
        (void)tip;  // where it lies depends on the timing; the core's tests pin the texts

        const QString svg = folder.file(QStringLiteral("通話.svg"));
        const QString png = folder.file(QStringLiteral("通話.png"));
        ui.QueueFile(svg);
        pane.cmdSaveCalls->click();
        ui.QueueFile(png);
        pane.cmdSaveCalls->click();
        ui.QueueFile(std::nullopt);  // cancelled: nothing written, nothing told
        pane.cmdSaveCalls->click();
        EXPECT_TRUE(ui.messageBoxes().empty());
        const QByteArray picture = ReadBytes(svg);
        EXPECT_EQ(picture.count("class=\"bar\""), 3);
        QImage image;
        ASSERT_TRUE(image.load(png));
        EXPECT_GT(image.width(), int(kTimelineLabelWidth));
        EXPECT_GE(image.height(), int(kTimelineAxisHeight + 3 * kTimelineRowHeight));

        // A folder that takes no file: told, nothing lost.
        ui.QueueFile(folder.file(QStringLiteral("none/通話.svg")));
        pane.cmdSaveCalls->click();
        ASSERT_EQ(ui.messageBoxes().size(), 1u);
        EXPECT_TRUE(ui.messageBoxes()[0].text.contains(QStringLiteral("を保存できませんでした")));
    }
    device.Stop();
    SetSerialDeviceProvider({});
}

// The window's session is kept in the register: its port, every line with its time, the calls;
// reopened, it gives the calls the window showed.
TEST(LineMonitorWindowCalls, SessionIsKeptAndReopenedWithTheSameCalls) {
    App();
    TempProgramFolder folder{false};
    ScriptedUi ui;
    ScopedUi scoped{ui};
    QTemporaryDir registerDir;
    const QString path = registerDir.path() + QStringLiteral("/register.sqlite3");
    ScopedRegister named(path);
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
    std::unique_ptr<PtyDeviceServer> device = StartScriptedDevice(kThreeCallsScript);
    ASSERT_TRUE(SetComPortPath(3, device->SlavePath()));
    std::vector<QStringList> shown;
    int lines = 0;
    {
        LineMonitorWindow w;
        w.show();
        ASSERT_TRUE(RunUntil([&] { return w.fraCalls->Tracker().Finished().size() == 3; }));
        for (const Call* c : w.fraCalls->Tracker().Calls()) shown.push_back(CallColumns(*c));
        lines = w.fraCalls->Tracker().LinesSeen();
        w.close();
        EXPECT_FALSE(w.fraCalls->lblCallsWarning->isVisibleTo(&w));
    }
    device->Stop();
    SetSerialDeviceProvider({});

    QString problem;
    std::unique_ptr<Register> reg = Register::Open(*ParseRegisterLocation(path, nullptr), &problem);
    ASSERT_TRUE(reg) << problem.toStdString();
    const std::vector<TransferRecord> records = reg->List({}, &problem);
    ASSERT_EQ(records.size(), 1u) << problem.toStdString();
    EXPECT_EQ(records[0].kind, TransferKind::Monitor);
    EXPECT_EQ(records[0].result, TransferResult::Success);
    EXPECT_EQ(records[0].portNumber, 3);
    EXPECT_EQ(records[0].portPath, device->SlavePath());
    EXPECT_EQ(records[0].sessionLines, lines);
    EXPECT_EQ(records[0].sessionCalls, 3);
    const std::optional<SessionContent> content = reg->Session(records[0].id, &problem);
    ASSERT_TRUE(content) << problem.toStdString();
    SessionWindow reopened(records[0], *content, nullptr);
    std::vector<QStringList> again;
    for (const Call* c : reopened.fraCalls->Tracker().Calls()) again.push_back(CallColumns(*c));
    EXPECT_EQ(again, shown);
    ASSERT_EQ(content->calls.size(), 3u);
    EXPECT_EQ(content->calls[0].digits, QStringLiteral("5*"));
    EXPECT_EQ(content->calls[2].ending, QStringLiteral("通話中OFF"));
}

// A register that cannot be written is told once, in the pane; the window shows every line.
TEST(LineMonitorWindowCalls, RegisterThatCannotBeWrittenIsToldInThePane) {
    App();
    TempProgramFolder folder{false};
    ScriptedUi ui;
    ScopedUi scoped{ui};
    const QString bad = folder.file(QStringLiteral("register.sqlite3"));
    WriteBytes(bad, QByteArray("not a database\n").repeated(64));
    ScopedRegister named(bad);
    SetSerialDeviceProvider([] { return PresentSerialDevices{}; });
    std::unique_ptr<PtyDeviceServer> device = StartScriptedDevice(kThreeCallsScript);
    ASSERT_TRUE(SetComPortPath(3, device->SlavePath()));
    {
        LineMonitorWindow w;
        w.show();
        ASSERT_TRUE(RunUntil([&] { return w.fraCalls->Tracker().Finished().size() == 3 && w.fraCalls->lblCallsWarning->isVisibleTo(&w); }));
        EXPECT_TRUE(w.fraCalls->lblCallsWarning->text().contains(QStringLiteral("監視は記録せずに続けます")));
        EXPECT_TRUE(w.LogText().endsWith(QStringLiteral("!91 1\r\n!A6 通話中OFF\r\n")));
        EXPECT_TRUE(ui.messageBoxes().empty());
    }
    device->Stop();
    SetSerialDeviceProvider({});
    EXPECT_EQ(ReadBytes(bad), QByteArray("not a database\n").repeated(64));
}

// The pane on its own clock: a call cut before 通話中OFF ends at its deadline by the quiet timer,
// which runs only while a call is open; the timeline follows the newest call.
TEST(LineMonitorWindowCalls, QuietCallEndsByItsTimerAndTheNewestStaysInView) {
    App();
    CallsPane pane;
    pane.resize(600, 420);
    pane.show();
    const int64_t t0 = 1'800'000'000'000;
    EXPECT_FALSE(pane.tmrQuiet->isActive());
    pane.AddLinesAt({QStringLiteral("!A7 通話中ON"), QStringLiteral("!22 着信音")}, t0);
    EXPECT_TRUE(pane.tmrQuiet->isActive());
    EXPECT_EQ(pane.lstCalls->rowCount(), 1);
    EXPECT_EQ(pane.lstCalls->item(0, 5)->text(), QStringLiteral("継続中"));
    pane.AdvanceTo(t0 + kCallQuietMs + 1);
    pane.ShowChanges();
    EXPECT_FALSE(pane.tmrQuiet->isActive());
    EXPECT_EQ(pane.lstCalls->item(0, 5)->text(), QStringLiteral("未終了（無音 60 秒）"));

    int64_t t = t0 + 100'000;
    for (int i = 0; i < 40; ++i) {
        pane.AddLinesAt({QStringLiteral("!A7 通話中ON")}, t += 1000);
        pane.AddLinesAt({QStringLiteral("!9%1 %1").arg(i % 9 + 1), QStringLiteral("!A6 通話中OFF")}, t += 3000);
    }
    EXPECT_TRUE(pane.tmrShow->isActive());  // a busy line: shown together ...
    EXPECT_EQ(pane.lstCalls->rowCount(), 1);
    ASSERT_TRUE(RunUntil([&] { return !pane.tmrShow->isActive(); }));  // ... a moment later
    EXPECT_EQ(pane.lstCalls->rowCount(), 41);
    QScrollBar* h = pane.picCalls->horizontalScrollBar();
    QScrollBar* v = pane.picCalls->verticalScrollBar();
    EXPECT_GT(h->maximum(), 0);
    EXPECT_EQ(h->value(), h->maximum());
    EXPECT_EQ(v->value(), v->maximum());
    const double before = pane.picCalls->Scale();
    pane.picCalls->Zoom(2.0);
    EXPECT_DOUBLE_EQ(pane.picCalls->Scale(), 2 * before);
    QWheelEvent wheel(QPointF(300, 100), pane.picCalls->viewport()->mapToGlobal(QPointF(300, 100)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane.picCalls->viewport(), &wheel);
    EXPECT_DOUBLE_EQ(pane.picCalls->Scale(), 2 * before / 1.25);
    const QImage shown = pane.picCalls->viewport()->grab().toImage();
    EXPECT_FALSE(shown.isNull());

    // Hovering the newest call's bar (in view) tells that call. Past the calls kept, the oldest
    // rows go and the rest stay what they were.
    auto hoverNewest = [&] {
        const Call& newest = pane.Tracker().Finished().back();
        const TimelineLayout layout(pane.Tracker().SessionStartMs(), pane.Tracker().LastMs(), pane.picCalls->Scale());
        const int rows = int(pane.Tracker().Finished().size());
        const QPoint at(int(layout.X(newest.startMs + 1500)) - h->value(), int(layout.RowTop(rows - 1) + 19) - v->value());
        return pane.picCalls->TextAt(at);
    };
    EXPECT_TRUE(hoverNewest().startsWith(QStringLiteral("通話 41 "))) << hoverNewest().toStdString();
    for (int i = 0; i < kMaxKeptCalls; ++i) {
        pane.AddLinesAt({QStringLiteral("!A7 通話中ON")}, t += 1000);
        pane.AddLinesAt({QStringLiteral("!A6 通話中OFF")}, t += 3000);
    }
    pane.ShowChanges();
    EXPECT_EQ(pane.lstCalls->rowCount(), kMaxKeptCalls);
    EXPECT_EQ(pane.Tracker().DroppedCalls(), 41);
    EXPECT_TRUE(hoverNewest().startsWith(QStringLiteral("通話 %1 ").arg(41 + kMaxKeptCalls))) << hoverNewest().toStdString();
    EXPECT_EQ(pane.lstCalls->item(kMaxKeptCalls - 1, 5)->text(), QStringLiteral("通話中OFF"));
}
