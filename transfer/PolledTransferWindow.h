#pragma once
// A transfer window without widgets, for the command line and the tests: it keeps what the
// protocol shows, runs the 100 ms timer tick from the protocol's own waits (which sleep and let
// the application's events run), and asks a hook whether the user wants to stop.
#include "transfer/TransferProtocol.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class PolledTransferWindow : public TransferWindow {
public:
    // source: module name and point for program errors ("kv500cli.").
    explicit PolledTransferWindow(QString source = QStringLiteral("frmSendData52."));

    // The protocol whose timer this window runs (not owned).
    void Attach(TransferProtocol* protocol) { protocol_ = protocol; }

    // Hooks, all optional.
    std::function<void(const QString& text, bool red)> onBottomMessage;
    std::function<void(int percent)> onProgress;
    std::function<bool()> cancelRequested;   // asked on every pass; true cancels the transfer
    std::function<void()> onEvents;          // runs on every pass (tests act "meanwhile")
    // The protocol's message boxes, as they come.
    std::function<void(const QString& title, const QString& text)> onMessage;

    // What the protocol did.
    int16_t page = 2;
    bool progressShown = false;
    int progress = 0;
    int maxProgress = 0;
    bool ctsLamp = false;
    bool nextEnabled = false;
    bool closeRequested = false;
    bool timerRunning = false;
    QStringList bottomMessages;   // every non-empty bottom message, in order
    QStringList messages;         // every message box, "title: text", in order
    int32_t programErrorNumber = 0;

    void ShowBottomMessage(const QString& text, bool red) override;
    void ShowProgress() override;
    void SetProgress(int percent) override;
    void SetCtsLamp(bool on) override { ctsLamp = on; }
    int16_t Page() const override { return page; }
    void EnableNext() override { nextEnabled = true; }
    void StartTimer() override;
    void CloseWindow() override { closeRequested = true; }
    void ReportProgramError(int32_t number, const QString& description) override;
    void ShowMessage(const QString& title, const QString& text) override;
    void DoEvents() override;
    void WaitForEvents(int maxMs) override;

    void StopTimer() { timerRunning = false; }
    // Length of the timer tick, 100 ms; tests shorten it to run the cable check's 30 ticks fast.
    void SetTickLength(std::chrono::milliseconds length) { tick_ = length; }

private:
    void Poll();

    QString source_;
    TransferProtocol* protocol_ = nullptr;
    std::chrono::steady_clock::time_point nextTick_{};
    std::chrono::milliseconds tick_{100};
};
