/*
 * Leads the user through a device transfer in numbered pages and hands the outcome to the main
 * window or the receiver when it closes. GoToNextStep starts a worker thread that runs the
 * protocol; WorkerWindow and QueuedTraceView post what it shows to the window's thread, where
 * TransferEnded picks the page that follows. The cancel flags, handedBack_ and the atomic page_
 * decide what a late click or queued call may still do. The worker has to be joined before the
 * port is closed, and Closing keeps that order on every way out.
 */
#include "transfer/ui/TransferWizard.h"

#include "platform/ui/MainWindowApi.h"
#include "platform/AppPaths.h"
#include "platform/UiServices.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Keyboard.h"
#include "register/TransferRecording.h"
#include "serial/SerialLink.h"
#include "serial/SystemLog.h"
#include "settings/ProgramData.h"
#include "settings/SettingsRecord.h"
#include "transfer/TransferTrace.h"
#include "util/Failure.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QThread>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Given to Failure::InModule by ReportFailure and LogFailure before a failure is reported or
// logged.
const QString kModule = QStringLiteral("frmSendData52.");
const QString kUiFont = QStringLiteral("MS UI Gothic");
const QString kMainFont = QStringLiteral("ＭＳ ゴシック");
constexpr int kTimerMs = 100;

// One opener for the whole process, not one per wizard; eventFilter tests it for empty before the
// call.
std::function<void(const TransferJob&)> g_openTraceWindow;

// Centres the outer frame on the area left free by task bars. With a free area of 1920 x 1040 at
// the origin and a frame of 520 x 400, the top left corner lands at (700, 320).
void CentreOnScreen(QWidget* w) {
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = w->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    w->move(frame.topLeft());
}

// The parent owns the label, so nothing here deletes it; callers may set another font afterwards,
// as the step number does.
QLabel* NewLabel(QWidget* parent, const QString& name, const QString& text = QString()) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(WinFont(kUiFont, 9));
    return label;
}

QPushButton* NewButton(QWidget* parent, const QString& name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(WinFont(kUiFont, 9));
    button->setAccessibleName(text);
    button->setMinimumSize(Twips(1335), Twips(375));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// compare wins over readMode: a compare is itself a read, so (true, true) must not get the plain
// read caption.
QString WizardCaption(bool readMode, bool compare) {
    if (compare) return QStringLiteral("本体と比較する");
    return readMode ? QStringLiteral("設定内容を読み込む") : QStringLiteral("設定内容の転送");
}

// The opener is stored without a lock and read by eventFilter on the window's thread, so set it on
// that thread. A later call replaces the earlier opener.
void SetTraceWindowOpener(std::function<void(const TransferJob&)> open) { g_openTraceWindow = std::move(open); }

// ---------------------------------------------------------------------------------------------
// What the worker thread calls: each call goes to the window's thread, queued, and the worker
// goes on (nothing it calls has an answer it waits for). Calls still queued when the window is
// deleted are dropped.

namespace {
// The body is posted even when the caller is already on the window's thread, so it never runs
// inside this call. It must capture its data by value, because the caller's locals may be gone by
// then. Calls posted by one thread run in the order they were posted.
template <typename F>
void OnWindowThread(QObject* window, F body) {
    QMetaObject::invokeMethod(window, std::move(body), Qt::QueuedConnection);
}
}  // namespace

// The TransferWindow handed to the protocol in place of the wizard itself. The wizard owns it, so
// the reference it keeps stays valid as long as it exists.
class TransferWizard::WorkerWindow : public TransferWindow {
public:
    explicit WorkerWindow(TransferWizard& w) : w_(w) {}
    void ShowBottomMessage(const QString& text, bool red) override {
        OnWindowThread(&w_, [w = &w_, text, red] { w->ShowBottomMessage(text, red); });
    }
    void ShowProgress() override {
        OnWindowThread(&w_, [w = &w_] { w->ShowProgress(); });
    }
    void SetProgress(int percent) override {
        OnWindowThread(&w_, [w = &w_, percent] { w->SetProgress(percent); });
    }
    void SetCtsLamp(bool on) override {
        OnWindowThread(&w_, [w = &w_, on] { w->SetCtsLamp(on); });
    }
    // The one call here that returns a value, so it cannot be queued. It reads the atomic page_
    // directly, which is why that member is atomic.
    int16_t Page() const override { return w_.Page(); }
    void EnableNext() override {
        OnWindowThread(&w_, [w = &w_] { w->EnableNext(); });
    }
    void StartTimer() override {
        OnWindowThread(&w_, [w = &w_] { w->StartTimer(); });
    }
    // Timer ticks call the protocol on the window's thread; a failure raised there is reported
    // before this returns. One raised on the worker is copied and queued, so the worker does not
    // wait for a message box.
    void ReportFailure(const Failure& failure) override {
        if (QThread::currentThread() == w_.thread()) {
            w_.ReportFailure(failure);
            return;
        }
        OnWindowThread(&w_, [w = &w_, failure] { w->ReportFailure(failure); });
    }
    void LogFailure(const Failure& failure) override {
        OnWindowThread(&w_, [w = &w_, failure] { w->LogFailure(failure); });
    }

private:
    TransferWizard& w_;
};

// The trace view while the worker runs: the lines go to the view on the window's thread.
class TransferWizard::QueuedTraceView : public TraceView {
public:
    // The window is the receiver that gets the posted calls, the view is where the lines end up;
    // neither is owned. The posted calls hold the view and not this object, so deleting this
    // object does not break lines already on their way.
    QueuedTraceView(QObject* window, TraceView* view) : window_(window), view_(view) {}
    void AppendTraceLine(const QString& line) override {
        OnWindowThread(window_, [v = view_, line] { v->AppendTraceLine(line); });
    }
    void ClearTrace() override {
        OnWindowThread(window_, [v = view_] { v->ClearTrace(); });
    }
    void SetVoiceLength(const QByteArray& image) override {
        OnWindowThread(window_, [v = view_, image] { v->SetVoiceLength(image); });
    }

private:
    QObject* window_;
    TraceView* view_;
};

// ---------------------------------------------------------------------------------------------

TransferStatusBar::TransferStatusBar(QWidget* parent) : QWidget(parent), lampColor_(Qt::red) {
    setObjectName(QStringLiteral("pctBottomMsg"));
    setFont(WinFont(kUiFont, 9));
    // Qt no longer clears the background before painting, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TransferStatusBar::SetMessage(const QString& text, bool red) {
    text_ = text;
    red_ = red;
    setAccessibleName(text);
    // Painted now rather than at the next pass of the event loop, so the message is visible even
    // if the caller then blocks the thread.
    repaint();
}

void TransferStatusBar::SetLamp(bool on) {
    lampOn_ = on;
    lampColor_ = on ? QColor(Qt::green) : QColor(Qt::red);
    update();
}

QSize TransferStatusBar::sizeHint() const { return {Twips(6000), Twips(330)}; }

void TransferStatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, palette().color(QPalette::Window));
    // Sunken edge.
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());

    // The lamp leaves 4 pixels above and below, is no larger than Twips(180) and no smaller than 6
    // pixels. With Twips(180) at 12 pixels, a bar 22 high gives min(14, 12) = 12, and a bar 10
    // high gives 2, raised to 6.
    const int lamp = std::max(6, std::min(r.height() - 8, Twips(180)));
    const QRect lampRect(r.right() - lamp - Twips(90), (r.height() - lamp) / 2, lamp, lamp);
    if (!text_.isEmpty()) {
        const QFontMetrics fm(font());
        const int left = fm.horizontalAdvance(QLatin1Char(' '));
        const int top = r.height() / 2 - fm.height() / 2;
        p.setPen(red_ ? QColor(Qt::red) : QColor(Qt::black));
        // The rectangle and the elision use the same width, ending 4 pixels before the lamp, so a
        // long message ends in an ellipsis instead of running under it.
        p.drawText(QRect(left, top, lampRect.left() - left - 4, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(text_, Qt::ElideRight, lampRect.left() - left - 4));
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.setBrush(lampColor_);
    p.drawEllipse(lampRect);
}

// ---------------------------------------------------------------------------------------------

TransferWizard::TransferWizard(MainWindowApi& main, const TransferJob& job, ReadReceiver receiver)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      main_(main),
      job_(job),
      receiver_(job.readMode ? std::move(receiver) : ReadReceiver{}) {
    setObjectName(QStringLiteral("frmSendData52"));
    setFont(WinFont(kMainFont, 9));

    lblMainMsg_ = NewLabel(this, QStringLiteral("lblMainMsg"));
    lblMainMsg_->setWordWrap(true);
    lblMainMsg_->setMinimumHeight(Twips(600));
    lblMainMsg_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    lblStepNumb_ = NewLabel(this, QStringLiteral("lblStepNumb"), QStringLiteral("STEP 1"));
    lblStepNumb_->setFont(WinFont(kUiFont, 12, true));

    imgPctView_ = new QLabel(this);
    imgPctView_->setObjectName(QStringLiteral("imgPctView"));
    imgPctView_->setFixedSize(Twips(2048), Twips(2048));
    imgPctView_->setScaledContents(true);
    imgPctView_->setFrameShape(QFrame::NoFrame);

    lblStepMsg_ = NewLabel(this, QStringLiteral("lblStepMsg"));
    lblStepMsg_->setWordWrap(true);
    lblStepMsg_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblStepMsg_->setMinimumWidth(Twips(4200));

    pctProgress_ = new QWidget(this);
    pctProgress_->setObjectName(QStringLiteral("pctProgress"));
    auto* progressLabel = NewLabel(pctProgress_, QStringLiteral("lblProgress"), QStringLiteral("進行状況"));
    prgCommStep_ = new QProgressBar(pctProgress_);
    prgCommStep_->setObjectName(QStringLiteral("prgCommStep"));
    prgCommStep_->setRange(0, 100);
    prgCommStep_->setValue(0);
    prgCommStep_->setTextVisible(false);
    prgCommStep_->setAccessibleName(progressLabel->text());
    progressLabel->setBuddy(prgCommStep_);
    auto* zero = NewLabel(pctProgress_, QStringLiteral("lblZero"), QStringLiteral("0%"));
    auto* hundred = NewLabel(pctProgress_, QStringLiteral("lblHundred"), QStringLiteral("100%"));
    auto* ends = new QHBoxLayout;
    ends->setContentsMargins(0, 0, 0, 0);
    ends->addWidget(zero);
    ends->addStretch();
    ends->addWidget(hundred);
    auto* progressLayout = new QVBoxLayout(pctProgress_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(Twips(30));
    progressLayout->addWidget(progressLabel);
    progressLayout->addWidget(prgCommStep_);
    progressLayout->addLayout(ends);

    cmdNext_ = NewButton(this, QStringLiteral("cmdNext"), QStringLiteral("次へ"));
    cmdCancel_ = NewButton(this, QStringLiteral("cmdCancel"), QStringLiteral("ｷｬﾝｾﾙ"));
    pctBottomMsg_ = new TransferStatusBar(this);

    tmr100ms_ = new QTimer(this);
    tmr100ms_->setObjectName(QStringLiteral("tmr100ms"));
    tmr100ms_->setInterval(kTimerMs);
    // Qt's default coarse timer may drift by about 5 percent; the precise type keeps the ticks
    // close to 100 ms.
    tmr100ms_->setTimerType(Qt::PreciseTimer);

    auto* stepText = new QVBoxLayout;
    stepText->setSpacing(Twips(120));
    stepText->addWidget(lblStepMsg_, 1);
    stepText->addWidget(pctProgress_);
    auto* stepRow = new QHBoxLayout;
    stepRow->setSpacing(Twips(240));
    stepRow->addWidget(imgPctView_, 0, Qt::AlignTop);
    stepRow->addLayout(stepText, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdNext_);
    buttons->addSpacing(Twips(120));
    buttons->addWidget(cmdCancel_);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(Twips(240), Twips(180), Twips(240), Twips(180));
    body->setSpacing(Twips(150));
    body->addWidget(lblMainMsg_);
    body->addWidget(lblStepNumb_);
    body->addLayout(stepRow);
    body->addLayout(buttons);
    auto* outer = new QVBoxLayout(this);
    // No margin here, so the status bar spans the full width of the window; the body layout brings
    // its own margins.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(body);
    outer->addWidget(pctBottomMsg_);
    // With the width fixed, the wrapped texts can change only the height, which is what the later
    // size steps rely on.
    setFixedWidth(Twips(7800));

    connect(cmdNext_, &QPushButton::clicked, this, &TransferWizard::GoToNextStep);
    connect(cmdCancel_, &QPushButton::clicked, this, &TransferWizard::CancelOrClose);
    // protocol_ is still null at this point. That holds because the timer is not started here;
    // StartTimer does it later, at the protocol's request.
    connect(tmr100ms_, &QTimer::timeout, this, [this] { protocol_->TimerTick(); });
    // Key presses are seen before the controls see them.
    qApp->installEventFilter(this);

    // Loading.
    const int16_t watched = GetComPort();
    const bool autoDetect = GetComAuto();
    // Made before the protocol, which takes a reference to it.
    workerWindow_ = std::make_unique<WorkerWindow>(*this);
    protocol_ = std::make_unique<TransferProtocol>(*workerWindow_, job_, watched,
                                                   autoDetect);
    // With automatic detection no port is fixed yet, so there is nothing to refuse and the check
    // is skipped.
    if (const std::optional<QString> refused = autoDetect ? std::nullopt : FixedPortRefusal(watched)) {
        Ui().MessageBox(kPortOpenErrorTitle, *refused, MsgIcon::Information, MsgButtons::Ok);
        // The constructor cannot close its own window. It leaves the flag set, and
        // OpenTransferWizard or showEvent does the closing.
        cancel_ = true;
        protocol_->Cancel();
    }
    pctProgress_->hide();
    // The receiver was dropped at construction unless the job is a read, so one that is still held
    // means a compare.
    setWindowTitle(WizardCaption(job_.readMode, static_cast<bool>(receiver_)));
    BuildPage1();
    adjustSize();
    // Measured after the page 1 texts are in and the progress area is hidden, so the height fits
    // page 1. TransferEnded raises it if a failure text needs more.
    setFixedHeight(sizeHint().height());
    CentreOnScreen(this);
}

// Covers a window deleted without a close event. After a normal close, Closing returns at once.
// Without the join inside it, destroying a running std::thread would end the program.
TransferWizard::~TransferWizard() {
    qApp->removeEventFilter(this);
    Closing();
}

// True when either side has cancelled: this window through cancel_, or the protocol on its own
// account. It needs protocol_ to exist.
bool TransferWizard::CancelFlag() const { return cancel_ || protocol_->Cancelled(); }

// A file that cannot be loaded gives a null pixmap, so the picture area stays blank while
// PictureName still reports the name.
void TransferWizard::ShowPicture(const QString& name) {
    picture_ = name;
    imgPctView_->setPixmap(QPixmap(DataFile(name)));
}

void TransferWizard::BuildPage1() {
    page_ = 1;
    lblMainMsg_->setText(ProductName(job_.deviceType) +
                         (job_.readMode ? QStringLiteral(" から設定内容を転送します。") : QStringLiteral(" に設定内容を転送します。")) +
                         QStringLiteral("画面の指示に従って作業をしてください。\n"
                                        "作業を中止するときは [ｷｬﾝｾﾙ] ボタンをクリックしてください。"));
    lblStepNumb_->setText(QStringLiteral("STEP 1"));
    lblStepMsg_->setText(QStringLiteral("本体の電源スイッチ(POWER)をOFFにします。\n"
                                        "入力信号線やモジュラープラグ、携帯電話機のプラグを本体に接続している場合は外します。\n"
                                        "次に、ＡＣアダプタをコンセントに差し込み、ＤＣプラグを本体に差し込みます。\n"
                                        "本体とパソコンを通信ケーブルで接続します。\n"
                                        "準備が出来たら、[次へ] のボタンをクリックしてください。"));
    ShowPicture(QStringLiteral("Step1.bmp"));
}

void TransferWizard::GoToNextStep() {
    // TransferRunning stays true until the worker is joined, so a second click cannot assign a new
    // thread over one not yet joined, which would end the program. Page 2 matches neither branch
    // below, so Next does nothing there.
    if (CancelFlag() || handedBack_ || TransferRunning()) return;
    if (page_ == 1) {
        RunPage2();
    } else if (page_ == 3) {
        BuildClosingPage();
    }
}

void TransferWizard::RunPage2() {
    // Set before the worker starts, because the worker can ask for the page at any moment.
    page_ = 2;
    lblStepNumb_->setText(QStringLiteral("STEP 2"));
    lblStepMsg_->setText(QStringLiteral("本体の電源スイッチ(POWER)をONにします。\n"
                                        "ONにすると、すぐに設定内容の転送が始まります"));
    ShowPicture(QStringLiteral("Step2.bmp"));
    cmdNext_->setEnabled(false);
    repaint();
    // The worker talks to the device; this thread keeps the buttons and the lamp.
    ownTrace_ = CurrentTraceView();
    // Without a trace view nothing is swapped; queuedTrace_ then stays null and JoinWorker has no
    // view to put back.
    if (ownTrace_) {
        queuedTrace_ = std::make_unique<QueuedTraceView>(this, ownTrace_);
        SetTraceView(queuedTrace_.get());
    }
    // A box the log raises on the worker (a port that fails) is shown on this thread.
    ownBoxes_ = SetLogBoxDisplay({});
    // The display in use is taken out first and a copy goes into the lambda, so the worker never
    // touches ownBoxes_. A box from the worker is queued and the worker goes on without waiting
    // for the answer.
    SetLogBoxDisplay([this, boxes = ownBoxes_](const QString& title, const QString& text, LogBoxIcon icon) {
        if (!boxes) return;
        if (QThread::currentThread() == thread()) boxes(title, text, icon);
        else OnWindowThread(this, [boxes, title, text, icon] { boxes(title, text, icon); });
    });
    // Recorded in the register before and after the exchange, on the worker.
    const MainWindowApi::SettingsFile file = main_.SettingsFileOfJob();
    auto recording = std::make_shared<TransferRecording>(
        job_.readMode ? (receiver_ ? TransferKind::Compare : TransferKind::Read) : TransferKind::Write,
        job_.readMode && !receiver_ ? QString() : file.path, file.holdsTheSettings, job_.record);
    // The recording is shared because it must outlive RunPage2. Its warning and note are copied on
    // the worker after Finish, so the window's thread receives finished values. The posted call
    // then joins this thread, which has nothing left to do but return.
    worker_ = std::thread([this, recording] {
        recording->Begin();
        const TransferOutcome outcome = protocol_->StartTransfer();
        recording->Finish(*protocol_);
        OnWindowThread(this, [this, outcome, warning = recording->Warning(), note = recording->InterruptedWriteNote()] {
            // Stored first, because TransferEnded puts it into the failure text.
            interruptedWriteNote_ = note;
            TransferEnded(outcome);
            // Shown even when TransferEnded has closed the window: deletion is only scheduled by
            // then, and the text is the lambda's own copy.
            if (!warning.isEmpty()) Ui().MessageBox(QStringLiteral("記録簿"), warning, MsgIcon::Exclamation, MsgButtons::Ok);
        });
    });
}

void TransferWizard::JoinWorker() {
    // Both TransferEnded and Closing come here; whichever is second finds nothing to join and
    // changes nothing.
    if (!worker_.joinable()) return;
    // Blocks the window's thread until the worker ends. This works because the worker's calls are
    // queued: one that waited for this thread would deadlock here.
    worker_.join();
    // Put back only after the join, when the worker can no longer raise a box through the borrowed
    // display.
    SetLogBoxDisplay(std::move(ownBoxes_));
    if (queuedTrace_) {
        // The real view goes back first, then the queued lines are delivered. That delivery runs
        // every call queued for this window, even TransferEnded when Closing came first;
        // handedBack_ makes it return early.
        SetTraceView(ownTrace_);
        // Lines still queued go to the view before anything this thread writes.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        queuedTrace_.reset();
    }
}

void TransferWizard::TransferEnded(const TransferOutcome& outcome) {
    JoinWorker();
    // The window was closed while this call was still queued, and Closing has already delivered
    // the outcome.
    if (handedBack_) return;
    // What the transfer has to tell comes before the page that follows.
    if (outcome.notice) {
        Ui().MessageBox(outcome.notice->title, outcome.notice->text, MsgIcon::Information, MsgButtons::Ok);
        // The message box runs its own event loop, in which the window may have been closed, so
        // the flag is tested again.
        if (handedBack_) return;
    }
    // Cancel waited for the block being written, or the transfer refused its fixed port: the
    // window goes.
    if (closeWhenStopped_ || CancelFlag()) {
        close();
        return;
    }
    if (outcome.Succeeded()) {
        // Nothing is left to cancel: the button closes the window.
        SetCancelCaption(QStringLiteral("閉じる"));
        lblStepMsg_->setText(QStringLiteral("設定内容の転送が終了しました。\n"
                                            "本体の電源スイッチ(POWER)をOFFにして下さい。\n"
                                            "次に、本体から通信ケーブルを抜いてから[次へ]をクリックして下さい。"));
        ShowPicture(QStringLiteral("Step3.bmp"));
        lblStepNumb_->setText(QStringLiteral("STEP 3"));
        // The protocol sees the new page through Page at its next tick, and GoToNextStep now leads
        // to the closing page.
        page_ = 3;
        return;   // the timer enables Next once the cable is out
    }
    // page_ stays 2 on the failure page, so there is no way on from here; the user can only close.
    cmdNext_->setEnabled(false);
    // A verify mismatch, and what a write stopped part way left in the device, in full on the
    // page; the bottom line names the failure.
    const bool verify = outcome.failure == TransferFailure::Verify;
    // Built up line by line: the general sentence, the verify details, what was partly written,
    // the note on an earlier write, and last the instruction to close. Empty parts add no line.
    QString told = QStringLiteral("設定内容の転送が失敗しました。\n");
    if (verify) told += VerifyFailureText(outcome.verifyAddress) + QLatin1Char('\n');
    if (const QString partly = PartlyWrittenText(outcome); !partly.isEmpty()) told += partly + QLatin1Char('\n');
    if (!interruptedWriteNote_.isEmpty()) told += interruptedWriteNote_ + QLatin1Char('\n');
    lblStepMsg_->setText(told + QStringLiteral("[ｷｬﾝｾﾙ]ボタンをクリックしてウィンドウを閉じて下さい。"));
    // The address is padded to four hex digits: 0x1A0 becomes 01a0, then 01A0. toUpper can run
    // over the whole sentence because Japanese characters have no case.
    ShowBottomMessage(verify ? QStringLiteral("照合エラー: ブロック %1 が一致しませんでした。")
                                   .arg(outcome.verifyAddress, 4, 16, QLatin1Char('0'))
                                   .toUpper()
                             : FailureText(outcome.failure, job_.deviceType, outcome.connectedType, outcome.firmVersion),
                      true);
    // A failed transfer never looks complete.
    prgCommStep_->setValue(std::min(prgCommStep_->value(), 99));
    // A longer account makes the window taller, never cut off.
    if (sizeHint().height() > height()) setFixedHeight(sizeHint().height());
}

void TransferWizard::BuildClosingPage() {
    page_ = 2;   // the timer leaves Next alone from now on
    lblStepNumb_->setText(QStringLiteral("転送終了後の確認"));
    lblStepMsg_->setText(job_.readMode ? QStringLiteral("転送は正常に終了しました。\n"
                                                    "[閉じる]ボタンをクリックすると設定画面に戻ります。")
                                   : QStringLiteral("設定は正常に終了しました。\n"
                                                    "設定された内容を実際に動作させて、確認した後でご利用下さい。\n"
                                                    "また、本体の取り付けは取扱説明書をご覧下さい。\n"
                                                    "[閉じる]ボタンをクリックすると設定画面に戻ります。"));
    ShowPicture(QStringLiteral("Step3.bmp"));
    SetCancelCaption(QStringLiteral("閉じる"));
    // Leaves the cancel button, now captioned as close, as the one button on the page.
    cmdNext_->hide();
    pctProgress_->hide();
    ShowBottomMessage(QString(), false);
}

void TransferWizard::SetCancelCaption(const QString& caption) {
    cmdCancel_->setText(caption);
    cmdCancel_->setAccessibleName(caption);
}

void TransferWizard::CancelOrClose() {
    // During a write the block being written is finished and verified first; a second Cancel
    // stops at once.
    if (TransferRunning() && protocol_->RequestStop()) {
        // The window stays open until TransferEnded sees this flag. cancel_ is left alone, because
        // setting it would silence the message below and the progress calls still to come.
        closeWhenStopped_ = true;
        ShowBottomMessage(QStringLiteral("書き込み中のブロックを確認してから中止します。"), false);
        return;
    }
    // Reached when no transfer runs or RequestStop declines to wait. close leads through
    // closeEvent to Closing, which joins the worker.
    cancel_ = true;
    protocol_->Cancel();
    close();
}

// The close is posted, not made inside the show event, and is dropped if the window is deleted
// first.
void TransferWizard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window whose port was refused at load closes before the user can act.
    if (CancelFlag() && !handedBack_) QTimer::singleShot(0, this, [this] { close(); });
}

void TransferWizard::closeEvent(QCloseEvent* event) {
    Closing();
    event->accept();
    // Deletion waits for the event loop, so code still running in this window's methods can
    // finish. Pointers to the window must not be kept beyond that.
    deleteLater();
}

void TransferWizard::Closing() {
    if (handedBack_) return;
    // Set before the steps below, since JoinWorker can run queued calls that lead back into this
    // class. With cancel_ also set, late display calls change nothing and StartTimer cannot
    // restart the timer.
    handedBack_ = true;
    cancel_ = true;
    protocol_->Cancel();   // the worker wakes and ends at once
    tmr100ms_->stop();
    // The join comes before ClosePort, so the port is not closed while the worker still uses it.
    JoinWorker();
    protocol_->ClosePort();
    if (receiver_) {
        // The main window is shown before the outcome is handed over, so the receiver finds it
        // visible. Returning after that keeps ReadFinished from being called as well.
        if (QWidget* w = main_.Widget()) w->show();
        receiver_(protocol_->Outcome(), protocol_->DeviceWasEmpty());
        return;
    }
    if (QWidget* w = main_.Widget()) w->show();
    if (job_.readMode)
        main_.ReadFinished(protocol_->Outcome());
    else
        main_.WriteFinished(protocol_->Outcome());
}

// Installed on the application, this sees the events of every window, so it acts only on widgets
// inside this one. The widget test comes before the cast because Qt also sends key presses to
// objects that are not widgets.
bool TransferWizard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is dropped so that it cannot spoil the exact comparisons of modifiers
        // below.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_D && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
            if (g_openTraceWindow) g_openTraceWindow(job_);
            return true;
        }
        if (PressFocusedButton(static_cast<QWidget*>(watched), *key)) return true;
        // Escape is the Cancel button (or 閉じる), mid-transfer too.
        if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
            // A held key repeats, and during a write a second Cancel stops at once. Ignoring
            // repeats keeps one long press from counting as two; the event is consumed either way.
            if (!key->isAutoRepeat()) cmdCancel_->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- TransferWindow: nothing is touched once the cancel flag is set ----

void TransferWizard::ShowBottomMessage(const QString& text, bool red) {
    if (CancelFlag()) return;
    pctBottomMsg_->SetMessage(text, red);
}

void TransferWizard::ShowProgress() {
    if (CancelFlag()) return;
    prgCommStep_->setValue(0);
    pctProgress_->show();
}

void TransferWizard::SetProgress(int percent) {
    if (CancelFlag()) return;
    // Values outside the bar's range are pulled to its ends: 120 shows as 100, -5 as 0.
    prgCommStep_->setValue(std::clamp(percent, 0, 100));
}

void TransferWizard::SetCtsLamp(bool on) {
    if (CancelFlag()) return;
    pctBottomMsg_->SetLamp(on);
}

void TransferWizard::EnableNext() {
    if (CancelFlag()) return;
    cmdNext_->setEnabled(true);
}

void TransferWizard::StartTimer() {
    // Starting an active QTimer restarts its interval, so repeated requests would keep pushing the
    // next tick back.
    if (CancelFlag() || tmr100ms_->isActive()) return;
    tmr100ms_->start();
}

void TransferWizard::ReportFailure(const Failure& failure) {
    const Failure told = failure.InModule(kModule);
    // A program failure during closing raises no box; other kinds of failure are still reported to
    // the user.
    if (told.kind == FailureKind::Program && CancelFlag()) {   // the window is going: the log only
        LogError(told);
        return;
    }
    ReportError(told);
    RefreshLogBox();
}

void TransferWizard::LogFailure(const Failure& failure) {
    LogError(failure.InModule(kModule));
    RefreshLogBox();
}

TransferWizard* OpenTransferWizard(MainWindowApi& main, const TransferJob& job, ReadReceiver receiver) {
    // Must be on the heap, because closeEvent ends with deleteLater.
    auto* wizard = new TransferWizard(main, job, std::move(receiver));
    if (wizard->CancelFlag()) {   // refused at load: closes without being worked with
        // Qt delivers the close event to a window that was never shown, so Closing runs here: the
        // main window is back and has its outcome, or the receiver has it, before nullptr is
        // returned.
        wizard->close();
        return nullptr;
    }
    wizard->show();
    return wizard;
}
