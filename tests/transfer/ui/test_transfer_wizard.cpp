#include "app/ProgramDataOfRun.h"
#include "transfer/ui/TransferWizard.h"

#include "platform/ui/MainWindowApi.h"
#include "editor/ui/MessagesPage.h"
#include "editor/ui/MainWindow.h"
#include "register/Register.h"
#include "settings/SettingsFile.h"
#include "serial/SerialLink.h"
#include "settings/DeviceImage.h"
#include "settings/ProgramData.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TransferRig.h"
#include "tests/support/ui/TestApp.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace {

class FakeMain : public MainWindowApi {
public:
    QWidget* Widget() override { return &widget; }
    void ReadFinished(const TransferOutcome& outcome) override {
        ++readed;
        last = outcome;
    }
    void WriteFinished(const TransferOutcome& outcome) override {
        ++writed;
        last = outcome;
    }
    SettingsFile SettingsFileOfJob() const override { return file; }
    QWidget widget;
    int readed = 0;
    int writed = 0;
    std::optional<TransferOutcome> last;
    SettingsFile file;
};

void DeleteClosed() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Presses Next and lets the window run until its worker has ended the transfer (or the window
// has gone).
bool NextAndWait(TransferWizard* w) {
    QPointer<TransferWizard> alive(w);
    w->cmdNext()->click();
    return WaitUntil([&] { return alive.isNull() || !w->TransferRunning(); });
}

class WizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SetComAuto(false));
        ASSERT_TRUE(SetComPort(6));
    }
    void TearDown() override { SetTraceWindowOpener({}); }

    // The job the main window hands the wizard: its settings.
    TransferJob Job(bool readMode) const { return TransferJob{readMode, deviceType_, settings_, TheProgramData()}; }

    // An instant device on COM6 that is switched on 20 ms after the port opens and whose
    // cable is pulled 100 ms after the last frame.
    std::shared_ptr<SimulatedKv500> Device(kvsim::DeviceConfig config = TransferRig::Instant()) {
        if (config.autoUnplugMs < 0) config.autoUnplugMs = 100;
        return rig_.Attach(config, false);
    }

    // Page 3 to the closing page and 閉じる.
    void FinishFromPage3(TransferWizard* w) {
        ASSERT_EQ(w->PageNumber(), 3);
        EXPECT_EQ(w->lblStepNumb()->text(), QStringLiteral("STEP 3"));
        EXPECT_EQ(w->PictureName(), QStringLiteral("Step3.bmp"));
        EXPECT_EQ(w->prgCommStep()->value(), 100);
        EXPECT_EQ(w->pctBottomMsg()->Text(), QStringLiteral("設定内容の転送が終了しました。"));
        // Nothing is left to cancel.
        EXPECT_EQ(w->cmdCancel()->text(), QStringLiteral("閉じる"));
        EXPECT_EQ(w->cmdCancel()->accessibleName(), QStringLiteral("閉じる"));
        // Next waits for the cable to come out.
        EXPECT_FALSE(w->cmdNext()->isEnabled());
        ASSERT_TRUE(WaitUntil([&] { return w->cmdNext()->isEnabled(); }));
        EXPECT_FALSE(w->pctBottomMsg()->LampOn());

        w->cmdNext()->click();
        EXPECT_EQ(w->lblStepNumb()->text(), QStringLiteral("転送終了後の確認"));
        EXPECT_TRUE(w->cmdNext()->isHidden());
        EXPECT_TRUE(w->pctProgress()->isHidden());
        EXPECT_EQ(w->cmdCancel()->text(), QStringLiteral("閉じる"));
        EXPECT_TRUE(w->pctBottomMsg()->Text().isEmpty());

        QPointer<TransferWizard> alive(w);
        w->cmdCancel()->click();
        DeleteClosed();
        EXPECT_TRUE(alive.isNull());
        EXPECT_TRUE(main_.widget.isVisible());
        EXPECT_NE(ProbeLink(6).access, PortAccess::Busy);
        EXPECT_TRUE(rig_.trace.lines.endsWith(QStringLiteral("ポートクローズ：成功")));
    }

    QApplication& app_ = App();
    TransferRig rig_;
    FakeMain main_;
    int16_t deviceType_ = DEVICE_TYPE_A;
    SettingsRecord settings_ = TransferRig::FilledSettings();
};

}  // namespace

TEST_F(WizardTest, WholeWriteThroughThePages) {
    auto device = Device();
    TransferWizard* w = OpenTransferWizard(main_, Job(false));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("設定内容の転送"));
    EXPECT_EQ(w->lblMainMsg()->text(),
              QStringLiteral("Kavrin 500A に設定内容を転送します。画面の指示に従って作業をしてください。\n"
                             "作業を中止するときは [ｷｬﾝｾﾙ] ボタンをクリックしてください。"));
    EXPECT_EQ(w->lblStepNumb()->text(), QStringLiteral("STEP 1"));
    EXPECT_TRUE(w->lblStepMsg()->text().startsWith(QStringLiteral("本体の電源スイッチ(POWER)をOFFにします。\n")));
    EXPECT_EQ(w->PictureName(), QStringLiteral("Step1.bmp"));
    EXPECT_FALSE(w->imgPctView()->pixmap().isNull());
    EXPECT_TRUE(w->pctProgress()->isHidden());
    EXPECT_TRUE(w->cmdNext()->isEnabled());
    EXPECT_EQ(w->cmdCancel()->text(), QStringLiteral("ｷｬﾝｾﾙ"));

    ASSERT_TRUE(NextAndWait(w));   // the transfer runs on the worker; the window stays live
    EXPECT_TRUE(rig_.ui.messageBoxes().empty());
    EXPECT_TRUE(w->pctProgress()->isVisible());
    EXPECT_TRUE(w->lblStepMsg()->text().startsWith(QStringLiteral("設定内容の転送が終了しました。\n")));
    const QByteArray image = TransferRig::SettingsImage();
    const int length = uint8_t(image[0x21]) * 256 + uint8_t(image[0x20]);
    EXPECT_EQ(device->Memory().mid(32, length - 32), image.mid(32, length - 32));
    FinishFromPage3(w);
    EXPECT_EQ(main_.writed, 1);
    EXPECT_EQ(main_.readed, 0);
}

TEST_F(WizardTest, WholeReadIntoTheSettings) {
    auto device = Device();
    device->LoadMemory(TransferRig::SettingsImage());
    const SettingsRecord expected = settings_;
    settings_ = DefaultSetting(deviceType_);
    TransferWizard* w = OpenTransferWizard(main_, Job(true));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("設定内容を読み込む"));
    EXPECT_TRUE(w->lblMainMsg()->text().startsWith(QStringLiteral("Kavrin 500A から設定内容を転送します。")));
    ASSERT_TRUE(NextAndWait(w));
    EXPECT_TRUE(rig_.ui.messageBoxes().empty());
    FinishFromPage3(w);
    EXPECT_EQ(main_.readed, 1);
    EXPECT_EQ(main_.writed, 0);
    ASSERT_TRUE(main_.last && main_.last->record);
    EXPECT_EQ(*main_.last->record, expected);
    EXPECT_FALSE(main_.last->firmVersion.isEmpty());
}

TEST_F(WizardTest, CancelDuringTheModelCodeWait) {
    kvsim::DeviceConfig never = TransferRig::Instant();
    never.powerOnDelayMs = 3600000;   // the user never switches it on
    Device(never);
    TransferWizard* w = OpenTransferWizard(main_, Job(false));
    ASSERT_NE(w, nullptr);
    QPointer<TransferWizard> alive(w);
    QString seenBottom, seenStep;
    bool nextWasEnabled = true;
    QTimer::singleShot(300, [&] {
        seenBottom = w->pctBottomMsg()->Text();
        seenStep = w->lblStepNumb()->text();
        nextWasEnabled = w->cmdNext()->isEnabled();
        w->cmdCancel()->click();
    });
    w->cmdNext()->click();   // returns at once: the transfer runs on the worker
    EXPECT_TRUE(w->TransferRunning());
    // Cancel ends the waiting worker at once; the window waits for it before it goes.
    ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(seenStep, QStringLiteral("STEP 2"));
    EXPECT_FALSE(nextWasEnabled);
    EXPECT_EQ(seenBottom, QStringLiteral("本体の電源スイッチ(POWER)をONにして下さい。"));
    EXPECT_TRUE(rig_.ui.messageBoxes().empty());
    EXPECT_TRUE(rig_.trace.lines.contains(QStringLiteral("受信：機種ｺｰﾄﾞ待ち")));
    EXPECT_EQ(rig_.trace.lines.mid(rig_.trace.lines.size() - 2),
              QStringList({QStringLiteral("ポートクローズ：6"), QStringLiteral("ポートクローズ：成功")}));
    EXPECT_NE(ProbeLink(6).access, PortAccess::Busy);
    EXPECT_TRUE(main_.widget.isVisible());
    EXPECT_EQ(main_.writed, 1);
}

// The failure page: only Cancel, what went wrong at the bottom, and for a write stopped after
// blocks were written what the device holds now, with the blocks; a verify mismatch is told as
// one. The bar never stands at 100 % after a failure.
TEST_F(WizardTest, FailurePageLeavesOnlyCancel) {
    const QString partly = QStringLiteral("本体には設定の一部だけが書き込まれています。もう一度書き込んでください。");
    struct Case {
        std::function<void(kvsim::DeviceConfig&)> fault;
        QString boxTitle;
        QString boxTextPart;
        QString bottom;   // what the failure page says went wrong
        QString step = {};   // told on the page between its first and last lines
    } cases[] = {
        {[](kvsim::DeviceConfig& c) { c.model = 'D'; }, QStringLiteral("設定内容の転送"),
         QStringLiteral("Kavrin 500Dが接続されています。"),
         QStringLiteral("Kavrin 500Dが接続されています。Kavrin 500Aを接続して下さい。")},
        // A version reply longer than the reply buffer is a program error of this window, logged
        // with the line it arose on.
        {[](kvsim::DeviceConfig& c) { c.versionReply = QByteArray(40, '1'); }, QStringLiteral("KV52N設定"),
         QStringLiteral("frmSendData52."),
         QStringLiteral("本体からの応答が正しくありません。本体の機種とバージョンを確認して下さい。")},
        {[](kvsim::DeviceConfig& c) { c.versionReply = "200"; }, QStringLiteral("設定内容の転送"),
         QStringLiteral("本体のバージョンが合いません。"),
         QStringLiteral("本体のバージョン（2.00）には対応していません。設定ソフトのバージョンを確認して下さい。")},
        // The cable pulled mid-transfer: no box of its own, the link text.
        {[](kvsim::DeviceConfig& c) { c.faults.cableAfterFrame = 3; }, QString(), QString(),
         QStringLiteral("通信ケーブル、通信ポート、ＡＣアダプターを確認して下さい。")},
        // Pulled after the first block was written.
        {[](kvsim::DeviceConfig& c) { c.faults.cableAfterFrame = 7; }, QString(), QString(),
         QStringLiteral("通信ケーブル、通信ポート、ＡＣアダプターを確認して下さい。"),
         partly + QStringLiteral("（書き込んだブロック 1 / 14）")},
        {[](kvsim::DeviceConfig& c) { c.faults.flipVerify = 1; }, QStringLiteral("設定内容の転送"), VerifyFailureText(0x0020),
         QStringLiteral("照合エラー: ブロック 0020 が一致しませんでした。"),
         VerifyFailureText(0x0020) + QLatin1Char('\n') + partly + QStringLiteral("（書き込んだブロック 0 / 14）")},
    };
    for (const Case& c : cases) {
        rig_.ui.clear();
        kvsim::DeviceConfig config = TransferRig::Instant();
        c.fault(config);
        Device(config);
        TransferWizard* w = OpenTransferWizard(main_, Job(false));
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(NextAndWait(w));
        ASSERT_EQ(rig_.ui.messageBoxes().size(), c.boxTitle.isEmpty() ? 0u : 1u) << c.bottom.toStdString();
        if (!c.boxTitle.isEmpty()) {
            EXPECT_EQ(rig_.ui.messageBoxes()[0].title, c.boxTitle);
            EXPECT_TRUE(rig_.ui.messageBoxes()[0].text.contains(c.boxTextPart)) << rig_.ui.messageBoxes()[0].text.toStdString();
        }
        EXPECT_EQ(w->PageNumber(), 2);
        EXPECT_FALSE(w->cmdNext()->isEnabled());
        EXPECT_EQ(w->lblStepMsg()->text(), QStringLiteral("設定内容の転送が失敗しました。\n") +
                                               (c.step.isEmpty() ? QString() : c.step + QLatin1Char('\n')) +
                                               QStringLiteral("[ｷｬﾝｾﾙ]ボタンをクリックしてウィンドウを閉じて下さい。"));
        EXPECT_EQ(w->pctBottomMsg()->Text(), c.bottom);
        EXPECT_TRUE(w->pctBottomMsg()->IsRed());
        EXPECT_LT(w->prgCommStep()->value(), 100);
        w->cmdCancel()->click();
        DeleteClosed();
        EXPECT_NE(ProbeLink(6).access, PortAccess::Busy);
    }
    EXPECT_EQ(main_.writed, 6);
}

// A read that reached its end and found the device damaged: told in words, the bar not at 100 %.
TEST_F(WizardTest, FailurePageOfADamagedDevice) {
    rig_.ui.clear();
    auto device = Device(TransferRig::Instant());
    QByteArray damaged = TransferRig::SettingsImage();
    damaged[0x20] = 0x41;   // an end offset where no item ends
    damaged[0x21] = 0x00;
    device->LoadMemory(damaged);
    TransferWizard* w = OpenTransferWizard(main_, Job(true));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(NextAndWait(w));
    EXPECT_EQ(w->pctBottomMsg()->Text(), DamagedDeviceText());
    EXPECT_LT(w->prgCommStep()->value(), 100);
    w->cmdCancel()->click();
    DeleteClosed();
}

TEST_F(WizardTest, RefusedPortClosesAtLoad) {
    ASSERT_TRUE(SetComPort(5));   // nothing behind COM5
    for (bool read : {false, true}) {
        rig_.ui.clear();
        EXPECT_EQ(OpenTransferWizard(main_, Job(read)), nullptr);
        DeleteClosed();
        ASSERT_EQ(rig_.ui.messageBoxes().size(), 1u);
        EXPECT_EQ(rig_.ui.messageBoxes()[0].title, QStringLiteral("ポートオープンエラー"));
        EXPECT_TRUE(rig_.ui.messageBoxes()[0].text.startsWith(QStringLiteral("選択されているポートは使用中、もしくは使用できません。\r\n")));
    }
    EXPECT_TRUE(main_.widget.isVisible());
    EXPECT_EQ(main_.writed, 1);
    EXPECT_EQ(main_.readed, 1);
    EXPECT_TRUE(rig_.trace.lines.isEmpty());   // no transfer, no port to close
}

TEST_F(WizardTest, CtrlShiftDOpensTheTraceWindow) {
    Device();
    int opened = 0;
    SetTraceWindowOpener([&](const TransferJob& job) {
        ++opened;
        EXPECT_EQ(job.record, settings_);
    });
    TransferWizard* w = OpenTransferWizard(main_, Job(false));
    ASSERT_NE(w, nullptr);
    auto press = [&](Qt::KeyboardModifiers mods) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_D, mods, QStringLiteral("d"));
        QApplication::sendEvent(w->cmdNext(), &key);
    };
    press(Qt::ControlModifier);
    press(Qt::ShiftModifier);
    press(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(opened, 0);
    press(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(opened, 1);
    // The key of another window is not the wizard's.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::sendEvent(&main_.widget, &other);
    EXPECT_EQ(opened, 1);
    w->cmdCancel()->click();
    DeleteClosed();
}

TEST_F(WizardTest, ReturnAndEnterPressTheFocusedButton) {
    Device();
    TransferWizard* w = OpenTransferWizard(main_, Job(false));
    ASSERT_NE(w, nullptr);
    auto press = [](QWidget* to, int key, Qt::KeyboardModifiers mods, bool held = false) {
        QKeyEvent e(QEvent::KeyPress, key, mods, QString(), held);
        QApplication::sendEvent(to, &e);
    };
    // Not a plain Return, or a key held down: nothing.
    press(w->cmdNext(), Qt::Key_Return, Qt::ShiftModifier);
    press(w->cmdNext(), Qt::Key_Return, Qt::ControlModifier);
    press(w->cmdNext(), Qt::Key_Return, Qt::NoModifier, true);
    EXPECT_EQ(w->PageNumber(), 1);
    press(w->cmdNext(), Qt::Key_Return, Qt::NoModifier);  // the transfer starts, as on a click
    ASSERT_TRUE(WaitUntil([&] { return w->PageNumber() == 3; }));
    ASSERT_TRUE(WaitUntil([&] { return w->cmdNext()->isEnabled(); }));
    press(w->cmdNext(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(w->cmdCancel()->text(), QStringLiteral("閉じる"));
    QPointer<TransferWizard> alive(w);
    press(w->cmdCancel(), Qt::Key_Return, Qt::NoModifier);
    DeleteClosed();
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(main_.writed, 1);
}

TEST_F(WizardTest, PortGoneAtNextClosesTheWindowFromInsideTheTransfer) {
    Device();
    TransferWizard* w = OpenTransferWizard(main_, Job(false));
    ASSERT_NE(w, nullptr);
    QPointer<TransferWizard> alive(w);
    RegisterSimulatedPort(QStringLiteral("sim:kv500"), nullptr);   // the adapter is pulled out
    w->cmdNext()->click();
    ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));   // the worker closed the window
    QStringList titles;
    for (const auto& box : rig_.ui.messageBoxes()) titles << box.title;
    EXPECT_TRUE(titles.contains(QStringLiteral("ポートオープンエラー")));
    EXPECT_TRUE(rig_.trace.lines.contains(QStringLiteral("結果：失敗")));
    EXPECT_TRUE(main_.widget.isVisible());
    EXPECT_EQ(main_.writed, 1);
}

// The main window reading through the wizard from the simulated device.
class ReadFromMainWindow : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        hooks_.openTransferWizard = [this](MainWindowApi& api, const TransferJob& job) { wizard_ = OpenTransferWizard(api, job); };
    }
    void TearDown() override {
        window_.reset();
        WizardTest::TearDown();
    }
    MainWindow& Window() {
        window_ = std::make_unique<MainWindow>(SettingsDocument(deviceType_, TheProgramData()), TheProgramData(), hooks_);
        window_->show();
        return *window_;
    }
    // Starts a read (answering the unsaved-changes question when there is one) and runs it.
    TransferWizard* StartRead(std::optional<MsgAnswer> answer) {
        wizard_ = nullptr;
        if (answer) rig_.ui.QueueAnswer(*answer);
        window_->ReadFromDeviceCommand();
        return wizard_;
    }
    void CloseWizard() {
        wizard_->cmdCancel()->click();
        DeleteClosed();
        wizard_ = nullptr;
    }
    // Memory whose length field ends the read after one more block: it does not decode.
    static QByteArray Undecodable() {
        QByteArray image = TransferRig::SettingsImage();
        image[0x20] = 0x41;
        image[0x21] = 0x00;
        return image;
    }

    MainWindowHooks hooks_;
    TransferWizard* wizard_ = nullptr;
    std::unique_ptr<MainWindow> window_;
};

// Cancel on STEP 1 and a read that fails leave record, snapshot, file, type and caption as they
// were; only a read that brings settings replaces them.
TEST_F(ReadFromMainWindow, ACancelledOrFailedReadLosesNothing) {
    auto device = Device();
    MainWindow& w = Window();
    const QString path = rig_.folder.file(QStringLiteral("a.INI"));
    ASSERT_EQ(SaveSettings(path, DefaultSetting(DEVICE_TYPE_A), SaveMode::Overwrite).outcome, SettingsSave::Written);
    ASSERT_TRUE(w.OpenSettingsFile(path));
    w.Document().Record().TelNum[1] = QStringLiteral("0312345678");
    const SettingsRecord edited = w.Document().Record();
    const QString caption = w.windowTitle();
    const auto unchanged = [&] {
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.Document().Record(), edited);
        EXPECT_TRUE(w.Document().Changed());
        EXPECT_EQ(w.Document().Path(), path);
        EXPECT_EQ(w.Document().DeviceType(), DEVICE_TYPE_A);
        EXPECT_EQ(w.windowTitle(), caption);
    };

    // Cancel to the question: no wizard.
    rig_.ui.clear();
    EXPECT_EQ(StartRead(MsgAnswer::Cancel), nullptr);
    ASSERT_EQ(rig_.ui.messageBoxes().size(), 1u);
    EXPECT_EQ(rig_.ui.messageBoxes()[0].title, QStringLiteral("設定内容の保存"));
    unchanged();

    {
        SCOPED_TRACE("ｷｬﾝｾﾙ on STEP 1");
        ASSERT_NE(StartRead(MsgAnswer::No), nullptr);
        EXPECT_FALSE(w.isVisible());
        CloseWizard();
        unchanged();
    }
    {
        SCOPED_TRACE("an image that does not decode");
        device->LoadMemory(Undecodable());
        ASSERT_NE(StartRead(MsgAnswer::No), nullptr);
        ASSERT_TRUE(NextAndWait(wizard_));
        EXPECT_TRUE(wizard_->lblStepMsg()->text().startsWith(QStringLiteral("設定内容の転送が失敗しました。")));
        CloseWizard();
        unchanged();
    }
    {
        SCOPED_TRACE("a read that brings settings");
        device = Device();   // with its cable in again
        device->LoadMemory(TransferRig::SettingsImage());
        ASSERT_NE(StartRead(MsgAnswer::No), nullptr);
        ASSERT_TRUE(NextAndWait(wizard_));
        ASSERT_EQ(wizard_->PageNumber(), 3);
        CloseWizard();
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.Document().Record().TelNum, TransferRig::FilledSettings().TelNum);
        EXPECT_FALSE(w.Document().Changed());
        EXPECT_TRUE(w.Document().Path().isEmpty());
        EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("(無題) - ")));
    }
}

// D chosen, detection on, an A device whose image does not decode: the window stays of the D
// type with its D record, and a save writes the D type.
TEST_F(ReadFromMainWindow, AFailedReadAfterDetectionKeepsTheTypeOfTheRecord) {
    ASSERT_TRUE(SetComAuto(true));
    Device()->LoadMemory(Undecodable());
    deviceType_ = DEVICE_TYPE_D;
    MainWindow& w = Window();
    ASSERT_NE(StartRead(std::nullopt), nullptr);   // unchanged: nothing asked
    ASSERT_TRUE(NextAndWait(wizard_));
    // Told in words on the failure page; the decoder's fault goes to the log only.
    EXPECT_EQ(wizard_->pctBottomMsg()->Text(), DamagedDeviceText());
    EXPECT_TRUE(rig_.ui.messageBoxes().empty());
    EXPECT_TRUE(ReadBytes(rig_.folder.file(QStringLiteral("SYSTEM.LOG"))).contains("mdlKV400FileIO."));
    CloseWizard();
    EXPECT_EQ(w.Document().DeviceType(), DEVICE_TYPE_D);
    EXPECT_EQ(w.Document().Record().Model, DEVICE_TYPE_D);
    EXPECT_FALSE(w.Document().Changed());
    EXPECT_TRUE(w.windowTitle().contains(QStringLiteral("Kavrin 500D")));
    EXPECT_EQ(w.findChild<QAction*>(QStringLiteral("mnuChangeType"))->text(), QStringLiteral("Ａタイプの設定"));

    const QString path = rig_.folder.file(QStringLiteral("d.INI"));
    rig_.ui.QueueFile(path);
    w.SaveCommand();
    SettingsRecord saved;
    ASSERT_EQ(LoadSettings(path, DEVICE_TYPE_A, saved), SettingsLoad::Loaded);
    EXPECT_EQ(saved.Model, DEVICE_TYPE_D);
}

// Cancel (or Escape) while a block is written: the block is finished and verified, then the
// window closes; a second Cancel closes it at once. The window stays live meanwhile.
TEST_F(WizardTest, CancelDuringAWriteFinishesTheBlock) {
    int runs = 0;
    for (const bool escape : {false, true})
    for (int clicks : {1, 2}) {
        SCOPED_TRACE(escape ? "Escape" : "ｷｬﾝｾﾙ");
        ++runs;
        rig_.ui.clear();
        kvsim::DeviceConfig paced;   // 9600 baud: a block takes about 80 ms
        paced.powerOnDelayMs = 20;
        Device(paced);
        TransferWizard* w = OpenTransferWizard(main_, Job(false));
        ASSERT_NE(w, nullptr);
        QPointer<TransferWizard> alive(w);
        w->cmdNext()->click();
        auto writing = [&] {
            return !rig_.trace.lines.isEmpty() && rig_.trace.lines.last().startsWith(QStringLiteral("送信：WO"));
        };
        ASSERT_TRUE(WaitUntil(writing, 10000));
        const auto cancel = [&] {
            if (!escape) {
                w->cmdCancel()->click();
                return;
            }
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(w->cmdCancel(), &key);
        };
        cancel();
        if (clicks == 1) {
            EXPECT_FALSE(alive.isNull());
            EXPECT_EQ(w->pctBottomMsg()->Text(), QStringLiteral("書き込み中のブロックを確認してから中止します。"));
        } else {
            cancel();
        }
        ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
        const QStringList& lines = rig_.trace.lines;
        int lastWrite = -1;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(QStringLiteral("送信：WO"))) lastWrite = i;
        ASSERT_GE(lastWrite, 0);
        if (clicks == 1) {
            EXPECT_TRUE(lines.mid(lastWrite).contains(QStringLiteral("照合：正常")));
        }
        EXPECT_EQ(lines.mid(lines.size() - 2),
                  QStringList({QStringLiteral("ポートクローズ：6"), QStringLiteral("ポートクローズ：成功")}));
        EXPECT_NE(ProbeLink(6).access, PortAccess::Busy);
        EXPECT_TRUE(rig_.ui.messageBoxes().empty());
    }
    EXPECT_EQ(main_.writed, runs);
}

// Escape on STEP 1 closes the wizard as ｷｬﾝｾﾙ does; a key held down or with a modifier does not.
TEST_F(WizardTest, EscapeOnStep1Cancels) {
    Device();
    TransferWizard* w = OpenTransferWizard(main_, Job(false));
    ASSERT_NE(w, nullptr);
    QPointer<TransferWizard> alive(w);
    const auto press = [&](Qt::KeyboardModifiers mods, bool held) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, mods, QString(), held);
        QApplication::sendEvent(w->cmdNext(), &key);
        DeleteClosed();
    };
    press(Qt::ShiftModifier, false);
    press(Qt::NoModifier, true);
    ASSERT_FALSE(alive.isNull());
    EXPECT_TRUE(w->isVisible());
    press(Qt::NoModifier, false);
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(main_.writed, 1);
    EXPECT_TRUE(main_.widget.isVisible());
}

// A device that says nothing: after the silence limit the bottom message says so; Cancel stays.
TEST_F(WizardTest, SilentDeviceIsToldInTheBottomMessage) {
    kvsim::DeviceConfig config = TransferRig::Instant();
    config.faults.silent = true;
    config.autoUnplugMs = 3600000;   // the cable stays in
    Device(config);
    TransferWizard* w = OpenTransferWizard(main_, Job(true));
    ASSERT_NE(w, nullptr);
    QPointer<TransferWizard> alive(w);
    w->Protocol().SetSilenceLimit(std::chrono::milliseconds(200));
    w->cmdNext()->click();
    ASSERT_TRUE(WaitUntil([&] { return w->pctBottomMsg()->Text() == SilentDeviceText(); }));
    EXPECT_TRUE(w->pctBottomMsg()->IsRed());
    EXPECT_TRUE(w->TransferRunning());
    EXPECT_TRUE(w->cmdCancel()->isEnabled());
    w->cmdCancel()->click();
    ASSERT_TRUE(WaitUntil([&] { return alive.isNull(); }));
    EXPECT_TRUE(rig_.trace.lines.contains(QStringLiteral("受信：応答なし（0.2秒）")));
    EXPECT_NE(ProbeLink(6).access, PortAccess::Busy);
    EXPECT_EQ(main_.readed, 1);
}

// A message typed on the messages page reaches the device through what the window is handed:
// its document, and the program data it was built with (the program data of the run is empty
// meanwhile, so nothing on the way can have taken its code tables from there).
TEST_F(ReadFromMainWindow, ATypedMessageReachesTheDeviceThroughParameters) {
    auto device = Device();
    const ProgramData data = ReadProgramData(rig_.folder.file(QStringLiteral("DEFAULT.CFG")));
    ASSERT_GT(data.FreeCodes().codeByChar.Count(), 0);
    SetProgramData(ProgramData());
    window_ = std::make_unique<MainWindow>(SettingsDocument(DEVICE_TYPE_A, data), data, hooks_);
    window_->show();
    MainWindow& w = *window_;
    SettingsRecord& record = w.Document().Record();
    record.TelType[1] = 2;   // mobile mail: the messages page opens
    record.TelNum[1] = QStringLiteral("09012345678");
    record.CenterCmd[1] = QStringLiteral("0570D5D8");
    w.ShowSettings();
    w.SelectTab(3);
    auto* messages = dynamic_cast<MessagesPage*>(w.Page(3));
    ASSERT_NE(messages, nullptr);
    // The free-message choice, no identification code, and a text of that table.
    messages->LimitList()->setCurrentIndex(0);
    Q_EMIT messages->LimitList()->activated(0);
    messages->IdCodeBox()->setText(QString());
    for (int n = 2; n <= kMessages; ++n) messages->MessageEdit(n)->setText(QString());
    messages->MessageEdit(1)->setText(QStringLiteral("ｶｼﾞ ｱﾘ"));
    ASSERT_EQ(record.Message[1], QStringLiteral("ｶｼﾞ ｱﾘ"));
    ASSERT_TRUE(record.FreeMessage);

    rig_.ui.clear();
    w.SendDataCommand();
    ASSERT_TRUE(rig_.ui.messageBoxes().empty()) << rig_.ui.messageBoxes()[0].text.toStdString();
    ASSERT_NE(wizard_, nullptr);
    ASSERT_TRUE(NextAndWait(wizard_));
    ASSERT_EQ(wizard_->PageNumber(), 3);
    SettingsRecord held = DefaultSetting(DEVICE_TYPE_A);
    ASSERT_FALSE(DecodeDeviceImage(device->Memory(), data.Codec(), held));
    EXPECT_EQ(held.Message[1], QStringLiteral("ｶｼﾞ ｱﾘ"));
    QByteArray built;
    ASSERT_FALSE(BuildDeviceImage(record, data.Codec(), built).error);
    const int end = uint8_t(built[0x21]) * 256 + uint8_t(built[0x20]);
    EXPECT_EQ(device->Memory().mid(32, end - 32), built.mid(32, end - 32));
    CloseWizard();
}

// A write and a read through the wizard are recorded in the register: the open file, the port,
// model, version and image; the read's settings as the device gave them.
TEST_F(WizardTest, TransfersAreRecordedInTheRegister) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/register.sqlite3");
    const QByteArray previous = qgetenv("KV500_REGISTER");
    qputenv("KV500_REGISTER", path.toLocal8Bit());
    main_.file = {rig_.folder.file(QStringLiteral("site.ini")), true};
    ASSERT_EQ(SaveSettings(main_.file.path, settings_, SaveMode::Overwrite).outcome, SettingsSave::Written);
    {
        auto device = Device();
        TransferWizard* w = OpenTransferWizard(main_, Job(false));
        ASSERT_TRUE(NextAndWait(w));
        FinishFromPage3(w);
    }
    {
        auto device = Device();
        device->LoadMemory(TransferRig::SettingsImage());
        TransferWizard* w = OpenTransferWizard(main_, Job(true));
        ASSERT_TRUE(NextAndWait(w));
        FinishFromPage3(w);
    }
    qputenv("KV500_REGISTER", previous);
    EXPECT_TRUE(rig_.ui.messageBoxes().empty());
    QString problem;
    std::unique_ptr<Register> reg = Register::Open(*ParseRegisterLocation(path, nullptr), &problem);
    ASSERT_TRUE(reg) << problem.toStdString();
    const std::vector<TransferRecord> records = reg->List({}, &problem);
    ASSERT_EQ(records.size(), 2u);
    const TransferRecord& write = records[1];
    const TransferRecord& read = records[0];
    EXPECT_EQ(write.kind, TransferKind::Write);
    EXPECT_EQ(write.result, TransferResult::Success);
    EXPECT_EQ(write.filePath, rig_.folder.file(QStringLiteral("site.ini")));
    EXPECT_FALSE(write.fileSha256.isEmpty());
    EXPECT_EQ(write.portNumber, 6);
    EXPECT_EQ(write.deviceModel, DEVICE_TYPE_A);
    EXPECT_FALSE(write.firmwareVersion.isEmpty());
    EXPECT_EQ(read.kind, TransferKind::Read);
    EXPECT_EQ(read.result, TransferResult::Success);
    EXPECT_TRUE(read.filePath.isEmpty());
    EXPECT_EQ(read.idCode, TransferRig::FilledSettings().IdCode);
    const std::optional<TransferRecord> withImage = reg->Get(read.id, &problem);
    ASSERT_TRUE(withImage) << problem.toStdString();
    const QByteArray image = TransferRig::SettingsImage();
    EXPECT_EQ(withImage->image.mid(32), image.mid(32, withImage->image.size() - 32));
}
