/*
 * Opens, reads, writes and waits on serial ports, real or simulated, through one backend
 * interface. Open() turns a COM number or path into a backend; data calls go to that backend, and
 * their errors pass through Report(), which tells the reporter once per routine and number. Waits
 * loop: check for a drop, count the waiting bytes, sleep, check again, so a sleep that ends early
 * costs only another pass. Poll events are handed to the backend, and LineDown() combines its
 * answer with the sticky failed_ flag, which the next Open() clears.
 */
#include "serial/SerialLink.h"

#include "serial/PortMap.h"
#include "serial/SimulatedPort.h"
#include "serial/LinkBackend.h"
#include "serial/SystemErrorTexts.h"
#include "serial/SystemLog.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- WakeUp -----------------------------------------------------------------------------

WakeUp::WakeUp() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeUp::~WakeUp() {
    if (fd_ >= 0) ::close(fd_);
}

// Adds one to the eventfd counter. If the counter is full the non-blocking write fails, but the
// descriptor is readable then anyway, so the result can be ignored.
void WakeUp::Signal() const {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

// One read takes the whole counter back to zero, so three Signal() calls need one Clear(). With
// nothing pending the read returns at once instead of blocking.
void WakeUp::Clear() const {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

bool WakeUp::Signalled() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// ---- opening ----------------------------------------------------------------------------

namespace {

// A byte on the line at 9600 baud, 10 bits.
constexpr std::chrono::nanoseconds kByteTime{1041667};
// A device in this process that tells nothing about its next byte is looked at this often.
constexpr int kUnknownDueMs = 50;

// Report() compares its routine with this text to recognise a failed open, which changes the error
// number lookup and adds the explanation of the port.
const QString kOpenRoutine = QStringLiteral("G_CommOpen()のCreateFile()");

// Milliseconds for poll(): -1 for no deadline, 0 once it has passed. The cast drops fractions, so
// one is added: 2.4 ms left gives 3. Less than 1 ms left counts as passed. The cap of one day
// keeps the value within int; the callers loop and work out the rest again.
int MsUntil(SerialLink::Clock::time_point deadline) {
    if (deadline == SerialLink::Clock::time_point::max()) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SerialLink::Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left + (left > 0 ? 1 : 0), 0, 24ll * 3600 * 1000));
}

// Opens what stands behind path: a registered device, else a terminal device node.
std::unique_ptr<LinkBackend> OpenBackend(const QString& path, int* err) {
    if (path.isEmpty()) {
        *err = ENOENT;
        return nullptr;
    }
    // Simulated names are looked up first, so a registered name wins over a device node of the
    // same path.
    if (const std::shared_ptr<SimulatedPeer> peer = FindSimulatedPort(path)) return OpenSimulated(peer, err);
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        *err = errno;
        return nullptr;
    }
    // stat() follows links, so a by-id link to a tty passes here. A regular file or folder is
    // reported as if no device were there.
    if (!S_ISCHR(st.st_mode)) {
        *err = ENOENT;
        return nullptr;
    }
    return OpenTerminal(native, err);
}

}  // namespace

namespace {

// 3 for "COM3", "com3:", "3"; -1 for a path.
int ComNumberOf(const QString& nameOrPath) {
    QString n = nameOrPath.trimmed();
    // Drops the four characters of the Windows device prefix, so \\.\COM3 gives 3.
    if (n.startsWith(QLatin1String("\\\\.\\"))) n = n.mid(4);
    static const QRegularExpression com(QStringLiteral("^(?:[Cc][Oo][Mm])?([0-9]{1,3}):?$"));
    const QRegularExpressionMatch m = com.match(n);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

}  // namespace

QString LinkDevicePath(const QString& nameOrPath) {
    const int number = ComNumberOf(nameOrPath);
    if (number < 0) return nameOrPath;
    // COM10 to COM999 are still read as COM names, but have no map entry: the empty path makes
    // Open() fail with ENOENT instead of trying a file called "COM12".
    return number <= 9 ? ComPortPath(number) : QString();
}

PortAccessCheck ProbeLink(const QString& nameOrPath) {
    const QString path = LinkDevicePath(nameOrPath);
    PortAccessCheck out;
    if (path.isEmpty()) {
        out.access = PortAccess::Missing;
        return out;
    }
    if (const std::shared_ptr<SimulatedPeer> peer = FindSimulatedPort(path)) {
        // A vanished device counts as missing even while a link still holds it.
        out.access = peer->Vanished() ? PortAccess::Missing : SimulatedHeld(peer.get()) ? PortAccess::Busy
                                                                                          : PortAccess::Usable;
        return out;
    }
    return CheckPortAccess(path);
}

QString PortAccessWord(PortAccess access) {
    switch (access) {
    case PortAccess::Usable: return QString();
    case PortAccess::NoPermission: return QStringLiteral("権限がありません");
    case PortAccess::Busy: return QStringLiteral("使用中");
    case PortAccess::Missing: return QStringLiteral("装置がありません");
    case PortAccess::Failed: break;
    }
    return QStringLiteral("開けません");
}

QString DeniedPortText(const QString& nameOrPath) {
    const int number = ComNumberOf(nameOrPath);
    // Explains a refusal (EACCES) whatever the port's present state; the caller must already know
    // that access was denied. The COM name is rebuilt from the number, so "com3:" appears as COM3.
    return OpenProblemText(EACCES, QFile::encodeName(LinkDevicePath(nameOrPath)),
                           number >= 0 ? QStringLiteral("COM") + QString::number(number) : QString());
}

void LogDeniedPort(int comNumber) {
    const int32_t number = SystemErrorNumber(EACCES, true);
    // Number, text and source are put together as Report() does for a refused open, so both give
    // the same entry.
    LogError({FailureKind::Serial, number, SystemErrorText(number) + DeniedPortText(comNumber), kOpenRoutine, 0});
}

QString OnlyDeniedPortsText(const std::vector<int16_t>& ports) {
    QString text = QStringLiteral("このユーザーが使える通信ポートがありません。");
    // arg() fills in only the short template before the explanation is appended, so a percent sign
    // in the explanation is left alone.
    for (const int16_t n : ports) text += QStringLiteral("\r\nCOM%1: ").arg(n) + DeniedPortText(n);
    return text;
}

// ---- SerialLink -------------------------------------------------------------------------

SerialLink::SerialLink(SerialReporter report, int wakeFd) : report_(std::move(report)), wakeFd_(wakeFd) {}

SerialLink::~SerialLink() { Close(); }

void SerialLink::Report(int err, const QString& routine) {
    const bool opening = routine == kOpenRoutine;
    const int32_t number = SystemErrorNumber(err, opening);
    // The pair is remembered even when no reporter is set. Close() keeps the set, so repeated
    // calls on a closed link stay quiet too; Open() empties it.
    if (number == 0 || !reported_.insert({routine, number}).second) return;
    const QString text = SystemErrorText(number) + (opening ? OpenProblemText(err, QFile::encodeName(path_), comName_) : QString());
    if (report_) report_(Failure{FailureKind::Serial, number, text, routine, 0});
}

bool SerialLink::Open(int comNumber) { return Open(QStringLiteral("COM") + QString::number(comNumber)); }

bool SerialLink::Open(const QString& nameOrPath) {
    // The old backend goes first, since its exclusive hold would stand in the way of opening the
    // same device again.
    Close();
    reported_.clear();
    failed_ = false;
    // path_ and comName_ must be set before OpenBackend() can fail, because Report() builds its
    // explanation from them.
    path_ = LinkDevicePath(nameOrPath);
    const int number = ComNumberOf(nameOrPath);
    comName_ = number >= 0 ? QStringLiteral("COM") + QString::number(number) : QString();
    int err = 0;
    backend_ = OpenBackend(path_, &err);
    openError_ = backend_ ? 0 : err;
    if (!backend_) Report(err, kOpenRoutine);
    return backend_ != nullptr;
}

bool SerialLink::Close() {
    if (!backend_) return true;
    backend_.reset();
    return true;
}

int SerialLink::Descriptor() const { return backend_ ? backend_->Descriptor() : -1; }

int32_t SerialLink::Available() {
    if (!backend_) {
        Report(EBADF, QStringLiteral("G_GetReceiveLength()のClearCommError"));
        return -1;
    }
    size_t count = 0;
    if (const int err = backend_->Waiting(&count); err != 0) {
        // From here LineDown() stays true until the next Open(), even if a later call would
        // succeed.
        failed_ = true;
        Report(err, QStringLiteral("G_GetReceiveLength()のClearCommError"));
        return -1;
    }
    return static_cast<int32_t>(std::min<size_t>(count, INT32_MAX));
}

bool SerialLink::Sleep(int ms) {
    if (ms == 0) return false;
    const int fd = backend_ ? backend_->Descriptor() : -1;
    if (fd < 0 && backend_) {  // a device in this process: until its next byte is due
        const int next = backend_->MsUntilInput();
        // At least 1 ms: a next byte due at 0 while too few are waiting would otherwise make
        // WaitFor() spin.
        const int due = next < 0 ? kUnknownDueMs : std::max(next, 1);
        ms = ms < 0 ? due : std::min(ms, due);
    }
    // poll() skips negative descriptors, so a simulated device or an absent wake-up needs no case
    // of its own.
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(p, 2, ms) <= 0) return false;
    if (fd >= 0 && p[0].revents) backend_->Polled(p[0].revents);
    return (p[1].revents & POLLIN) != 0;
}

bool SerialLink::SleepForBytes(size_t bytes, Clock::time_point deadline) {
    // A part is in: the rest is on the line, one byte a byte time. Sleep until the last but one
    // has come (a hang-up or the wake-up ends it early), then on readiness for the last.
    const auto due = std::min(deadline, Clock::now() + kByteTime * static_cast<int64_t>(bytes - 1));
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now());
    if (left.count() <= 0) return false;
    const int fd = backend_->Descriptor();
    // No events are asked for on the device, so arriving bytes do not end the sleep, while POLLHUP
    // and POLLERR are reported regardless. With 10 bytes wanted and 4 in, bytes is 6 and the sleep
    // about 5.2 ms.
    pollfd p[2] = {{fd, 0, 0}, {wakeFd_, POLLIN, 0}};
    const timespec ts{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
    if (::ppoll(p, 2, &ts, nullptr) <= 0) return false;
    if (fd >= 0 && p[0].revents) backend_->Polled(p[0].revents);
    return (p[1].revents & POLLIN) != 0;
}

// Bytes are counted before the deadline is checked, so a limit of 0 ms still returns Ready when
// enough are waiting. Woken leaves the wake-up descriptor readable; until its owner clears it, the
// next sleep ends at once.
SerialLink::WaitResult SerialLink::WaitFor(size_t count, Clock::time_point deadline) {
    for (;;) {
        if (LineDown()) return WaitResult::LineDown;
        const int32_t waiting = Available();
        if (waiting < 0) return WaitResult::LineDown;
        if (static_cast<size_t>(waiting) >= count) return WaitResult::Ready;
        // Asked again because counting the bytes may itself have revealed the drop. Enough bytes
        // counted in this pass still win over it.
        if (LineDown()) return WaitResult::LineDown;
        const int ms = MsUntil(deadline);
        if (ms == 0) return WaitResult::TimedOut;
        const size_t missing = count - static_cast<size_t>(waiting);
        // With one byte missing SleepForBytes() would have no time to sleep, so that byte is
        // awaited by readiness.
        const bool woken = waiting > 0 && missing > 1 && backend_->Descriptor() >= 0 ? SleepForBytes(missing, deadline)
                                                                                     : Sleep(ms);
        if (woken) return WaitResult::Woken;
    }
}

SerialLink::WaitResult SerialLink::WaitFor(size_t count, int ms) {
    return WaitFor(count, ms < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms));
}

int SerialLink::Read(std::span<uint8_t> buffer) {
    if (buffer.empty()) return 0;
    size_t got = 0;
    const int err = backend_ ? backend_->Read(buffer.data(), buffer.size(), &got) : EBADF;
    if (err != 0) {
        failed_ = true;
        Report(err, QStringLiteral("G_RcvMsgByte()のClearCommError2"));
        return -1;
    }
    return static_cast<int>(got);
}

SerialLink::WaitResult SerialLink::ReadExactly(std::span<uint8_t> buffer, Clock::time_point deadline) {
    const WaitResult r = WaitFor(buffer.size(), deadline);
    if (r != WaitResult::Ready) return r;
    // A read that comes up short after Ready is treated as a dropped line.
    return Read(buffer) == static_cast<int>(buffer.size()) ? WaitResult::Ready : WaitResult::LineDown;
}

bool SerialLink::Write(std::span<const uint8_t> bytes) {
    if (!backend_) {
        Report(EBADF, QStringLiteral("G_SendMsgByte()のClearCommError2"));
        return false;
    }
    // A byte takes about 1 ms at 9600 baud: 100 ms and 2 ms a byte for the whole frame.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(100 + 2 * static_cast<int64_t>(bytes.size()));
    size_t done = 0;
    // The backend may accept only part of the frame; done moves on and the rest is offered again.
    // For 10 bytes the limit is 120 ms. The wake-up descriptor is not watched, so a signal does
    // not cut a frame short.
    while (done < bytes.size()) {
        size_t written = 0;
        if (const int err = backend_->Write(bytes.data() + done, bytes.size() - done, &written); err != 0) {
            failed_ = true;
            Report(err, QStringLiteral("G_SendMsgByte()のClearCommError2"));
            return false;
        }
        done += written;
        if (done >= bytes.size()) break;
        const int ms = MsUntil(deadline);
        if (ms == 0) {
            // A timeout does not set failed_, so the link stays usable, though part of the frame
            // may already have gone out.
            Report(ETIMEDOUT, QStringLiteral("G_SendMsgByte()のClearCommError2"));
            return false;
        }
        pollfd p{backend_->Descriptor(), POLLOUT, 0};
        if (p.fd >= 0 && ::poll(&p, 1, ms) > 0 && (p.revents & ~POLLOUT)) backend_->Polled(p.revents);
    }
    return true;
}

bool SerialLink::Cts() {
    bool on = false;
    const int err = backend_ ? backend_->Cts(&on) : EBADF;
    if (err != 0) {
        // A failed CTS query is reported but does not mark the line as down.
        Report(err, QStringLiteral("G_GetCommModemStatus()のGetCommModemStatus"));
        return false;
    }
    return on;
}

bool SerialLink::SetRts(bool on) { return backend_ && backend_->SetRts(on) == 0; }

bool SerialLink::LineDown() { return !backend_ || failed_ || backend_->Down(); }

// Links are checked in span order, so the earliest one with something to tell wins. Both the time
// limit and the wake-up give -1; the links' own wake-up descriptors are not watched.
int SerialLink::WaitAny(std::span<SerialLink* const> links, int ms, int wakeFd) {
    const auto deadline = ms < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Rebuilt on each pass, so revents start at zero and an interrupted poll() delivers no
        // stale events.
        std::vector<pollfd> fds;
        int sleepMs = MsUntil(deadline);
        for (size_t i = 0; i < links.size(); ++i) {
            SerialLink& l = *links[i];
            // A closed link returns here, which is why backend_ can be used below without a check.
            if (l.LineDown() || l.Available() != 0 || l.LineDown()) return static_cast<int>(i);
            if (const int fd = l.Descriptor(); fd >= 0) {
                fds.push_back({fd, POLLIN, 0});
            } else {
                const int next = l.backend_->MsUntilInput();
                const int due = next < 0 ? kUnknownDueMs : std::max(next, 1);
                sleepMs = sleepMs < 0 ? due : std::min(sleepMs, due);
            }
        }
        if (MsUntil(deadline) == 0) return -1;
        fds.push_back({wakeFd, POLLIN, 0});
        const int r = ::poll(fds.data(), fds.size(), sleepMs);
        if (r > 0 && (fds.back().revents & POLLIN)) return -1;
        // f counts only links with a descriptor, as the filling loop did. For a terminal, a
        // simulated port and a terminal, slots 0 and 1 belong to links 0 and 2, and the wake-up
        // comes last.
        for (size_t i = 0, f = 0; i < links.size(); ++i) {
            if (links[i]->Descriptor() < 0) continue;
            if (fds[f].revents) links[i]->backend_->Polled(fds[f].revents);
            ++f;
        }
    }
}
