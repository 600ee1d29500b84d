/*
 * Runs the main window as a user would and then looks at the record, the caption, the menus, the
 * history and the files on disk. The fixture gives a test its own program folder and scripted
 * message boxes and file dialogs: answers are queued first, a command runs, and the recorded calls
 * are read back. Hooks passed to Open take the place of the transfer wizard and the history
 * window. The window's document holds the record and knows whether it has changed, and on that
 * depends whether a command asks before it goes on.
 */
#include "app/ProgramDataOfRun.h"
#include "app/ui/AboutDialog.h"
#include "editor/MainWindowTexts.h"
#include "editor/ui/DestinationsPage.h"
#include "editor/ui/MessagesPage.h"
#include "editor/ui/OperationPage.h"
#include "editor/ui/MainWindow.h"
#include "tests/support/ScriptedUi.h"
#include "platform/ui/Accessibility.h"
#include "settings/ProgramData.h"
#include "settings/RecentFiles.h"
#include "settings/SettingsFile.h"
#include "tests/support/TestSupport.h"
#include "util/IniFile.h"
#include "util/Cp932.h"
#include "transfer/TransferProtocol.h"
#include "transfer/ui/TraceWindow.h"
#include "tests/support/ui/TestApp.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>

#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
    }
    void TearDown() override {
        // The window goes first, while the scripted answers and the folder are still there; the
        // trace window lives outside the fixture and would otherwise last into the next test.
        window_.reset();
        UnloadTraceWindow();
    }

    MainWindow& Open(int16_t deviceType = DEVICE_TYPE_A, MainWindowHooks hooks = {}) {
        window_ = std::make_unique<MainWindow>(SettingsDocument(deviceType, TheProgramData()), TheProgramData(),
                                             std::move(hooks));
        window_->show();
        // Drops what was recorded while the window started, so tests count calls from here.
        ui_.clear();
        return *window_;
    }

    // A settings file of the type, written as the program writes one.
    QString SettingsFile(const QString& name, int16_t type, const QString& tel1 = QString()) {
        SettingsRecord record = DefaultSetting(type);
        if (!tel1.isEmpty()) record.TelNum[1] = tel1;
        QString path = folder_.file(name);
        // EXPECT, since ASSERT returns without a value and would not compile in a function that
        // returns a path.
        EXPECT_EQ(SaveSettings(path, record, SaveMode::Overwrite).outcome, SettingsSave::Written);
        return path;
    }

    SettingsDocument& Doc() const { return window_->Document(); }
    SettingsRecord& Record() const { return window_->Document().Record(); }
    // Writes past the pages straight into the record, which is enough for Changed() to become
    // true.
    void Edit() { Record().TelNum[1] = QStringLiteral("0312345678"); }

    std::vector<ScriptedUi::Call> Calls(ScriptedUi::Kind kind) const {
        std::vector<ScriptedUi::Call> out;
        for (const auto& c : ui_.calls())
            if (c.kind == kind) out.push_back(c);
        return out;
    }
    // Finds a menu entry by its object name; an unknown name gives null, so names here must match
    // those the window sets.
    QAction* Action(const char* name) const { return window_->findChild<QAction*>(QLatin1String(name)); }

    TempProgramFolder folder_;
    ScriptedUi ui_;
    // Declared after ui_, which it takes, and before window_, so that the window is destroyed
    // while the scripted answers are still in force.
    ScopedUi scoped_{ui_};
    std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, OpensUntitledForTheAType) {
    // A device type of 0 opens as the A type.
    MainWindow& w = Open(0);
    EXPECT_EQ(Doc().DeviceType(), DEVICE_TYPE_A);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("(無題) - 非常通報装置 Kavrin 500Aの設定(アナログ回線タイプ)"));
    EXPECT_EQ(Action("mnuChangeType")->text(), QStringLiteral("Ｄタイプの設定"));
    EXPECT_FALSE(Action("mnuSep1")->isVisible());
    EXPECT_EQ(w.CurrentTab(), 1);
    EXPECT_TRUE(w.PageContainer(1)->isVisible());
    // Pages behind the current tab are disabled, not just covered.
    EXPECT_FALSE(w.PageContainer(2)->isEnabled());
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("lblVersion"))->text(), QStringLiteral("本体バージョン ???"));
    EXPECT_FALSE(Doc().Changed());
    EXPECT_EQ(Action("mnuNewConfigFile")->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    EXPECT_EQ(Action("mnuOverwriteFile")->text(), QStringLiteral("上書き保存(&S)"));
    // The pages behind are built when first needed: all three are checked.
    for (int tab = 2; tab <= 3; ++tab) ASSERT_NE(w.Page(tab), nullptr);
    EXPECT_FALSE(Doc().Changed());
    EXPECT_TRUE(UnnamedControls(&w).isEmpty()) << UnnamedControls(&w).join(QLatin1Char(' ')).toStdString();
}

// A page first visited after a file was opened and the type switched shows the record as it
// stands then, and building it changes nothing in the record.
TEST_F(MainWindowTest, PagesBuiltLaterShowTheRecordAsItStands) {
    SettingsRecord record = NewSettingsRecord(DEVICE_TYPE_A, TheProgramData());
    record.TelType[1] = 2;  // mail: the messages tab is allowed
    record.RegularMail = true;
    record.RegularTime = 24;
    record.IdCode = QStringLiteral("ﾀﾞｲ1");
    record.Message[1] = QStringLiteral("ﾃｽﾄ");
    // A freshly filled list stands at entry 0, so a stored choice of 0 would let the index check
    // below pass without the page having read the record.
    ASSERT_NE(record.MojiLimit, 0);
    const QString path = folder_.file(QStringLiteral("later.INI"));
    ASSERT_EQ(SaveSettings(path, record, SaveMode::Overwrite).outcome, SettingsSave::Written);
    MainWindow& w = Open();
    ASSERT_TRUE(w.OpenSettingsFile(path));
    w.RefreshControls();
    // Taken after opening and before the page exists: building the page must leave the record
    // equal to it.
    const SettingsRecord opened = Record();

    w.SelectTab(3);
    ASSERT_EQ(w.CurrentTab(), 3);
    auto* messages = dynamic_cast<MessagesPage*>(w.Page(3));
    ASSERT_NE(messages, nullptr);
    EXPECT_TRUE(messages->isVisible());
    EXPECT_EQ(messages->LimitList()->currentIndex(), opened.MojiLimit);
    EXPECT_EQ(messages->IdCodeBox()->text(), QStringLiteral("ﾀﾞｲ1"));
    EXPECT_EQ(messages->MessageEdit(1)->text(), QStringLiteral("ﾃｽﾄ"));
    EXPECT_TRUE(Record() == opened);
    // Help texts in the highlight colour, as on a page built with the window.
    const QColor highlight = w.palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_EQ(messages->LimitHelp()->palette().color(QPalette::Active, QPalette::WindowText), highlight);

    // The other type, then the operation page for the first time: its values and enabling.
    w.ChangeTypeCommand();
    ASSERT_EQ(Doc().DeviceType(), DEVICE_TYPE_D);
    // Set on the record while the operation page does not exist yet. The 12 differs from the
    // default 24, so the box can have it only from the record.
    Record().RegularMail = true;
    Record().RegularTime = 12;
    const SettingsRecord beforeBuild = Record();
    w.SelectTab(2);
    auto* operation = dynamic_cast<OperationPage*>(w.Page(2));
    ASSERT_NE(operation, nullptr);
    EXPECT_TRUE(operation->isVisible());
    EXPECT_EQ(operation->RegularTimeBox()->text(), QStringLiteral("12"));
    EXPECT_FALSE(operation->CircuitFrame()->isEnabled());  // no line type on the D type
    EXPECT_TRUE(operation->ReceiveFrame()->isEnabled());
    EXPECT_TRUE(operation->RegularTimeBox()->isEnabled());
    // The count makes sure the loop met its label; with no match the colour check would pass
    // without having run.
    int helpTexts = 0;
    for (const QLabel* label : operation->findChildren<QLabel*>()) {
        if (!label->text().startsWith(QStringLiteral("チェックを入れると"))) continue;
        ++helpTexts;
        EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText), highlight);
    }
    EXPECT_EQ(helpTexts, 1);
    EXPECT_EQ(Record(), beforeBuild);
    EXPECT_TRUE(ui_.messageBoxes().empty());
}

// Window start, New and a type switch give a record with the default choice's row of the data
// file (here 半角2=5), as choosing that entry does; counters count against it.
TEST_F(MainWindowTest, NewRecordsTakeTheDefaultChoicesRowOfTheDataFile) {
    IniFile ini;
    // The order matters: the file is changed first, then loaded, and the window opened last,
    // because it takes its data from what is loaded at that moment.
    ini.SetPath(DefaultCfgPath());
    ASSERT_TRUE(ini.Read());
    ASSERT_TRUE(ini.SetValue(QStringLiteral("文字数制限"), QStringLiteral("半角2"), QStringLiteral("5")));
    ASSERT_TRUE(ini.Save());
    LoadProgramData();

    MainWindow& w = Open();
    // Checks the row and also that taking it over is not a change: a new record must not ask to be
    // saved.
    auto expectRow2 = [this] {
        EXPECT_EQ(Record().MojiLimit, 2);
        EXPECT_EQ(Record().MaxHalfChars, 5);
        EXPECT_EQ(Record().MaxFullChars, 50);
        EXPECT_FALSE(Doc().Changed());
    };
    expectRow2();  // window start
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"new", [&] { w.NewCommand(); }},
        {"type switch", [&] { w.ChangeTypeCommand(); }},
    };
    // Before each step the record is given 50, so a command that kept the old value would be
    // noticed. The type switch comes second and leaves the D type, so the row is checked for both
    // types.
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        SettingsRecord other = Record();
        other.MaxHalfChars = 50;
        Doc().ReplaceFromRead(Doc().DeviceType(), other);  // unchanged: no question
        step();
        expectRow2();
    }
    EXPECT_TRUE(ui_.messageBoxes().empty());
}

TEST_F(MainWindowTest, UnchangedRecordAsksNothing) {
    MainWindow& w = Open();
    w.NewCommand();
    w.ChangeTypeCommand();
    // No file is queued, so the dialog answers as if cancelled. The single recorded dialog shows
    // the command got that far without a question.
    w.OpenCommand();  // dialog cancelled
    EXPECT_TRUE(ui_.messageBoxes().empty());
    EXPECT_EQ(Calls(ScriptedUi::Kind::FileDialog).size(), 1u);
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(ui_.messageBoxes().empty());
}

TEST_F(MainWindowTest, CancelToTheQuestionKeepsRecordFileAndCaption) {
    const QString path = SettingsFile(QStringLiteral("a.INI"), DEVICE_TYPE_A);
    MainWindow& w = Open();
    ASSERT_TRUE(w.OpenSettingsFile(path));
    Edit();
    const SettingsRecord edited = Record();
    const QString caption = w.windowTitle();
    // The five commands that would lose the edits share one question; the loop runs them on the
    // same edited record, which works only because Cancel leaves it as it was.
    const std::vector<std::pair<const char*, std::function<void()>>> commands = {
        {"new", [&] { w.NewCommand(); }},
        {"open", [&] { w.OpenCommand(); }},
        {"recent", [&] { w.OpenRecentCommand(0); }},
        {"type", [&] { w.ChangeTypeCommand(); }},
        {"close", [&] { EXPECT_FALSE(w.close()); }},
    };
    for (const auto& [name, run] : commands) {
        // Cleared first, so that the box count is that of this command alone.
        ui_.clear();
        ui_.QueueAnswer(MsgAnswer::Cancel);
        run();
        SCOPED_TRACE(name);
        ASSERT_EQ(ui_.messageBoxes().size(), 1u);
        EXPECT_EQ(ui_.messageBoxes()[0].title, QStringLiteral("設定内容の保存"));
        EXPECT_EQ(ui_.messageBoxes()[0].text, QStringLiteral("設定内容の変更があります。\r\n現在の設定を保存しますか？"));
        EXPECT_EQ(ui_.messageBoxes()[0].buttons, MsgButtons::YesNoCancel);
        EXPECT_TRUE(Calls(ScriptedUi::Kind::FileDialog).empty());
        EXPECT_TRUE(Record() == edited);
        EXPECT_EQ(Doc().Path(), path);
        EXPECT_EQ(Doc().DeviceType(), DEVICE_TYPE_A);
        EXPECT_EQ(w.windowTitle(), caption);
        EXPECT_TRUE(w.isVisible());
    }
}

TEST_F(MainWindowTest, YesSavesThenGoesOn) {
    const QString path = SettingsFile(QStringLiteral("a.INI"), DEVICE_TYPE_A);
    MainWindow& w = Open();
    ASSERT_TRUE(w.OpenSettingsFile(path));
    Edit();
    // The file has a path, so Yes saves there without a dialog and New then empties the record.
    ui_.QueueAnswer(MsgAnswer::Yes);
    w.NewCommand();
    EXPECT_EQ(Doc().Path(), QString());
    EXPECT_TRUE(Record().TelNum[1].isEmpty());
    SettingsRecord saved;
    ASSERT_EQ(LoadSettings(path, Doc().DeviceType(), saved), SettingsLoad::Loaded);
    EXPECT_EQ(saved.TelNum[1], QStringLiteral("0312345678"));
}

TEST_F(MainWindowTest, SaveOnUntitledOrDeletedFileBecomesSaveAs) {
    const QString path = SettingsFile(QStringLiteral("gone.INI"), DEVICE_TYPE_A);
    MainWindow& w = Open();
    // Untitled: the dialog; a name typed without extension gets ".INI".
    Edit();
    ui_.QueueFile(folder_.file(QStringLiteral("新しい設定")));
    w.SaveCommand();
    auto dialogs = Calls(ScriptedUi::Kind::FileDialog);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].flag);
    EXPECT_EQ(dialogs[0].title, QStringLiteral("名前をつけて保存"));
    EXPECT_EQ(dialogs[0].text, QStringLiteral("設定ファイル (*.INI)|*.INI"));
    EXPECT_EQ(Doc().Path(), folder_.file(QStringLiteral("新しい設定.INI")));
    EXPECT_TRUE(QFile::exists(Doc().Path()));
    EXPECT_FALSE(Doc().Changed());
    EXPECT_TRUE(w.windowTitle().startsWith(Doc().Path() + QStringLiteral(" - ")));

    // Deleted meanwhile: the dialog again, proposing the old name.
    ASSERT_TRUE(w.OpenSettingsFile(path));
    QFile::remove(path);
    ui_.clear();
    // Nothing is queued. The file is gone, so Save does not quietly write it again but asks for a
    // name, and a cancel leaves the path as it was.
    w.SaveCommand();  // cancelled
    dialogs = Calls(ScriptedUi::Kind::FileDialog);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].extra, path);
    EXPECT_EQ(Doc().Path(), path);
    EXPECT_TRUE(ui_.messageBoxes().empty());
}

TEST_F(MainWindowTest, FailedSaveKeepsNameAndChangedState) {
    MainWindow& w = Open();
    Edit();
    // The folders do not exist, so the write fails after a name has been chosen.
    const QString blocked = folder_.file(QStringLiteral("no/such/folder/x.INI"));
    ui_.QueueFile(blocked);
    w.SaveAsCommand();
    // A failed save takes over neither the name nor the history entry, and the record still counts
    // as changed.
    EXPECT_EQ(Doc().Path(), QString());
    EXPECT_TRUE(Doc().Changed());
    EXPECT_TRUE(w.History().isEmpty());
    ASSERT_EQ(ui_.messageBoxes().size(), 1u);
    // The path, then what went wrong with it.
    EXPECT_EQ(ui_.messageBoxes()[0].text,
              SaveFailedText(blocked, QStringLiteral("ファイル ") + blocked + QStringLiteral(" に書き込めません。")));
    // The user declines to overwrite: no message of ours.
    const QString existing = SettingsFile(QStringLiteral("e.INI"), DEVICE_TYPE_A);
    ui_.clear();
    ui_.QueueFile(existing);
    ui_.QueueAnswer(MsgAnswer::No);
    w.SaveAsCommand();
    // The one box is the question whether to overwrite. A No is the user's decision and brings no
    // failure message after it.
    ASSERT_EQ(ui_.messageBoxes().size(), 1u);
    EXPECT_EQ(ui_.messageBoxes()[0].title, QStringLiteral("設定ファイルの保存"));
    EXPECT_TRUE(Doc().Changed());
}

TEST_F(MainWindowTest, HistoryMovesNumbersAndDropsTheEleventh) {
    MainWindow& w = Open();
    QStringList paths;
    // Eleven new files for a list of ten, the latest on top: f10 is first and f0 has dropped out.
    for (int i = 0; i < 11; ++i) {
        paths << folder_.file(QStringLiteral("f%1.INI").arg(i));
        ui_.QueueFile(paths.last());
        w.SaveAsCommand();
    }
    ASSERT_EQ(w.History().size(), 10);
    EXPECT_EQ(w.History().first(), paths[10]);
    EXPECT_FALSE(w.History().contains(paths[0]));
    // Saving as a path already listed moves it to the top.
    ui_.QueueFile(paths[5]);
    ui_.QueueAnswer(MsgAnswer::Yes);  // overwrite
    w.SaveAsCommand();
    EXPECT_EQ(w.History().first(), paths[5]);
    EXPECT_EQ(w.History().size(), 10);
    // Moved, not added a second time: the size is still 10 and the path is found once.
    EXPECT_EQ(w.History().count(paths[5]), 1);
    EXPECT_TRUE(Action("mnuSep1")->isVisible());
    EXPECT_EQ(Action("mnuFileRef0")->text(), QStringLiteral("&1 ") + paths[5]);
    // The access keys run 1 to 9 and then 0 for the tenth entry.
    EXPECT_EQ(Action("mnuFileRef9")->text(), QStringLiteral("&0 ") + w.History()[9]);
    // Written back on close, read at the next start.
    EXPECT_TRUE(w.close());
    EXPECT_EQ(LoadRecentFiles(), w.History());
}

TEST_F(MainWindowTest, PreferencesWithTooManyOrEmptyEntries) {
    QStringList lines{QStringLiteral("[履歴]")};
    // arg replaces both %1, so FILE0 names f0.INI and FILE11 names f11.INI: two more than the list
    // holds.
    for (int i = 0; i < 12; ++i) lines << QStringLiteral("FILE%1=C:\\f%1.INI").arg(i);
    WriteBytes(PrefFilePath(), Cp932Lines(lines));
    {
        MainWindow& w = Open();
        EXPECT_EQ(w.History().size(), 10);
        EXPECT_TRUE(Action("mnuFileRef9")->isVisible());
        // The window goes before the preferences are written anew, so the next one starts from the
        // new file; w must not be used after this.
        window_.reset();
    }
    lines = {QStringLiteral("[履歴]"), QStringLiteral("FILE0=C:\\a&b.INI"), QStringLiteral("FILE1="),
             QStringLiteral("FILE2=C:\\c.INI")};
    WriteBytes(PrefFilePath(), Cp932Lines(lines));
    MainWindow& w = Open();
    // An empty entry ends the list: FILE2 is not taken although it has a value.
    EXPECT_EQ(w.History(), QStringList{QStringLiteral("C:\\a&b.INI")});
    EXPECT_EQ(Action("mnuFileRef0")->text(), QStringLiteral("&1 C:\\a&&b.INI"));  // & shown, not an access key
    EXPECT_FALSE(Action("mnuFileRef1")->isVisible());
}

TEST_F(MainWindowTest, OpeningADFileSwitchesCaptionsAndLists) {
    const QString path = SettingsFile(QStringLiteral("d.INI"), DEVICE_TYPE_D, QStringLiteral("0312345678"));
    MainWindow& w = Open();
    // Fetches the lists through the page at each call, so that it sees those of the current type
    // after the switch.
    auto centres = [&w] { return dynamic_cast<DestinationsPage*>(w.Page(1))->Lists().Type().centers; };
    const QString aProcedure = centres().GetObject(1)->toText();
    ui_.QueueFile(path);
    w.OpenCommand();
    EXPECT_TRUE(ui_.messageBoxes().empty());
    EXPECT_EQ(Doc().DeviceType(), DEVICE_TYPE_D);
    EXPECT_EQ(w.windowTitle(), path + QStringLiteral(" - 非常通報装置 Kavrin 500Dの設定(携帯電話タイプ)"));
    EXPECT_EQ(Action("mnuChangeType")->text(), QStringLiteral("Ａタイプの設定"));
    const StringList& dCentres = TheProgramData().TypeLists(DEVICE_TYPE_D).centers;
    ASSERT_GT(dCentres.Count(), 1);
    EXPECT_EQ(centres().GetObject(1)->toText(), dCentres.GetObject(1)->toText());
    // Without this the check before it would also pass if both types had the same entry and
    // nothing had been switched.
    EXPECT_NE(centres().GetObject(1)->toText(), aProcedure);
    EXPECT_EQ(Record().TelNum[1], QStringLiteral("0312345678"));
    EXPECT_FALSE(Doc().Changed());
    EXPECT_EQ(w.History().first(), path);
}

TEST_F(MainWindowTest, AFileWithPaddedMessagesOpensUnchanged) {
    const QString path = SettingsFile(QStringLiteral("a.INI"), DEVICE_TYPE_A);
    QByteArray bytes = ReadBytes(path);
    QByteArray cp932Key;
    // Cp932Lines ends the line with CR LF, so two bytes come off to search for the key alone; the
    // line found still has its CR after the split at LF, and one byte comes off.
    for (const QByteArray& line : bytes.split('\n'))
        if (line.contains(Cp932Lines({QStringLiteral("接点メッセージ1=")}).chopped(2))) cp932Key = line.chopped(1);
    ASSERT_FALSE(cp932Key.isEmpty());
    bytes.replace(cp932Key + "\r", cp932Key + "   \r");
    WriteBytes(path, bytes);
    MainWindow& w = Open();
    ASSERT_TRUE(w.OpenSettingsFile(path));
    // The padding is cut without the record counting as changed, so closing asks nothing.
    EXPECT_FALSE(Doc().Changed());
    EXPECT_FALSE(Record().Message[1].endsWith(QLatin1Char(' ')));
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(ui_.messageBoxes().empty());
}

TEST_F(MainWindowTest, OpenFailuresLeaveEverythingAndKeepTheHistory) {
    const QString good = SettingsFile(QStringLiteral("good.INI"), DEVICE_TYPE_A);
    const QString notSettings = folder_.file(QStringLiteral("kv400.INI"));
    // Has the right section but a model entry of 4; this case brings two boxes, the load's own and
    // then the window's.
    WriteBytes(notSettings, Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=4")}));
    const QString badValue = folder_.file(QStringLiteral("bad.INI"));
    WriteBytes(badValue, Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("Kavrin の機種=五")}));
    const QString folderPath = folder_.file(QStringLiteral("dir.INI"));
    QDir().mkpath(folderPath);
    const QString otherIni = folder_.file(QStringLiteral("other.INI"));
    WriteBytes(otherIni, Cp932Lines({QStringLiteral("[他]"), QStringLiteral("電話番号1=0312345678")}));
    const QString noKeys = folder_.file(QStringLiteral("nokeys.INI"));
    WriteBytes(noKeys, Cp932Lines({QStringLiteral("[設定]"), QStringLiteral("色=赤")}));
    MainWindow& w = Open();
    ASSERT_TRUE(w.OpenSettingsFile(good));
    const SettingsRecord before = Record();
    const QString locked = folder_.file(QStringLiteral("locked.INI"));
    WriteBytes(locked, Cp932Lines({QStringLiteral("[設定]")}));
    // Takes away all permissions. Where the test runs as root the file can still be read, so its
    // case is added only if opening it fails.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    const bool readsAnything = QFile(locked).open(QIODevice::ReadOnly);  // as root
    struct Case {
        QString path;
        int boxes;  // the load's own message, then ours
        QString reason;  // its start: the system's own text follows in the locale's language
    };
    std::vector<Case> cases = {
        {folder_.file(QStringLiteral("missing.INI")), 1,
         QStringLiteral("指定されたファイルが見つかりません（ファイルまたはフォルダがありません: ")},
        {notSettings, 2, QStringLiteral("指定されたファイルは、Kavrin 500 の設定ファイルではありません（Kavrin の機種=4）。")},
        {badValue, 1, QStringLiteral("指定されたファイルに、読み込めない値があります（Kavrin の機種=五）。")},
        {folderPath, 1, QStringLiteral("指定されたパスはフォルダです。")},
        {otherIni, 1,
         QStringLiteral("[設定] セクションがありません。文字コードが Shift_JIS (CP932) でも UTF-8 でもない可能性があります。")},
        {noKeys, 1, QStringLiteral("[設定] セクションに設定の項目がひとつもありません。")},
    };
    if (!readsAnything)
        cases.push_back({locked, 1, QStringLiteral("指定されたファイルを読み込めません（アクセスが許可されていません: ")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ui_.clear();
        ui_.QueueFile(c.path);
        w.OpenCommand();
        ASSERT_EQ(static_cast<int>(ui_.messageBoxes().size()), c.boxes);
        // The window's own message comes last; where the load has shown one too, it stands before
        // it.
        const auto last = ui_.messageBoxes().back();
        EXPECT_EQ(last.title, QStringLiteral("KV52N設定"));
        EXPECT_TRUE(last.text.startsWith(c.path + QStringLiteral("は開けませんでした\r\n") + c.reason)) << last.text.toStdString();
        EXPECT_TRUE(last.text.endsWith(QStringLiteral("。")));
        EXPECT_EQ(last.icon, MsgIcon::Exclamation);
        // After each failure the window must still hold the record and path of good.INI, so the
        // cases can run one after another in the same window.
        EXPECT_TRUE(Record() == before);
        EXPECT_EQ(Doc().Path(), good);
    }
    // A recent file that is gone: the message, and it stays listed.
    ASSERT_TRUE(QFile::remove(good));
    ui_.clear();
    w.OpenRecentCommand(0);
    ASSERT_EQ(ui_.messageBoxes().size(), 1u);
    EXPECT_TRUE(ui_.messageBoxes()[0].text.startsWith(good + QStringLiteral("は開けませんでした\r\n")));
    EXPECT_EQ(w.History().first(), good);
}

// A UTF-8 file opens as its settings; its first save says once that it is CP932 now, the
// UTF-8 original in backup.ini. Keys it lacked are listed once when it opens.
TEST_F(MainWindowTest, Utf8FileSavedSaysOnceThatItIsCp932Now) {
    const QString written = SettingsFile(QStringLiteral("written.INI"), DEVICE_TYPE_D, QStringLiteral("0312345678"));
    // Turns the written file into another form: LF line ends, UTF-8 bytes and one key less. The
    // newline before the key is removed with it, so no blank line stays.
    QString text = cp932::Decode(ReadBytes(written)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n停電通報=False"), QString());
    const QString path = folder_.file(QStringLiteral("utf8.INI"));
    WriteBytes(path, text.toUtf8());
    MainWindow& w = Open();
    ui_.QueueFile(path);
    w.OpenCommand();
    ASSERT_EQ(Doc().Path(), path);
    EXPECT_EQ(Record().TelNum[1], QStringLiteral("0312345678"));
    EXPECT_EQ(Doc().DeviceType(), DEVICE_TYPE_D);
    ASSERT_EQ(ui_.messageBoxes().size(), 1u);
    EXPECT_EQ(ui_.messageBoxes()[0].text, path + QStringLiteral(" には次の 1 項目がないため、既定値を使います: 停電通報"));

    // The first save turns the file into CP932 and says so; for the second it is CP932 already,
    // and nothing is shown.
    for (int save = 0; save < 2; ++save) {
        ui_.clear();
        Action("mnuOverwriteFile")->trigger();
        // Compares the decoded texts first, because a difference is readable there; the byte
        // comparison after it also covers the encoding. Equality means that the key taken out is
        // back with its default.
        EXPECT_EQ(cp932::Decode(ReadBytes(path)), cp932::Decode(ReadBytes(written)));
        EXPECT_EQ(ReadBytes(path), ReadBytes(written));
        const auto boxes = ui_.messageBoxes();
        if (save == 0) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].icon, MsgIcon::Information);
            EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Shift_JIS (CP932) で保存しました"))) << boxes[0].text.toStdString();
            EXPECT_TRUE(boxes[0].text.contains(BackupFilePath()));
            // The backup is looked at after the first save, when it must hold the UTF-8 bytes from
            // before the conversion.
            EXPECT_EQ(ReadBytes(BackupFilePath()), text.toUtf8());
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
}

// A character CP932 cannot hold stops the save with the key and the character named.
TEST_F(MainWindowTest, UnsavableCharacterStopsTheSave) {
    const QString path = SettingsFile(QStringLiteral("site.INI"), DEVICE_TYPE_A);
    const QByteArray before = ReadBytes(path);
    MainWindow& w = Open();
    ASSERT_TRUE(w.OpenSettingsFile(path));
    // Put into the record directly, so that the save is what has to find it.
    Record().IdCode = QStringLiteral("Ä1");
    Action("mnuOverwriteFile")->trigger();
    ASSERT_EQ(ui_.messageBoxes().size(), 1u);
    EXPECT_TRUE(ui_.messageBoxes()[0].text.contains(QStringLiteral("識別コード の「Ä」(U+00C4) は Shift_JIS (CP932) で保存できない文字です。")))
        << ui_.messageBoxes()[0].text.toStdString();
    // The check comes before the writing: the file keeps its bytes and the edit stays unsaved.
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_TRUE(Doc().Changed());
}

TEST_F(MainWindowTest, MessagesTabIsRefusedWithoutMailOrModem) {
    MainWindow& w = Open();
    auto* tabs = w.findChild<QTabBar*>(QStringLiteral("TabStrip1"));
    w.SelectTab(2);
    ui_.clear();
    // Tabs are numbered from 1 and the strip from 0, so index 2 asks for tab 3.
    tabs->setCurrentIndex(2);  // as a click does
    ASSERT_EQ(ui_.messageBoxes().size(), 1u);
    EXPECT_EQ(ui_.messageBoxes()[0].text, QStringLiteral("通報先に携帯メールが無いのでメッセージを設定する必要はありません"));
    EXPECT_EQ(ui_.messageBoxes()[0].icon, MsgIcon::None);
    EXPECT_EQ(w.CurrentTab(), 2);
    // The strip had already moved; the refusal has to set it back to tab 2, which is index 1.
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_TRUE(w.PageContainer(2)->isEnabled());
    EXPECT_FALSE(w.PageContainer(3)->isVisible());

    // Kinds 2 and 4 each allow the tab, and one destination is enough, here the sixth.
    for (int16_t kind : {2, 4}) {
        Record().TelType[6] = kind;
        ui_.clear();
        w.SelectTab(3);
        EXPECT_TRUE(ui_.messageBoxes().empty());
        EXPECT_EQ(w.CurrentTab(), 3);
        EXPECT_TRUE(w.PageContainer(3)->isVisible());
        EXPECT_FALSE(w.PageContainer(1)->isEnabled());
        w.SelectTab(1);
    }
}

// Ctrl+Tab / Ctrl+PgDn and Ctrl+Shift+Tab / Ctrl+PgUp step round the tabs as clicks do, from
// whichever control has the focus.
TEST_F(MainWindowTest, CtrlTabAndCtrlPageKeysSwitchTheTabs) {
    MainWindow& w = Open();
    w.activateWindow();
    // Lets the activation arrive before a control is given the focus.
    QApplication::processEvents();
    Record().TelType[1] = 2;  // the messages tab is allowed
    w.ShowSettings();
    w.RefreshControls();
    auto* destinations = dynamic_cast<DestinationsPage*>(w.Page(1));
    ASSERT_NE(destinations, nullptr);
    destinations->txtTelNum(1)->setFocus();
    ASSERT_EQ(w.focusWidget(), static_cast<QWidget*>(destinations->txtTelNum(1)));
    auto press = [&](int key, Qt::KeyboardModifiers mods) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        // Looks up the focus anew at each press, since a tab switch can move it; the window itself
        // gets the key if no control has the focus.
        QApplication::sendEvent(w.focusWidget() ? w.focusWidget() : &w, &e);
        return w.CurrentTab();
    };
    EXPECT_EQ(press(Qt::Key_Tab, Qt::ControlModifier), 2);
    EXPECT_EQ(press(Qt::Key_PageDown, Qt::ControlModifier), 3);
    EXPECT_EQ(press(Qt::Key_Tab, Qt::ControlModifier), 1);  // round
    // Round the other way, from 1 to 3. Qt reports Shift+Tab as Key_Backtab; the same step must
    // also work when it comes as Key_Tab with Shift, as two lines further down.
    EXPECT_EQ(press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier), 3);
    EXPECT_EQ(press(Qt::Key_PageUp, Qt::ControlModifier), 2);
    EXPECT_EQ(press(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier), 1);
    EXPECT_TRUE(ui_.messageBoxes().empty());

    // Without mail or modem the messages tab refuses the key as it refuses a click.
    Record().TelType[1] = 1;
    // One step back from tab 1 is tab 3, which is refused, so the window stays on tab 1.
    EXPECT_EQ(press(Qt::Key_PageUp, Qt::ControlModifier), 1);
    ASSERT_EQ(ui_.messageBoxes().size(), 1u);
    EXPECT_EQ(ui_.messageBoxes()[0].text, QStringLiteral("通報先に携帯メールが無いのでメッセージを設定する必要はありません"));
}

TEST_F(MainWindowTest, AfterAReadTheRecordIsUntitledAndUnchanged) {
    const QString path = SettingsFile(QStringLiteral("a.INI"), DEVICE_TYPE_A);
    MainWindow& w = Open();
    ASSERT_TRUE(w.OpenSettingsFile(path));
    // What a read finds: a D-type record and the firmware version.
    SettingsRecord read = DefaultSetting(DEVICE_TYPE_D);
    read.TelNum[2] = QStringLiteral("09011112222");
    // Texts from the device come padded; the boxes show them without the padding.
    read.Message[1] = QStringLiteral("入力１") + QString(3, QLatin1Char(' '));
    read.IdCode = QStringLiteral("ABC") + QChar(u'\0') + QChar(u'\0');
    // Hands the window what a finished read would: it takes over type, version and record, and the
    // file opened before is no longer the document's.
    w.ReadFinished(TransferOutcome{DEVICE_TYPE_D, QStringLiteral("1.23"), read});
    // Cutting the padding does not count as a change, so closing asks nothing.
    EXPECT_FALSE(Doc().Changed());
    EXPECT_EQ(Doc().DeviceType(), DEVICE_TYPE_D);
    EXPECT_EQ(Record().IdCode, QStringLiteral("ABC"));
    EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("(無題) - ")));
    EXPECT_TRUE(w.windowTitle().contains(QStringLiteral("Kavrin 500D")));
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("lblVersion"))->text(), QStringLiteral("本体バージョン 1.23"));
    EXPECT_EQ(w.History(), QStringList{path});
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(ui_.messageBoxes().empty());
}

TEST_F(MainWindowTest, ExitWithNoAsksExactlyOnce) {
    MainWindow& w = Open();
    LoadTraceWindow();
    Edit();
    ui_.QueueAnswer(MsgAnswer::No);
    w.ExitCommand();
    // Closing the window asks as well, so an exit that asked by itself and then closed could put
    // the question twice.
    EXPECT_EQ(ui_.messageBoxes().size(), 1u);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(TraceWindowIfLoaded(), nullptr);
}

TEST_F(MainWindowTest, MissingWindowsSayTheyAreNotAvailable) {
    MainWindow& w = Open();
    Record().TelType[1] = 1;  // a destination: no warning before the transfer
    Record().TelNum[1] = QStringLiteral("0312345678");
    // Opened without hooks, so these five commands have nothing to open; each must say so in one
    // box and leave the window visible.
    for (auto command : {&MainWindow::ReadFromDeviceCommand, &MainWindow::SendDataCommand, &MainWindow::CompareWithDeviceCommand,
                         &MainWindow::LineMonitorCommand, &MainWindow::SelectPortCommand}) {
        ui_.clear();
        (w.*command)();
        ASSERT_EQ(ui_.messageBoxes().size(), 1u);
        EXPECT_EQ(ui_.messageBoxes()[0].text, QStringLiteral("この機能はまだ使用できません。"));
        EXPECT_TRUE(w.isVisible());
    }
}

TEST_F(MainWindowTest, HooksOpenTheWizardAfterHidingTheWindow) {
    std::vector<bool> modes;
    MainWindowHooks hooks;
    hooks.openTransferWizard = [&](MainWindowApi& api, const TransferJob& job) {
        // The window has to be hidden by the time the hook is called; the hook shows it again, so
        // that the next command is run on a visible window.
        EXPECT_FALSE(api.Widget()->isVisible());
        EXPECT_EQ(job.record, window_->Document().Record());
        modes.push_back(job.readMode);
        api.Widget()->show();
    };
    Open(DEVICE_TYPE_A, hooks);
    window_->ReadFromDeviceCommand();
    ui_.QueueAnswer(MsgAnswer::Yes);  // no destination: go on all the same
    window_->SendDataCommand();
    // The read gives true, the send false. The read asked nothing, so the one box belongs to the
    // send.
    EXPECT_EQ(modes, (std::vector<bool>{true, false}));
    ASSERT_EQ(ui_.messageBoxes().size(), 1u);
    EXPECT_EQ(ui_.messageBoxes()[0].buttons, MsgButtons::YesNo);
    ui_.clear();

    // Over unsaved changes a read asks first: Cancel stops it, No goes on.
    Edit();
    ui_.QueueAnswer(MsgAnswer::Cancel);
    window_->ReadFromDeviceCommand();
    EXPECT_EQ(modes.size(), 2u);
    ui_.QueueAnswer(MsgAnswer::No);
    window_->ReadFromDeviceCommand();
    EXPECT_EQ(modes.size(), 3u);
    const auto boxes = ui_.messageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.title, ConfirmSaveTitle());
        EXPECT_EQ(box.text, ConfirmSaveText());
        EXPECT_EQ(box.buttons, MsgButtons::YesNoCancel);
    }
}

// 履歴 opens through its hook, which reads the window's settings and file when the window asks
// (a record compared later sees the edits made since); without one it says so.
TEST_F(MainWindowTest, HistoryMenuOpensTheRegisterWindowOnTheCurrentSettings) {
    std::function<SettingsRecord()> settings;
    std::function<QString()> fileName;
    QWidget* owner = nullptr;
    MainWindowHooks hooks;
    // The hook receives functions instead of values and keeps them, so the test can call them
    // later.
    hooks.openHistory = [&](QWidget* w, std::function<SettingsRecord()> s, std::function<QString()> f) {
        owner = w;
        settings = std::move(s);
        fileName = std::move(f);
    };
    Open(DEVICE_TYPE_A, hooks);
    Action("mnuHistory")->trigger();
    ASSERT_TRUE(settings && fileName);
    EXPECT_EQ(owner, window_.get());
    Edit();
    // Called after the edit, and the new number is there: a copy made when the window opened would
    // lack it.
    EXPECT_EQ(settings().TelNum[1], QStringLiteral("0312345678"));
    EXPECT_EQ(fileName(), window_->Document().Path());
    EXPECT_TRUE(ui_.messageBoxes().empty());

    // This replaces the window, so the two functions taken from the first one are not called after
    // it.
    Open();
    Action("mnuHistory")->trigger();
    ASSERT_EQ(ui_.messageBoxes().size(), 1u);
    EXPECT_EQ(ui_.messageBoxes()[0].text, QStringLiteral("この機能はまだ使用できません。"));
}

// A read that brings no settings (cancelled, failed, an empty device) leaves the record, the
// snapshot, the file and the type as they were; the version of the device talked to is shown.
TEST_F(MainWindowTest, AReadWithoutSettingsPutsEverythingBack) {
    const QString path = SettingsFile(QStringLiteral("a.INI"), DEVICE_TYPE_A);
    MainWindowHooks hooks;
    hooks.openTransferWizard = [&](MainWindowApi& api, const TransferJob&) {
        // As a detection that found a D device whose image did not decode.
        api.Widget()->show();
        // The outcome names type D and a version but has no record; without a record the type must
        // not be taken over either.
        api.ReadFinished(TransferOutcome{DEVICE_TYPE_D, QStringLiteral("1.23"), std::nullopt});
    };
    Open(DEVICE_TYPE_A, hooks);
    ASSERT_TRUE(window_->OpenSettingsFile(path));
    const QString caption = window_->windowTitle();
    Edit();
    const SettingsRecord edited = Record();
    ui_.clear();
    // No goes on without saving; the edits stay in the record all the same, because the read
    // brings nothing to replace them.
    ui_.QueueAnswer(MsgAnswer::No);
    window_->ReadFromDeviceCommand();
    EXPECT_EQ(Record(), edited);
    // Still changed, so the copy used for comparison is the one from before the read.
    EXPECT_TRUE(Doc().Changed());
    EXPECT_EQ(Doc().Path(), path);
    EXPECT_EQ(Doc().DeviceType(), DEVICE_TYPE_A);
    EXPECT_EQ(window_->windowTitle(), caption);
    EXPECT_EQ(Action("mnuChangeType")->text(), QStringLiteral("Ｄタイプの設定"));
    EXPECT_EQ(window_->findChild<QLabel*>(QStringLiteral("lblVersion"))->text(), QStringLiteral("本体バージョン 1.23"));
}

// A file value the device cannot hold stops the transfer before the wizard opens, and its page
// and box come to the front.
TEST_F(MainWindowTest, ValueTheDeviceCannotHoldStopsTheTransferOnItsPage) {
    int opened = 0;
    MainWindowHooks hooks;
    hooks.openTransferWizard = [&](MainWindowApi& api, const TransferJob&) {
        ++opened;
        api.Widget()->show();
    };
    SettingsRecord record = DefaultSetting(DEVICE_TYPE_A);
    // With the report off the time box would be disabled and could not take the focus.
    record.RegularMail = true;
    // The file can store 300, the device takes 1 to 255.
    record.RegularTime = 300;
    const QString path = folder_.file(QStringLiteral("定期.INI"));
    ASSERT_EQ(SaveSettings(path, record, SaveMode::Overwrite).outcome, SettingsSave::Written);
    Open(DEVICE_TYPE_A, hooks);
    ASSERT_TRUE(window_->OpenSettingsFile(path));
    window_->RefreshControls();
    ui_.clear();
    window_->SendDataCommand();
    EXPECT_EQ(opened, 0);
    const auto boxes = ui_.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("設定エラー"));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("\r\n定期通報時間：1～255の範囲で設定してください。\r\n")))
        << boxes[0].text.toStdString();
    EXPECT_EQ(window_->CurrentTab(), 2);
    auto* page = dynamic_cast<OperationPage*>(window_->Page(2));
    ASSERT_NE(page, nullptr);
    // The error leads the user to the place: the tab has switched and the box that holds 300 has
    // the focus.
    EXPECT_EQ(window_->focusWidget(), static_cast<QWidget*>(page->RegularTimeBox()));

    // Mended on the page, the transfer goes ahead (past the warning that no destination is set).
    page->RegularTimeBox()->setText(QStringLiteral("24"));
    ui_.QueueAnswer(MsgAnswer::Yes);
    window_->SendDataCommand();
    EXPECT_EQ(opened, 1);
}

// Valid settings that would surprise a customer ask before the wizard opens; いいえ stays in the
// window, はい goes on. Errors come first and stop the transfer without the question.
TEST_F(MainWindowTest, WarningAsksWhetherToTransferAllTheSame) {
    int opened = 0;
    MainWindowHooks hooks;
    hooks.openTransferWizard = [&](MainWindowApi& api, const TransferJob&) {
        ++opened;
        api.Widget()->show();
    };
    Open(DEVICE_TYPE_A, hooks);
    ui_.QueueAnswer(MsgAnswer::No);
    window_->SendDataCommand();
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(window_->isVisible());
    auto boxes = ui_.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("設定内容の転送"));
    EXPECT_EQ(boxes[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(boxes[0].text, QStringLiteral("以下の設定を確認してください\r\n\r\n通報先が1件も設定されていません。本体は通報しません。"
                                            "\r\n\r\nこのまま転送しますか？"));

    ui_.clear();
    ui_.QueueAnswer(MsgAnswer::Yes);
    window_->SendDataCommand();
    EXPECT_EQ(opened, 1);

    // A destination without a number: the error box alone.
    Record().TelType[1] = 1;
    ui_.clear();
    // The error comes before the warnings and ends the transfer, so there is one box and opened
    // stays 1.
    window_->SendDataCommand();
    EXPECT_EQ(opened, 1);
    boxes = ui_.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("設定エラー"));
}

TEST_F(MainWindowTest, AboutBoxDisablesTheWindowWhileOpen) {
    MainWindow& w = Open();
    // QPointer turns null when the dialog is deleted, which the last check relies on. The call
    // returns while the box is open, so the test can look at both windows.
    QPointer<AboutDialog> box = ShowAboutBox(&w);
    EXPECT_FALSE(w.isEnabled());
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("バージョン情報"));
    EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("lblVersion"))->text(), QStringLiteral("Version " KV_VERSION));
    box->reject();  // Esc
    EXPECT_TRUE(w.isEnabled());
    // deleteLater waits for the event loop, which does not run here, so the pending deletions are
    // carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull());
}

}  // namespace

namespace {

// Check boxes and option buttons toggled through the accessibility bus, as a screen reader
// does, change the settings as a click does: 上書き保存 then writes the new values.
TEST_F(MainWindowTest, AccessibleToggleChangesTheSettingsAsAClickDoes) {
    const QString path = SettingsFile(QStringLiteral("a.INI"), DEVICE_TYPE_A);
    MainWindow& w = Open();
    ASSERT_TRUE(w.OpenSettingsFile(path));
    w.RefreshControls();
    // Asks the control's accessible interface for its actions and runs the toggle one, without a
    // mouse event or click(). The ASSERTs leave the lambda, not the test.
    const auto toggle = [](QAbstractButton* button) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(a, nullptr);
        QAccessibleActionInterface* actions = a->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        actions->doAction(QAccessibleActionInterface::toggleAction());
    };
    w.SelectTab(2);
    auto* operation = dynamic_cast<OperationPage*>(w.Page(2));
    ASSERT_NE(operation, nullptr);
    // The toggle must start from off, or the check after it would prove nothing.
    ASSERT_FALSE(Record().RegularMail);
    toggle(operation->RegularMailBox());
    EXPECT_TRUE(Record().RegularMail);
    EXPECT_TRUE(operation->RegularTimeBox()->isEnabled());   // refreshed as after a click
    toggle(operation->InputTypeBox(3));
    // Has to come before the option, which is disabled until then.
    toggle(operation->BlackOutBox());   // enables the power-failure times
    EXPECT_TRUE(operation->BlackOutOption(2)->isEnabled());
    toggle(operation->BlackOutOption(2));
    toggle(operation->CircuitOption(2));
    EXPECT_EQ(Record().BlackOutTime, 60000);
    EXPECT_EQ(Record().Circuit, 2);
    w.SelectTab(1);
    auto* destinations = dynamic_cast<DestinationsPage*>(w.Page(1));
    ASSERT_NE(destinations, nullptr);
    destinations->cmbTelType(2)->setCurrentIndex(1);   // voice: the options show
    toggle(destinations->optMustCall(2));
    EXPECT_TRUE(Record().MustCall[2]);
    EXPECT_TRUE(Doc().Changed());

    w.SaveCommand();
    // Read back from the file, so the values must have gone through the record and the save.
    SettingsRecord saved;
    ASSERT_EQ(LoadSettings(path, DEVICE_TYPE_A, saved), SettingsLoad::Loaded);
    EXPECT_TRUE(saved.RegularMail);
    EXPECT_TRUE(saved.BlackOut);
    EXPECT_EQ(saved.InputType[3], 1);
    EXPECT_EQ(saved.BlackOutTime, 60000);
    EXPECT_EQ(saved.Circuit, 2);
    EXPECT_TRUE(saved.MustCall[2]);
    EXPECT_FALSE(Doc().Changed());

    // A click on the option already chosen chooses it again (a value it does not show otherwise).
    Record().BlackOutTime = 5000;
    w.SelectTab(2);
    operation->BlackOutOption(3)->setChecked(true);
    // Checking the option may have written its value, so 5000 is put in again before the click.
    Record().BlackOutTime = 5000;
    // A click on a checked option emits clicked but not toggled; 600000 shows that the page
    // answers the click itself.
    operation->BlackOutOption(3)->click();
    EXPECT_EQ(Record().BlackOutTime, 600000);
    EXPECT_TRUE(ui_.messageBoxes().empty());
}

}  // namespace
