#pragma once
// The transfer wizard: STEP 1 (device off, cable in), STEP 2 (device on; the transfer runs),
// STEP 3 (device off, cable out) and the closing page. The same window reads the settings
// from the device or writes them to it. The conversation itself is TransferProtocol, run on a
// worker thread; what it shows comes to this window's thread as queued calls.
#include "platform/ui/MainWindowApi.h"
#include "serial/SystemLog.h"
#include "transfer/TransferProtocol.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TraceView;

// The one-line status bar at the bottom with the CTS lamp at its right end.
class TransferStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit TransferStatusBar(QWidget* parent = nullptr);
    const QString& Text() const { return text_; }
    bool IsRed() const { return red_; }
    // Empty text clears the bar. Repaints at once.
    void SetMessage(const QString& text, bool red);
    bool LampOn() const { return lampOn_; }
    const QColor& LampColor() const { return lampColor_; }
    void SetLamp(bool on);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    bool red_ = false;
    bool lampOn_ = false;
    QColor lampColor_;
};

class TransferWizard : public QWidget, public TransferWindow {
    Q_OBJECT
public:
    // Loads the window for the main window, to run job (read or write). A fixed port that is not
    // free is refused here (message box); the window then closes as soon as it is shown.
    // The outcome goes to the main window's ReadFinished or WriteFinished when the window closes, or
    // with a receiver (read mode only) to the receiver instead.
    TransferWizard(MainWindowApi& main, const TransferJob& job, ReadReceiver receiver = {});
    ~TransferWizard() override;

    bool M_IsReadMode() const { return job_.readMode; }
    int16_t PageNumber() const { return page_; }
    bool CancelFlag() const;
    TransferProtocol& Protocol() { return *protocol_; }
    // The worker thread runs the transfer.
    bool TransferRunning() const { return worker_.joinable(); }

    QLabel* lblMainMsg() const { return lblMainMsg_; }
    QLabel* lblStepNumb() const { return lblStepNumb_; }
    QLabel* imgPctView() const { return imgPctView_; }
    QLabel* lblStepMsg() const { return lblStepMsg_; }
    QWidget* pctProgress() const { return pctProgress_; }
    QProgressBar* prgCommStep() const { return prgCommStep_; }
    QPushButton* cmdNext() const { return cmdNext_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }
    TransferStatusBar* pctBottomMsg() const { return pctBottomMsg_; }
    QTimer* tmr100ms() const { return tmr100ms_; }
    // File name of the picture shown ("Step1.bmp" ...).
    const QString& PictureName() const { return picture_; }

    // TransferWindow, on this window's thread (the worker's calls come here queued)
    void ShowBottomMessage(const QString& text, bool red) override;
    void ShowProgress() override;
    void SetProgress(int percent) override;
    void SetCtsLamp(bool on) override;
    int16_t Page() const override { return page_.load(); }
    void EnableNext() override;
    void StartTimer() override;
    void ReportFailure(const Failure& failure) override;
    void LogFailure(const Failure& failure) override;

public Q_SLOTS:
    // Next: page 1 starts the transfer, page 3 leads to the closing page.
    void GoToNextStep();
    // ｷｬﾝｾﾙ (or 閉じる): during a write the block being written is finished first.
    void CancelOrClose();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildPage1();
    void RunPage2();
    // The worker has ended the transfer: what it has to tell, then page 3, the failure page, or
    // the close asked for.
    void TransferEnded(const TransferOutcome& outcome);
    // Waits for the worker and takes back what it borrowed (trace view, boxes).
    void JoinWorker();
    void BuildClosingPage();
    void SetCancelCaption(const QString& caption);
    void ShowPicture(const QString& name);
    // Stops the timer, closes the port, gives the main window back. Runs once.
    void Closing();

    MainWindowApi& main_;
    const TransferJob job_;
    ReadReceiver receiver_;
    bool cancel_ = false;          // refused at load or cancelled before the protocol knew
    bool handedBack_ = false;      // Closing has given the main window back
    bool closeWhenStopped_ = false;   // Cancel waits for the block being written
    std::atomic<int16_t> page_{1};
    QString picture_;
    std::unique_ptr<TransferProtocol> protocol_;
    class WorkerWindow;
    std::unique_ptr<WorkerWindow> workerWindow_;
    class QueuedTraceView;
    std::unique_ptr<QueuedTraceView> queuedTrace_;
    TraceView* ownTrace_ = nullptr;   // the trace view while the worker runs
    LogBoxDisplay ownBoxes_;          // the log's boxes while the worker runs
    QString interruptedWriteNote_;    // the register's word on an unfinished earlier write
    std::thread worker_;

    QLabel* lblMainMsg_ = nullptr;
    QLabel* lblStepNumb_ = nullptr;
    QLabel* imgPctView_ = nullptr;
    QLabel* lblStepMsg_ = nullptr;
    QWidget* pctProgress_ = nullptr;
    QProgressBar* prgCommStep_ = nullptr;
    QPushButton* cmdNext_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
    TransferStatusBar* pctBottomMsg_ = nullptr;
    QTimer* tmr100ms_ = nullptr;
};

// Opens the wizard for the main window (which has hidden itself) to run job. The wizard shows
// the main window again when it closes and calls ReadFinished or WriteFinished with the outcome.
// Returns the window, which deletes itself after closing; nullptr when it was refused at load
// and has closed already. With a receiver the read's outcome goes to it instead.
TransferWizard* OpenTransferWizard(MainWindowApi& main, const TransferJob& job, ReadReceiver receiver = {});

// The wizard's caption: a read, a write, or the read of a compare with the device.
QString WizardCaption(bool readMode, bool compare);

// Shows the service window with the transfer trace (Ctrl+Shift+D in the wizard), its dump on the
// settings of the job. Installed by the program; empty: the key does nothing.
void SetTraceWindowOpener(std::function<void(const TransferJob& job)> open);
