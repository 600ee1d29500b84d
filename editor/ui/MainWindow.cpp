/*
 * Runs the main window: it holds the settings document, shows it through three tab pages and
 * carries out the menu commands on it. A command that replaces the record first asks ConfirmSave,
 * then changes the document, has the pages read their type lists where the type may differ, fills
 * the controls with ShowSettings and ends with RefreshControls. Pages are built on first use, so
 * loops over them skip empty slots. updateFlag_ is off while controls are being filled, which
 * keeps them from starting a refresh. Device work goes to the hooks, and its results return
 * through ReadFinished, WriteFinished or the comparison callback.
 */
#include "editor/ui/MainWindow.h"

#include "editor/CheckSettings.h"
#include "editor/MainWindowTexts.h"
#include "editor/MessageRules.h"
#include "editor/SettingsCompare.h"
#include "editor/SettingsDocument.h"
#include "editor/SettingsSheet.h"
#include "editor/ui/EditorPages.h"
#include "editor/ui/MessagesPage.h"
#include "editor/ui/SheetPreview.h"
#include "editor/ui/DifferencesWindow.h"
#include "platform/UiServices.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Fonts.h"
#include "serial/SystemLog.h"
#include "settings/ProgramData.h"
#include "settings/RecentFiles.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsRecord.h"
#include "transfer/SettingsDump.h"
#include "transfer/TransferProtocol.h"
#include "transfer/ui/TraceWindow.h"
#include "util/FsPath.h"

#include <QCloseEvent>
#include <QDate>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <QTimer>

namespace {

// Window and control places in twips. 11910 x 7545 is the client area, not the outer size: the
// lowest row of destination frames ends at 7455 and the menu bar and the frame come on top.
constexpr int kClientWidth = 11910;
constexpr int kClientHeight = 7545;
constexpr int kTabTop = 1080;
constexpr int kPageTop = 1440;
constexpr int kPageLeft[3] = {40, 120, 120};

// The backup copy of a save, with the progress window for a long copy.
FileCopy CopyWithProgress() {
    return [](const QString& from, const QString& to, const QString& title) {
        return Ui().CopyFileWithProgress(from, to, title);
    };
}

}  // namespace

// The hourglass for the life of a scope.
class BusyPointer {
public:
    BusyPointer() { Ui().SetBusyCursor(true); }
    ~BusyPointer() { Release(); }
    // May be called early so that a message box appears with the normal pointer; on_ then keeps
    // the destructor from switching the hourglass off a second time.
    void Release() {
        if (on_) Ui().SetBusyCursor(false);
        on_ = false;
    }

private:
    bool on_ = true;
};

MainWindow::MainWindow(SettingsDocument document, const ProgramData& data, MainWindowHooks hooks, QWidget* parent)
    : QMainWindow(parent), document_(std::move(document)), data_(data), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("frmKV500"));
    // Fixed single border: minimise and close, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Off from here, so a RefreshControls call from a control being filled returns at once.
    // BuildFrame has to come before the first CreateEditorPage, which needs containers_[0], and
    // BuildMenus before the texts set on mnuChangeType_ and the history entries.
    updateFlag_ = false;
    lastTab_ = 1;
    BuildFrame();
    BuildMenus();
    // The page in front; the others are built when first needed, which keeps them out of the
    // window's start.
    pages_[0] = CreateEditorPage(1, *this, document_, data_, containers_[0]);
    UpdateCaption();
    lblProsessMsg_->setText(ProcessMessage());
    // The page's lists, labels and tooltips; the destinations page reads the lookup lists here.
    pages_[0]->InitControls();
    mnuChangeType_->setText(ChangeTypeCaption(document_.DeviceType()));
    history_ = LoadRecentFiles();
    RebuildHistoryMenu();
    // The document as it was handed over.
    updateFlag_ = false;
    pages_[0]->NewSettings();
    ShowSettings();
    updateFlag_ = true;
    // The first tab is already current, so SelectTab runs OnTabChosen directly. That call hides
    // the other two containers and makes the first refresh, which is why the flag must be on by
    // now.
    SelectTab(TabStrip1_->currentIndex() + 1);
    adjustSize();
    setFixedSize(size());
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildFrame() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("client"));
    setCentralWidget(central);
    central->setFixedSize(Twips(kClientWidth), Twips(kClientHeight));

    auto* banner = new QLabel(central);
    banner->setObjectName(QStringLiteral("Label4"));
    banner->setGeometry(0, 0, Twips(11895), Twips(1095));
    banner->setAutoFillBackground(true);
    banner->setStyleSheet(QStringLiteral("background-color: #FFFFC0;"));

    lblProsessMsg_ = new QLabel(central);
    lblProsessMsg_->setObjectName(QStringLiteral("lblProsessMsg"));
    lblProsessMsg_->setGeometry(0, 0, Twips(11895), Twips(1095));
    lblProsessMsg_->setFrameShape(QFrame::Box);
    lblProsessMsg_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblProsessMsg_->setWordWrap(true);
    lblProsessMsg_->setMargin(2);
    lblProsessMsg_->setFont(WinFont(QStringLiteral("MS UI Gothic"), 9));

    lblVersion_ = new QLabel(central);
    lblVersion_->setObjectName(QStringLiteral("lblVersion"));
    lblVersion_->setGeometry(Twips(9960), Twips(840), Twips(1935), Twips(255));
    lblVersion_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetTip(lblVersion_, FirmVersionTooltip());
    lblVersion_->setText(FirmVersionLabel(document_.FirmVersion()));

    // The tab strip: the tabs, and a body under them on which the pages lie.
    TabStrip1_ = new QTabBar(central);
    TabStrip1_->setObjectName(QStringLiteral("TabStrip1"));
    TabStrip1_->addTab(QStringLiteral("通報先の設定"));
    TabStrip1_->addTab(QStringLiteral("全体の設定"));
    TabStrip1_->addTab(QStringLiteral("送信メッセージ編集"));
    TabStrip1_->setDrawBase(false);
    TabStrip1_->setExpanding(false);
    TabStrip1_->move(0, Twips(kTabTop));
    TabStrip1_->resize(TabStrip1_->sizeHint().width(), Twips(kPageTop - kTabTop));
    SetAccessible(TabStrip1_, QStringLiteral("設定ページ"));
    auto* body = new QFrame(central);
    body->setObjectName(QStringLiteral("TabStrip1Body"));
    body->setFrameShape(QFrame::StyledPanel);
    // QRect::bottom is the last pixel row inside the strip, not the one below it. With the strip
    // at y 72 and 24 high it gives 95, so the body's top row lies under the last row of the tabs,
    // and lower() puts it behind them.
    body->setGeometry(0, TabStrip1_->geometry().bottom(), Twips(11895), Twips(kClientHeight) - TabStrip1_->geometry().bottom());
    body->lower();
    banner->lower();
    for (int i = 0; i < 3; ++i) {
        auto* c = new QWidget(central);
        c->setObjectName(QStringLiteral("Picture1_%1").arg(i));
        c->setGeometry(Twips(kPageLeft[i]), Twips(kPageTop), Twips(kClientWidth) - 2 * Twips(kPageLeft[i]),
                       Twips(kClientHeight - kPageTop) - Twips(kPageLeft[i]));
        containers_[static_cast<size_t>(i)] = c;
    }
    // Connected after the tabs were added, since QTabBar already emits currentChanged when its
    // first tab becomes current. At that time there are no containers yet for OnTabChosen to show.
    connect(TabStrip1_, &QTabBar::currentChanged, this, [this](int index) { OnTabChosen(index); });

    auto* traceKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), this);
    traceKey->setContext(Qt::WindowShortcut);
    connect(traceKey, &QShortcut::activated, this, [this] {
        // The trace window is given a function rather than a finished dump, so each call dumps the
        // record as it stands then. The guarded pointer covers a call made after this window is
        // gone, which gets an empty list.
        ShowTraceWindow([self = QPointer<MainWindow>(this)] {
            return self ? SettingsDumpOf(self->document_.Record(), self->data_.Codec()) : Expected<QStringList>(QStringList());
        });
    });

    // The next and the previous tab, round the strip, as a click on it.
    const auto step = [this](std::initializer_list<QKeyCombination> keys, int by) {
        for (const QKeyCombination key : keys) {
            auto* s = new QShortcut(QKeySequence(key), this);
            s->setContext(Qt::WindowShortcut);
            connect(s, &QShortcut::activated, this, [this, by] {
                // Adding 3 keeps the left operand of % from going negative. From index 0 with by =
                // -1 it gives (0 - 1 + 3) % 3 + 1 = 3, the last tab; from index 2 with by = 1 it
                // gives 6 % 3 + 1 = 1.
                if (isEnabled()) SelectTab((TabStrip1_->currentIndex() + by + 3) % 3 + 1);
            });
        }
    };
    step({Qt::CTRL | Qt::Key_Tab, Qt::CTRL | Qt::Key_PageDown}, 1);
    step({Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, Qt::CTRL | Qt::Key_PageUp}, -1);
}

void MainWindow::BuildMenus() {
    QMenuBar* bar = menuBar();
    auto item = [this](QMenu* menu, const char* name, const QString& caption, QKeySequence key,
                       void (MainWindow::*command)()) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, command);
        return a;
    };
    QMenu* mnuFile = bar->addMenu(QStringLiteral("ﾌｧｲﾙ(&F)"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    item(mnuFile, "mnuNewConfigFile", QStringLiteral("新規作成(&N)"), QKeySequence(Qt::CTRL | Qt::Key_N),
         &MainWindow::NewCommand);
    item(mnuFile, "mnuOpenConfigFile", QStringLiteral("設定ファイルを開く(&O)..."), QKeySequence(Qt::CTRL | Qt::Key_O),
         &MainWindow::OpenCommand);
    item(mnuFile, "mnuOverwriteFile", QStringLiteral("上書き保存(&S)"), QKeySequence(Qt::CTRL | Qt::Key_S),
         &MainWindow::SaveCommand);
    item(mnuFile, "mnuMakeConfigFile", QStringLiteral("名前を付けて保存(&A)..."), {}, &MainWindow::SaveAsCommand);
    // The sheet of the settings as they stand, for printing or saving as PDF.
    QAction* print = mnuFile->addAction(QStringLiteral("印刷..."));
    print->setObjectName(QStringLiteral("mnuPrint"));
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(print, &QAction::triggered, this, [this] {
        const SheetSource source{document_.Path(), QDate::currentDate(), document_.FirmVersion()};
        ShowSheetPreview(MakeSettingsSheet(document_.Record(), source, data_), this);
    });
    item(mnuFile, "mnuReadTransFile", QStringLiteral("本体から設定を読み込む(&R)..."), {},
         &MainWindow::ReadFromDeviceCommand);
    mnuChangeType_ = item(mnuFile, "mnuChangeType", ChangeTypeCaption(document_.DeviceType()), {}, &MainWindow::ChangeTypeCommand);
    item(mnuFile, "mnuLog", QStringLiteral("ログ表示..."), {}, &MainWindow::LineMonitorCommand);
    // The register's records of transfers.
    QAction* history = mnuFile->addAction(QStringLiteral("履歴(&Y)..."));
    history->setObjectName(QStringLiteral("mnuHistory"));
    connect(history, &QAction::triggered, this, [this] {
        if (!hooks_.openHistory) return NotAvailable();
        hooks_.openHistory(this, [this] { return document_.Record(); }, [this] { return document_.Path(); });
    });
    item(mnuFile, "mnuEndOfApp", QStringLiteral("終了(&X)"), {}, &MainWindow::ExitCommand);
    mnuSep1_ = mnuFile->addSeparator();
    mnuSep1_->setObjectName(QStringLiteral("mnuSep1"));
    for (int n = 0; n < 10; ++n) {
        QAction* a = mnuFile->addAction(QString());
        a->setObjectName(QStringLiteral("mnuFileRef%1").arg(n));
        a->setVisible(false);
        connect(a, &QAction::triggered, this, [this, n] { OpenRecentCommand(n); });
        mnuFileRef_[static_cast<size_t>(n)] = a;
    }
    QMenu* mnuTransfer = bar->addMenu(QStringLiteral("設定ﾃﾞｰﾀ転送(&R)"));
    mnuTransfer->setObjectName(QStringLiteral("mnuTransfer"));
    mnuTransfer->setToolTipsVisible(true);
    item(mnuTransfer, "mnuSendData", QStringLiteral("本体に設定を転送する(&S)..."), {}, &MainWindow::SendDataCommand)
        ->setToolTip(QStringLiteral("画面の設定を本体に書き込みます"));
    item(mnuTransfer, "mnuCompare", QStringLiteral("本体と比較(&C)..."), {}, &MainWindow::CompareWithDeviceCommand)
        ->setToolTip(QStringLiteral("本体から設定を読み込み、画面の設定と違う項目を一覧にします。画面の設定は変わりません"));
    QAction* port = bar->addAction(QStringLiteral("通信ﾎﾟｰﾄ設定(&O)"));
    port->setObjectName(QStringLiteral("mnuSelPort"));
    connect(port, &QAction::triggered, this, &MainWindow::SelectPortCommand);
    QMenu* mnuHelp = bar->addMenu(QStringLiteral("ヘルプ(&H)"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    item(mnuHelp, "mnuViewVersion", QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"), {}, &MainWindow::ViewVersionCommand);
}

void MainWindow::UpdateCaption() { setWindowTitle(MainWindowCaption(document_.Path(), document_.DeviceType())); }

EditorPage* MainWindow::Page(int tab) {
    // A reference to the slot, so that the page just built is stored in pages_ and later calls
    // return the same one. tab counts from 1, the slots from 0.
    EditorPage*& page = pages_.at(static_cast<size_t>(tab - 1));
    if (!page) page = BuildPage(tab);
    return page;
}

// As the pages built with the window stand after their lists were filled and the record shown:
// built in an enabled container as those were (a control made in a disabled one would take the
// disabled colours of the palette for its own).
EditorPage* MainWindow::BuildPage(int tab) {
    QWidget* container = containers_.at(static_cast<size_t>(tab - 1));
    const bool enabled = container->isEnabled();
    container->setEnabled(true);
    EditorPage* page = CreateEditorPage(tab, *this, document_, data_, container);
    // The flag's former value is put back, not simply true, because Page can also be called from
    // RefreshControls, where the flag is off and must stay off until that refresh ends.
    const bool flag = updateFlag_;
    updateFlag_ = false;
    page->InitControls();
    page->TypeChanged();
    page->ShowSettings();
    updateFlag_ = flag;
    container->setEnabled(enabled);
    return page;
}

// The destinations page reads the type's lookup lists again (a page built later reads them then).
void MainWindow::ReadTypeLists() {
    for (EditorPage* p : pages_)
        if (p) p->TypeChanged();
}

// Replaces the document and lets the built pages reset the boxes they fill directly. The other
// controls are left to the caller's ShowSettings, with ReadTypeLists before it when the type
// changed.
void MainWindow::NewSettings(int16_t deviceType) {
    updateFlag_ = false;
    document_.New(deviceType, data_);  // with the default choice's row of the limit table
    for (EditorPage* p : pages_)
        if (p) p->NewSettings();
    updateFlag_ = true;
    UpdateCaption();
}

// Pages not built yet are skipped; BuildPage fills them from the record when they are first
// needed. Enabling, colours and counters are brought into line by the refresh that callers start
// afterwards.
void MainWindow::ShowSettings() {
    updateFlag_ = false;
    for (EditorPage* p : pages_)
        if (p) p->ShowSettings();  // destinations, operation, messages
    updateFlag_ = true;
}

void MainWindow::RefreshControls() {
    if (!updateFlag_) return;
    // Off during the refresh, so a control that is changed by it and calls back here is turned
    // away by the test above instead of recursing. Only the page in front is refreshed; another
    // one catches up through OnTabChosen when it is chosen.
    updateFlag_ = false;
    mnuChangeType_->setText(ChangeTypeCaption(document_.DeviceType()));
    Page(lastTab_)->RefreshControls();
    lblVersion_->setText(FirmVersionLabel(document_.FirmVersion()));
    updateFlag_ = true;
}

void MainWindow::SelectTab(int tab) {
    // QTabBar emits currentChanged only when the index really changes, so for the tab already in
    // front the handler is called by hand. That still repeats the check for tab 3 and the refresh.
    if (TabStrip1_->currentIndex() == tab - 1) OnTabChosen(tab - 1);
    else TabStrip1_->setCurrentIndex(tab - 1);  // the handler runs on the change
}

void MainWindow::OnTabChosen(int index) {
    // inTabHandler_ turns away the nested call that setCurrentIndex causes when a refused tab is
    // taken back. A negative index is what QTabBar reports when no tab is current.
    if (inTabHandler_ || index < 0) return;
    inTabHandler_ = true;
    const int tab = index + 1;
    // The record's contents can rule out the messages tab. The strip has already moved by then, so
    // it is set back to lastTab_, which still names the tab shown before; containers and pages
    // stay untouched.
    if (tab == 3 && !MessagesTabAllowed(document_.Record())) {
        Ui().MessageBox(ApplicationTitle(), MessagesTabRefusal(), MsgIcon::None, MsgButtons::Ok);
        TabStrip1_->setCurrentIndex(lastTab_ - 1);
        inTabHandler_ = false;
        return;
    }
    Page(tab);  // built before its container is shown, so that it shows with it
    for (int i = 0; i < 3; ++i) {
        QWidget* c = containers_[static_cast<size_t>(i)];
        c->setEnabled(i == index);
        c->setVisible(i == index);
    }
    containers_[static_cast<size_t>(index)]->raise();
    lastTab_ = tab;
    inTabHandler_ = false;
    RefreshControls();
}

// Asks only when there are unsaved changes. Callers stop on false, the result of Cancel, before
// they replace the document or close; No carries on without writing the file.
bool MainWindow::ConfirmSave() {
    if (!document_.Changed()) return true;
    const MsgAnswer answer = Ui().MessageBox(ConfirmSaveTitle(), ConfirmSaveText(), MsgIcon::Question,
                                             MsgButtons::YesNoCancel);
    if (answer == MsgAnswer::Cancel) return false;
    if (answer == MsgAnswer::Yes) SaveCommand();
    return true;
}

void MainWindow::NewCommand() {
    if (!ConfirmSave()) return;
    NewSettings(document_.DeviceType());
    ShowSettings();
    RefreshControls();
}

void MainWindow::OpenCommand() {
    if (!ConfirmSave()) return;
    FileDialogRequest r;
    r.save = false;
    r.title = QStringLiteral("ﾌｧｲﾙを開く");
    r.filter = SettingsFileFilter();
    r.defaultExt = QStringLiteral("INI");
    if (!document_.Path().trimmed().isEmpty()) r.fileName = document_.Path();
    const std::optional<QString> chosen = Ui().FileDialog(r);
    if (!chosen) return;
    const QString path = WithDefaultExtension(*chosen);
    if (OpenSettingsFile(path)) RefreshControls();
    else OpenFailed(path);
}

bool MainWindow::OpenSettingsFile(const QString& path) {
    // Holds the reason of a failed load for OpenFailed, which the caller runs next; emptied here
    // so that an earlier reason is not shown again.
    openProblem_.clear();
    BusyPointer busy;
    SettingsLoadDetail detail;
    const SettingsLoad loaded = document_.Open(path, &detail);
    if (loaded != SettingsLoad::Loaded) {
        openProblem_ = SettingsLoadReason(loaded, detail);
        if (SettingsLoadHasBox(loaded))
            Ui().MessageBox(SettingsLoadBoxTitle(), SettingsLoadText(loaded), MsgIcon::Information, MsgButtons::Ok);
        return false;
    }
    // Remembers the path of a file read as UTF-8 and is emptied for a file in another encoding, so
    // that NoteSavedAsCp932 speaks up only for the former.
    utf8File_ = detail.encoding == IniEncoding::Utf8 ? path : QString();
    UpdateCaption();
    // The file may be of the other device type, so the type's lists are read again before
    // ShowSettings fills the controls that depend on them.
    ReadTypeLists();
    ShowSettings();
    AddToHistory(path);
    // What took its default is said over the settings shown.
    busy.Release();
    if (!detail.missing.isEmpty())
        Ui().MessageBox(SettingsFileNoticeTitle(), MissingKeysWarning(path, detail.missing), MsgIcon::Exclamation,
                        MsgButtons::Ok);
    return true;
}

void MainWindow::OpenRecentCommand(int n) {
    if (n < 0 || n >= history_.size()) return;
    // Taken before ConfirmSave, since a Yes there can lead to SaveAsCommand, which adds a path to
    // history_ and may move the entry at n.
    const QString path = history_.at(n);
    if (!ConfirmSave()) return;
    if (OpenSettingsFile(path)) RefreshControls();
    else OpenFailed(path);
}

void MainWindow::OpenFailed(const QString& path) {
    Ui().MessageBox(OpenFailedTitle(), OpenFailedText(path, openProblem_), MsgIcon::Exclamation, MsgButtons::Ok);
}

// The first save of a file read as UTF-8 says that it is CP932 now.
void MainWindow::NoteSavedAsCp932(const QString& openedAs, const QString& savedTo) {
    // openedAs is the document's path before the save, which SaveAsCommand reads before the path
    // can change. A UTF-8 file a.ini saved as b.ini therefore gets the note, and since utf8File_
    // is then cleared, the next save gets none.
    if (utf8File_.isEmpty() || openedAs != utf8File_) return;
    utf8File_.clear();
    Ui().MessageBox(SettingsFileNoticeTitle(), SavedAsCp932Note(openedAs, savedTo), MsgIcon::Information, MsgButtons::Ok);
}

void MainWindow::SaveCommand() {
    if (document_.Path().isEmpty() || !fspath::IsFile(document_.Path())) {
        SaveAsCommand();
        return;
    }
    BusyPointer busy;
    const SettingsSave saved = document_.Save(CopyWithProgress());
    if (saved.outcome == SettingsSave::Written) {
        busy.Release();
        NoteSavedAsCp932(document_.Path(), document_.Path());
    } else {
        SaveFailed(document_.Path(), saved, busy);
    }
}

void MainWindow::SaveAsCommand() {
    FileDialogRequest r;
    r.save = true;
    r.title = QStringLiteral("名前をつけて保存");
    r.filter = SettingsFileFilter();
    r.defaultExt = QStringLiteral("INI");
    if (!document_.Path().trimmed().isEmpty()) r.fileName = document_.Path();
    const std::optional<QString> chosen = Ui().FileDialog(r);
    if (!chosen) return;
    BusyPointer busy;
    const QString path = WithDefaultExtension(*chosen);
    if (const std::optional<SaveQuestion> question = OverwriteQuestion(path)) {
        if (Ui().MessageBox(question->title, question->text, MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes) return;
    }
    const QString openedAs = document_.Path();
    const SettingsSave saved = document_.SaveAs(path, CopyWithProgress());
    if (saved.outcome == SettingsSave::Written) {
        UpdateCaption();
        AddToHistory(path);
        busy.Release();
        NoteSavedAsCp932(openedAs, path);
    } else {
        SaveFailed(path, saved, busy);
    }
}

// A save that did not happen is said, with its reason.
void MainWindow::SaveFailed(const QString& path, const SettingsSave& saved, BusyPointer& busy) {
    busy.Release();
    Ui().MessageBox(ConfirmSaveTitle(), SaveFailedText(path, saved.reason), MsgIcon::Exclamation, MsgButtons::Ok);
}

void MainWindow::AddToHistory(const QString& path) {
    AddRecentFile(history_, path);
    RebuildHistoryMenu();
}

void MainWindow::RebuildHistoryMenu() {
    // Everything is hidden first, so entries left from a longer list vanish. With 3 paths, entries
    // 0 to 2 and the separator show; with none, the separator stays hidden too. The limit of 10
    // matches the entries made in BuildMenus.
    mnuSep1_->setVisible(false);
    for (QAction* a : mnuFileRef_) a->setVisible(false);
    for (int n = 0; n < history_.size() && n < 10; ++n) {
        mnuSep1_->setVisible(true);
        QAction* a = mnuFileRef_[static_cast<size_t>(n)];
        a->setText(HistoryItemCaption(n, history_.at(n)));
        a->setVisible(true);
    }
}

void MainWindow::ChangeTypeCommand() {
    if (!ConfirmSave()) return;
    // Type D becomes A and any other value becomes D. The settings are not converted: the other
    // type starts with a new document. That comes first because ReadTypeLists has the pages read
    // their lists for the document's type, and ShowSettings then fills the controls.
    NewSettings(document_.DeviceType() == DEVICE_TYPE_D ? DEVICE_TYPE_A : DEVICE_TYPE_D);
    ReadTypeLists();
    ShowSettings();
    UpdateCaption();
    RefreshControls();
}

namespace {
const QString kCompareTitle = QStringLiteral("本体と比較");
}

void MainWindow::NotAvailable() {
    Ui().MessageBox(ApplicationTitle(), QStringLiteral("この機能はまだ使用できません。"), MsgIcon::Information,
                    MsgButtons::Ok);
}

void MainWindow::ReadFromDeviceCommand() {
    if (!hooks_.openTransferWizard) return NotAvailable();
    // A read replaces the record: unsaved changes are offered for saving first.
    if (!ConfirmSave()) return;
    hide();
    hooks_.openTransferWizard(*this, TransferJob{true, document_.DeviceType(), document_.Record(), data_});
}

void MainWindow::CompareWithDeviceCommand() {
    if (!hooks_.openCompareRead) return NotAvailable();
    // Settings whose image cannot be built cannot be compared: said before the device is read.
    if (const SettingsComparison own = CompareSettings(document_.Record(), document_.Record(), data_); own.unbuildable != 0) {
        Ui().MessageBox(kCompareTitle, own.problem, MsgIcon::Exclamation, MsgButtons::Ok);
        return;
    }
    hide();
    // The window may be gone by the time the read ends, so the callback and the timer hold a
    // guarded pointer and give up when it is null.
    QPointer<MainWindow> self(this);
    const TransferJob job{true, document_.DeviceType(), document_.Record(), data_};
    hooks_.openCompareRead(*this, job, [self](const TransferOutcome& found, bool deviceWasEmpty) {
        if (!self) return;
        // Shown once the wizard has gone.
        const std::optional<SettingsRecord> record = found.record;
        const QString device = ProductName(found.deviceType) +
                               (found.firmVersion.isEmpty() ? QString() : QStringLiteral("　バージョン ") + found.firmVersion);
        // Runs when control is back in the event loop. The record and the name are captured as
        // copies, because found is a reference that need not outlast the callback.
        QTimer::singleShot(0, self, [self, record, device, deviceWasEmpty] {
            if (self) self->ShowComparison(record, device, deviceWasEmpty);
        });
    });
}

void MainWindow::ShowComparison(const std::optional<SettingsRecord>& device, const QString& deviceName, bool deviceWasEmpty) {
    // Tested before the missing record, so that an erased device gets a message of its own and not
    // the silent return below.
    if (deviceWasEmpty) {
        Ui().MessageBox(kCompareTitle, QStringLiteral("本体のメモリに設定内容がありません（消去された状態です）。"),
                        MsgIcon::Information, MsgButtons::Ok);
        return;
    }
    if (!device) return;   // failed or cancelled: the wizard has said so
    const SettingsComparison result = CompareSettings(document_.Record(), *device, data_);
    if (result.unbuildable != 0) {
        Ui().MessageBox(kCompareTitle, result.problem, MsgIcon::Exclamation, MsgButtons::Ok);
        return;
    }
    compare_ = ShowCompareWindow(result, document_.Path(), deviceName, this);
}

void MainWindow::SendDataCommand() {
    const SettingsCheckResult check = CheckSettingsRecord(document_.Record(), data_.NoEntry(), data_.Codec());
    // Errors stop the transfer unless GetIgnoreErrors allows it; warnings come after them and need
    // a Yes. Both are settled before the window is hidden, so a refusal leaves the user in front
    // of the settings.
    if (check.HasErrors()) {
        ShowCheckErrors(check);
        if (!GetIgnoreErrors()) return;
    }
    // Valid settings that would surprise a customer: the user decides.
    if (check.HasWarnings() && Ui().MessageBox(QStringLiteral("設定内容の転送"), check.WarningBoxText(), MsgIcon::Exclamation,
                                               MsgButtons::YesNo, 2) != MsgAnswer::Yes)
        return;
    if (!hooks_.openTransferWizard) return NotAvailable();
    hide();
    hooks_.openTransferWizard(*this, TransferJob{false, document_.DeviceType(), document_.Record(), data_});
}

void MainWindow::ShowCheckErrors(const SettingsCheckResult& result) {
    // The page of the first error comes to the front with its control focused, the counters show
    // the totals of the check, then the list is shown over it.
    if (result.firstTab >= 1 && result.firstTab <= 3) {
        SelectTab(result.firstTab);
        // SelectTab can be refused for the messages tab, and lastTab_ then keeps its old value.
        // Focus is given only if the tab really came to the front.
        if (lastTab_ == result.firstTab)
            Page(result.firstTab)->FocusPlace(static_cast<int>(result.firstPlace), result.firstIndex);
    }
    if (result.messagesExamined) {
        // Page(3) builds the messages page if it has not been opened yet, so the totals can be
        // handed to it even while another tab is shown.
        if (auto* messages = dynamic_cast<MessagesPage*>(Page(3))) messages->ShowCounters(result.totals);
    }
    Ui().MessageBox(QStringLiteral("設定エラー"), result.BoxText(), MsgIcon::Exclamation, MsgButtons::Ok);
}

void MainWindow::LineMonitorCommand() {
    if (!hooks_.openLineMonitor) return NotAvailable();
    hide();
    hooks_.openLineMonitor(*this);
}

void MainWindow::SelectPortCommand() {
    if (!hooks_.openPortDialog) return NotAvailable();
    hooks_.openPortDialog(*this, document_.DeviceType());
}

void MainWindow::ViewVersionCommand() {
    if (!hooks_.openAboutBox) return NotAvailable();
    hooks_.openAboutBox(*this);
}

void MainWindow::ReadFinished(const TransferOutcome& outcome) { ApplyTransferOutcome(outcome); }

void MainWindow::WriteFinished(const TransferOutcome& outcome) { ApplyTransferOutcome(outcome); }

// What a transfer found goes into the document here only.
void MainWindow::ApplyTransferOutcome(const TransferOutcome& outcome) {
    // A true return is treated as other settings to show, so lists and controls are filled again.
    // RefreshControls runs in either case, which also brings the firmware version on lblVersion_
    // up to date.
    if (document_.TakeTransfer(outcome.firmVersion, outcome.deviceType, outcome.record)) {
        UpdateCaption();
        ReadTypeLists();
        ShowSettings();
    }
    RefreshControls();
}

void MainWindow::ExitCommand() { close(); }

void MainWindow::closeEvent(QCloseEvent* event) {
    // Asked before anything is taken down, so that Cancel leaves the trace window open and the
    // window in use.
    if (!ConfirmSave()) {
        event->ignore();
        return;
    }
    UnloadTraceWindow();
    if (!SaveRecentFiles(history_)) WriteSysLogMsg(QStringLiteral("履歴を保存できませんでした。") + PrefFilePath());
    event->accept();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Centred on the first show only: the window is hidden for device work, and showing it again
    // must not undo a move by the user.
    if (centred_) return;
    centred_ = true;
    // Moves the frame by the distance between the two centres. With the screen's centre at (960,
    // 520), the frame's at (400, 300) and pos() at (0, 0), the window goes to (560, 220).
    if (QScreen* s = screen()) move(s->availableGeometry().center() - frameGeometry().center() + pos());
}
