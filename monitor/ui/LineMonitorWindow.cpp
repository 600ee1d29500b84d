#include "monitor/ui/LineMonitorWindow.h"

#include "platform/ui/MainWindowApi.h"
#include "monitor/ui/CallsPane.h"
#include "monitor/ui/LineMonitorIcon.h"
#include "monitor/ui/LogBox.h"
#include "platform/UiServices.h"
#include "platform/ui/Fonts.h"
#include "register/MonitorRecording.h"
#include "serial/SystemLog.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace {

// Devices living in this process (tests, simulations) have no descriptor to sleep on: they
// are looked at this often instead.
constexpr int kInProcessPollMs = 20;
// The window gathers for one frame after the first byte: it cannot show lines faster than it
// paints them, and every paint costs far more than the read.
constexpr int kFrameMs = 16;
constexpr int kCallsPaneWidth = 600;

const QString kCaptionTail = QStringLiteral(" - KV500");

QString ForBox(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

QIcon MonitorIcon() {
    QPixmap pixmap;
    pixmap.loadFromData(kLineMonitorIconPng, static_cast<uint>(kLineMonitorIconPngSize), "PNG");
    return QIcon(pixmap);
}

}  // namespace

LineMonitorWindow::LineMonitorWindow(QWidget* owner) : QMainWindow(owner, Qt::Window), monitor_({ReportError, ShowSysLogError}) {
    setObjectName(QStringLiteral("frmLogging"));
    // Fixed single border, title bar without minimise, maximise or close buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowIcon(MonitorIcon());

    mnuConnect = menuBar()->addMenu(QStringLiteral("接続(&C)"));
    mnuConnect->setObjectName(QStringLiteral("mnuConnect"));
    for (int16_t n = kFirstMonitorPort; n <= kLastMonitorPort; ++n) {
        QAction* item = mnuConnect->addAction(QStringLiteral("COM") + QString::number(n));
        item->setObjectName(QStringLiteral("mnuCOM%1").arg(n));
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, n] { ChoosePort(n); });
        mnuCOM[n] = item;
    }
    connect(mnuConnect, &QMenu::aboutToShow, this, &LineMonitorWindow::UpdateConnectMenu);

    auto* client = new QWidget(this);
    txtLog = logBox_ = new LogBox(client);  // read-only, both scroll bars always shown
    txtLog->setObjectName(QStringLiteral("txtLog"));
    txtLog->setGeometry(0, 0, Twips(5775), Twips(5895));
    txtLog->setFont(WinFont(QStringLiteral("ＭＳ 明朝"), 9));
    txtLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtLog->setAccessibleName(QStringLiteral("受信した行"));

    openLogButton = new QPushButton(QStringLiteral("ログファイルを開く"), client);
    openLogButton->setObjectName(QStringLiteral("Command1"));
    {
        // Wide enough for its caption in the font at hand, growing to the left: its right edge
        // stays beside 閉じる.
        const int right = Twips(3000) + Twips(1455);
        const int width = std::max(Twips(1455), openLogButton->sizeHint().width());
        openLogButton->setGeometry(right - width, Twips(6000), width, Twips(375));
    }
    openLogButton->setAccessibleName(openLogButton->text());
    connect(openLogButton, &QPushButton::clicked, this, &LineMonitorWindow::OpenLogFile);

    cmdClose = new QPushButton(QStringLiteral("閉じる"), client);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setGeometry(Twips(4560), Twips(6000), Twips(1215), Twips(375));
    cmdClose->setAccessibleName(cmdClose->text());
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);

    fraCalls = new CallsPane(client);
    // The session is kept in the register; a register that cannot take it is told in the pane.
    recording_ = std::make_unique<MonitorRecording>(fraCalls->Tracker().SessionStartMs(), std::nullopt, [this](const QString& warning) {
        QMetaObject::invokeMethod(this, [this, warning] {
            if (fraCalls) fraCalls->ShowWarning(warning);
        }, Qt::QueuedConnection);
    });
    fraCalls->setGeometry(Twips(5775) + 6, 0, kCallsPaneWidth, Twips(6480) - 4);
    client->setFixedSize(Twips(5775) + 6 + kCallsPaneWidth + 4, Twips(6480));
    setCentralWidget(client);
    setFixedSize(sizeHint());  // fixed single border

    // The raster engine splits every fill taller than about 100 rows over the global thread
    // pool, one thread per core: for a box this small, waking them all for each paint costs more
    // than the paint. One helper thread while the monitor is open; the program has no other use
    // for the pool.
    poolThreads_ = QThreadPool::globalInstance()->maxThreadCount();
    QThreadPool::globalInstance()->setMaxThreadCount(1);

    gatherTimer = new QTimer(this);
    gatherTimer->setObjectName(QStringLiteral("Timer1"));
    gatherTimer->setSingleShot(true);
    connect(gatherTimer, &QTimer::timeout, this, &LineMonitorWindow::Tick);

    // Load: open every free port and wait for the first one with data; a device that goes is
    // waited for.
    monitor_.SetWaitForDevice(true);
    if (monitor_.OpenAll() > 0) {
        SetCaption(QStringLiteral("通信ポート監視中"));
    } else {
        SetCaption(QStringLiteral("ポートは閉じています"));
        Ui().MessageBox(QStringLiteral("ポートのオープンエラー"),
                        ForBox(monitor_.NoPortText()),
                        MsgIcon::Information, MsgButtons::Ok);
    }
    Schedule();

    if (owner) {  // centred on the owner
        adjustSize();
        const QRect o = owner->frameGeometry();
        move(o.center() - QPoint(width() / 2, height() / 2));
    }
}

LineMonitorWindow::~LineMonitorWindow() {
    recording_.reset();  // what is left written, before the pane goes
    for (QSocketNotifier* n : notifiers_) delete n;
    notifiers_.clear();
    monitor_.CloseAll();
    QThreadPool::globalInstance()->setMaxThreadCount(poolThreads_);
}

void LineMonitorWindow::SetCaption(const QString& text) { setWindowTitle(text + kCaptionTail); }

// Sleeps on the open ports: a notifier per descriptor, nothing else while the line is idle.
void LineMonitorWindow::Schedule() {
    const std::vector<int> fds = closed_ ? std::vector<int>{} : monitor_.Descriptors();
    bool same = fds.size() == notifiers_.size();
    for (size_t i = 0; same && i < fds.size(); ++i) same = notifiers_[i]->socket() == fds[i];
    if (same) {
        for (QSocketNotifier* n : notifiers_) n->setEnabled(true);
    } else {
        for (QSocketNotifier* n : notifiers_) delete n;
        notifiers_.clear();
    }
    if (closed_) return;
    if (monitor_.InProcessPorts()) gatherTimer->start(kInProcessPollMs);
    if (same) return;
    for (int fd : fds) {
        auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(n, &QSocketNotifier::activated, this, &LineMonitorWindow::Readable);
        notifiers_.push_back(n);
    }
}

// The first byte (or a hang-up): stop listening, gather for a frame, then read once.
void LineMonitorWindow::Readable() {
    for (QSocketNotifier* n : notifiers_) n->setEnabled(false);
    if (!gatherTimer->isActive() || gatherTimer->remainingTime() > kFrameMs) gatherTimer->start(kFrameMs);
}

void LineMonitorWindow::Tick() {
    if (closed_) return;
    gatherTimer->stop();
    const MonitorPoll poll = monitor_.Poll(0, -1, 0);
    if (poll.selected > 0) {
        SetCaption(QStringLiteral("COM") + QString::number(poll.selected) + QStringLiteral("オープン中"));
        recording_->SetPort(poll.selected);
    }
    if (!poll.lines.isEmpty()) ShowLines(poll.lines);
    if (!poll.lines.isEmpty()) {
        const int64_t now = recording_->NowMs();
        if (fraCalls) fraCalls->AddLinesAt(poll.lines, now);
        recording_->AddLines(poll.lines, now);
    }
    if (poll.lost > 0 && monitor_.CurrentState() == LineMonitor::State::Waiting) {
        ShowLines({DeviceGoneText(poll.lost)});
        SetCaption(QStringLiteral("COM") + QString::number(poll.lost) + QStringLiteral("接続待ち"));
    }
    if (poll.resumed > 0) {
        ShowLines({DeviceBackText(poll.resumed)});
        SetCaption(QStringLiteral("COM") + QString::number(poll.resumed) + QStringLiteral("オープン中"));
    }
    if (poll.lost > 0 && monitor_.CurrentState() == LineMonitor::State::Idle)
        SetCaption(QStringLiteral("ポートは閉じています"));
    Schedule();
}

// The lines at the end of the box, scrolled to the end; the whole text again when it was cut.
void LineMonitorWindow::ShowLines(const QStringList& lines) {
    bool cut = false;
    for (const QString& line : lines) cut = AppendToLogBox(logText_, line) || cut;
    if (cut)
        logBox_->ReplaceAll(ForBox(logText_));
    else
        logBox_->AddAtEnd(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void LineMonitorWindow::UpdateConnectMenu() {
    for (int16_t n = kFirstMonitorPort; n <= kLastMonitorPort; ++n) {
        const PortMenuItem item = monitor_.MenuItem(n);
        mnuCOM[n]->setChecked(item.checked);
        mnuCOM[n]->setEnabled(item.enabled);
    }
}

void LineMonitorWindow::ChoosePort(int16_t n) {
    if (monitor_.Choose(n)) {
        SetCaption(QStringLiteral("COM") + QString::number(n) + QStringLiteral("オープン中"));
        recording_->SetPort(n);
    }
    mnuCOM[n]->setChecked(monitor_.Selected() == n);
    Schedule();
}

void LineMonitorWindow::OpenLogFile() {
    const QString path = SysLogPath();
    if (!QFileInfo(path).isFile()) {
        Ui().MessageBox(QStringLiteral("ログファイルを開く"),
                        QStringLiteral("ログファイルはまだありません。\n") + path, MsgIcon::Information, MsgButtons::Ok);
        return;
    }
    if (!Ui().OpenWithAssociatedProgram(path))
        Ui().MessageBox(QStringLiteral("ログファイルを開く"),
                        QStringLiteral("ログファイルを開くプログラムが見つかりません。\n") + path,
                        MsgIcon::Information, MsgButtons::Ok);
}

void LineMonitorWindow::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        closed_ = true;
        gatherTimer->stop();
        Schedule();  // drops the notifiers before their descriptors close
        monitor_.CloseAll();
        recording_->Finish();
        if (onClosed_) onClosed_();
    }
    event->accept();
}

void OpenLineMonitor(MainWindowApi& api) {
    QPointer<QWidget> main = api.Widget();
    if (main) main->hide();
    auto* window = new LineMonitorWindow(main);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->SetOnClosed([main] {
        if (main) main->show();
    });
    window->show();
}
