// 本体と比較 from the main window: the wizard's read into a record of its own, then the compare
// window; the main window's state stays as it was.
#include "app/ProgramDataOfRun.h"
#include "editor/ui/DifferencesWindow.h"
#include "editor/ui/MainWindow.h"

#include "platform/ui/Accessibility.h"
#include "settings/ProgramData.h"
#include "settings/SettingsFile.h"
#include "editor/SettingsDocument.h"
#include "tests/support/TransferRig.h"
#include "tests/support/ui/TestApp.h"
#include "transfer/ui/TransferWizard.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

TransferWizard* OpenWizard() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* wizard = dynamic_cast<TransferWizard*>(w); wizard && wizard->isVisible()) return wizard;
    return nullptr;
}

// What the window keeps of the settings it shows.
struct MainState {
    explicit MainState(const SettingsDocument& d)
        : setting(d.Record()), saved(d.Saved()), fileName(d.Path()), deviceType(d.DeviceType()),
          firmVersion(d.FirmVersion()), changed(d.Changed()) {}
    SettingsRecord setting;
    SettingsRecord saved;
    QString fileName;
    int16_t deviceType;
    QString firmVersion;
    bool changed;
    bool operator==(const MainState&) const = default;
};

class DifferencesWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SetComAuto(false));
        ASSERT_TRUE(SetComPort(6));
        kvsim::DeviceConfig config = TransferRig::Instant();
        config.autoUnplugMs = 100;
        device_ = rig_.Attach(config, false);
        device_->LoadMemory(TransferRig::SettingsImage());
        MainWindowHooks hooks;
        hooks.openCompareRead = [](MainWindowApi& api, const TransferJob& job, ReadReceiver receiver) {
            OpenTransferWizard(api, job, std::move(receiver));
        };
        window_ = std::make_unique<MainWindow>(SettingsDocument(DEVICE_TYPE_A, TheProgramData()), TheProgramData(), hooks);
        window_->show();
    }
    void TearDown() override { window_.reset(); }

    // 本体と比較 through the wizard's pages to the compare window.
    DifferencesWindow* Compare() {
        const MainState before(window_->Document());
        window_->findChild<QAction*>(QStringLiteral("mnuCompare"))->trigger();
        EXPECT_FALSE(window_->isVisible());
        TransferWizard* wizard = OpenWizard();
        if (!wizard) return nullptr;
        EXPECT_EQ(wizard->windowTitle(), QStringLiteral("本体と比較する"));
        wizard->cmdNext()->click();   // the read runs on the wizard's worker
        EXPECT_TRUE(WaitUntil([&] { return !wizard->TransferRunning(); }));
        EXPECT_EQ(wizard->PageNumber(), 3);
        EXPECT_TRUE(WaitUntil([&] { return wizard->cmdNext()->isEnabled(); }));
        wizard->cmdNext()->click();
        wizard->cmdCancel()->click();   // 閉じる
        EXPECT_TRUE(WaitUntil([&] { return window_->CompareWindow() != nullptr; }));
        EXPECT_TRUE(window_->isVisible());
        EXPECT_TRUE(rig_.trace.lines.contains(QStringLiteral("送信：RO0000")));
        EXPECT_TRUE(MainState(window_->Document()) == before);
        EXPECT_TRUE(rig_.ui.messageBoxes().empty());
        return dynamic_cast<DifferencesWindow*>(window_->CompareWindow());
    }

    QString ClipboardAfter(const std::function<void()>& action) {
        QGuiApplication::clipboard()->clear();
        action();
        return QGuiApplication::clipboard()->text();
    }

    QApplication& app_ = App();
    TransferRig rig_;
    std::shared_ptr<SimulatedKv500> device_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace

TEST_F(DifferencesWindowTest, ListsWhatTheWindowsSettingsHaveThatTheDeviceHasNot) {
    const QString path = rig_.folder.file(QStringLiteral("site.ini"));
    ASSERT_EQ(SaveSettings(path, TransferRig::FilledSettings(), SaveMode::Overwrite).outcome, SettingsSave::Written);
    ASSERT_TRUE(window_->OpenSettingsFile(path));
    // Edited in the window, not saved: the compare is with what the window shows.
    window_->Document().Record().TelNum[2] = QStringLiteral("09099998888");
    window_->Document().Record().Message[1] = QStringLiteral("火災です");
    ASSERT_TRUE(window_->Document().Changed());

    DifferencesWindow* c = Compare();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->windowTitle(), QStringLiteral("本体と比較"));
    EXPECT_TRUE(c->lblFile()->text().startsWith(QStringLiteral("ファイル: ") + window_->Document().Path() + QLatin1Char('\n')))
        << c->lblFile()->text().toStdString();
    EXPECT_TRUE(c->lblFile()->text().contains(QStringLiteral("本体: Kavrin 500A　バージョン ")));
    EXPECT_EQ(c->lblResult()->text(), QStringLiteral("2 個の項目がファイルと本体で異なります。"));
    QTreeWidget* list = c->lstDifferences();
    EXPECT_TRUE(list->isVisible());
    ASSERT_EQ(list->topLevelItemCount(), 2);
    const QStringList rows[] = {
        {QStringLiteral("通報先２ 電話番号"), QStringLiteral("09099998888"), QStringLiteral("03123456782")},
        {QStringLiteral("入力１ ON メッセージ"), QStringLiteral("火災です"), QStringLiteral("入力１　ＯＮ")},
    };
    for (int r = 0; r < 2; ++r)
        for (int col = 0; col < 3; ++col) EXPECT_EQ(list->topLevelItem(r)->text(col), rows[r].at(col));

    const QString text = QStringLiteral("通報先２ 電話番号\t09099998888\t03123456782\n"
                                        "入力１ ON メッセージ\t火災です\t入力１　ＯＮ\n");
    EXPECT_EQ(ClipboardAfter([&] { c->cmdCopy()->click(); }), text);
    EXPECT_EQ(ClipboardAfter([&] {
                  QKeyEvent ctrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
                  QCoreApplication::sendEvent(list, &ctrlC);
              }),
              text);

    EXPECT_TRUE(UnnamedControls(c).isEmpty()) << UnnamedControls(c).join(QLatin1Char(' ')).toStdString();
    for (QWidget* control : std::initializer_list<QWidget*>{list, c->cmdCopy(), c->cmdClose()}) {
        EXPECT_FALSE(control->toolTip().isEmpty()) << control->objectName().toStdString();
        EXPECT_EQ(control->accessibleDescription(), control->toolTip());
    }
    c->cmdClose()->click();
    EXPECT_TRUE(WaitUntil([&] { return window_->CompareWindow() == nullptr; }));
}

TEST_F(DifferencesWindowTest, SaysSoWhenTheDeviceMatchesAnUntitledRecord) {
    window_->Document().ReplaceFromRead(DEVICE_TYPE_A, TransferRig::FilledSettings());
    window_->ShowSettings();

    DifferencesWindow* c = Compare();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->lblFile()->text().startsWith(QStringLiteral("ファイル: (無題)\n")));
    EXPECT_EQ(c->lblResult()->text(), QStringLiteral("本体の設定はファイルと一致しています。"));
    EXPECT_FALSE(c->lstDifferences()->isVisible());
    EXPECT_EQ(ClipboardAfter([&] { c->cmdCopy()->click(); }), QStringLiteral("本体の設定はファイルと一致しています。\n"));
    c->close();
}

TEST_F(DifferencesWindowTest, AnErasedDeviceIsSaidInABoxAndNoWindowOpens) {
    device_->LoadMemory(QByteArray(kvsim::kMemorySize, '\xFF'));
    window_->Document().Record() = TransferRig::FilledSettings();
    const MainState before(window_->Document());
    window_->CompareWithDeviceCommand();
    TransferWizard* wizard = OpenWizard();
    ASSERT_NE(wizard, nullptr);
    wizard->cmdNext()->click();
    ASSERT_TRUE(WaitUntil([&] { return !wizard->TransferRunning(); }));
    ASSERT_TRUE(WaitUntil([&] { return wizard->cmdNext()->isEnabled(); }));
    wizard->cmdNext()->click();
    wizard->cmdCancel()->click();
    ASSERT_TRUE(WaitUntil([&] { return !rig_.ui.messageBoxes().empty(); }));
    EXPECT_EQ(rig_.ui.messageBoxes()[0].title, QStringLiteral("本体と比較"));
    EXPECT_EQ(rig_.ui.messageBoxes()[0].text, QStringLiteral("本体のメモリに設定内容がありません（消去された状態です）。"));
    EXPECT_EQ(window_->CompareWindow(), nullptr);
    EXPECT_TRUE(MainState(window_->Document()) == before);
    EXPECT_TRUE(window_->isVisible());
}
