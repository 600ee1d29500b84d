// Window frames: a window without a control box or with a fixed size asks for no minimise or
// maximise button in its flags and is fixed in size, whatever the desktop makes of Motif hints.
#include "app/ProgramDataOfRun.h"
#include "app/ui/AboutDialog.h"
#include "app/ui/DeviceTypeChoice.h"
#include "editor/DestinationLists.h"
#include "platform/ui/MainWindowApi.h"
#include "editor/ui/AnswerEditor.h"
#include "editor/ui/MailCenterEditor.h"
#include "editor/ui/MainWindow.h"
#include "editor/ui/OutsideLineDialog.h"
#include "monitor/ui/LineMonitorWindow.h"
#include "tests/support/ScriptedUi.h"
#include "settings/ProgramData.h"
#include "settings/SettingsRecord.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/TestApp.h"
#include "transfer/ui/TraceWindow.h"
#include "transfer/ui/PortDialog.h"
#include "transfer/ui/TransferWizard.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Stands in for the main window that TransferWizard needs. It ignores finished transfers and only
// supplies a plain widget, which it owns as a member, so it must outlive the wizard and be created
// after the application object.
class FakeMain : public MainWindowApi {
public:
    QWidget* Widget() override { return &widget; }
    void ReadFinished(const TransferOutcome&) override {}
    void WriteFinished(const TransferOutcome&) override {}
    QWidget widget;
};

// One window to test with the title bar buttons expected of it. make is a function and not a ready
// window, so each window is built only when its turn comes and is gone before the next one.
struct Frame {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
    bool minimise;  // the Part gives it a minimise button
    bool close;     // and a close box
};

}  // namespace

TEST(WindowFrames, NoMinimiseOrMaximiseWhereTheWindowHasNone) {
    App();
    TempProgramFolder folder;
    ScriptedUi ui;
    ScopedUi scoped(ui);
    ASSERT_TRUE(SetComAuto(true));
    FakeMain main;
    // The two editors receive this object through lambdas that capture it by reference, so it is
    // declared before the table and lives until the last window is destroyed.
    TypeLookupLists lists = TheProgramData().TypeLists(DEVICE_TYPE_A);
    const Frame frames[] = {
        {"frmSelKVType", [] { return std::make_unique<DeviceTypeChoice>(std::function<void(int16_t)>{}); }, false, false},
        {"frmAbout", [] { return std::make_unique<AboutDialog>(nullptr); }, false, true},
        {"frmKV500", [] { return std::make_unique<MainWindow>(SettingsDocument(DEVICE_TYPE_A, TheProgramData()), TheProgramData()); }, true, true},
        {"frmSendData52", [&main] { return std::make_unique<TransferWizard>(main, TransferJob{false, DEVICE_TYPE_A, DefaultSetting(DEVICE_TYPE_A), TheProgramData()}); }, false, false},
        {"frmSelCommPort", [] { return std::make_unique<PortDialog>(DEVICE_TYPE_A); }, false, false},
        {"frmDontShow", [] { return std::make_unique<TraceWindow>(); }, false, false},
        {"frmLogging", [] { return std::make_unique<LineMonitorWindow>(); }, false, false},
        {"frmEditCenter", [&lists] { return std::make_unique<MailCenterEditor>(lists, nullptr); }, false, false},
        {"frmEditAnswer", [&lists] { return std::make_unique<AnswerEditor>(lists, nullptr); }, false, false},
        {"frmOuter", [] { return std::make_unique<OutsideLineDialog>(nullptr); }, false, false},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        std::unique_ptr<QWidget> w = f.make();
        w->show();
        QApplication::processEvents();
        const Qt::WindowFlags flags = w->windowFlags();
        // With CustomizeWindowHint Qt takes the title bar buttons from the explicit hints instead
        // of adding its defaults, which is what makes the following flag checks meaningful.
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
        EXPECT_TRUE(flags & Qt::WindowTitleHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        EXPECT_EQ(bool(flags & Qt::WindowMinimizeButtonHint), f.minimise);
        EXPECT_EQ(bool(flags & Qt::WindowCloseButtonHint), f.close);
        // Equal minimum and maximum sizes are how Qt fixes a window's size; the next check makes
        // sure that the shown window really has that size.
        EXPECT_EQ(w->minimumSize(), w->maximumSize());
        EXPECT_EQ(w->size(), w->minimumSize());
        w->close();
    }
    // No fixture cleans up after this test, so it unloads the trace window itself.
    UnloadTraceWindow();
}

// The picker's caption keeps its room in the title bar beside an icon and three buttons.
TEST(WindowFrames, DigitPickerIsWideEnoughForItsCaption) {
    App();
    OutsideLineDialog picker(nullptr);
    EXPECT_GE(picker.width(), picker.fontMetrics().horizontalAdvance(picker.windowTitle()) + 180);
    EXPECT_EQ(picker.cmdNum(0)->x(), 0);
    // QRect::right() is x + width - 1, so a button flush with the edge of a window 300 wide has
    // 299 here. Buttons 4 and 9 both have to reach that edge, which leaves no gap at the right,
    // while button 10 and the cancel button span the full width.
    EXPECT_EQ(picker.cmdNum(4)->geometry().right(), picker.width() - 1);
    EXPECT_EQ(picker.cmdNum(9)->geometry().right(), picker.width() - 1);
    EXPECT_EQ(picker.cmdNum(10)->width(), picker.width());
    EXPECT_EQ(picker.cmdCancel()->width(), picker.width());
}
