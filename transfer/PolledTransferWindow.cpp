#include "transfer/PolledTransferWindow.h"

#include "platform/UiServices.h"
#include "serial/mdlLog.h"

#include <algorithm>

namespace {
constexpr auto kTick = std::chrono::milliseconds(100);
}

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
    if (timerRunning) return;
    timerRunning = true;
    nextTick_ = std::chrono::steady_clock::now() + kTick;
}

void PolledTransferWindow::ReportProgramError(int32_t number, const QString& description) {
    programErrorNumber = number;
    ReportError(number, description, source_, 0);
    G_showLogMsg();
}

void PolledTransferWindow::Poll() {
    if (onEvents) onEvents();
    if (protocol_ && cancelRequested && !protocol_->Cancelled() && cancelRequested()) protocol_->Cancel();
    if (!timerRunning || !protocol_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextTick_) return;
    protocol_->TimerTick();
    nextTick_ += kTick;
    if (nextTick_ <= now) nextTick_ = now + kTick;   // late: no burst of ticks
}

void PolledTransferWindow::DoEvents() {
    Ui().DoEvents();
    Poll();
}

void PolledTransferWindow::WaitForEvents(int maxMs) {
    int ms = std::clamp(maxMs, 0, 10);
    if (timerRunning) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick_ - std::chrono::steady_clock::now());
        ms = std::clamp(int(left.count()), 0, ms);
    }
    Ui().WaitForEvents(ms);
    Poll();
}
