/*
 * Carries out the Win32 serial port calls on top of a backend per port: a real serial device, a
 * pseudo terminal or a simulated device. Handles are plain numbers looked up in two shared tables,
 * one for ports and one for events, which have no lock of their own. A port holds at most one
 * pending read and one pending write, and no thread works on them in the background: they advance
 * only when a call such as ReadFile, GetOverlappedResult, ClearCommError or WaitForSingleObject
 * pumps them. The outcome goes into the caller's OVERLAPPED and its event is signalled, while
 * failures are told through a last error kept per thread.
 */
#include "platform/CommPort.h"

#include "platform/CommPortBackend.h"
#include "platform/PortAccess.h"
#include "platform/PortMap.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include <time.h>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace win {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// A read that has not ended yet. It points into the caller's buffer and OVERLAPPED, so both must
// stay alive until the read completes, is cancelled or its port is closed.
struct PendingRead {
    OVERLAPPED* ov = nullptr;
    uint8_t* buf = nullptr;
    DWORD count = 0;
    DWORD got = 0;
    // The deadline counts only when this is set; without it the read may wait for ever for its
    // bytes.
    bool timed = false;
    Clock::time_point deadline;
    // Longest allowed gap in milliseconds after the latest byte. It starts to count only once a
    // first byte has come, so it cannot end a read that has received nothing.
    DWORD interval = 0;  // 0: none
    Clock::time_point lastByte;
    // Ends the read as soon as it holds a byte, even when count asks for more.
    bool firstByteEnds = false;
};

// A write that the backend has not fully taken. done counts the bytes of data already handed over,
// so the next attempt continues from there.
struct PendingWrite {
    OVERLAPPED* ov = nullptr;
    // A copy of the caller's bytes: the buffer given to WriteFile may be reused while the write is
    // still pending.
    std::vector<uint8_t> data;
    size_t done = 0;
    bool timed = false;
    Clock::time_point deadline;
};

// What one port handle stands for. The DCB and time-outs are the values last accepted and are what
// the Get calls return.
struct Port {
    std::unique_ptr<detail::CommBackend> backend;
    // Identifies the device whatever name it was opened by; it stays in State::openKeys while the
    // handle is open, which makes a second open fail.
    QString key;
    // Zero marks a probe handle, which UsablePort refuses, so that apart from being closed it can
    // do next to nothing.
    DWORD access = 0;
    bool overlapped = false;
    DWORD mask = 0;
    DWORD inQueue = 4096;
    DWORD outQueue = 4096;
    DCB dcb;
    COMMTIMEOUTS timeouts;
    std::optional<PendingRead> read;
    std::optional<PendingWrite> write;
};

// A manual event stays signalled until it is reset; any other is reset by the WaitForSingleObject
// call that sees it signalled.
struct Event {
    bool manual = true;
    bool signalled = false;
};

// Ports and events draw their handles from the same counter, so a number never names one of each
// at the same time; CloseHandle relies on that when it looks among the events first.
struct State {
    std::map<HANDLE, std::unique_ptr<Port>> ports;
    std::map<HANDLE, Event> events;
    std::set<QString> openKeys;
    HANDLE next = 0x100;
};

State& S() {
    static State state;
    return state;
}

// Handles go up in steps of 4 from 0x100 (256, 260, 264) and start over near INT32_MAX. After such
// a restart, numbers still in use are skipped.
HANDLE NewHandle() {
    State& s = S();
    HANDLE h = s.next;
    s.next = s.next >= INT32_MAX - 8 ? 0x100 : s.next + 4;
    while (s.ports.count(h) || s.events.count(h)) h += 4;
    return h;
}

// Lets a call set the last error and return false in one statement.
bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// A port handle that can transfer; sets the last error otherwise.
Port* UsablePort(HANDLE h) {
    // The pointer returned is good only until the port is closed, so loops that wait look the port
    // up again on each round.
    auto it = S().ports.find(h);
    if (it == S().ports.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (it->second->access == 0) {  // a probe handle
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return it->second.get();
}

// An unknown event is ignored: the OVERLAPPED may have none, or its event may have been closed
// while the operation was pending.
void Signal(HANDLE event) {
    auto it = S().events.find(event);
    if (it != S().events.end()) it->second.signalled = true;
}

// The status replaces ERROR_IO_PENDING before the event is signalled, so whoever sees the event
// finds the result in place. The count is filled in for failed operations too.
void Complete(OVERLAPPED* ov, DWORD error, DWORD transferred) {
    ov->Internal = error;
    ov->InternalHigh = transferred;
    Signal(ov->hEvent);
}

// Total time is multiplier * count + constant: 2 ms a byte for 10 bytes plus 100 ms gives 120 ms.
// Both zero means no limit, told by *timed being false. The sum is made in 64 bits because large
// multipliers would overflow a DWORD.
Clock::time_point TotalDeadline(DWORD multiplier, DWORD constant, DWORD count, bool* timed) {
    uint64_t total = static_cast<uint64_t>(multiplier) * count + constant;
    *timed = total > 0;
    // Capped at a day, which keeps the addition to the clock far from overflow.
    total = std::min<uint64_t>(total, 24ull * 3600 * 1000);
    return Clock::now() + Ms(total);
}

// Moves what the backend has into the read's buffer and completes the read if one of its end
// conditions holds. Calling it without a pending read does nothing.
void PumpRead(Port& p) {
    if (!p.read) return;
    PendingRead& r = *p.read;
    size_t got = 0;
    // The backend is asked before the clock is looked at, so bytes already there at the deadline
    // still count.
    DWORD err = p.backend->Read(r.buf + r.got, r.count - r.got, &got);
    Clock::time_point now = Clock::now();
    if (got > 0) {
        r.got += static_cast<DWORD>(got);
        r.lastByte = now;
    }
    // A read whose time runs out ends with ERROR_SUCCESS and whatever it got, possibly 0 bytes;
    // only a backend error makes it fail. A read of 0 bytes is done at once.
    bool done = err != ERROR_SUCCESS || r.got >= r.count || (r.firstByteEnds && r.got > 0) ||
                (r.timed && now >= r.deadline) ||
                (r.interval > 0 && r.got > 0 && now - r.lastByte >= Ms(r.interval));
    if (!done) return;
    // Copied out first, because r refers to the object that reset() destroys. The slot is emptied
    // before the completion is announced, so the port can take a new read from then on.
    OVERLAPPED* ov = r.ov;
    DWORD n = r.got;
    p.read.reset();
    Complete(ov, err, n);
}

// Offers the rest of the data to the backend, which may take only a part. The write ends when all
// is taken, on an error or at its deadline.
void PumpWrite(Port& p) {
    if (!p.write) return;
    PendingWrite& w = *p.write;
    size_t n = 0;
    DWORD err = ERROR_SUCCESS;
    // An empty write never reaches the backend and succeeds straight away. Below, completeness is
    // tested before the deadline, so a write that finishes late is still a success; unlike a read,
    // an incomplete one fails with ERROR_COUNTER_TIMEOUT.
    if (w.done < w.data.size()) err = p.backend->Write(w.data.data() + w.done, w.data.size() - w.done, &n);
    w.done += n;
    DWORD result;
    if (err != ERROR_SUCCESS)
        result = err;
    else if (w.done >= w.data.size())
        result = ERROR_SUCCESS;
    else if (w.timed && Clock::now() >= w.deadline)
        result = ERROR_COUNTER_TIMEOUT;
    else
        return;
    OVERLAPPED* ov = w.ov;
    DWORD done = static_cast<DWORD>(w.done);
    p.write.reset();
    Complete(ov, result, done);
}

// Milliseconds until the pending operation must be looked at again; -1 when only bytes (or
// room for them) can end it.
int DueMs(const Port& p, bool write) {
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> due;
    // Keeps the earlier of the times seen so far, as a read can have both a total deadline and a
    // byte gap.
    auto sooner = [&due](Clock::time_point t) { due = due ? std::min(*due, t) : t; };
    if (write && p.write && p.write->timed) sooner(p.write->deadline);
    if (!write && p.read) {
        if (p.read->timed) sooner(p.read->deadline);
        if (p.read->interval > 0 && p.read->got > 0) sooner(p.read->lastByte + Ms(p.read->interval));
    }
    if (!due) return -1;
    if (*due <= now) return 0;
    // The cast drops the fraction, so 1 is added to avoid waking before the time is reached: 2.3
    // ms becomes 3.
    const auto ms = std::chrono::duration_cast<Ms>(*due - now).count() + 1;
    return static_cast<int>(std::min<long long>(ms, INT32_MAX));
}

// Milliseconds left until deadline, rounded up (-1: none; 0 once it has passed).
int LeftMs(std::optional<Clock::time_point> deadline) {
    if (!deadline) return -1;
    // Counted in microseconds so that rounding up is exact: 2300 us gives 3 ms and 2000 us gives 2
    // ms. Rounding down would give 0, which callers take as passed, too early.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(*deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return static_cast<int>(std::min<long long>((left + 999) / 1000, INT32_MAX));
}

// INFINITE becomes no deadline at all; other limits are cut to a day.
std::optional<Clock::time_point> DeadlineIn(DWORD ms) {
    if (ms == INFINITE) return std::nullopt;
    return Clock::now() + Ms(std::min<DWORD>(ms, 24u * 3600 * 1000));
}

// Drives the operation of ov on port h until it is done, limitMs have passed or wakeFd (when
// not -1) is readable (*woken). True when it is no longer pending.
bool DriveOperation(HANDLE h, OVERLAPPED* ov, DWORD limitMs, int wakeFd = -1, bool* woken = nullptr) {
    // The limit bounds this wait only. The operation stays pending when it passes, and its own
    // time-outs are kept in the pending record.
    const std::optional<Clock::time_point> limit = DeadlineIn(limitMs);
    if (woken) *woken = false;
    for (;;) {
        auto it = S().ports.find(h);
        // With the port gone or the operation no longer in its slots, only the status in ov can
        // tell whether it has ended.
        if (it == S().ports.end()) return ov->Internal != ERROR_IO_PENDING;
        Port& p = *it->second;
        bool isRead = p.read && p.read->ov == ov;
        bool isWrite = p.write && p.write->ov == ov;
        if (!isRead && !isWrite) return ov->Internal != ERROR_IO_PENDING;
        if (isRead) PumpRead(p);
        else PumpWrite(p);
        if (ov->Internal != ERROR_IO_PENDING) return true;
        int sleep = DueMs(p, isWrite);
        const int left = LeftMs(limit);
        // Checked after the pump, so a limit of 0 still makes one attempt; GetOverlappedResult
        // without waiting depends on this.
        if (left == 0) return false;
        // A sleep of -1 means no time of its own, so the limit then replaces it instead of being
        // compared with it.
        if (left > 0) sleep = sleep < 0 ? left : std::min(sleep, left);
        // A due time that passed just after the pump would give a sleep of 0; 1 ms is used, and
        // the next pump then ends the operation.
        if (p.backend->Wait(sleep == 0 ? 1 : sleep, isWrite, wakeFd)) {
            if (woken) *woken = true;
            return false;
        }
    }
}

// "COM3", "com3:", "\\.\COM3" -> the mapped device path; anything else is a path.
std::optional<QString> ResolveName(const QString& name) {
    QString n = name.trimmed();
    // Strips the four characters of the device prefix. Only the test for a COM name uses the
    // stripped text; any other name is returned as it was given.
    if (n.startsWith(QLatin1String("\\\\.\\"))) n = n.mid(4);
    static const QRegularExpression com(QStringLiteral("^[Cc][Oo][Mm]([0-9]{1,3}):?$"));
    QRegularExpressionMatch m = com.match(n);
    if (!m.hasMatch()) return name;
    int number = m.captured(1).toInt();
    // Only numbers up to 9 are mapped, so COM12 is recognised as a port name but yields nullopt,
    // which CreateFile reports as file not found.
    QString path = number <= 9 ? ComPortPath(number) : QString();
    if (path.isEmpty()) return std::nullopt;
    return path;
}

// Time one character takes on the line.
int64_t ByteTimeUs(const DCB& d) {
    // Start bit, data bits, parity bit and stop bits, with 1.5 stop bits counted as 2. At 9600
    // baud with 8 data bits, no parity and 1 stop bit that is 10 bits, or 1041 us. The floor of
    // 110 baud also prevents a division by zero.
    const int64_t bits = 1 + (d.ByteSize ? d.ByteSize : 8) + (d.Parity != NOPARITY ? 1 : 0) +
                         (d.StopBits == ONESTOPBIT ? 1 : 2);
    return std::max<int64_t>(1, bits * 1000000 / std::max<DWORD>(d.BaudRate, 110));
}

// What GetCommState reports until SetCommState succeeds; CreateFile stores it in the port without
// passing it to Apply.
DCB DefaultDcb() {
    DCB d;
    d.BaudRate = 9600;
    d.fBinary = true;
    d.fDtrControl = DTR_CONTROL_ENABLE;
    d.fRtsControl = RTS_CONTROL_ENABLE;
    d.ByteSize = 8;
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    d.XonLim = 2048;
    d.XoffLim = 512;
    return d;
}

// ---- mode text -------------------------------------------------------------------------

std::optional<DWORD> ParseBaud(const QString& t) {
    // At most seven digits, so the conversion to a number cannot overflow.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,7}$"));
    if (!digits.match(t).hasMatch()) return std::nullopt;
    DWORD v = t.toUInt();
    switch (v) {  // the old two-digit abbreviations
    case 11: return 110;
    case 15: return 150;
    case 30: return 300;
    case 60: return 600;
    case 12: return 1200;
    case 24: return 2400;
    case 48: return 4800;
    case 96: return 9600;
    case 19: return 19200;
    default: break;
    }
    // The abbreviations have been handled above, so other small numbers such as 38 are refused
    // here.
    if (v < 110 || v > 4000000) return std::nullopt;
    return v;
}

std::optional<uint8_t> ParseParity(const QString& t) {
    if (t.size() != 1) return std::nullopt;
    switch (t.at(0).toLower().unicode()) {
    case 'n': return NOPARITY;
    case 'o': return ODDPARITY;
    case 'e': return EVENPARITY;
    case 'm': return MARKPARITY;
    case 's': return SPACEPARITY;
    default: return std::nullopt;
    }
}

std::optional<uint8_t> ParseData(const QString& t) {
    if (t.size() != 1 || t.at(0) < QLatin1Char('5') || t.at(0) > QLatin1Char('8')) return std::nullopt;
    return static_cast<uint8_t>(t.at(0).unicode() - '0');
}

// Only the spelling is checked; whether the stop bits fit the data bits is decided in
// SetCommState.
std::optional<uint8_t> ParseStop(const QString& t) {
    if (t == QLatin1String("1")) return ONESTOPBIT;
    if (t == QLatin1String("1.5")) return ONE5STOPBITS;
    if (t == QLatin1String("2")) return TWOSTOPBITS;
    return std::nullopt;
}

std::optional<bool> ParseOnOff(const QString& t) {
    if (t.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) return false;
    return std::nullopt;
}

// Reads the form "baud=9600 parity=N data=8 stop=1". Fields that are not named keep the value d
// came with, and a repeated key takes its last value. On failure d may be half changed, which is
// why BuildCommDCB passes a copy.
bool ParseKeyForm(const QString& text, DCB& d) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList tokens = text.split(blanks, Qt::SkipEmptyParts);
    for (const QString& token : tokens) {
        int eq = token.indexOf(QLatin1Char('='));
        // Key and value must both be there and touch the sign: "baud = 9600" falls into three
        // tokens and fails on the first.
        if (eq <= 0 || eq == token.size() - 1) return false;
        const QString key = token.left(eq).toLower();
        const QString value = token.mid(eq + 1);
        if (key == QLatin1String("baud")) {
            auto v = ParseBaud(value);
            if (!v) return false;
            d.BaudRate = *v;
        } else if (key == QLatin1String("parity")) {
            auto v = ParseParity(value);
            if (!v) return false;
            d.Parity = *v;
            d.fParity = *v != NOPARITY;
        } else if (key == QLatin1String("data")) {
            auto v = ParseData(value);
            if (!v) return false;
            d.ByteSize = *v;
        } else if (key == QLatin1String("stop")) {
            auto v = ParseStop(value);
            if (!v) return false;
            d.StopBits = *v;
        } else if (key == QLatin1String("dtr") || key == QLatin1String("rts")) {
            // The numbers are the DCB's control codes: 0 off, 1 on, 2 handshake and 3 toggle, the
            // last being accepted for rts only.
            const QString v = value.toLower();
            uint8_t control;
            if (v == QLatin1String("on")) control = 1;
            else if (v == QLatin1String("off")) control = 0;
            else if (v == QLatin1String("hs")) control = 2;
            else if (v == QLatin1String("tg") && key == QLatin1String("rts")) control = 3;
            else return false;
            (key == QLatin1String("dtr") ? d.fDtrControl : d.fRtsControl) = control;
        } else {
            // The remaining keys all take on or off, so the value is checked before the key; an
            // unknown key fails either way.
            auto v = ParseOnOff(value);
            if (!v) return false;
            // One key switches XON/XOFF flow control in both directions.
            if (key == QLatin1String("xon")) d.fOutX = d.fInX = *v;
            else if (key == QLatin1String("odsr")) d.fOutxDsrFlow = *v;
            else if (key == QLatin1String("octs")) d.fOutxCtsFlow = *v;
            else if (key == QLatin1String("idsr")) d.fDsrSensitivity = *v;
            else if (key != QLatin1String("to")) return false;  // time-outs are not in a DCB
        }
    }
    d.fBinary = true;
    return !tokens.isEmpty();
}

// Reads the form "9600,n,8,1,x", separated by commas or blanks, where trailing fields may be left
// out. Nothing is written to d until every field has been accepted.
bool ParsePositionalForm(const QString& text, DCB& d) {
    static const QRegularExpression separators(QStringLiteral("\\s*,\\s*|\\s+"));
    // Empty parts are kept, so that "9600,,8" is refused below instead of being read as two
    // fields.
    const QStringList f = text.split(separators);
    if (f.isEmpty() || f.size() > 5) return false;
    for (const QString& field : f)
        if (field.isEmpty()) return false;
    auto baud = ParseBaud(f[0]);
    if (!baud) return false;
    // Fields left out mean even parity and 7 data bits, with 1 stop bit, or 2 at 110 baud. "9600"
    // alone is thus 9600 baud, even parity, 7 data bits, 1 stop bit, and "11" gives 110 baud with
    // 2 stop bits.
    std::optional<uint8_t> parity = EVENPARITY, data = uint8_t{7};
    std::optional<uint8_t> stop = *baud == 110 ? TWOSTOPBITS : ONESTOPBIT;
    if (f.size() > 1) parity = ParseParity(f[1]);
    if (f.size() > 2) data = ParseData(f[2]);
    if (f.size() > 3) stop = ParseStop(f[3]);
    if (!parity || !data || !stop) return false;
    QChar handshake;
    if (f.size() > 4) {
        if (f[4].size() != 1) return false;
        handshake = f[4].at(0).toLower();
        if (handshake != QLatin1Char('x') && handshake != QLatin1Char('p')) return false;
    }
    d.BaudRate = *baud;
    d.Parity = *parity;
    d.fParity = *parity != NOPARITY;
    d.ByteSize = *data;
    d.StopBits = *stop;
    d.fBinary = true;
    // Without a fifth field both are false, so flow control left in the caller's DCB is switched
    // off; x selects XON/XOFF, p the CTS/DSR and DTR/RTS handshake.
    const bool x = handshake == QLatin1Char('x'), p = handshake == QLatin1Char('p');
    d.fOutX = d.fInX = x;
    d.fOutxCtsFlow = d.fOutxDsrFlow = p;
    d.fDtrControl = p ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
    d.fRtsControl = p ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    return true;
}

}  // namespace

namespace {
// One per thread, so a failure in one thread does not overwrite the error another is about to
// read.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

// Calls set this when they fail but do not reset it when they succeed, so it has a meaning only
// right after a failure.
DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }

DWORD ErrorFromErrno(int err, bool opening) {
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case ENXIO:
    // During an open these mean there is no such device; later on they mean that a device in use
    // has gone.
    case ENODEV: return opening ? ERROR_FILE_NOT_FOUND : ERROR_GEN_FAILURE;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    // A busy port gives the same error as one without permission, just as CreateFile does for a
    // port already open in this process.
    case EWOULDBLOCK: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL:
    case ERANGE: return ERROR_INVALID_PARAMETER;
    case ENOTTY:
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_INVALID_FUNCTION;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ETIMEDOUT: return ERROR_COUNTER_TIMEOUT;
    default: return ERROR_IO_DEVICE;
    }
}

// Opens a port for one user only: sharing, creating and other access rights are refused. An access
// of 0 makes a probe handle, which takes the device's key like any other and so has to be closed
// before a real open.
HANDLE CreateFile(const QString& name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    ForgetOpenProblem();  // a probe's unreported failure is not this open's
    if (share != 0 || disposition != OPEN_EXISTING || (access & ~(GENERIC_READ | GENERIC_WRITE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::optional<QString> path = ResolveName(name);
    if (!path || path->isEmpty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto port = std::make_unique<Port>();
    // A simulated port registered under the path wins over a device file. Its "sim:" key cannot
    // match a resolved device path.
    if (auto peer = FindSimulatedPort(*path)) {
        port->key = QStringLiteral("sim:") + *path;
        port->backend = detail::MakeSimulatedBackend(std::move(peer));
    } else {
        const QByteArray native = QFile::encodeName(*path);
        struct stat st {};
        if (::stat(native.constData(), &st) != 0) {
            SetLastError(ErrorFromErrno(errno, true));
            return INVALID_HANDLE_VALUE;
        }
        // Only character devices can be ports; a regular file or a folder is reported as not
        // found.
        if (!S_ISCHR(st.st_mode)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        // Links are resolved so that two names of one device give the same key. If that fails, the
        // path itself serves as the key.
        char* real = ::realpath(native.constData(), nullptr);
        port->key = real ? QFile::decodeName(real) : *path;
        std::free(real);
        const unsigned major = ::major(st.st_rdev);
        const bool pty = major >= 136 && major <= 143;  // Unix98 pty slaves
        port->backend = pty ? detail::MakePtyBackend(native) : detail::MakeSerialBackend(native);
    }
    // Tested before Open, so a second open in this process does not touch the device that is in
    // use.
    if (S().openKeys.count(port->key)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    DWORD err = port->backend->Open(access == 0);
    if (err != ERROR_SUCCESS) {
        SetLastError(err);
        return INVALID_HANDLE_VALUE;
    }
    port->access = access;
    port->overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
    port->dcb = DefaultDcb();
    HANDLE h = NewHandle();
    // Registered only after the backend has opened: a failed open leaves no key behind that would
    // block the next try.
    S().openKeys.insert(port->key);
    S().ports.emplace(h, std::move(port));
    return h;
}

// Closes events and ports alike. It does not go through UsablePort, as probe handles must be
// closable too.
bool CloseHandle(HANDLE handle) {
    State& s = S();
    if (auto it = s.events.find(handle); it != s.events.end()) {
        s.events.erase(it);
        return true;
    }
    auto it = s.ports.find(handle);
    if (it == s.ports.end()) return Fail(ERROR_INVALID_HANDLE);
    std::unique_ptr<Port> port = std::move(it->second);
    s.ports.erase(it);
    s.openKeys.erase(port->key);
    // Pending operations are completed as aborted with the bytes they had moved, so their
    // OVERLAPPEDs must still exist here. The port is already out of the tables by then.
    if (port->read) Complete(port->read->ov, ERROR_OPERATION_ABORTED, port->read->got);
    if (port->write) Complete(port->write->ov, ERROR_OPERATION_ABORTED, static_cast<DWORD>(port->write->done));
    port->backend->Close();
    return true;
}

bool SetCommMask(HANDLE h, DWORD mask) {
    Port* p = UsablePort(h);
    if (!p) return false;
    // Bits above 0x1FFF are refused and leave the former mask in place.
    if (mask & ~0x1FFFu) return Fail(ERROR_INVALID_PARAMETER);
    p->mask = mask;
    return true;
}

bool GetCommMask(HANDLE h, DWORD* mask) {
    Port* p = UsablePort(h);
    if (!p) return false;
    if (!mask) return Fail(ERROR_INVALID_PARAMETER);
    *mask = p->mask;
    return true;
}

bool SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue) {
    Port* p = UsablePort(h);
    if (!p) return false;
    p->inQueue = inQueue;
    p->outQueue = outQueue;
    return true;
}

bool BuildCommDCB(const QString& definition, DCB* dcb) {
    if (!dcb) return Fail(ERROR_INVALID_PARAMETER);
    QString text = definition.trimmed();
    static const QRegularExpression device(QStringLiteral("^[Cc][Oo][Mm][0-9]{1,3}:\\s*"));
    // A leading device name is dropped, so "COM1: baud=9600" is read as "baud=9600".
    text.remove(device);
    // Parsing works on a copy: the caller's DCB stays as it was on failure, and fields the text
    // does not mention keep their values.
    DCB d = *dcb;
    bool ok = text.contains(QLatin1Char('=')) ? ParseKeyForm(text, d) : ParsePositionalForm(text, d);
    if (!ok) return Fail(ERROR_INVALID_PARAMETER);
    *dcb = d;
    return true;
}

bool SetCommState(HANDLE h, const DCB* dcb) {
    Port* p = UsablePort(h);
    if (!p) return false;
    // Two stop bits are refused with 5 data bits, and one and a half are accepted with 5 only.
    if (!dcb || dcb->BaudRate == 0 || dcb->ByteSize < 5 || dcb->ByteSize > 8 || dcb->Parity > SPACEPARITY ||
        dcb->StopBits > TWOSTOPBITS || (dcb->ByteSize == 5 && dcb->StopBits == TWOSTOPBITS) ||
        (dcb->ByteSize > 5 && dcb->StopBits == ONE5STOPBITS) || dcb->fDtrControl > 2 || dcb->fRtsControl > 3)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD err = p->backend->Apply(*dcb);
    if (err != ERROR_SUCCESS) return Fail(err);
    // Kept only once the backend has accepted it, since WaitForInput works out its sleeping times
    // from this DCB.
    p->dcb = *dcb;
    return true;
}

bool GetCommState(HANDLE h, DCB* dcb) {
    Port* p = UsablePort(h);
    if (!p) return false;
    if (!dcb) return Fail(ERROR_INVALID_PARAMETER);
    *dcb = p->dcb;
    return true;
}

bool SetCommTimeouts(HANDLE h, const COMMTIMEOUTS* timeouts) {
    Port* p = UsablePort(h);
    if (!p) return false;
    if (!timeouts) return Fail(ERROR_INVALID_PARAMETER);
    // Takes effect with the next ReadFile or WriteFile; an operation already pending keeps the
    // deadlines worked out when it started.
    p->timeouts = *timeouts;
    return true;
}

bool GetCommTimeouts(HANDLE h, COMMTIMEOUTS* timeouts) {
    Port* p = UsablePort(h);
    if (!p) return false;
    if (!timeouts) return Fail(ERROR_INVALID_PARAMETER);
    *timeouts = p->timeouts;
    return true;
}

bool PurgeComm(HANDLE h, DWORD flags) {
    Port* p = UsablePort(h);
    if (!p) return false;
    if (flags & ~0xFu) return Fail(ERROR_INVALID_PARAMETER);
    // The abort flags end the pending operation and report the bytes it had moved. This comes
    // before the clearing, so such an operation cannot take bytes afterwards.
    if ((flags & PURGE_RXABORT) && p->read) {
        OVERLAPPED* ov = p->read->ov;
        DWORD got = p->read->got;
        p->read.reset();
        Complete(ov, ERROR_OPERATION_ABORTED, got);
    }
    if ((flags & PURGE_TXABORT) && p->write) {
        OVERLAPPED* ov = p->write->ov;
        DWORD done = static_cast<DWORD>(p->write->done);
        p->write.reset();
        Complete(ov, ERROR_OPERATION_ABORTED, done);
    }
    DWORD err = p->backend->Purge((flags & PURGE_RXCLEAR) != 0, (flags & PURGE_TXCLEAR) != 0);
    if (err != ERROR_SUCCESS) return Fail(err);
    return true;
}

bool ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat) {
    Port* p = UsablePort(h);
    if (!p) return false;
    // Pending operations go first, so the counts below are what is left after a waiting read has
    // taken its share.
    PumpRead(*p);
    PumpWrite(*p);
    DWORD in = 0, out = 0;
    DWORD err = p->backend->InQueue(&in);
    if (err == ERROR_SUCCESS) err = p->backend->OutQueue(&out);
    if (err != ERROR_SUCCESS) return Fail(err);
    if (errors) *errors = 0;
    if (stat) {
        *stat = COMSTAT{};
        stat->cbInQue = in;
        // Adds the part of a pending write the backend has not taken yet: for 100 bytes of which
        // 60 were taken and 20 are still queued, the result is 20 + 40 = 60.
        stat->cbOutQue = out + (p->write ? static_cast<DWORD>(p->write->data.size() - p->write->done) : 0);
    }
    return true;
}

bool GetCommModemStatus(HANDLE h, DWORD* status) {
    Port* p = UsablePort(h);
    if (!p) return false;
    if (!status) return Fail(ERROR_INVALID_PARAMETER);
    DWORD bits = 0;
    DWORD err = p->backend->ModemStatus(&bits);
    if (err != ERROR_SUCCESS) return Fail(err);
    *status = bits;
    return true;
}

bool EscapeCommFunction(HANDLE h, DWORD function) {
    Port* p = UsablePort(h);
    if (!p) return false;
    if (function < SETXOFF || function > CLRBREAK || function == 7) return Fail(ERROR_INVALID_PARAMETER);
    DWORD err = p->backend->Escape(function);
    if (err != ERROR_SUCCESS) return Fail(err);
    return true;
}

// On a port opened without FILE_FLAG_OVERLAPPED this returns when the read has ended. On an
// overlapped one it may return false with ERROR_IO_PENDING, which means started, and buffer and ov
// must then outlive the read.
bool ReadFile(HANDLE h, void* buffer, DWORD count, DWORD* read, OVERLAPPED* ov) {
    Port* p = UsablePort(h);
    if (!p) return false;
    if ((!buffer && count > 0) || (p->overlapped && !ov)) return Fail(ERROR_INVALID_PARAMETER);
    if (p->read) return Fail(ERROR_BUSY);
    if (read) *read = 0;
    OVERLAPPED local;
    OVERLAPPED* o = ov ? ov : &local;
    // Reset before the start, so that a signal left from an earlier operation is not taken for the
    // end of this one.
    if (ov && ov->hEvent) {
        auto it = S().events.find(ov->hEvent);
        if (it != S().events.end()) it->second.signalled = false;
    }
    const COMMTIMEOUTS& t = p->timeouts;
    PendingRead r;
    r.ov = o;
    r.buf = static_cast<uint8_t*>(buffer);
    r.count = count;
    r.lastByte = Clock::now();
    // This combination asks for what is there now: the deadline set to the present below makes the
    // first pump end the read, even with 0 bytes.
    const bool immediate = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                           t.ReadTotalTimeoutConstant == 0;
    // This combination waits up to the constant for a first byte and then returns with what came
    // along with it.
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
        t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD) {
        r.firstByteEnds = true;
        r.timed = true;
        r.deadline = Clock::now() + Ms(t.ReadTotalTimeoutConstant);
    } else {
        // Otherwise the total time and the byte gap apply together. With all time-outs at 0
        // neither does, and the read lasts until count bytes have come or the line fails.
        r.deadline = TotalDeadline(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, count, &r.timed);
        if (t.ReadIntervalTimeout != MAXDWORD) r.interval = t.ReadIntervalTimeout;
    }
    if (immediate) {
        r.timed = true;
        r.deadline = Clock::now();
    }
    // Set before the first pump, since completion overwrites it and everything that waits takes
    // this value as still running.
    o->Internal = ERROR_IO_PENDING;
    o->InternalHigh = 0;
    p->read = r;
    PumpRead(*p);
    // The status is read through o because a finished pump has already emptied p->read.
    if (o->Internal == ERROR_IO_PENDING) {
        if (p->overlapped) return Fail(ERROR_IO_PENDING);
        DriveOperation(h, o, INFINITE);
    }
    if (read) *read = o->InternalHigh;
    return o->Internal == ERROR_SUCCESS ? true : Fail(o->Internal);
}

// Takes what is waiting with a single backend read, without time-outs or an OVERLAPPED, on
// overlapped ports too. It is refused while a read is pending, whose bytes it would otherwise
// take.
bool ReadWaiting(HANDLE h, void* buffer, DWORD count, DWORD* read) {
    Port* p = UsablePort(h);
    if (!p) return false;
    if (!buffer && count > 0) return Fail(ERROR_INVALID_PARAMETER);
    if (p->read) return Fail(ERROR_BUSY);
    size_t got = 0;
    const DWORD err = count > 0 ? p->backend->Read(static_cast<uint8_t*>(buffer), count, &got) : ERROR_SUCCESS;
    // Filled in on failure as well, so bytes read before an error are not lost to the caller.
    if (read) *read = static_cast<DWORD>(got);
    return err == ERROR_SUCCESS ? true : Fail(err);
}

// Follows the same course as ReadFile, but copies the data, so only ov has to outlive a pending
// write. Success means that the backend has taken all bytes, not that they have left the line.
bool WriteFile(HANDLE h, const void* data, DWORD count, DWORD* written, OVERLAPPED* ov) {
    Port* p = UsablePort(h);
    if (!p) return false;
    if ((!data && count > 0) || (p->overlapped && !ov)) return Fail(ERROR_INVALID_PARAMETER);
    if (p->write) return Fail(ERROR_BUSY);
    if (written) *written = 0;
    OVERLAPPED local;
    OVERLAPPED* o = ov ? ov : &local;
    if (ov && ov->hEvent) {
        auto it = S().events.find(ov->hEvent);
        if (it != S().events.end()) it->second.signalled = false;
    }
    PendingWrite w;
    w.ov = o;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    w.data.assign(bytes, bytes + count);
    w.deadline = TotalDeadline(p->timeouts.WriteTotalTimeoutMultiplier, p->timeouts.WriteTotalTimeoutConstant,
                               count, &w.timed);
    o->Internal = ERROR_IO_PENDING;
    o->InternalHigh = 0;
    p->write = std::move(w);
    PumpWrite(*p);
    if (o->Internal == ERROR_IO_PENDING) {
        if (p->overlapped) return Fail(ERROR_IO_PENDING);
        DriveOperation(h, o, INFINITE);
    }
    if (written) *written = o->InternalHigh;
    return o->Internal == ERROR_SUCCESS ? true : Fail(o->Internal);
}

bool GetOverlappedResult(HANDLE h, OVERLAPPED* ov, DWORD* transferred, bool wait) {
    if (!S().ports.count(h)) return Fail(ERROR_INVALID_HANDLE);
    if (!ov) return Fail(ERROR_INVALID_PARAMETER);
    // Without wait the limit is 0, which pumps the operation once and returns. Polling this call
    // is therefore enough to move an operation on.
    bool done = DriveOperation(h, ov, wait ? INFINITE : 0);
    if (!done || ov->Internal == ERROR_IO_PENDING) return Fail(ERROR_IO_INCOMPLETE);
    if (transferred) *transferred = ov->InternalHigh;  // also for a failed one
    return ov->Internal == ERROR_SUCCESS ? true : Fail(ov->Internal);
}

// Ends both pending operations with ERROR_OPERATION_ABORTED and the count they had reached. Each
// slot is emptied before its completion is announced.
bool CancelIo(HANDLE h) {
    Port* p = UsablePort(h);
    if (!p) return false;
    if (p->read) {
        OVERLAPPED* ov = p->read->ov;
        DWORD got = p->read->got;
        p->read.reset();
        Complete(ov, ERROR_OPERATION_ABORTED, got);
    }
    if (p->write) {
        OVERLAPPED* ov = p->write->ov;
        DWORD done = static_cast<DWORD>(p->write->done);
        p->write.reset();
        Complete(ov, ERROR_OPERATION_ABORTED, done);
    }
    return true;
}

HANDLE CreateEvent(bool manualReset, bool initialState) {
    HANDLE h = NewHandle();
    S().events.emplace(h, Event{manualReset, initialState});
    return h;
}

bool SetEvent(HANDLE event) {
    auto it = S().events.find(event);
    if (it == S().events.end()) return Fail(ERROR_INVALID_HANDLE);
    it->second.signalled = true;
    return true;
}

bool ResetEvent(HANDLE event) {
    auto it = S().events.find(event);
    if (it == S().events.end()) return Fail(ERROR_INVALID_HANDLE);
    it->second.signalled = false;
    return true;
}

// Waits by doing the work: it finds the pending operation tied to the event and drives it, as
// nothing else would signal the event meanwhile.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    State& s = S();
    if (!s.events.count(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // The operation that will signal this event, if one is pending.
    HANDLE opPort = 0;
    OVERLAPPED* op = nullptr;
    // Stops at the first match, with a port's read before its write, so a single wait drives one
    // operation.
    for (auto& [h, port] : s.ports) {
        if (port->read && port->read->ov->hEvent == handle) op = port->read->ov;
        else if (port->write && port->write->ov->hEvent == handle) op = port->write->ov;
        if (op) {
            opPort = h;
            break;
        }
    }
    if (op) DriveOperation(opPort, op, milliseconds);
    // The event is looked up again after the drive instead of keeping an iterator across it.
    auto it = s.events.find(handle);
    if (it == s.events.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (it->second.signalled) {
        // An automatic event is used up by this wait; the next one needs a new signal.
        if (!it->second.manual) it->second.signalled = false;
        return WAIT_OBJECT_0;
    }
    if (!op) {
        // Nothing in this thread can signal it any more.
        if (milliseconds == INFINITE) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        std::this_thread::sleep_for(Ms(milliseconds));
    }
    return WAIT_TIMEOUT;
}

// Returns how many bytes are waiting, without reading them, or -1 with the last error set. The
// count may be below minBytes when the time ran out or wakeFd became readable.
int32_t WaitForInput(HANDLE h, DWORD minBytes, DWORD maxMs, int wakeFd) {
    Port* p = UsablePort(h);
    if (!p) return -1;
    const std::optional<Clock::time_point> deadline = DeadlineIn(maxMs);
    bool late = false;    // all missing bytes were due by the end of the last sleep
    bool looked = false;  // the line was polled once
    bool woken = false;
    // A device with a descriptor is polled first: the poll returns at once when bytes wait, and
    // the count is asked once, after it.
    if (minBytes > 0 && p->backend->Descriptor() >= 0 && !p->backend->LineDown()) {
        looked = true;
        woken = p->backend->Wait(LeftMs(deadline), false, wakeFd);
    }
    for (;;) {
        DWORD n = 0;
        DWORD err = p->backend->InQueue(&n);
        // A line that is down is an error only while bytes are missing; enough bytes received
        // before the hang-up can still be read.
        if (err == ERROR_SUCCESS && n < minBytes && p->backend->LineDown()) err = ERROR_GEN_FAILURE;
        if (err != ERROR_SUCCESS) {
            SetLastError(err);
            return -1;
        }
        const int left = LeftMs(deadline);
        if (n >= minBytes || woken || (left == 0 && looked))
            return static_cast<int32_t>(std::min<DWORD>(n, INT32_MAX));
        looked = true;  // one look at the line even without time: it may have hung up
        if (n == 0) {
            woken = p->backend->Wait(left, false, wakeFd);  // wakes on the first byte
            continue;
        }
        // Bytes are waiting, so the device always looks readable: sleep for the time the missing
        // ones take on the line instead, with a little margin (on the wake-up and on a hang-up
        // only); bytes later than that are looked for every quarter of a byte time.
        const int64_t byteUs = ByteTimeUs(p->dcb);
        // For 10 bytes with 4 present at 1041 us each, the first sleep is 6 * 1041 + 130 = 6376
        // us. If some are still missing after that, it looks again every 260 us.
        int64_t waitUs = late ? byteUs / 4 : static_cast<int64_t>(minBytes - n) * byteUs + byteUs / 8;
        const int64_t leftUs =
            deadline ? std::chrono::duration_cast<std::chrono::microseconds>(*deadline - Clock::now()).count() : -1;
        // A sleep cut short by the deadline does not set late, since the missing bytes were not
        // all due by then. A leftUs of -1 means there is no deadline.
        if (leftUs >= 0 && waitUs >= leftUs) waitUs = std::max<int64_t>(leftUs, 0);  // to the deadline exactly
        else late = true;
        // The device is polled with no events requested, so only a hang-up or an error ends the
        // sleep and not the bytes already waiting. A negative descriptor, such as a wakeFd of -1,
        // is ignored by the poll.
        pollfd fds[2] = {{p->backend->Descriptor(), 0, 0}, {wakeFd, POLLIN, 0}};
        const timespec ts{static_cast<time_t>(waitUs / 1000000), static_cast<long>(waitUs % 1000000) * 1000};
        if (::ppoll(fds, 2, &ts, nullptr) > 0) {
            p->backend->Polled(fds[0].revents);
            if (fds[1].revents & POLLIN) return static_cast<int32_t>(std::min<DWORD>(n, INT32_MAX));
        }
    }
}

// A handle that cannot be used counts as down, so a caller's loop ends for a closed port as well.
bool CommLineDown(HANDLE h) {
    Port* p = UsablePort(h);
    return !p || p->backend->LineDown();
}

int GetCommDescriptor(HANDLE h) {
    Port* p = UsablePort(h);
    return p ? p->backend->Descriptor() : -1;
}

// Returns the index of the first port that needs attention, or -1 on time-out, wake-up or signal.
// Attention includes errors, a line that is down and an unusable handle, so the caller must be
// ready for a read that fails.
int WaitForAnyInput(const HANDLE* ports, size_t count, DWORD maxMs, int wakeFd) {
    const std::optional<Clock::time_point> deadline = DeadlineIn(maxMs);
    // One place more than there are ports: the last is for wakeFd.
    std::vector<pollfd> fds(count + 1);
    bool looked = false;  // the lines were polled once
    for (;;) {
        int sleep = LeftMs(deadline);
        for (size_t i = 0; i < count; ++i) {
            Port* p = UsablePort(ports[i]);
            DWORD n = 0;
            if (!p || p->backend->InQueue(&n) != ERROR_SUCCESS || n > 0 || p->backend->LineDown())
                return static_cast<int>(i);
            fds[i] = pollfd{p->backend->Descriptor(), POLLIN, 0};
            if (fds[i].fd < 0) {  // in-process: until its next byte is due
                const int due = p->backend->MsUntilInput();
                // With no byte in sight it looks again after 50 ms; otherwise it sleeps at least 1
                // ms, so that a byte due now does not make the loop spin.
                const int next = due < 0 ? 50 : std::max(due, 1);
                sleep = sleep < 0 ? next : std::min(sleep, next);
            }
        }
        // Comes after the scan, so bytes that arrived during the last sleep win over the time-out,
        // and a maxMs of 0 still polls the lines once.
        if (looked && LeftMs(deadline) == 0) return -1;
        looked = true;
        fds[count] = pollfd{wakeFd, POLLIN, 0};
        const int ready = ::poll(fds.data(), fds.size(), sleep);
        if (ready < 0) return -1;  // a signal: the caller looks at its flags
        if (fds[count].revents & POLLIN) return -1;
        // Hands the events to the backends, whose LineDown is asked again in the next round's
        // scan.
        for (size_t i = 0; i < count; ++i)
            if (fds[i].revents) S().ports.find(ports[i])->second->backend->Polled(fds[i].revents);
    }
}

// True means the operation has ended, well or not; its outcome is in the OVERLAPPED. After false
// it is still pending and may be waited for again or cancelled.
bool WaitForOperation(HANDLE port, OVERLAPPED* overlapped, DWORD milliseconds, int wakeFd) {
    if (!S().ports.count(port)) return Fail(ERROR_INVALID_HANDLE);
    if (!overlapped) return Fail(ERROR_INVALID_PARAMETER);
    bool woken = false;
    const bool done = DriveOperation(port, overlapped, milliseconds, wakeFd, &woken);
    if (done) return true;
    // The last error tells the two cases apart: ERROR_OPERATION_ABORTED when wakeFd ended the
    // wait, WAIT_TIMEOUT when the time ran out.
    return Fail(woken ? ERROR_OPERATION_ABORTED : WAIT_TIMEOUT);
}

}  // namespace win
