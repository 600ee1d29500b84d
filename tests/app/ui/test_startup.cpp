/*
 * Runs the start of the program from the outside: StartProgram is called against a temporary
 * program folder, and the tests look at what it leaves behind, namely top-level windows, loaded
 * program data, the system log and the calls recorded by ScriptedUi. A start either fails with a
 * message box and no window, shows the type choice, or opens the main window directly for a file.
 * Buttons are then clicked or sent keys to move from the choice to the main window or to the end.
 * Program data and windows are shared by the whole process, so they are reset around each test and
 * also between starts inside one test. The last test covers only the parsing of the command line
 * and needs no window.
 */
#include "app/ProgramDataOfRun.h"
#include "app/Startup.h"
#include "app/ui/StartProgram.h"
#include "app/ui/DeviceTypeChoice.h"
#include "editor/ui/DestinationsPage.h"
#include "editor/ui/MainWindow.h"
#include "encoding/CodeTables.h"
#include "tests/support/ScriptedUi.h"
#include "platform/ui/Accessibility.h"
#include "serial/SystemLog.h"
#include "settings/ProgramDataCheck.h"
#include "settings/SettingsFile.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/TestApp.h"
#include "transfer/ui/TraceWindow.h"
#include "util/IniFile.h"
#include "util/Cp932.h"
#include "util/Version.h"

#include <QApplication>
#include <QImage>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Qt's list also holds hidden top-level widgets, such as a trace window that is loaded but not
// shown, so the visibility filter decides what counts here.
QList<QWidget*> VisibleWindows() {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) out << w;
    return out;
}

// Finds the choice by object name, and the static_cast relies on that name belonging to a
// DeviceTypeChoice. A choice that is closed but not yet deleted is hidden and therefore not found,
// so nullptr means that none is on screen.
DeviceTypeChoice* TypeChoice() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("frmSelKVType") && w->isVisible()) return static_cast<DeviceTypeChoice*>(w);
    return nullptr;
}

// Runs the event loop in up to 100 rounds with a pause of 5 ms each, so it gives up after roughly
// half a second. Giving up is silent: a caller that needs the window must check
// TraceWindowIfLoaded() itself.
void WaitForTraceWindow() {
    for (int i = 0; i < 100 && !TraceWindowIfLoaded(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

// Ends whatever a start has opened, so that the next start finds no window of the previous one.
void DeleteWindows() {
    // Closing one window can delete another that is still in the list. QPointer turns null when
    // its widget is deleted, so the loop skips such entries instead of calling close() on a
    // dangling pointer.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) windows << w;
    for (const QPointer<QWidget>& w : windows)
        if (w) w->close();
    // Windows removed through deleteLater() are still alive after close(). Sending the deferred
    // deletes here destroys them now rather than at some later turn of an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    UnloadTraceWindow();
}

// Gives each test its own program folder, scripted user interface and empty program data. TearDown
// runs before the members are destroyed, so the windows close while the folder and ui_ still
// exist.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // The program data outlives a test, so it is replaced by an empty one; otherwise tables
        // loaded by an earlier test could satisfy the checks of this one.
        SetProgramData(ProgramData());
    }
    void TearDown() override {
        DeleteWindows();
    }
    TempProgramFolder folder_;
    ScriptedUi ui_;
    // Holds a reference to ui_ and must stay declared after it: members are destroyed in reverse
    // order, so scoped_ goes first.
    ScopedUi scoped_{ui_};
};

// Each broken folder must stop the start with one busy-pointer phase, one message box, one log
// line and no window, whichever way DEFAULT.CFG is read.
TEST_F(Startup, MissingRequiredFilesEndTheProgram) {
    struct Case {
        const char* what;
        std::function<void(const QString&)> breakFolder;
        QString logText;
        QString boxText;
        // True only for the missing Step2.bmp: there DEFAULT.CFG itself is intact, so its tables
        // are in place when the start fails.
        bool tablesLoaded;
    };
    const QString cfgBox = QStringLiteral("コード変換用ファイルが見つかりません。\r\n再セットアップして下さい。");
    const QString stepBox = QStringLiteral("転送説明用ファイルが見つかりません。\r\n再セットアップして下さい。");
    const std::vector<Case> cases = {
        {"no DEFAULT.CFG", [](const QString& d) { QFile::remove(d + QStringLiteral("/DEFAULT.CFG")); },
         QStringLiteral("設定ファイルが見つかりません。"), cfgBox, false},
        {"folder named DEFAULT.CFG",
         [](const QString& d) {
             QFile::remove(d + QStringLiteral("/DEFAULT.CFG"));
             QDir(d).mkdir(QStringLiteral("DEFAULT.CFG"));
         },
         QStringLiteral("設定ファイルが見つかりません。"), cfgBox, false},
        {"no Step2.bmp", [](const QString& d) { QFile::remove(d + QStringLiteral("/Step2.bmp")); },
         QStringLiteral("転送説明用ファイルが見つかりません。"), stepBox, true},
        // Empty texts: the reason the data check gives, naming the file.
        {"empty DEFAULT.CFG", [](const QString& d) { WriteBytes(d + QStringLiteral("/DEFAULT.CFG"), QByteArray()); },
         QString(), QString(), false},
        {"DEFAULT.CFG without its code tables",
         [](const QString& d) { WriteBytes(d + QStringLiteral("/DEFAULT.CFG"), Cp932Lines({QStringLiteral("[センター情報Ａ]")})); },
         QString(), QString(), false},
    };
    // DEFAULT.CFG read at the check, or on the start's own thread before it (as kv500 does).
    for (int run = 0; run < 2 * int(cases.size()); ++run) {
        // Two runs for each case: run / 2 picks the case and run % 2 the way of reading. Runs 6
        // and 7, for example, are both the empty DEFAULT.CFG, first read at the check and then
        // read early.
        const Case& c = cases[size_t(run / 2)];
        const bool early = run % 2 == 1;
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(early ? "read early" : "read at the check");
        TempProgramFolder folder;
        c.breakFolder(folder.path());
        StartOptions options;
        // Has to follow breakFolder, so that the early read meets the damaged folder and not an
        // intact one.
        if (early) options.startupData = ReadStartupData();
        QString logText = c.logText;
        QString boxText = c.boxText;
        // For these cases the expected text is taken from ProgramDataProblem() while the folder is
        // broken. It must not be empty and must name the full path of DEFAULT.CFG; the box wraps
        // the same reason between its two fixed sentences.
        if (logText.isEmpty()) {
            logText = ProgramDataProblem();
            ASSERT_FALSE(logText.isEmpty());
            EXPECT_TRUE(logText.contains(folder.file(QStringLiteral("DEFAULT.CFG"))));
            boxText = QStringLiteral("コード変換用ファイルが壊れています。\r\n") + logText +
                      QStringLiteral("\r\n再セットアップして下さい。");
        }
        ui_.clear();
        // Clears what earlier runs or the calls above may have loaded. Without it the tables from
        // the missing Step2.bmp could still be present when the empty DEFAULT.CFG expects a count
        // of 0.
        SetProgramData(ProgramData());
        EXPECT_FALSE(StartProgram(options));
        EXPECT_EQ(TheProgramData().FreeCodes().codeByChar.Count() > 0, c.tablesLoaded);
        EXPECT_TRUE(VisibleWindows().isEmpty());
        EXPECT_EQ(TraceWindowIfLoaded(), nullptr);
        // The box comes with the normal pointer back.
        const auto& calls = ui_.calls();
        // Guards the indexing below: pointer on, pointer off and box are three separate calls, and
        // calls.size() - 2 would wrap around on an empty list.
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[0].kind, ScriptedUi::Kind::BusyCursor);
        EXPECT_TRUE(calls[0].flag);
        EXPECT_EQ(calls[calls.size() - 2].kind, ScriptedUi::Kind::BusyCursor);
        EXPECT_FALSE(calls[calls.size() - 2].flag);
        const auto& box = calls.back();
        EXPECT_EQ(box.kind, ScriptedUi::Kind::MessageBox);
        EXPECT_EQ(box.title, QStringLiteral("プログラム起動エラー"));
        EXPECT_EQ(box.text, boxText);
        EXPECT_EQ(box.buttons, MsgButtons::Ok);
        const QString log = cp932::Decode(ReadBytes(SysLogPath()));
        EXPECT_TRUE(log.contains(QStringLiteral(" 0:") + logText + QStringLiteral("(")));
        EXPECT_TRUE(log.contains(QStringLiteral(")mdlMain.(")));
        // A single line break means that the failure was logged once, also when the data was read
        // early and then looked at again by the start.
        EXPECT_EQ(log.count(QStringLiteral("\r\n")), 1);
    }
}

// The lists are not needed to work: a data file without them starts, says so in one log line, and
// the main window's lists hold only the user entry; the new record takes the default choice's
// row of the data file, not the built-in limits.
TEST_F(Startup, DataFileWithoutListsStartsWithAWarning) {
    IniFile ini;
    ini.SetPath(folder_.file(QStringLiteral("DEFAULT.CFG")));
    ASSERT_TRUE(ini.Read());
    // Three bases with two type letters each make six sections to delete, and a failed deletion
    // stops the test because the log check relies on their absence.
    for (const char* base : {"センター情報", "留守番情報", "手順文字列"})
        for (const char* type : {"Ａ", "Ｄ"}) ASSERT_TRUE(ini.Delete(QString::fromUtf8(base) + QString::fromUtf8(type), QString()));
    ASSERT_TRUE(ini.SetValue(QStringLiteral("文字数制限"), QStringLiteral("半角2"), QStringLiteral("5")));
    ASSERT_TRUE(ini.Save());
    // Drops data held in memory, so that the start works from the DEFAULT.CFG just saved.
    SetProgramData(ProgramData());

    ASSERT_TRUE(StartProgram());
    ASSERT_NE(TypeChoice(), nullptr);
    const QString log = cp932::Decode(ReadBytes(SysLogPath()));
    EXPECT_EQ(log.count(QStringLiteral("\r\n")), 1) << log.toStdString();
    for (const char* section : {"[センター情報Ａ]", "[留守番情報Ｄ]", "[手順文字列Ａ]", "(ユーザー設定)"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(section))) << section;

    TypeChoice()->cmdKV52D()->click();
    // click() has already run its handlers when it returns; only the deferred deletion of the
    // choice window is still pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(MainWindowIfOpen(), nullptr);
    const TypeLookupLists& lists = dynamic_cast<DestinationsPage*>(MainWindowIfOpen()->Page(1))->Lists().Type();
    EXPECT_EQ(lists.centers.Count(), 1);
    EXPECT_EQ(lists.answers.Count(), 1);
    EXPECT_EQ(lists.centers.Strings(0), QStringLiteral("(ユーザー設定)"));
    const SettingsDocument& document = MainWindowIfOpen()->Document();
    // The row with number 2 was given the half-width limit 5 above, so a MojiLimit of 2 together
    // with 5 characters shows that the record follows the edited file. Filling in these values
    // must not mark the document as changed.
    EXPECT_EQ(document.Record().MojiLimit, 2);
    EXPECT_EQ(document.Record().MaxHalfChars, 5);
    EXPECT_FALSE(document.Changed());
}

TEST_F(Startup, TypeChoiceOpensTheMainWindowOfThatType) {
    for (int16_t type : {DEVICE_TYPE_A, DEVICE_TYPE_D}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(StartProgram());
        DeviceTypeChoice* sel = TypeChoice();
        ASSERT_NE(sel, nullptr);
        EXPECT_EQ(sel->windowTitle(), QStringLiteral("設定機種の選択"));
        EXPECT_FALSE(sel->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_EQ(sel->cmdKV52A()->text(), QStringLiteral("Kavrin 500A の設定"));
        EXPECT_EQ(sel->cmdKV52D()->text(), QStringLiteral("Kavrin 500D の設定"));
        EXPECT_EQ(sel->cmdOk()->text(), QStringLiteral("設定ソフトを終了"));
        EXPECT_EQ(sel->findChild<QLabel*>(QStringLiteral("lblKV52DMsg"))->text(),
                  QStringLiteral("デジタル携帯電話機に接続して通報するタイプです。"));
        EXPECT_TRUE(UnnamedControls(sel).isEmpty());
        WaitForTraceWindow();  // loaded just after the choice is shown
        ASSERT_NE(TraceWindowIfLoaded(), nullptr);
        EXPECT_FALSE(TraceWindowIfLoaded()->isVisible());
        EXPECT_GT(TheProgramData().FreeCodes().codeByChar.Count(), 0);
        EXPECT_FALSE(ui_.calls().back().flag);  // pointer back to normal

        (type == DEVICE_TYPE_A ? sel->cmdKV52A() : sel->cmdKV52D())->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // sel may be dangling after the deferred deletes, so the choice is looked up again instead
        // of being asked through the old pointer.
        EXPECT_EQ(TypeChoice(), nullptr);
        ASSERT_NE(MainWindowIfOpen(), nullptr);
        EXPECT_EQ(MainWindowIfOpen()->Document().DeviceType(), type);
        EXPECT_TRUE(MainWindowIfOpen()->isVisible());
        EXPECT_TRUE(MainWindowIfOpen()->windowTitle().contains(type == DEVICE_TYPE_A ? QStringLiteral("Kavrin 500A")
                                                                                     : QStringLiteral("Kavrin 500D")));
        // The second pass needs a clean screen: a main window left from type A would be found by
        // MainWindowIfOpen() when type D is checked.
        DeleteWindows();
    }
}

// Return and keypad Enter press the focused button, as Space does.
// The first type button has the focus and shows its mark from the start, before any key.
TEST_F(Startup, TypeChoiceShowsTheFocusMarkFromTheStart) {
    ASSERT_TRUE(StartProgram());
    DeviceTypeChoice* sel = TypeChoice();
    ASSERT_NE(sel, nullptr);
    // Qt reports a focus widget only for the active window, so the window is activated and the
    // events are processed before the focus is read.
    sel->activateWindow();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(sel->cmdKV52A()));
    EXPECT_TRUE(sel->testAttribute(Qt::WA_KeyboardFocusChange));
    // The button looks other with the focus than without it.
    const QImage focused = sel->cmdKV52A()->grab().toImage();
    sel->cmdKV52D()->setFocus();
    QApplication::processEvents();
    const QImage unfocused = sel->cmdKV52A()->grab().toImage();
    EXPECT_NE(focused, unfocused);
    DeleteWindows();
}

// Alt+Return must leave the choice open, while keypad Enter on the second button opens type D and
// plain Return on the exit button ends without a main window.
TEST_F(Startup, ReturnAndEnterPressTheFocusedTypeButton) {
    ASSERT_TRUE(StartProgram());
    DeviceTypeChoice* sel = TypeChoice();
    ASSERT_NE(sel, nullptr);
    // Sends only the key press and no release, so the button has to act on the press itself.
    // sendEvent() delivers before it returns, which is why the event can live on the stack.
    auto press = [](QWidget* to, int key, Qt::KeyboardModifiers mods) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(to, &e);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    sel->cmdKV52D()->setFocus();
    press(sel->cmdKV52D(), Qt::Key_Return, Qt::AltModifier);
    ASSERT_EQ(TypeChoice(), sel);
    EXPECT_EQ(MainWindowIfOpen(), nullptr);
    press(sel->cmdKV52D(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(TypeChoice(), nullptr);
    ASSERT_NE(MainWindowIfOpen(), nullptr);
    EXPECT_EQ(MainWindowIfOpen()->Document().DeviceType(), DEVICE_TYPE_D);
    DeleteWindows();

    ASSERT_TRUE(StartProgram());
    sel = TypeChoice();
    ASSERT_NE(sel, nullptr);
    sel->cmdOk()->setFocus();
    press(sel->cmdOk(), Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(TypeChoice(), nullptr);
    EXPECT_EQ(MainWindowIfOpen(), nullptr);
}

TEST_F(Startup, ExitButtonEndsWithoutWritingAnything) {
    ASSERT_TRUE(StartProgram());
    WaitForTraceWindow();
    // Taken after the trace window has had time to load, so files written by the start itself are
    // already included. The comparison covers file names, not their contents.
    const QStringList before = QDir(folder_.path()).entryList(QDir::Files);
    TypeChoice()->cmdOk()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(VisibleWindows().isEmpty());
    EXPECT_EQ(TraceWindowIfLoaded(), nullptr);
    EXPECT_EQ(MainWindowIfOpen(), nullptr);
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files), before);
}

// The about box is the program's own window, handed to the main window at start.
TEST_F(Startup, VersionCommandOfTheMainWindowShowsTheAboutBox) {
    ASSERT_TRUE(StartProgram());
    // Opens the main window directly, without a click in the type choice.
    MainWindow* w = ShowMainWindow(DEVICE_TYPE_A);
    w->ViewVersionCommand();
    QWidget* about = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QStringLiteral("frmAbout") && top->isVisible()) about = top;
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), QStringLiteral("バージョン情報"));
    // The main window is disabled while the about box is open, and the empty message box list
    // shows that the box is a real window and not a call to the scripted interface.
    EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(ui_.messageBoxes().empty());
}

TEST_F(Startup, FileOnTheCommandLineSkipsTheChoice) {
    QString path = folder_.file(QStringLiteral("携帯.INI"));
    ASSERT_EQ(SaveSettings(path, DefaultSetting(DEVICE_TYPE_D), SaveMode::Overwrite).outcome, SettingsSave::Written);

    StartOptions options;
    options.file = path;
    options.startupData = ReadStartupData();  // as kv500 reads it, while the window system starts
    ASSERT_TRUE(StartProgram(options));
    EXPECT_GT(TheProgramData().FreeCodes().codeByChar.Count(), 0);
    EXPECT_EQ(TypeChoice(), nullptr);
    ASSERT_NE(MainWindowIfOpen(), nullptr);
    EXPECT_TRUE(MainWindowIfOpen()->isVisible());
    EXPECT_EQ(MainWindowIfOpen()->Document().DeviceType(), DEVICE_TYPE_D);
    EXPECT_EQ(MainWindowIfOpen()->Document().Path(), path);
    EXPECT_TRUE(MainWindowIfOpen()->windowTitle().startsWith(path + QStringLiteral(" - ")));
    EXPECT_TRUE(ui_.messageBoxes().empty());
    DeleteWindows();

    // A file that cannot be opened: the message, then the usual choice.
    ui_.clear();
    options.file = folder_.file(QStringLiteral("ない.INI"));
    ASSERT_TRUE(StartProgram(options));
    ASSERT_EQ(ui_.messageBoxes().size(), 1u);
    // Only the beginning is compared; what follows the last colon is left open by the test.
    EXPECT_TRUE(ui_.messageBoxes()[0].text.startsWith(
        options.file + QStringLiteral("は開けませんでした\r\n指定されたファイルが見つかりません（ファイルまたはフォルダがありません: ")));
    EXPECT_NE(TypeChoice(), nullptr);
    EXPECT_EQ(MainWindowIfOpen(), nullptr);
}

// A lone "--" ends the options, so "-x.INI" after it is a file name. "--version" counts even after
// a file, and an unknown option or a second file gives Usage together with a problem text.
TEST(StartArgs, CommandLine) {
    using A = StartArgs::Action;
    struct Case {
        QStringList args;
        A action;
        QString file;
    };
    // The temporary vector lives until the loop ends, so the references to its elements stay
    // valid.
    for (const Case& c : std::vector<Case>{
             {{}, A::Run, {}},
             {{QStringLiteral("a.INI")}, A::Run, QStringLiteral("a.INI")},
             {{QStringLiteral("--"), QStringLiteral("-x.INI")}, A::Run, QStringLiteral("-x.INI")},
             {{QStringLiteral("--help")}, A::Help, {}},
             {{QStringLiteral("a.INI"), QStringLiteral("--version")}, A::Version, {}},
             {{QStringLiteral("--colour")}, A::Usage, {}},
             {{QStringLiteral("a.INI"), QStringLiteral("b.INI")}, A::Usage, {}},
         }) {
        const StartArgs a = ParseStartArgs(c.args);
        EXPECT_EQ(a.action, c.action) << c.args.join(QLatin1Char(' ')).toStdString();
        if (c.action == A::Run) {
            EXPECT_EQ(a.file, c.file);
        }
        if (c.action == A::Usage) {
            EXPECT_FALSE(a.problem.isEmpty());
        }
    }
}

}  // namespace
