#pragma once
// A transfer window without widgets, for the command line and the tests: it keeps what the
// protocol shows and runs the 100 ms timer on a thread of its own, which sleeps in poll() until
// the next tick or a stop descriptor (the command line's signals) becomes readable. The
// protocol runs on the caller's thread and calls the hooks there; onEvents and onStop run on the
// timer's thread.
#include "serial/SerialLink.h"
#include "transfer/TransferProtocol.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

class ConsoleTransferWindow : public TransferWindow {
public:
    // source: module name for program errors without one of their own ("kv500cli.").
    explicit ConsoleTransferWindow(QString source = QStringLiteral("frmSendData52."));
    ~ConsoleTransferWindow() override;   // stops the timer's thread

    // The protocol whose timer this window runs (not owned). Starts the timer's thread: the
    // hooks below run from now on, the protocol's ticks once it starts the timer.
    void Attach(TransferProtocol* protocol);

    // Hooks, all optional; set them before Attach.
    std::function<void(const QString& text, bool red)> onBottomMessage;
    std::function<void(int percent)> onProgress;
    std::function<void(int done, int total)> onBlocks;
    // On the timer's thread, every tick (tests act "meanwhile").
    std::function<void()> onEvents;
    // A descriptor whose readability means "stop" (-1: none), and what to do then, on the
    // timer's thread (the hook clears the descriptor).
    int stopFd = -1;
    std::function<void()> onStop;
    // How a failure the protocol hands over is told: the owner's one reporter (kv500cli's
    // ReportError: SYSTEM.LOG and its stderr line). Without one a failure is only logged; after
    // a cancel it is only logged in any case.
    std::function<void(const Failure&)> onFailure;

    // What the protocol did.
    int16_t page = 2;
    bool progressShown = false;
    int progress = 0;
    int maxProgress = 0;
    std::atomic<bool> ctsLamp{false};
    std::atomic<bool> nextEnabled{false};
    std::atomic<bool> timerRunning{false};
    QStringList bottomMessages;   // every non-empty bottom message, in order
    int32_t programErrorNumber = 0;
    int32_t programErrorLine = 0;

    void ShowBottomMessage(const QString& text, bool red) override;
    void ShowProgress() override;
    void SetProgress(int percent) override;
    void SetBlockProgress(int done, int total) override {
        if (onBlocks) onBlocks(done, total);
    }
    void SetCtsLamp(bool on) override { ctsLamp = on; }
    int16_t Page() const override { return page; }
    void EnableNext() override { nextEnabled = true; }
    void StartTimer() override { timerRunning = true; }
    void ReportFailure(const Failure& failure) override;

    // Stops the ticks (the thread goes on for the hooks until Detach or the destructor).
    void StopTimer() { timerRunning = false; }
    // Ends the timer's thread.
    void Detach();
    // Length of the timer tick, 100 ms; tests shorten it to run the cable check's 30 ticks fast.
    void SetTickLength(std::chrono::milliseconds length) { tick_ = std::max(length, std::chrono::milliseconds(1)); }

private:
    void Run();

    QString source_;
    TransferProtocol* protocol_ = nullptr;
    std::chrono::milliseconds tick_{100};
    WakeUp quit_;
    std::thread thread_;
};
