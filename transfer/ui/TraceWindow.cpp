/*
 * Shows the trace, the recorded log lines, the voice lengths and a dump of the settings in one
 * window, tracked by g_window while it is loaded. During that time it is the installed TraceView,
 * so lines and images reach it from the transfer code; the log box is refilled through the handler
 * given to SetShowLogMsgHandler, and the dump is pulled from source_. LoadTraceWindow creates the
 * window, its close button only hides it, and UnloadTraceWindow detaches it before it is deleted.
 */
#include "transfer/ui/TraceWindow.h"

#include "transfer/SettingsDump.h"
#include "transfer/ui/VoiceBars.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/Fonts.h"
#include "serial/SystemLog.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

namespace {

// Kept outside the window, so a handler set once also serves a window loaded later.
std::function<void(const QByteArray&)> g_voiceHandler;
TraceWindow* g_window = nullptr;

QLabel* HeadLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(WinFont(QStringLiteral("ＭＳ ゴシック"), 9.75, true));
    l->setStyleSheet(QStringLiteral("color: #000080;"));
    return l;
}

QPlainTextEdit* TextBox(const QString& name, bool horizontalScroll, QWidget* parent) {
    auto* t = new QPlainTextEdit(parent);
    t->setObjectName(name);
    t->setReadOnly(true);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    t->setLineWrapMode(horizontalScroll ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    if (horizontalScroll) t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return t;
}

}  // namespace

TraceWindow::TraceWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmDontShow"));
    setWindowTitle(QStringLiteral("非表示用フォーム"));
    // Fixed single border, no minimise, maximise or system-menu box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(WinFont(QStringLiteral("ＭＳ ゴシック"), 9));

    auto* grid = new QGridLayout(this);
    auto* lblSend = HeadLabel(QStringLiteral("送信コード"), this);
    txtSendValue_ = TextBox(QStringLiteral("txtSendValue"), false, this);
    auto* lblStatus = HeadLabel(QStringLiteral("通信プロセス"), this);
    txtComuniStatus_ = TextBox(QStringLiteral("txtComuniStatus"), false, this);
    auto* lblLog = HeadLabel(QStringLiteral("記録済みのログ"), this);
    txtLog_ = TextBox(QStringLiteral("txtLog"), true, this);
    auto* lblVoice = HeadLabel(QStringLiteral("録音音声"), this);
    auto* picture = new QFrame(this);
    picture->setFrameShape(QFrame::StyledPanel);
    picture->setFrameShadow(QFrame::Sunken);
    voicePicture_ = picture;
    voicePicture_->setObjectName(QStringLiteral("Picture1"));
    voicePicture_->setFixedHeight(Twips(1200));
    voicePicture_->setAutoFillBackground(true);
    QPalette pal = voicePicture_->palette();
    pal.setColor(QPalette::Window, Qt::white);
    voicePicture_->setPalette(pal);
    new QHBoxLayout(voicePicture_);
    voicePicture_->layout()->setContentsMargins(0, 0, 0, 0);
    voiceBars_ = new VoiceBars(voicePicture_);
    voicePicture_->layout()->addWidget(voiceBars_);
    NameFromLabel(lblSend, txtSendValue_);
    NameFromLabel(lblStatus, txtComuniStatus_);
    NameFromLabel(lblLog, txtLog_);
    SetAccessible(voicePicture_, lblVoice->text());

    cmdDelComuniMemo_ = new QPushButton(QStringLiteral("通信ログ削除"), this);
    cmdDelComuniMemo_->setObjectName(QStringLiteral("cmdDelComuniMemo"));
    cmdClose_ = new QPushButton(QStringLiteral("閉じる"), this);
    cmdClose_->setObjectName(QStringLiteral("cmdClose"));
    for (QPushButton* b : {cmdDelComuniMemo_, cmdClose_}) {
        SetAccessible(b, b->text());
        b->setFixedSize(Twips(1500), Twips(375));
    }

    grid->addWidget(lblSend, 0, 0);
    // Spans rows 1 to 3, level with the status box, the log caption and the log box to its right.
    grid->addWidget(txtSendValue_, 1, 0, 3, 1);
    grid->addWidget(lblStatus, 0, 1);
    grid->addWidget(txtComuniStatus_, 1, 1);
    grid->addWidget(lblLog, 2, 1);
    grid->addWidget(txtLog_, 3, 1);
    auto* voiceRow = new QHBoxLayout;
    voiceRow->addWidget(lblVoice);
    voiceRow->addWidget(voicePicture_, 1);
    grid->addLayout(voiceRow, 4, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdDelComuniMemo_);
    buttons->addWidget(cmdClose_);
    grid->addLayout(buttons, 4, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    setFixedSize(Twips(11400), Twips(8400));

    // The lambda drops the checked flag of clicked and calls with the default empty port. The
    // status box is emptied by way of the view, through ClearTrace.
    connect(cmdDelComuniMemo_, &QPushButton::clicked, this, [] { clearComuniStatus(); });
    // Hidden, the window stays the trace view and goes on collecting lines.
    connect(cmdClose_, &QPushButton::clicked, this, &QWidget::hide);

    // Comes after the boxes are built, because a trace line or an image may be written to them as
    // soon as the view is installed.
    SetTraceView(this);
    // An error reported on a transfer's worker thread refreshes the box on this window's thread.
    SetShowLogMsgHandler([this] { QMetaObject::invokeMethod(this, [this] { RefreshLogBox(); }, Qt::AutoConnection); });
    RefreshSettingsDump();
    RefreshLogBox();
}

// Detaches only when the window goes without UnloadTraceWindow. After an unload a second window
// may already be installed while this one waits for deletion, and clearing here would cut that one
// off.
TraceWindow::~TraceWindow() {
    if (g_window != this) return;  // unloaded: already detached, another may be loaded
    SetTraceView(nullptr);
    SetShowLogMsgHandler({});
    g_window = nullptr;
}

void TraceWindow::AppendTraceLine(const QString& line) {
    // Kept as one text with CR LF ends, as the trace is copied out of the box.
    txtComuniStatus_->moveCursor(QTextCursor::End);
    // insertPlainText writes at the cursor, which a click in the box can have moved, hence the
    // jump to the end first.
    txtComuniStatus_->insertPlainText(line + QStringLiteral("\n"));
    txtComuniStatus_->verticalScrollBar()->setValue(txtComuniStatus_->verticalScrollBar()->maximum());
}

void TraceWindow::ClearTrace() { txtComuniStatus_->clear(); }

void TraceWindow::SetVoiceLength(const QByteArray& image) {
    voiceBars_->SetImage(image);
    if (g_voiceHandler) g_voiceHandler(image);
}

void TraceWindow::RefreshLogBox() {
    txtLog_->clear();
    QString text;
    for (const QString& line : RecordedLogLines()) text += line + QLatin1Char('\n');
    txtLog_->setPlainText(text);
}

void TraceWindow::SetDumpSource(DumpSource source) {
    source_ = std::move(source);
    RefreshSettingsDump();
}

void TraceWindow::RefreshSettingsDump() {
    if (!source_) {
        txtSendValue_->setPlainText(QString());
        return;
    }
    const Expected<QStringList> dump = source_();
    if (!dump) {
        ReportError(dump.failure());
        ::RefreshLogBox();
    }
    // After a failure there is no value and an empty list is formatted, so an old dump does not
    // stay in the box.
    txtSendValue_->setPlainText(SettingsDumpText(dump.value_or({})));
}

void TraceWindow::SetVoiceLengthHandler(std::function<void(const QByteArray&)> handler) {
    g_voiceHandler = std::move(handler);
}

bool TraceWindow::event(QEvent* e) {
    // The settings may have changed while another window was in front, so the dump is read again
    // on activation.
    if (e->type() == QEvent::WindowActivate) RefreshSettingsDump();
    return QWidget::event(e);
}

TraceWindow* LoadTraceWindow() {
    if (!g_window) g_window = new TraceWindow;
    return g_window;
}

TraceWindow* TraceWindowIfLoaded() { return g_window; }

void ShowTraceWindow(TraceWindow::DumpSource source) {
    TraceWindow* w = LoadTraceWindow();
    w->SetDumpSource(std::move(source));
    if (!w->isVisible()) {
        // Centres only a window that is not showing, so an open one stays where the user put it.
        // With a free area of 1920 x 1040 at the origin and a window of 760 x 560, the centres
        // (959, 519) and (379, 279) give the position (580, 240).
        if (QScreen* s = w->screen()) w->move(s->availableGeometry().center() - w->rect().center());
    }
    w->show();
    w->raise();
    w->activateWindow();
}

void UnloadTraceWindow() {
    if (!g_window) return;
    // Detached at once; deleted once the current event is done (it may be the window's own).
    SetTraceView(nullptr);
    SetShowLogMsgHandler({});
    g_window->hide();
    g_window->deleteLater();
    // Cleared now, not on deletion: the next LoadTraceWindow then builds a new window, and the
    // destructor of this one sees that it is no longer the current one.
    g_window = nullptr;
}
