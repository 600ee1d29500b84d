/*
 * Keeps in plain fields what the protocol shows and drives its timer without a thread. DoEvents
 * and WaitForEvents both end in Poll, which runs the hooks, passes a cancel request on and calls
 * TimerTick when a tick is due. Ticks therefore come only while one of these two is being called,
 * on the caller's thread.
 */
#include "transfer/PolledTransferWindow.h"

#include "serial/mdlLog.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

PolledTransferWindow::PolledTransferWindow(QString source) : source_(std::move(source)) {}

void PolledTransferWindow::ShowBottomMessage(const QString& text, bool red) {
    if (!text.isEmpty()) bottomMessages << text;
    if (onBottomMessage) onBottomMessage(text, red);
}

void PolledTransferWindow::ShowProgress() {
    progressShown = true;
    SetProgress(0);
}

void PolledTransferWindow::SetProgress(int percent) {
    progress = percent;
    maxProgress = std::max(maxProgress, percent);
    if (onProgress) onProgress(percent);
}

void PolledTransferWindow::StartTimer() {
    // A repeated start keeps the current deadline, so it cannot push the next tick back.
    if (timerRunning) return;
    timerRunning = true;
    nextTick_ = std::chrono::steady_clock::now() + tick_;
}

void PolledTransferWindow::ReportProgramError(int32_t number, const QString& description) {
    programErrorNumber = number;
    ReportError(number, description, source_, 0);
    G_showLogMsg();
}

void PolledTransferWindow::ShowMessage(const QString& title, const QString& text) {
    messages << title + QStringLiteral(": ") + text;
    if (onMessage) onMessage(title, text);
}

void PolledTransferWindow::Poll() {
    if (onEvents) onEvents();
    // Cancelled() is tested first: the hook is not asked again once the transfer is cancelled.
    if (protocol_ && cancelRequested && !protocol_->Cancelled() && cancelRequested()) protocol_->Cancel();
    if (!timerRunning || !protocol_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextTick_) return;
    protocol_->TimerTick();
    nextTick_ += tick_;
    // With 100 ms ticks, one due at 0 but polled at 250 would leave 100, already past, so the next
    // is set to 350.
    if (nextTick_ <= now) nextTick_ = now + tick_;   // late: no burst of ticks
}

void PolledTransferWindow::DoEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    Poll();
}

void PolledTransferWindow::WaitForEvents(int maxMs) {
    // At most 10 ms whatever the caller asks, so the hooks run often; a tick due in 4 ms shortens
    // the sleep to 4, an overdue one to 0.
    int ms = std::clamp(maxMs, 0, 10);
    if (timerRunning) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick_ - std::chrono::steady_clock::now());
        ms = std::clamp(int(left.count()), 0, ms);
    }
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
    Poll();
}
