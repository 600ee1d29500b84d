#include "transfer/ConsoleTransferWindow.h"

#include "serial/SystemLog.h"

#include <poll.h>

#include <algorithm>

ConsoleTransferWindow::ConsoleTransferWindow(QString source) : source_(std::move(source)) {}

ConsoleTransferWindow::~ConsoleTransferWindow() { Detach(); }

void ConsoleTransferWindow::Attach(TransferProtocol* protocol) {
    Detach();
    protocol_ = protocol;
    quit_.Clear();
    if (protocol_) thread_ = std::thread([this] { Run(); });
}

void ConsoleTransferWindow::Detach() {
    if (!thread_.joinable()) return;
    quit_.Signal();
    thread_.join();
}

void ConsoleTransferWindow::Run() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now() + tick_;
    for (;;) {
        pollfd fds[2] = {{quit_.Fd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
        const int ready = ::poll(fds, stopFd >= 0 ? 2 : 1, int(std::max<int64_t>(left, 0)));
        if (fds[0].revents & POLLIN) return;
        if (ready > 0 && (fds[1].revents & POLLIN) && onStop) onStop();
        const Clock::time_point now = Clock::now();
        if (now < next) continue;
        next += tick_;
        if (next <= now) next = now + tick_;   // late: no burst of ticks
        if (onEvents) onEvents();
        if (timerRunning) protocol_->TimerTick();
    }
}

void ConsoleTransferWindow::ShowBottomMessage(const QString& text, bool red) {
    if (!text.isEmpty()) bottomMessages << text;
    if (onBottomMessage) onBottomMessage(text, red);
}

void ConsoleTransferWindow::ShowProgress() {
    progressShown = true;
    SetProgress(0);
}

void ConsoleTransferWindow::SetProgress(int percent) {
    progress = percent;
    maxProgress = std::max(maxProgress, percent);
    if (onProgress) onProgress(percent);
}

void ConsoleTransferWindow::ReportFailure(const Failure& failure) {
    const bool program = failure.kind == FailureKind::Program;
    if (program) {
        programErrorNumber = failure.number;
        programErrorLine = failure.line;
    }
    const Failure told = program ? failure.InModule(source_) : failure;
    if (!onFailure || (program && protocol_ && protocol_->Cancelled())) {
        LogError(told);
        return;
    }
    onFailure(told);
    if (program) RefreshLogBox();
}

