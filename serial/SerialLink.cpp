/*
 * Drives one serial port through the Win32-style calls of platform/CommPort.h: Open gives the port
 * its fixed set-up, then reads, writes and waits share the handle until Close. WaitFor does the
 * sleeping and Read takes bytes without waiting, so ReadExactly is the two in turn. down_ gathers
 * the signs of a lost line and stays set until the next successful Open. Report must directly
 * follow the failed call, because it picks up the last error number that the call left.
 */
#include "serial/SerialLink.h"

#include "serial/mdlAPIErr.h"
#include "serial/mdlLog.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

using namespace win;

SerialReporter SysLogReporter() {
    return [](int32_t number, const QString& text, const QString& routine) { ReportError(number, text, routine, 0); };
}

// ---- WakeUp -----------------------------------------------------------------------------

WakeUp::WakeUp() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeUp::~WakeUp() {
    if (fd_ >= 0) ::close(fd_);
}

void WakeUp::Signal() const {
    const uint64_t one = 1;
    // The eventfd adds up the writes, so several signals before a Clear count as one wake-up. A
    // write refused at the full counter loses nothing: the descriptor is readable already.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

void WakeUp::Clear() const {
    uint64_t count = 0;
    // Reading takes the whole count and sets it to zero; with nothing signalled, EFD_NONBLOCK
    // makes the read fail at once instead of blocking.
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

bool WakeUp::Signalled() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// ---- SerialLink -------------------------------------------------------------------------

namespace {

int MsUntil(SerialLink::Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SerialLink::Clock::now()).count();
    // The cast drops the fraction, so one is added: 1.7 ms left gives 2, and that sleep does not
    // end short of the deadline. The 24-hour cap keeps the value within an int; WaitFor's loop
    // sleeps on after it.
    return static_cast<int>(std::clamp<long long>(left + (left > 0 ? 1 : 0), 0, 24ll * 3600 * 1000));
}

}  // namespace

SerialLink::SerialLink(SerialReporter report, int wakeFd) : report_(std::move(report)), wakeFd_(wakeFd) {}

SerialLink::~SerialLink() { Close(); }

void SerialLink::Report(const QString& routine) {
    FetchLastAPIError();
    if (LastAPIErrorNumber() != 0 && report_) report_(LastAPIErrorNumber(), LastAPIErrorText(), routine);
}

bool SerialLink::Open(int comNumber) { return Open(QStringLiteral("COM") + QString::number(comNumber)); }

bool SerialLink::Open(const QString& nameOrPath) {
    Close();
    static const QRegularExpression digit(QStringLiteral("^[0-9]$"));
    // A lone digit becomes a COM name, so " 3 " gives COM3; "12" passes unchanged, whereas
    // Open(12) has already made COM12.
    const QString name = digit.match(nameOrPath.trimmed()).hasMatch() ? QStringLiteral("COM") + nameOrPath.trimmed()
                                                                       : nameOrPath;
    handle_ = CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    if (handle_ == INVALID_HANDLE_VALUE) {
        Report(QStringLiteral("G_CommOpen()のCreateFile()"));
        return false;
    }
    down_ = false;
    // The set-up of every port of this program: buffers, purge, 9600,n,8,1, time-outs, RTS.
    SetupComm(handle_, 1024, 1024);
    PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR);
    DCB dcb{};
    GetCommState(handle_, &dcb);
    BuildCommDCB(QStringLiteral("9600,n,8,1"), &dcb);
    if (!SetCommState(handle_, &dcb)) Report(QStringLiteral("G_SetCommState()のSetCommState"));
    COMMTIMEOUTS t;
    t.ReadIntervalTimeout = MAXDWORD;   // reads take what is there; waits are WaitFor's
    // A write of 50 bytes may take 2 * 50 + 100 = 200 ms.
    t.WriteTotalTimeoutMultiplier = 2;  // a byte takes about 1 ms at 9600 baud
    t.WriteTotalTimeoutConstant = 100;
    SetCommTimeouts(handle_, &t);
    EscapeCommFunction(handle_, SETRTS);
    return true;
}

void SerialLink::Close() {
    if (!IsOpen()) return;
    if (!CloseHandle(handle_)) Report(QStringLiteral("G_CommClose()のCloseHandle(G_CommHandle)"));
    // The handle is given up even when closing failed, so a second Close does nothing.
    handle_ = INVALID_HANDLE_VALUE;
}

int SerialLink::Descriptor() const { return IsOpen() ? GetCommDescriptor(handle_) : -1; }

int32_t SerialLink::Available() {
    DWORD errors = 0;
    COMSTAT stat;
    if (!ClearCommError(handle_, &errors, &stat)) {
        down_ = true;
        Report(QStringLiteral("G_GetReceiveLength()のClearCommError"));
        return -1;
    }
    // The cap keeps a huge count from turning negative and looking like a failure.
    return static_cast<int32_t>(std::min<DWORD>(stat.cbInQue, INT32_MAX));
}

SerialLink::WaitResult SerialLink::WaitFor(size_t count, Clock::time_point deadline) {
    for (;;) {
        const int32_t waiting =
            WaitForInput(handle_, static_cast<DWORD>(count), static_cast<DWORD>(MsUntil(deadline)), wakeFd_);
        if (waiting < 0) {
            down_ = true;
            return WaitResult::LineDown;
        }
        // Bytes are tested first, so enough of them win over a wake-up or a passed deadline.
        if (static_cast<size_t>(waiting) >= count) return WaitResult::Ready;
        if (wakeFd_ >= 0) {
            pollfd p{wakeFd_, POLLIN, 0};
            // A short count does not say what ended the sleep, so the descriptor is asked again.
            // It stays signalled: until a Clear, the next wait that finds too few bytes returns
            // Woken too.
            if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) return WaitResult::Woken;
        }
        if (Clock::now() >= deadline) return WaitResult::TimedOut;
    }
}

int SerialLink::Read(std::span<uint8_t> buffer) {
    if (buffer.empty()) return 0;
    DWORD got = 0;
    // The link's read time-outs (interval MAXDWORD, no totals) return at once with what is there.
    const bool ok = ReadFile(handle_, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
    if (!ok) {
        // Tested before Report, whose reporter may change the last error number; other errors
        // leave down_ as it was.
        down_ = GetLastError() == ERROR_GEN_FAILURE || down_;
        Report(QStringLiteral("G_RcvMsgByte()のClearCommError2"));
        return -1;
    }
    return static_cast<int>(got);
}

SerialLink::WaitResult SerialLink::ReadExactly(std::span<uint8_t> buffer, Clock::time_point deadline) {
    const WaitResult r = WaitFor(buffer.size(), deadline);
    if (r != WaitResult::Ready) return r;
    return Read(buffer) == static_cast<int>(buffer.size()) ? WaitResult::Ready : WaitResult::LineDown;
}

bool SerialLink::Write(std::span<const uint8_t> bytes) {
    DWORD written = 0;
    if (WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return true;
    down_ = GetLastError() == ERROR_GEN_FAILURE || down_;
    Report(QStringLiteral("G_SendMsgByte()のClearCommError2"));
    return false;
}

bool SerialLink::Cts() {
    DWORD status = 0;
    if (!GetCommModemStatus(handle_, &status)) {
        Report(QStringLiteral("G_GetCommModemStatus()のGetCommModemStatus"));
        return false;
    }
    return (status & MS_CTS_ON) != 0;
}

bool SerialLink::SetRts(bool on) { return EscapeCommFunction(handle_, on ? SETRTS : CLRRTS); }

bool SerialLink::LineDown() {
    if (!down_ && (!IsOpen() || CommLineDown(handle_))) down_ = true;
    return down_;
}
