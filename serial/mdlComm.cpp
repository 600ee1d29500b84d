/*
 * Drives ten numbered serial ports through Windows-style calls from the port layer, keeping one
 * record per port. G_CommOpen fills the record with handle, events and hooks, the transfer and
 * settings calls work on it by index, and G_CommClose takes it down again. A rejected argument
 * mostly goes through NoCall, which wipes the last error, while a failed port call goes to Report,
 * which fetches the error and passes it once to the opener's reporter. Nothing here is locked, so
 * calls on one port must not overlap.
 */
#include "serial/mdlComm.h"

#include "serial/mdlAPIErr.h"
#include "serial/mdlLog.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <vector>

using namespace win;

namespace {

constexpr int kReadRetryLimit = 3;    // other errors of a pending read before it gives up

// The OVERLAPPED blocks live here and not on a caller's stack because a pending transfer keeps
// using its block. There is one per direction, so a port can have at most one read and one write
// under way.
struct CommPortState {
    int32_t handle = 0;
    int32_t readEvent = 0;
    int32_t writeEvent = 0;
    OVERLAPPED readOv;
    OVERLAPPED writeOv;
    CommHooks hooks;
    // Failures already reported since the last open ("routine:number"); a device that has
    // gone fails every call, and a poll loop must not raise a box per poll.
    QSet<QString> reported;
};

std::array<CommPortState, kCommPortCount> g_ports;

bool InRange(int16_t n) { return n >= 0 && n < kCommPortCount; }

// Both 0 (not used yet) and -1 (closed or failed to open) mean there is no open port.
bool IsHandle(int32_t h) { return h != 0 && h != -1; }

QString DeviceName(int16_t n) { return QStringLiteral("COM") + QString::number(n); }

// Invalid arguments: no port call made, nothing to report.
template <typename T>
T NoCall(T result) {
    // Without this, a caller asking for the last error after a refused argument would read the
    // number of some earlier, unrelated failure.
    ClearLastAPIError();
    return result;
}

// Must run straight after the failed call, since another system call could replace the thread's
// error. The key joins routine and number: PurgeComm failing with 5 on every poll is reported the
// first time only, while the same routine failing with 6 is reported again. Error number 0 is not
// reported.
void Report(int16_t n, const QString& routine) {
    FetchLastAPIError();
    const int32_t number = LastAPIErrorNumber();
    if (number == 0) return;
    const QString key = routine + QLatin1Char(':') + QString::number(number);
    if (InRange(n)) {
        if (g_ports[n].reported.contains(key)) return;
        g_ports[n].reported.insert(key);
        if (g_ports[n].hooks.report) g_ports[n].hooks.report(number, LastAPIErrorText(), routine);
    }
}

// Resets the port's error state after a failed transfer. What gets reported is a failure of
// ClearCommError itself, not the transfer error that led here. The index must already be checked.
void ClearErrors(int16_t n, const QString& routine) {
    DWORD errors = 0;
    COMSTAT stat;
    if (!ClearCommError(g_ports[n].handle, &errors, &stat)) Report(n, routine);
}

}  // namespace

int32_t G_CommHandle(int16_t n) { return InRange(n) ? g_ports[n].handle : 0; }
int32_t G_CommReadEvent(int16_t n) { return InRange(n) ? g_ports[n].readEvent : 0; }
int32_t G_CommWriteEvent(int16_t n) { return InRange(n) ? g_ports[n].writeEvent : 0; }

// Probes by opening the device without read or write access and closing it at once. A port this
// program holds is answered with 1 before that, so its handle is not overwritten.
int16_t G_CheckComm(int16_t n, const SerialReporter& report) {
    if (!InRange(n)) return -1;
    CommPortState& p = g_ports[n];
    if (IsHandle(p.handle)) return NoCall<int16_t>(1);
    p.handle = -1;
    p.handle = CreateFile(DeviceName(n), 0, 0, OPEN_EXISTING, 0);
    if (p.handle == -1) return -1;
    const bool closed = CloseHandle(p.handle);
    // Uses the reporter passed in, not the port's hooks, because hooks belong to an opened port.
    // The once-only filter of Report does not apply here.
    if (!closed) {
        FetchLastAPIError();
        if (LastAPIErrorNumber() != 0 && report)
            report(LastAPIErrorNumber(), LastAPIErrorText(), QStringLiteral("G_CheckComm()のCloseHandle()"));
    }
    // Forgotten even when the close failed, so that a later G_CommOpen does not take the probe for
    // an open port.
    p.handle = -1;
    return closed ? 0 : -1;
}

int16_t G_CommOpen(int16_t n, CommHooks hooks) {
    if (!InRange(n)) return NoCall<int16_t>(-1);
    CommPortState& p = g_ports[n];
    if (IsHandle(p.handle)) return NoCall<int16_t>(1);
    // Both the report history and the hooks are replaced before CreateFile, so that a failure of
    // this very open reaches the new opener. The early return of 1 above leaves the hooks of the
    // current opener alone.
    p.reported.clear();
    p.hooks = std::move(hooks);
    p.handle = -1;
    p.handle = CreateFile(DeviceName(n), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_FLAG_OVERLAPPED);
    if (p.handle == -1) {
        Report(n, QStringLiteral("G_CommOpen()のCreateFile()"));
        return -1;
    }
    // From here on failures are reported but do not undo the open: the result stays 0 once
    // CreateFile has succeeded.
    if (!SetCommMask(p.handle, EV_RXCHAR | EV_BREAK | EV_ERR)) Report(n, QStringLiteral("G_CommOpen()のSetCommMask()"));
    p.readEvent = CreateEvent(true, false);
    if (p.readEvent == 0) Report(n, QStringLiteral("G_CommOpen()のlngReadHandle=CreateEvent()"));
    // Starts from an empty block so that nothing of an earlier opening survives, then ties it to
    // the new event.
    p.readOv = OVERLAPPED{};
    p.readOv.hEvent = p.readEvent;
    p.writeEvent = CreateEvent(true, false);
    if (p.writeEvent == 0) Report(n, QStringLiteral("G_CommOpen()のlngWriteHandle=CreateEvent()"));
    p.writeOv = OVERLAPPED{};
    p.writeOv.hEvent = p.writeEvent;
    return 0;
}

// Releases the two events first and the port last. Failures on the way are reported without
// stopping the rest, and only the close of the port handle decides the result.
int16_t G_CommClose(int16_t n) {
    if (!InRange(n)) return NoCall<int16_t>(-1);
    CommPortState& p = g_ports[n];
    if (!IsHandle(p.handle)) return NoCall<int16_t>(0);  // nothing to close
    if (IsHandle(p.readEvent) && !CloseHandle(p.readEvent))
        Report(n, QStringLiteral("G_CommClose()のCloseHandle(lngReadHandle)"));
    // Zeroed whether or not the close worked, so a repeated G_CommClose does not close the same
    // event twice.
    p.readEvent = 0;
    if (IsHandle(p.writeEvent) && !CloseHandle(p.writeEvent))
        Report(n, QStringLiteral("G_CommClose()のCloseHandle(lngWriteHandle)"));
    p.writeEvent = 0;
    if (!SetCommMask(p.handle, 0)) Report(n, QStringLiteral("G_CommClose()のSetCommMask"));
    // When this fails the handle keeps its value: the port still counts as open, and G_CommClose
    // can be called again.
    if (CloseHandle(p.handle)) {
        p.handle = -1;
        return 0;
    }
    Report(n, QStringLiteral("G_CommClose()のCloseHandle(G_CommHandle)"));
    return -1;
}

int16_t G_SetCommBuf(int16_t n, int32_t outputSize, int32_t inputSize) {
    if (!InRange(n)) return NoCall<int16_t>(-1);
    // SetupComm takes the input size first, the reverse of this function's parameters.
    if (!SetupComm(g_ports[n].handle, static_cast<DWORD>(inputSize), static_cast<DWORD>(outputSize))) {
        Report(n, QStringLiteral("G_SetCommBuf()のSetupComm"));
        return -1;
    }
    return 0;
}

int16_t G_SetCommState(int16_t n, const QString& settings) {
    if (!InRange(n)) return NoCall<int16_t>(-1);
    // Begins with zeros and does not read the device's present settings, so a field set neither by
    // the text nor below is applied as zero.
    DCB dcb{};
    if (!BuildCommDCB(settings, &dcb)) {
        Report(n, QStringLiteral("G_SetCommState()のBuildCommDCB"));
        return -2;
    }
    // These must follow BuildCommDCB, which fills the same structure.
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = 256;
    dcb.XoffLim = 256;
    dcb.EofChar = 0x1A;
    if (!SetCommState(g_ports[n].handle, &dcb)) {
        Report(n, QStringLiteral("G_SetCommState()のSetCommState"));
        return -1;
    }
    return 0;
}

int16_t G_SetCommTimeouts(int16_t n, int32_t readConstant, int32_t writeConstant) {
    if (!InRange(n)) return NoCall<int16_t>(-1);
    COMMTIMEOUTS t;
    t.ReadIntervalTimeout = MAXDWORD;
    // With a zero multiplier the total time does not grow with the length: a constant of 100 gives
    // a 1-byte and a 500-byte read the same 100 ms.
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = static_cast<DWORD>(readConstant);
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = static_cast<DWORD>(writeConstant);
    if (!SetCommTimeouts(g_ports[n].handle, &t)) {
        Report(n, QStringLiteral("G_SetCommTimeouts()のSetCommTimeouts"));
        return -1;
    }
    return 0;
}

int16_t G_ClearQue(int16_t n, int32_t purgeFlags) {
    if (!InRange(n)) return NoCall<int16_t>(-1);
    if (!PurgeComm(g_ports[n].handle, static_cast<DWORD>(purgeFlags))) {
        Report(n, QStringLiteral("G_ClearQue()のPurgeComm"));
        return -1;
    }
    return 0;
}

// Repeats until everything is out. For a 6-element array 5 bytes are due; if a write fails after
// 2, the next pass starts at index 2 with 3 remaining.
int16_t G_SendMsgByte(int16_t n, std::span<const uint8_t> bytes) {
    if (!InRange(n) || bytes.empty()) return NoCall<int16_t>(-1);
    CommPortState& p = g_ports[n];
    DWORD offset = 0;
    // The empty array was refused above; otherwise this subtraction would wrap to a huge count.
    DWORD remaining = static_cast<DWORD>(bytes.size() - 1);  // the upper index bound
    while (p.handle != -1) {
        // The event may still be set from the previous write, and the wait below would then return
        // before this one is done.
        ResetEvent(p.writeEvent);
        DWORD written = 0;
        if (WriteFile(p.handle, bytes.data() + offset, remaining, &written, &p.writeOv)) return 0;
        if (GetLastError() != ERROR_IO_PENDING) {
            ClearErrors(n, QStringLiteral("G_SendMsgByte()のClearCommError2"));
            return -1;
        }
        // A failed wait is only reported; GetOverlappedResult decides what became of the write.
        // The port's wake-up descriptor plays no part in sending.
        if (WaitForSingleObject(p.writeEvent, INFINITE) == WAIT_FAILED)
            Report(n, QStringLiteral("G_SendMsgByte()のWaitForSingleObject"));
        if (GetOverlappedResult(p.handle, &p.writeOv, &written, false)) return 0;
        ClearErrors(n, QStringLiteral("G_SendMsgByte()のClearCommError1"));
        if (written >= remaining) return 0;
        if (written == 0) return -1;  // no progress: the line does not take bytes
        offset += written;
        remaining -= written;
    }
    return -1;
}

int16_t G_RcvMsgByte(int16_t n, std::span<uint8_t> buffer, int16_t count) {
    if (!InRange(n)) return NoCall<int16_t>(-1);
    const size_t want = std::min<size_t>(count > 0 ? static_cast<size_t>(count) : 0, buffer.size());
    if (want == 0) return NoCall<int16_t>(-1);
    CommPortState& p = g_ports[n];
    const int32_t handle = p.handle;
    // The port fills this block, and the caller's buffer is touched only after success. A pending
    // read must be cancelled before each early return, because the block is freed there while the
    // read could still write into it.
    std::vector<uint8_t> temp(want);
    DWORD read = 0;
    if (!ReadFile(handle, temp.data(), static_cast<DWORD>(want), &read, &p.readOv)) {
        if (GetLastError() != ERROR_IO_PENDING) {
            ClearErrors(n, QStringLiteral("G_RcvMsgByte()のClearCommError2"));
            return -1;
        }
        int otherErrors = 0;
        while (!GetOverlappedResult(handle, &p.readOv, &read, false)) {
            // Still running, not failed: wait, then ask again. A wait that ends for a reason other
            // than the wake-up also loops, leaving the verdict to GetOverlappedResult.
            if (GetLastError() == ERROR_IO_INCOMPLETE) {
                // Sleeps on the port until the read is done (its time-out bounds it) or the
                // opener's wake-up descriptor ends it.
                if (!WaitForOperation(handle, &p.readOv, INFINITE, p.hooks.wakeFd) &&
                    GetLastError() == ERROR_OPERATION_ABORTED) {
                    CancelIo(handle);
                    return -1;
                }
                continue;
            }
            DWORD errors = 0;
            COMSTAT stat;
            if (!ClearCommError(handle, &errors, &stat)) {
                Report(n, QStringLiteral("G_RcvMsgByte()のClearCommError1"));
                CancelIo(handle);
                return -1;
            }
            // The count runs over the whole call: two errors are cleared and retried, the third
            // cancels the read.
            if (++otherErrors >= kReadRetryLimit) {
                CancelIo(handle);
                return -1;
            }
        }
    }
    // A read that timed out with no data gives the same -1 as a failure.
    if (read == 0) return -1;
    std::copy(temp.begin(), temp.begin() + std::min<size_t>(read, want), buffer.begin());
    return static_cast<int16_t>(read);
}

int16_t G_RcvWaiting(int16_t n, std::span<uint8_t> buffer) {
    if (!InRange(n)) return NoCall<int16_t>(-1);
    // 32767 is the largest count the int16_t result can carry.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(buffer.size(), 32767));
    if (want == 0) return 0;
    DWORD read = 0;
    if (!ReadWaiting(g_ports[n].handle, buffer.data(), want, &read)) {
        ClearErrors(n, QStringLiteral("G_RcvMsgByte()のClearCommError2"));
        return -1;
    }
    return static_cast<int16_t>(std::min(read, want));
}

int16_t G_GetCommModemStatus(int16_t n, int16_t& cts, int16_t& dsr, int16_t& ring, int16_t& rlsd) {
    // Cleared before any check, so after a failure the caller sees all lines off and no leftover
    // values.
    cts = dsr = ring = rlsd = 0;
    if (!InRange(n)) return NoCall<int16_t>(-1);
    DWORD status = 0;
    if (!GetCommModemStatus(g_ports[n].handle, &status)) {
        Report(n, QStringLiteral("G_GetCommModemStatus()のGetCommModemStatus"));
        return -1;
    }
    cts = (status & MS_CTS_ON) ? 1 : 0;
    dsr = (status & MS_DSR_ON) ? 1 : 0;
    ring = (status & MS_RING_ON) ? 1 : 0;
    rlsd = (status & MS_RLSD_ON) ? 1 : 0;
    return 0;
}

int32_t G_GetReceiveLength(int16_t n) {
    if (!InRange(n)) return NoCall<int32_t>(-1);
    DWORD errors = 0;
    COMSTAT stat;
    if (!ClearCommError(g_ports[n].handle, &errors, &stat)) {
        Report(n, QStringLiteral("G_GetReceiveLength()のClearCommError"));
        return -1;
    }
    // The cap keeps a huge count from turning negative and being mistaken for the failure result.
    return static_cast<int32_t>(std::min<DWORD>(stat.cbInQue, INT32_MAX));
}

// RTS is raised last because SetCommState applies a block that has its own RTS setting.
void G_SetupComm(int16_t n) {
    G_SetCommBuf(n, 1024, 1024);
    G_ClearQue(n, static_cast<int32_t>(PURGE_RXCLEAR | PURGE_TXCLEAR));
    G_SetCommState(n, QStringLiteral("9600,n,8,1"));
    G_SetCommTimeouts(n, 100, 100);
    EscapeCommFunction(G_CommHandle(n), SETRTS);
}

namespace {
// Any negative limit, not just -1, means waiting without end.
DWORD WaitMs(int32_t maxMs) { return maxMs < 0 ? INFINITE : static_cast<DWORD>(maxMs); }
}  // namespace

int32_t G_WaitReceive(int16_t n, int32_t minBytes, int32_t maxMs, int wakeFd) {
    if (!InRange(n)) return NoCall<int32_t>(-1);
    const CommPortState& p = g_ports[n];
    // A descriptor passed in replaces the port's own and is not added to it: with 7 in the hooks
    // and 9 passed, only 9 is watched.
    const int wake = wakeFd >= 0 ? wakeFd : p.hooks.wakeFd;
    return WaitForInput(p.handle, static_cast<DWORD>(std::max(minBytes, 0)), WaitMs(maxMs), wake);
}

int16_t G_WaitAnyReceive(std::span<const int16_t> ports, int32_t maxMs, int wakeFd) {
    std::vector<HANDLE> handles;
    // An out-of-range number still takes a slot, as handle 0, so that the index returned by the
    // wait matches the caller's list. The ports' own wake-up descriptors are not consulted here.
    for (int16_t n : ports) handles.push_back(InRange(n) ? g_ports[n].handle : 0);
    const int i = WaitForAnyInput(handles.data(), handles.size(), WaitMs(maxMs), wakeFd);
    return i < 0 ? int16_t(0) : ports[static_cast<size_t>(i)];
}

int G_CommDescriptor(int16_t n) { return InRange(n) ? GetCommDescriptor(g_ports[n].handle) : -1; }
